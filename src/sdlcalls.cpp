// sdlcalls.cpp: SDL2 loaded at run time, its calls looked up by name.
#include "sdlcalls.h"

#include <cstdio>

#include <dlfcn.h>

SdlCalls sdl = {};

namespace {

const char SDL_LIBRARY[] = "libSDL2-2.0.so.0";

bool sdl_loaded = false;

// A call is looked up in the whole process, as the linker would bind it: a library put before
// SDL2 (LD_PRELOAD) that takes a call over keeps it.
template <typename Call> bool look_up(Call *call, const char *name)
{
    *call = reinterpret_cast<Call>(dlsym(RTLD_DEFAULT, name));
    return *call != nullptr;
}

} // namespace

bool load_sdl(char *why, int size)
{
    if (sdl_loaded)
        return true;
    // Global, so that the lookups below find SDL2's calls by name.
    if (!dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_GLOBAL)) {
        const char *error = dlerror();
        std::snprintf(why, static_cast<size_t>(size), "%s", error ? error : SDL_LIBRARY);
        return false;
    }
    SdlCalls found = {};
    const char *missing = nullptr;
#define KAVIX_SDL_LOOK_UP(name)                                                                     \
    if (!missing && !look_up(&found.name, #name))                                                   \
        missing = #name;
    KAVIX_SDL_CALLS(KAVIX_SDL_LOOK_UP)
#undef KAVIX_SDL_LOOK_UP
    if (missing) {
        std::snprintf(why, static_cast<size_t>(size), "%s has no %s (a newer SDL2 is needed)", SDL_LIBRARY,
                      missing);
        return false;
    }
    sdl = found;
    sdl_loaded = true;
    return true;
}

bool sdl_in_process() { return dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_NOLOAD) != nullptr; }
