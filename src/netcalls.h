// netcalls.h: ENet, miniupnpc and libnatpmp loaded at run time, the first time the game goes
// online, their calls looked up by name: a game played at one keyboard starts without them.
#ifndef KAVIX_NETCALLS_H
#define KAVIX_NETCALLS_H

#include <enet/enet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>

// Every call the game makes into each library, each under its own name and with its own type.
#define KAVIX_ENET_CALLS(X)                                                                         \
    X(enet_initialize) X(enet_time_get) X(enet_crc32) X(enet_address_set_host) X(enet_socket_bind)  \
    X(enet_socket_set_option) X(enet_host_create) X(enet_host_destroy) X(enet_host_connect)          \
    X(enet_host_service) X(enet_host_flush) X(enet_packet_create) X(enet_packet_destroy)             \
    X(enet_peer_send) X(enet_peer_timeout) X(enet_peer_reset) X(enet_peer_disconnect_later)          \
    X(enet_peer_disconnect_now)
#define KAVIX_UPNP_CALLS(X)                                                                         \
    X(upnpDiscoverDevice) X(freeUPNPDevlist) X(UPNP_GetValidIGD) X(FreeUPNPUrls)                    \
    X(UPNP_GetExternalIPAddress) X(UPNP_AddPortMapping) X(UPNP_AddAnyPortMapping)                    \
    X(UPNP_DeletePortMapping)
#define KAVIX_NATPMP_CALLS(X)                                                                       \
    X(initnatpmp) X(closenatpmp) X(sendpublicaddressrequest) X(sendnewportmappingrequest)           \
    X(getnatpmprequesttimeout) X(readnatpmpresponseorretry)

#define KAVIX_NET_POINTER(name) decltype(&::name) name;
struct EnetCalls {
    KAVIX_ENET_CALLS(KAVIX_NET_POINTER)
};
struct UpnpCalls {
    KAVIX_UPNP_CALLS(KAVIX_NET_POINTER)
};
struct NatpmpCalls {
    KAVIX_NATPMP_CALLS(KAVIX_NET_POINTER)
};
#undef KAVIX_NET_POINTER

// The calls, once their library's loader has succeeded; null before.
extern EnetCalls enet;
extern UpnpCalls upnp;
extern NatpmpCalls natpmp;

// Each loads its library once, from any thread, and fills its table; false when it cannot, with
// the loader's reason in `why`. Called by the network link before its first ENet call (load_enet)
// and by the router's asking threads (load_upnp, load_natpmp).
bool load_enet(char *why, int size);
bool load_upnp(char *why, int size);
bool load_natpmp(char *why, int size);

#endif
