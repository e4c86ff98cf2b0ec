// netproto.h: the messages two games exchange in a network match, their constants and their
// wire format (docs/network-protocol.md); every read off the wire is bounds-checked.
#ifndef KAVIX_NETPROTO_H
#define KAVIX_NETPROTO_H

#include <cstddef>
#include <cstdint>

constexpr uint16_t NET_PROTOCOL_VERSION = 2;
constexpr int NET_CHANNEL_CONTROL = 0;    // reliable, in order
constexpr int NET_CHANNEL_INPUTS = 1;     // unreliable, sequenced
constexpr int NET_NB_CHANNELS = 2;
constexpr size_t NET_MAX_DATAGRAM = 1200; // a longer message is dropped unread
constexpr int NET_MAX_INPUT_SPAN = 300;   // ticks of inputs one message may carry
constexpr uint32_t NET_MAX_TICK = 14400000; // four hours, as the longest replay
constexpr int NET_MAX_FIELD_SIDE = 16384;
constexpr int NET_NB_LEVELS = 3;          // Level::id is 1..NET_NB_LEVELS
constexpr int NET_HELLO_DEADLINE_MS = 3000;     // a connection silent this long after connecting is dropped
constexpr int NET_RECONNECT_WINDOW_MS = 30000;  // after a second of silence, both games wait this long
constexpr uint32_t NET_MAX_ECHO_HOLD_MS = 60000; // an echoed stamp held longer than this is news of nothing

// NetMessage.type: the first byte of every message.
constexpr uint8_t MSG_HELLO = 1;     // guest -> host, first message
constexpr uint8_t MSG_ACCEPT = 2;    // host -> guest: the match starts at tick 0
constexpr uint8_t MSG_REFUSE = 3;    // host -> guest (or guest -> host): why not, the sender's values
constexpr uint8_t MSG_CHECK = 4;     // match_checksum() after a confirmed checkpoint tick
constexpr uint8_t MSG_RESUME = 5;    // the pause that stopped both games at pause_tick is over
constexpr uint8_t MSG_FINAL = 6;     // the sender has every input up to the agreed end, its checksum
constexpr uint8_t MSG_GOODBYE = 7;   // the sender leaves now: the match ends at end_at, inputs up to it
constexpr uint8_t MSG_INPUTS = 8;    // channel 1: inputs not yet acknowledged, ack, tick, proposals
constexpr uint8_t MSG_REJOIN = 9;    // guest -> host on a new connection: the session token
constexpr uint8_t MSG_REJOINED = 10; // host -> guest: the match goes on over this connection
constexpr uint8_t MSG_REMATCH = 11;  // after an agreed end: the sender's choice, play again or not

// NetRefuse.reason, in the order the host checks them.
constexpr uint8_t REFUSE_VERSION = 1;
constexpr uint8_t REFUSE_BUILD = 2;
constexpr uint8_t REFUSE_FIELD = 3;
constexpr uint8_t REFUSE_BUSY = 4;   // a match is already being played

struct NetHello {
    uint16_t version;   // when not NET_PROTOCOL_VERSION, nothing after it was read
    uint64_t build;     // replay_build_identity()
    uint16_t field_w, field_h;
};

struct NetAccept {
    uint8_t level;      // Level::id the host plays
    uint32_t seed;
    uint64_t token;     // the session's: a guest coming back on a new connection names it
};

struct NetRejoin {
    uint64_t token;
};

struct NetRematch {
    uint8_t again;      // 1 play again, 0 back to the menu
};

struct NetRefuse {
    uint8_t reason;
    uint16_t version;   // the refusing side's own values, so that both can name the difference
    uint64_t build;
    uint16_t field_w, field_h;
};

struct NetCheck {
    uint32_t tick;      // a multiple of the checkpoint interval, or the agreed end tick (MSG_FINAL)
    uint64_t checksum;
};

struct NetResume {
    uint32_t pause_tick;
};

// The sender's inputs for ticks first_tick .. first_tick + nb_ticks - 1 (run-length encoded on
// the wire), plus what it knows.
struct NetInputs {
    uint32_t ack;          // ticks of the receiver's inputs the sender has (all ticks below)
    uint32_t sender_tick;  // the sender's match_tick when it sent this
    uint32_t pause_at;     // the pause the sender proposes or agreed to, 0 for none
    uint32_t end_at;       // the end the sender proposes or agreed to, 0 for none
    uint32_t stamp;        // the sender's clock, ms since its session began
    uint32_t echo;         // the newest stamp the sender received from the receiver, 0 for none
    uint32_t echo_hold;    // ms the sender held that stamp before this message
    uint32_t first_tick;
    uint16_t nb_ticks;
    uint8_t dirs[NET_MAX_INPUT_SPAN];  // INPUT_NONE / INPUT_UP / INPUT_DOWN
};

// Any message: `type` says which member holds it.
struct NetMessage {
    uint8_t type;
    NetHello hello;
    NetAccept accept;
    NetRefuse refuse;
    NetCheck check;        // MSG_CHECK and MSG_FINAL
    NetResume resume;
    NetInputs inputs;      // MSG_INPUTS and MSG_GOODBYE
    NetRejoin rejoin;
    NetRematch rematch;
};

// Called by the session for each message it sends: the bytes written into buf, 0 if it does not
// fit (never for a message whose fields are within their limits).
size_t net_encode(const NetMessage &m, uint8_t *buf, size_t size);
// Called by the session for each datagram received, and by the fuzzer: false for anything that is
// not one whole well-formed message of a known type with every value in range (the caller drops
// it and counts it). A hello of another protocol version decodes as far as its version.
bool net_decode(const uint8_t *data, size_t size, NetMessage *m);

#endif
