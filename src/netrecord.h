// netrecord.h: a network match's session record as the session and its parts (the handshake,
// the clocks, the agreements, the sending) share it: where it stands, why it ended, what both
// games play.
#ifndef KAVIX_NETRECORD_H
#define KAVIX_NETRECORD_H

#include "netlink.h"
#include "netsync.h"

#include <cstddef>
#include <cstdint>

constexpr int NET_MESSAGE_SIZE = 192;  // net_message's text; the guest's address takes half
constexpr int NET_MAX_PENDING = static_cast<int>(LINK_HOST_PEERS); // connections not yet heard

// net_state values
constexpr int NET_IDLE = 0;
constexpr int NET_WAITING = 1;      // host, no other player yet
constexpr int NET_CONNECTING = 2;   // guest, handshake not over
constexpr int NET_REFUSED = 3;      // handshake refused or failed: net_message says why
constexpr int NET_RUNNING = 4;
constexpr int NET_PAUSED = 5;
constexpr int NET_ENDED = 6;

// net_end_reason values once NET_ENDED
constexpr int NET_END_ESCAPE = 0;   // either player's Escape, at the agreed tick
constexpr int NET_END_DESYNC = 1;
constexpr int NET_END_LOST = 2;     // silent through the reconnect window
constexpr int NET_END_GOODBYE = 3;  // the other game left, at the tick it named
constexpr int NET_END_LEFT = 4;     // this game left (close button, second Escape, stop signal)

struct NetSetup {
    int level;           // Level::id; the host's is played
    int field_w, field_h;
    uint32_t seed;       // the host's; the guest learns it
};

struct NetSession {
    int state;
    int end_reason;
    int seat;                      // 0 host (left racket), 1 guest (right racket)
    NetSetup local, agreed;
    char message[NET_MESSAGE_SIZE];
    NetLink link;
    NetSync sync;
    int64_t now_ms;
    int64_t started_ms;            // when hosting or joining began
    int64_t last_heard_ms;         // the other side last showed progress (its tick moving, or waiting)
    int64_t held_since_ms;         // held at the window since, or -1
    int64_t remote_tick;           // the other side's tick as it last said, and when
    int64_t remote_tick_ms;
    int64_t remote_ack;            // ticks of our inputs the other side has
    int delay;                     // input delay, ticks
    int64_t delay_changed_tick;
    int64_t pause_at, end_at;      // agreed (earliest proposed) ticks, -1 for none
    int64_t resumed_pause;         // last pause tick that ended (stale proposals are ignored)
    bool final_sent, final_received;
    uint64_t remote_final;
    uint64_t final_check;          // match_checksum() at the end tick
    int64_t end_tick;              // the tick the match stopped at, once ended
    bool advanced;                 // a frame ran since the last service, and sent the inputs when due
    int64_t inputs_sent_ms;        // when inputs last went out (send_inputs_when_due keeps the pace)
    int64_t sent_pause_at, sent_end_at; // the proposals they carried
    bool match_begun;              // the game ran the match's first tick
    int64_t desync_tick;
    uint64_t remote_checks[SYNC_CHECK_RING];     // the other side's checksums, by checkpoint slot
    int64_t remote_check_ticks[SYNC_CHECK_RING];
    size_t checks_sent;            // confirmed_checks already sent
    int dropped_messages;
    uint16_t version;              // what this game says of itself: NET_PROTOCOL_VERSION and
    uint64_t build;                // replay_build_identity() (the tests make other games of them)
    int64_t nudge_tick;            // the test-only fault's tick (KAVIX_TEST_NUDGE_TICK), or -1
    char address[NET_MESSAGE_SIZE / 2]; // the guest's HOST:PORT, for a message
    uint64_t token;                // the session's, chosen by the host
    struct Pending {
        _ENetPeer *peer;
        int64_t since_ms;
    } pending[NET_MAX_PENDING];    // the host's connections that have not said who they are
    int nb_pending;
    int64_t reconnect_at_ms;       // the guest's last new connection, or -1
    int reconnect_tries;
    bool rejoin_sent;
    int rtt_ms;                    // from the echoed stamps, -1 before the first
    uint32_t remote_stamp;         // the newest stamp the other side sent, and when it came
    int64_t remote_stamp_ms;
    uint32_t last_echo;            // the newest of our stamps it echoed
    bool may_differ;               // ended without the other side's word: its end may be another
    int matches;                   // matches begun on this connection
    bool rematch_local_chosen, rematch_local_again;
    bool rematch_remote_chosen, rematch_remote_again;
    int refusals;                  // the host's refusals of games that could not play (its log)
    int rejoins;                   // times the connection came back within the window
};

#endif
