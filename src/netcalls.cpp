// netcalls.cpp: the network libraries loaded at run time, their calls looked up by name.
#include "netcalls.h"

#include <cstdio>

#include <dlfcn.h>

EnetCalls enet = {};
UpnpCalls upnp = {};
NatpmpCalls natpmp = {};

namespace {

constexpr int WHY_SIZE = 256;

struct Loading {
    bool loaded;
    char why[WHY_SIZE];
};

// A call is looked up in the whole process, as the linker would bind it: a library put before
// the network library (LD_PRELOAD, or a test linked with it) keeps its calls.
template <typename Call> bool look_up(Call *call, const char *name)
{
    *call = reinterpret_cast<Call>(dlsym(RTLD_DEFAULT, name));
    return *call != nullptr;
}

// Opens `library` and fills `calls` by `look_ups`, which gives the first call missing, if any.
template <typename Calls, typename LookUps> Loading load(const char *library, Calls *calls, LookUps look_ups)
{
    Loading l{};
    // Global, so that the lookups find the library's calls by name.
    if (!dlopen(library, RTLD_NOW | RTLD_GLOBAL)) {
        const char *error = dlerror();
        std::snprintf(l.why, sizeof l.why, "%s", error ? error : library);
        return l;
    }
    Calls found = {};
    if (const char *missing = look_ups(&found)) {
        std::snprintf(l.why, sizeof l.why, "%s has no %s", library, missing);
        return l;
    }
    *calls = found;
    l.loaded = true;
    return l;
}

bool outcome(const Loading &l, char *why, int size)
{
    if (!l.loaded)
        std::snprintf(why, static_cast<size_t>(size), "%s", l.why);
    return l.loaded;
}

#define KAVIX_LOOK_UP(name)                                                                         \
    if (!look_up(&found->name, #name))                                                              \
        return #name;

} // namespace

// The first call of each loader loads; a static's first initialisation is already safe between
// threads.
bool load_enet(char *why, int size)
{
    static const Loading l = load(KAVIX_ENET_LIBRARY, &enet, [](EnetCalls *found) -> const char * {
        KAVIX_ENET_CALLS(KAVIX_LOOK_UP)
        return nullptr;
    });
    return outcome(l, why, size);
}

bool load_upnp(char *why, int size)
{
    static const Loading l = load(KAVIX_UPNP_LIBRARY, &upnp, [](UpnpCalls *found) -> const char * {
        KAVIX_UPNP_CALLS(KAVIX_LOOK_UP)
        return nullptr;
    });
    return outcome(l, why, size);
}

bool load_natpmp(char *why, int size)
{
    static const Loading l = load(KAVIX_NATPMP_LIBRARY, &natpmp, [](NatpmpCalls *found) -> const char * {
        KAVIX_NATPMP_CALLS(KAVIX_LOOK_UP)
        return nullptr;
    });
    return outcome(l, why, size);
}
