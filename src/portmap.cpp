// portmap.cpp: asks the home router to forward the host's UDP port, by UPnP-IGD (miniupnpc) and
// NAT-PMP (libnatpmp) side by side; the first that maps wins, the other gives its mapping back.
#include "portmap.h"

#include "kavix.h"

#include "netcalls.h"

#include <arpa/inet.h>
#include <sys/select.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

int net_open_port = YES;

namespace {

constexpr int UPNP_DISCOVERY_MS = 2000;    // routers answer in milliseconds; a silent network costs this
constexpr unsigned char UPNP_TTL = 2;
// IGD:2 routers answer a search for IGD:1 as well.
const char IGD_DEVICE[] = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
constexpr int NATPMP_ANSWER_MS = 2000;     // for each NAT-PMP request, resends included
constexpr int NATPMP_CLOSE_MS = 1000;
constexpr int GIVE_BACK_LIMIT_MS = 4000;   // a router gone away is not waited for longer
constexpr int PORT_TEXT_SIZE = 8;
constexpr int LEASE_TEXT_SIZE = 16;
constexpr int LAN_ADDRESS_SIZE = 64;
const char MAPPING_NAME[] = "Kavix";
constexpr int UPNP_ONLY_PERMANENT_LEASES = 725;  // old routers: asked again for a lease of 0 (permanent)
const char PERMANENT_LEASE[] = "0";

// The errors UPnP-IGD gives for AddPortMapping, under their standard names.
struct UpnpError {
    int code;
    const char *name;
};
const UpnpError UPNP_ERRORS[] = {
    {402, "Invalid Args"},
    {501, "Action Failed"},
    {606, "Action not authorized"},
    {715, "WildCardNotPermittedInSrcIP"},
    {716, "WildCardNotPermittedInExtPort"},
    {718, "ConflictInMappingEntry"},
    {724, "SamePortValuesRequired"},
    {725, "OnlyPermanentLeasesSupported"},
    {726, "RemoteHostOnlySupportsWildcard"},
    {727, "ExternalPortOnlySupportsWildcard"},
    {728, "NoPortMapsAvailable"},
    {729, "ConflictWithOtherMechanisms"},
    {732, "WildCardNotPermittedInIntPort"},
};

// What one protocol achieved: a mapping, or a reason it has none.
struct Attempt {
    bool mapped;
    bool answered;       // a router spoke this protocol: its reason beats "nobody answered"
    uint16_t external_port;
    char external_ip[PORTMAP_IP_SIZE];
    char reason[PORTMAP_REASON_SIZE];
};

// The asking thread's world, guarded by `lock`; the waiting screen reads copies of `mapping`.
struct Asking {
    std::mutex lock;
    std::condition_variable wake;
    PortMapping mapping;
    int generation;    // one per hosting: threads of an earlier one count as stopped
    bool stop;
    bool holding;      // the thread that claimed the mapping has not given it back yet
    bool claimed;      // one protocol holds the mapping
    int nb_failed;     // protocols done trying without a mapping
    Attempt failed[2]; // their reasons
};

// Never destroyed: a thread left asking when hosting ended may still look at it as the game exits.
Asking &asking = *new Asking();

// The hosting this thread asks for.
thread_local int my_generation = -1;

// Hosting ended for this thread (asking.lock held).
bool ended_locked() { return asking.stop || asking.generation != my_generation; }

int64_t steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void log_mapping(const PortMapping &m)
{
    char line[PORTMAP_REASON_SIZE + 96];
    port_mapping_log_line(m, line, sizeof line);
    std::fprintf(fp, "%s\n", line);
}

bool stop_asked()
{
    std::lock_guard<std::mutex> hold(asking.lock);
    return ended_locked();
}

void fail(Attempt *a, bool answered, const char *reason)
{
    a->mapped = false;
    a->answered = answered;
    std::snprintf(a->reason, sizeof a->reason, "%s", reason);
}

// The first protocol to map takes the slot and tells the log; false when the other one was there
// first, or hosting ended meanwhile.
bool claim(const Attempt &a, int protocol)
{
    PortMapping shown;
    {
        std::lock_guard<std::mutex> hold(asking.lock);
        if (asking.claimed || ended_locked())
            return false;
        asking.claimed = true;
        asking.holding = true;
        PortMapping &m = asking.mapping;
        m.state = PORTMAP_OPEN;
        m.protocol = protocol;
        m.external_port = a.external_port;
        std::snprintf(m.external_ip, sizeof m.external_ip, "%s", a.external_ip);
        shown = m;
    }
    log_mapping(shown);
    return true;
}

// -- UPnP-IGD -------------------------------------------------------------------------------------

struct Upnp {
    UPNPUrls urls;
    IGDdatas data;
    char lan_address[LAN_ADDRESS_SIZE];
    bool found;
};

// Finds the router's Internet Gateway Device; false with a reason in a.
bool find_igd(Upnp *u, Attempt *a)
{
    int error = 0;
    // One search, for the gateway alone: the library's general discovery waits its delay again for
    // each further kind of device while nothing answers (8 s on a network without a router).
    UPNPDev *devices = upnp.upnpDiscoverDevice(IGD_DEVICE, UPNP_DISCOVERY_MS, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0,
                                               UPNP_TTL, &error);
    if (devices == nullptr || stop_asked()) {
        upnp.freeUPNPDevlist(devices);
        fail(a, false, "no router answered");
        return false;
    }
    int igd = upnp.UPNP_GetValidIGD(devices, &u->urls, &u->data, u->lan_address, sizeof u->lan_address);
    upnp.freeUPNPDevlist(devices);
    u->found = igd != 0;
    if (igd == 0) {
        // something answered the discovery, and then not as a device should
        fail(a, true, "the router answered too slowly or with nonsense");
        return false;
    }
    if (igd == 3) {
        fail(a, false, "no router answered");
        return false;
    }
    if (stop_asked()) {
        fail(a, false, "hosting ended");
        return false;
    }
    char ip[PORTMAP_IP_SIZE + 24] = "";
    int got = upnp.UPNP_GetExternalIPAddress(u->urls.controlURL, u->data.first.servicetype, ip);
    if (got == UPNPCOMMAND_SUCCESS && is_unreachable_ipv4(ip)) {
        fail(a, true, "the router's internet address is private");
        return false;
    }
    if (got != UPNPCOMMAND_SUCCESS || igd == 2 || ip[0] == '\0') {
        fail(a, true, "the router has no internet address");
        return false;
    }
    std::snprintf(a->external_ip, sizeof a->external_ip, "%s", ip);
    return true;
}

// Asks for the same external port; a router that wants another one gives it instead.
int add_upnp_mapping(Upnp *u, uint16_t port, Attempt *a)
{
    char text[PORT_TEXT_SIZE], lease[LEASE_TEXT_SIZE], reserved[PORT_TEXT_SIZE] = "";
    std::snprintf(text, sizeof text, "%u", port);
    std::snprintf(lease, sizeof lease, "%u", PORTMAP_LEASE_S);
    const char *service = u->data.first.servicetype;
    int code = upnp.UPNP_AddPortMapping(u->urls.controlURL, service, text, text, u->lan_address, MAPPING_NAME, "UDP",
                                        nullptr, lease);
    if (code == UPNP_ONLY_PERMANENT_LEASES)
        code = upnp.UPNP_AddPortMapping(u->urls.controlURL, service, text, text, u->lan_address, MAPPING_NAME, "UDP",
                                        nullptr, PERMANENT_LEASE);
    a->external_port = port;
    if (code == UPNPCOMMAND_SUCCESS)
        return code;
    int any = upnp.UPNP_AddAnyPortMapping(u->urls.controlURL, service, text, text, u->lan_address, MAPPING_NAME, "UDP",
                                          nullptr, lease, reserved);
    int given = std::atoi(reserved);
    if (any == UPNPCOMMAND_SUCCESS && given > 0 && given <= UINT16_MAX) {
        a->external_port = static_cast<uint16_t>(given);
        return any;
    }
    return code;
}

void remove_upnp_mapping(Upnp *u, uint16_t external_port)
{
    char text[PORT_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%u", external_port);
    upnp.UPNP_DeletePortMapping(u->urls.controlURL, u->data.first.servicetype, text, "UDP", nullptr);
}

// -- NAT-PMP --------------------------------------------------------------------------------------

// Waits for the answer to the request just sent (resent meanwhile), at most `budget_ms`.
int natpmp_answer(natpmp_t *n, natpmpresp_t *response, int budget_ms)
{
    int64_t deadline = steady_ms() + budget_ms;
    int r = NATPMP_TRYAGAIN;
    while (r == NATPMP_TRYAGAIN && steady_ms() < deadline && !stop_asked()) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(n->s, &fds);
        timeval wait;
        natpmp.getnatpmprequesttimeout(n, &wait);
        int64_t left = deadline - steady_ms();
        if (wait.tv_sec * 1000 + wait.tv_usec / 1000 > left)
            wait = {static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
        select(n->s + 1, &fds, nullptr, nullptr, &wait);
        r = natpmp.readnatpmpresponseorretry(n, response);
    }
    return r;
}

const char *natpmp_refusal(int code)
{
    switch (code) {
    case NATPMP_ERR_NOTAUTHORIZED:
        return "the router refused: mapping not allowed";
    case NATPMP_ERR_NETWORKFAILURE:
        return "the router has no internet address";
    case NATPMP_ERR_OUTOFRESOURCES:
        return "the router refused: no port left";
    case NATPMP_ERR_UNSUPPORTEDVERSION:
    case NATPMP_ERR_UNSUPPORTEDOPCODE:
        return "the router answered nonsense";
    default:
        return "the router refused";
    }
}

// The router's internet address, then the mapping; false with a reason in a.
bool add_natpmp_mapping(natpmp_t *n, uint16_t port, Attempt *a)
{
    natpmpresp_t response;
    int r = natpmp.sendpublicaddressrequest(n) < 0 ? NATPMP_ERR_SENDERR : natpmp_answer(n, &response, NATPMP_ANSWER_MS);
    if (r < 0 || response.type != NATPMP_RESPTYPE_PUBLICADDRESS) {
        bool answered = r <= NATPMP_ERR_UNSUPPORTEDVERSION && r != NATPMP_TRYAGAIN;
        fail(a, answered, answered ? natpmp_refusal(r) : "no router answered");
        return false;
    }
    inet_ntop(AF_INET, &response.pnu.publicaddress.addr, a->external_ip, sizeof a->external_ip);
    if (is_unreachable_ipv4(a->external_ip)) {
        fail(a, true, "the router's internet address is private");
        return false;
    }
    if (natpmp.sendnewportmappingrequest(n, NATPMP_PROTOCOL_UDP, port, port, PORTMAP_LEASE_S) < 0)
        r = NATPMP_ERR_SENDERR;
    else
        r = natpmp_answer(n, &response, NATPMP_ANSWER_MS);
    if (r < 0 || response.type != NATPMP_RESPTYPE_UDPPORTMAPPING || response.pnu.newportmapping.lifetime == 0) {
        fail(a, r != NATPMP_TRYAGAIN, r != NATPMP_TRYAGAIN ? natpmp_refusal(r) : "the router stopped answering");
        return false;
    }
    a->external_port = response.pnu.newportmapping.mappedpublicport;
    return true;
}

void remove_natpmp_mapping(natpmp_t *n, uint16_t port)
{
    natpmpresp_t response;
    if (natpmp.sendnewportmappingrequest(n, NATPMP_PROTOCOL_UDP, port, 0, 0) >= 0)
        natpmp_answer(n, &response, NATPMP_CLOSE_MS);
}

// -- the asking threads ---------------------------------------------------------------------------

// Sleeps until the lease wants renewing or hosting ends; true when it ended.
bool wait_for_renewal_or_stop()
{
    std::unique_lock<std::mutex> hold(asking.lock);
    return asking.wake.wait_for(hold, std::chrono::seconds(PORTMAP_LEASE_S / 2), [] { return ended_locked(); });
}

// A protocol done trying without a mapping; once both are, the most telling reason is shown: a
// router's own over "nobody answered".
void give_up(int slot, const Attempt &a)
{
    PortMapping shown;
    {
        std::lock_guard<std::mutex> hold(asking.lock);
        asking.failed[slot] = a;
        if (ended_locked() || ++asking.nb_failed < 2 || asking.claimed)
            return;
        const Attempt &by_upnp = asking.failed[0], &by_natpmp = asking.failed[1];
        const Attempt &told = by_upnp.answered || !by_natpmp.answered ? by_upnp : by_natpmp;
        asking.mapping.state = PORTMAP_NONE;
        std::snprintf(asking.mapping.reason, sizeof asking.mapping.reason, "%s", told.reason);
        shown = asking.mapping;
    }
    log_mapping(shown);
}

void log_closed(uint16_t port)
{
    std::fprintf(fp, "Port mapping : UDP %u closed\n", port);
}

// The holder has given the mapping back: hosting may end.
void given_back()
{
    std::lock_guard<std::mutex> hold(asking.lock);
    asking.holding = false;
    asking.wake.notify_all();
}

void keep_upnp(uint16_t port)
{
    Attempt a{};
    if (!load_upnp(a.reason, sizeof a.reason)) {
        give_up(0, a);
        return;
    }
    bool held = false;
    Upnp u{};
    if (find_igd(&u, &a)) {
        int code = add_upnp_mapping(&u, port, &a);
        a.mapped = code == UPNPCOMMAND_SUCCESS;
        if (!a.mapped)
            upnp_refusal(code, a.reason, sizeof a.reason);
        a.answered = true;
    }
    if (a.mapped && claim(a, PORTMAP_UPNP)) {
        held = true;
        while (!wait_for_renewal_or_stop())
            add_upnp_mapping(&u, port, &a);
        remove_upnp_mapping(&u, a.external_port);
        log_closed(port);
    } else if (a.mapped) {
        remove_upnp_mapping(&u, a.external_port);
    } else {
        give_up(0, a);
    }
    if (u.found)
        upnp.FreeUPNPUrls(&u.urls);
    if (held)
        given_back();
}

void keep_natpmp(uint16_t port)
{
    Attempt a{};
    if (!load_natpmp(a.reason, sizeof a.reason)) {
        give_up(1, a);
        return;
    }
    natpmp_t n;
    if (natpmp.initnatpmp(&n, 0, 0) < 0) {
        fail(&a, false, "no router answered");
        give_up(1, a);
        return;
    }
    a.mapped = add_natpmp_mapping(&n, port, &a);
    bool held = a.mapped && claim(a, PORTMAP_NATPMP);
    if (held) {
        natpmpresp_t response;
        while (!wait_for_renewal_or_stop())
            if (natpmp.sendnewportmappingrequest(&n, NATPMP_PROTOCOL_UDP, port, a.external_port, PORTMAP_LEASE_S) >= 0)
                natpmp_answer(&n, &response, NATPMP_ANSWER_MS);
        remove_natpmp_mapping(&n, port);
        log_closed(port);
    } else if (a.mapped) {
        remove_natpmp_mapping(&n, port);
    } else {
        give_up(1, a);
    }
    natpmp.closenatpmp(&n);
    if (held)
        given_back();
}

// Each asking thread knows which hosting it asks for.
void ask_for(void (*keep)(uint16_t), int generation, uint16_t port)
{
    my_generation = generation;
    keep(port);
}

bool leading_octets(const unsigned char *b, unsigned first, unsigned second_from, unsigned second_to)
{
    return b[0] == first && b[1] >= second_from && b[1] <= second_to;
}

int current_generation()
{
    std::lock_guard<std::mutex> hold(asking.lock);
    return asking.generation;
}

} // namespace

void portmap_open(uint16_t port)
{
    portmap_close();
    {
        std::lock_guard<std::mutex> hold(asking.lock);
        asking.mapping = PortMapping{};
        asking.mapping.port = port;
        asking.generation++;
        asking.stop = asking.claimed = asking.holding = false;
        asking.nb_failed = 0;
        if (net_open_port != YES) {
            asking.mapping.state = PORTMAP_NONE;
            std::snprintf(asking.mapping.reason, sizeof asking.mapping.reason, "turned off in the settings");
        } else {
            asking.mapping.state = PORTMAP_ASKING;
        }
    }
    if (net_open_port != YES) {
        log_mapping(portmap_status());
        return;
    }
    // Left to run: a thread still asking when hosting ends finds out after its current step and
    // gives back what it got meanwhile; only the mapping held is waited for.
    int generation = current_generation();
    std::thread(ask_for, keep_upnp, generation, port).detach();
    std::thread(ask_for, keep_natpmp, generation, port).detach();
}

PortMapping portmap_status()
{
    std::lock_guard<std::mutex> hold(asking.lock);
    return asking.mapping;
}

void portmap_close()
{
    std::unique_lock<std::mutex> hold(asking.lock);
    asking.stop = true;
    asking.wake.notify_all();
    asking.wake.wait_for(hold, std::chrono::milliseconds(GIVE_BACK_LIMIT_MS), [] { return !asking.holding; });
    asking.mapping.state = PORTMAP_IDLE;
}

void describe_port_mapping(const PortMapping &m, char *out, size_t size)
{
    switch (m.state) {
    case PORTMAP_ASKING:
        std::snprintf(out, size, "Asking the router to open UDP port %u...", m.port);
        break;
    case PORTMAP_OPEN:
        std::snprintf(out, size, "On the internet : %s:%u", m.external_ip, m.external_port);
        break;
    case PORTMAP_NONE:
        if (std::strstr(m.reason, "private") != nullptr)
            std::snprintf(out, size, "%c%s : another router is in the way", std::toupper(m.reason[0]), m.reason + 1);
        else
            std::snprintf(out, size, "%c%s : open UDP port %u by hand", std::toupper(m.reason[0]), m.reason + 1, m.port);
        break;
    default:
        if (size > 0)
            out[0] = '\0';
    }
}

void port_mapping_log_line(const PortMapping &m, char *out, size_t size)
{
    const char *by = m.protocol == PORTMAP_NATPMP ? "NAT-PMP" : "UPnP";
    if (m.state == PORTMAP_OPEN)
        std::snprintf(out, size, "Port mapping : UDP %u open at %s:%u through %s", m.port, m.external_ip,
                      m.external_port, by);
    else
        std::snprintf(out, size, "Port mapping : none (%s)", m.reason);
}

bool is_unreachable_ipv4(const char *address)
{
    in_addr a;
    if (inet_pton(AF_INET, address, &a) != 1)
        return true;
    const auto *b = reinterpret_cast<const unsigned char *>(&a.s_addr);
    return b[0] == 0 || b[0] == 10 || b[0] == 127 || b[0] >= 224 ||
           leading_octets(b, 100, 64, 127) ||       // the provider's shared space (carrier-grade NAT)
           leading_octets(b, 169, 254, 254) ||      // link-local
           leading_octets(b, 172, 16, 31) ||
           leading_octets(b, 192, 168, 168) ||
           leading_octets(b, 198, 18, 19) ||        // benchmarking
           (b[0] == 192 && b[1] == 0 && (b[2] == 0 || b[2] == 2)) ||
           (b[0] == 198 && b[1] == 51 && b[2] == 100) || (b[0] == 203 && b[1] == 0 && b[2] == 113);
}

void upnp_refusal(int code, char *out, size_t size)
{
    if (code == UPNPCOMMAND_HTTP_ERROR || code == UPNPCOMMAND_INVALID_RESPONSE || code == UPNPCOMMAND_UNKNOWN_ERROR) {
        std::snprintf(out, size, "the router answered nonsense");
        return;
    }
    for (const UpnpError &e : UPNP_ERRORS) {
        if (e.code == code) {
            std::snprintf(out, size, "the router refused: %s", e.name);
            return;
        }
    }
    std::snprintf(out, size, "the router refused: error %d", code);
}
