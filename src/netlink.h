// netlink.h: the transport under a network match: ENet over UDP, or an in-process wire with
// chosen delay, jitter, loss and duplication that the tests and benchmarks play through.
#ifndef KAVIX_NETLINK_H
#define KAVIX_NETLINK_H

#include "netproto.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>

struct _ENetHost;
struct _ENetPeer;

constexpr int LINK_NONE = 0;
constexpr int LINK_ENET = 1;
constexpr int LINK_LOOP = 2;

// LinkEvent.kind
constexpr int LINK_NOTHING = 0;
constexpr int LINK_CONNECTED = 1;     // the other game is there
constexpr int LINK_RECEIVED = 2;      // a datagram from it, in `data`
constexpr int LINK_DISCONNECTED = 3;  // it left, or could not be reached

constexpr size_t LINK_HOST_PEERS = 64;        // half-open connections never fill a host
constexpr size_t LINK_PEERS_PER_ADDRESS = 16; // one address's connections at once, beyond: ignored

constexpr int LINK_UDP_IP_HEADER_BYTES = 28;  // counted per datagram by the in-process wire
constexpr int LINK_ENET_HEADER_BYTES = 16;    // ENet's headers of one unreliable command with CRC

struct LinkEvent {
    int kind;
    int channel;
    size_t size;
    bool oversized;                   // longer than NET_MAX_DATAGRAM: data holds nothing
    uint8_t data[NET_MAX_DATAGRAM];
    _ENetPeer *peer;                  // where from (null on the in-process wire, which has one peer)
};

// How the in-process wire treats datagrams, one way. Control-channel datagrams are delayed and
// jittered but never lost, duplicated or reordered (ENet's reliable channel gives the same).
struct LoopConditions {
    int delay_ms;       // one-way
    int jitter_ms;      // each input datagram: delay + uniform 0..jitter (which reorders)
    double loss;        // 0..1, input datagrams only
    double duplicate;   // 0..1, input datagrams only
};

struct LoopDatagram {
    int64_t deliver_at;
    int channel;
    uint32_t sequence;    // input channel: sequenced, an older one than the last delivered is dropped
    size_t size;
    uint8_t data[NET_MAX_DATAGRAM + 1];
};

// A pair of one-way lanes between end 0 and end 1.
struct LoopWire {
    LoopConditions cond[2];           // cond[e]: datagrams sent by end e
    std::deque<LoopDatagram> lane[2]; // lane[e]: datagrams on their way to end e
    uint32_t next_sequence[2];
    uint32_t last_delivered[2];
    int64_t last_control_at[2];
    bool closed[2];                   // closed[e]: end e left
    bool connected_told[2];
    bool disconnected_told[2];
    bool cut;                         // an outage: everything sent either way is lost
    bool reconnect_asked;             // the guest connects again once the outage is over
    std::mt19937 rng;
};

constexpr int LINK_MAX_HOSTS = 16;   // hosting: addresses of this machine answered from

struct NetLink {
    int kind;
    _ENetHost *host;       // joining: the one host; hosting: the one the other game came through
    _ENetHost *hosts[LINK_MAX_HOSTS]; // hosting: one per address of this machine, each answering
    int nb_hosts;                     // from the address the guest knocked at (joining: 1)
    bool knock_watch;                 // hosting: knock_fd is open
    int knock_fd;                     // on every address: learns the ones that still need a host
    _ENetPeer *peer;       // the other game, once connected (the guest: while connecting too)
    uint32_t to_host;      // the guest: the host's address, to connect again
    uint16_t to_port;
    LoopWire *wire;
    int end;               // LINK_LOOP: which end of the wire this is
    uint64_t bytes_in, bytes_out;        // with IP, UDP and transport headers
    uint64_t datagrams_in, datagrams_out;
};

// Called by the tests and benchmarks: a fresh wire whose two directions follow `c`.
void loop_wire_init(LoopWire *w, const LoopConditions &c, uint32_t seed);
// Called by net_host / net_join's in-process variants: this link is end `end` of the wire.
void link_attach_loop(NetLink *l, LoopWire *w, int end);
// Called by net_host: listens on UDP port, on every address of this machine, each answering from
// itself. False with a reason in err.
bool link_listen(NetLink *l, uint16_t port, char *err, size_t err_size);
// Called by net_join: starts connecting to host:port. False with a reason in err.
bool link_connect(NetLink *l, const char *host, uint16_t port, char *err, size_t err_size);
// Called by the session's service until it returns false: the next event, if any.
bool link_poll(NetLink *l, int64_t now_ms, LinkEvent *ev);
// Called by the session: sends one message to the other game on a channel.
void link_send(NetLink *l, int channel, const uint8_t *data, size_t size, int64_t now_ms);
// Called by the session for a connection that is not the other player: sends it `data` and
// disconnects it.
void link_turn_away(NetLink *l, _ENetPeer *peer, const uint8_t *data, size_t size);
// Called by the session for a connection that said nothing in time: gone at once.
void link_drop(NetLink *l, _ENetPeer *peer);
// Called by the host's session: this connection is the other player's from now on (an earlier
// one is dropped).
void link_adopt(NetLink *l, _ENetPeer *peer);
// Called by the guest's session when the other game went silent: a new connection to the host.
void link_reconnect(NetLink *l);
// Called by the session: whether the other game is connected now.
bool link_connected(const NetLink *l);
// Called by the session once per service: pushes what was sent onto the network.
void link_flush(NetLink *l);
// Called by the session: the UDP port listened on (a port of 0 asked for any free one).
uint16_t link_port(const NetLink *l);
// Called by net_close: leaves (politely: what was sent still goes out, for a moment at most).
// Whether the other game confirmed it received everything.
bool link_close(NetLink *l);

#endif
