// rig.h: the router tests' sealed home network (tests/router/rig.sh) as a test object: made on
// construction, taken down on destruction, with the router daemon's live mappings.
#ifndef KAVIX_ROUTER_RIG_H
#define KAVIX_ROUTER_RIG_H

#include <string>
#include <vector>

namespace router {

// Router services (rig.sh's SERVICE) and internet sides (its WAN).
constexpr const char *UPNP_ONLY = "upnp";
constexpr const char *NATPMP_ONLY = "natpmp";
constexpr const char *BOTH = "both";
constexpr const char *NO_SERVICE = "none";
constexpr const char *GARBAGE = "garbage";        // answers discovery, then garbage
constexpr const char *SILENT = "slow";            // answers discovery, then nothing
constexpr const char *PUBLIC_WAN = "public";
constexpr const char *PRIVATE_WAN = "private";

// The home machines' addresses; home1 has a second one.
constexpr const char *HOME1 = "192.168.77.11";
constexpr const char *HOME1_SECOND = "192.168.77.51";
constexpr const char *HOME2 = "192.168.77.12";

class Rig {
public:
    Rig(const char *service, const char *wan);
    ~Rig();
    // Empty when the rig stands; else why it could not be made.
    const std::string &error() const { return error_; }
    // The router's internet address, which the guest on the internet joins.
    const std::string &router_address() const { return router_address_; }
    // The namespaces: "home1".."home3", "router", "net".
    std::string ns(const std::string &machine) const { return name_ + "-" + machine; }
    // The UDP ports the router's daemon forwards now.
    std::vector<int> mapped_udp_ports() const;
    bool port_mapped(int port) const;
    // Waits until the port is no longer (gone = true) or is (false) in the daemon's list.
    bool wait_for_mapping(int port, bool present, double seconds) const;
    // The daemon's log.
    std::string daemon_log() const;

private:
    std::string name_;
    std::string folder_;
    std::string router_address_;
    std::string error_;
};

} // namespace router

#endif
