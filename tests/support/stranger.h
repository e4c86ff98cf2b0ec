// stranger.h: an ENet connection driven by hand from a loopback address of the test's choosing,
// for the tests of a host that nobody can block: it connects, then says what it is told, or not.
#ifndef KAVIX_STRANGER_H
#define KAVIX_STRANGER_H

#include <cstdint>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

class Stranger {
public:
    // Called by the tests: starts connecting from address `from` (127.0.0.N) to 127.0.0.1:to_port.
    Stranger(const char *from, uint16_t to_port);
    ~Stranger();
    Stranger(const Stranger &) = delete;
    Stranger &operator=(const Stranger &) = delete;
    // Called by the tests while they wait: ENet's events (connected, a message, dropped).
    void service();
    // Called by the tests: one message on the reliable control channel.
    void say(const std::vector<uint8_t> &bytes);
    bool connected() const { return connected_; }
    bool dropped() const { return dropped_; }
    // The last message received, as it came.
    const std::vector<uint8_t> &told() const { return told_; }

private:
    _ENetHost *host_ = nullptr;
    _ENetPeer *peer_ = nullptr;
    bool connected_ = false, dropped_ = false;
    std::vector<uint8_t> told_;
};

#endif
