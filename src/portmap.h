// portmap.h: the hosting game's UDP port opened in the home router (UPnP-IGD or NAT-PMP), asked
// for, renewed and given back on a thread of its own while the waiting screen goes on drawing.
#ifndef KAVIX_PORTMAP_H
#define KAVIX_PORTMAP_H

#include <cstddef>
#include <cstdint>

// PortMapping.state
constexpr int PORTMAP_IDLE = 0;    // not hosting, or the player turned the asking off
constexpr int PORTMAP_ASKING = 1;  // the router is being asked
constexpr int PORTMAP_OPEN = 2;    // mapped: players on the internet join external_ip:external_port
constexpr int PORTMAP_NONE = 3;    // no mapping: reason says why

// PortMapping.protocol
constexpr int PORTMAP_UPNP = 1;
constexpr int PORTMAP_NATPMP = 2;

constexpr int PORTMAP_REASON_SIZE = 128;
constexpr int PORTMAP_IP_SIZE = 16;            // an IPv4 address as text
constexpr uint32_t PORTMAP_LEASE_S = 3600;     // a mapping left by a crash dies within the hour

struct PortMapping {
    int state;
    int protocol;
    uint16_t port;                    // this machine's UDP port
    uint16_t external_port;           // the router's, which may differ
    char external_ip[PORTMAP_IP_SIZE];
    char reason[PORTMAP_REASON_SIZE]; // PORTMAP_NONE: why, in a few words, with what to do
};

// Called by the network game once it listens as host: asks the router for `port` in the
// background and renews the lease until portmap_close. Logs the outcome.
void portmap_open(uint16_t port);
// Called by the waiting screen at each frame: where the asking stands.
PortMapping portmap_status();
// Called when hosting ends (match over, Escape, close button, stop signal): gives the mapping
// back and logs it, waiting for that alone (4 s at most); asking still under way is dropped.
void portmap_close();

// Called by portmap_status's users: the waiting screen's line about the mapping.
void describe_port_mapping(const PortMapping &m, char *out, size_t size);
// Called by the background thread: the log line of an outcome ("Port mapping : ...").
void port_mapping_log_line(const PortMapping &m, char *out, size_t size);
// Called by the background thread on the router's internet address: whether it is private,
// shared or reserved, so that the internet cannot reach it (a second router stands in the way).
bool is_unreachable_ipv4(const char *address);
// Called by the background thread on a UPnP AddPortMapping error code: the router's reason.
void upnp_refusal(int code, char *out, size_t size);

#endif
