// netsession.h: a network match as the game sees it: hosting or joining, the handshake, each
// frame's ticks with the other side's inputs (rollback underneath), pause and end agreed at a
// tick, checksums, silence, reconnection and loss of the other game, goodbyes, rematches. The
// agreed match for its replay: netreplay.h.
#ifndef KAVIX_NETSESSION_H
#define KAVIX_NETSESSION_H

#include "netlink.h"
#include "netproto.h"
#include "netrecord.h"
#include "netsync.h"

#include <cstddef>
#include <cstdint>

constexpr uint16_t NET_DEFAULT_PORT = 27714;
constexpr int NET_PEER_SILENT_MS = 1000;     // "No input from the other player", and reconnecting
constexpr int NET_RECONNECT_RETRY_MS = 1000; // the guest connects again this often, at first
constexpr int NET_RECONNECT_RETRY_MAX_MS = 2000;
constexpr int NET_RECONNECT_RESEND = SYNC_CHECK_RING; // checksums sent again after a reconnection
constexpr int NET_CONNECT_TIMEOUT_MS = 10000;
constexpr int NET_EVENT_LEAD = SYNC_WINDOW + 9;   // pause and end: ticks after the asking tick
constexpr int NET_MAX_TICKS_PER_ADVANCE = 250;
constexpr int NET_NB_SEATS = 2;              // Human vs Human

// net_rematch values, once a match ended by agreement
constexpr int REMATCH_UNDECIDED = 0;
constexpr int REMATCH_WAITING = 1;  // this side chose to play again, the other has not chosen
constexpr int REMATCH_DECLINED = 2; // either chose the menu, or the connection is gone

struct NetStats {
    int rollbacks, worst_rollback_ticks, dropped_messages;
    uint64_t bytes_in, bytes_out;  // with IP, UDP and transport headers
};

// Called by the game for --host: listens on port for one other player. False with a reason.
bool net_host(NetSession *ns, uint16_t port, const NetSetup *setup, char *err, size_t err_size);
// Called by the game for --join: connects to host:port. False with a reason.
bool net_join(NetSession *ns, const char *host, uint16_t port, const NetSetup *setup, char *err,
              size_t err_size);
// Called by the tests and benchmarks: the same over an in-process wire (end 0 hosts, 1 joins).
void net_host_loop(NetSession *ns, LoopWire *wire, const NetSetup *setup);
void net_join_loop(NetSession *ns, LoopWire *wire, const NetSetup *setup);
// Called by the game every frame, in every state: the network, the handshake, acks, checksums,
// pause and end agreements, silence timers.
void net_service(NetSession *ns, int64_t now_ms);
// Called by the game's waiting screen: the UDP port the host listens on (0 for none).
uint16_t net_port(const NetSession *ns);
// Called by the game: where the session is (NET_* above).
int net_state(const NetSession *ns);
// Called by the game once NET_ENDED: why (NET_END_* above).
int net_end_reason(const NetSession *ns);
// Called by the game: refusal or end reason for screen and log, "" when there is none.
const char *net_message(const NetSession *ns);
// Called by the game from NET_RUNNING on: the level and seed both sides play. The game then sets
// up the Human vs Human match itself (begin_deterministic_match(seed), the level,
// init_new_game) before its first net_advance.
const NetSetup *net_agreed_setup(const NetSession *ns);
// Called by the game: 0 host (left racket), 1 guest (right racket).
int net_local_seat(const NetSession *ns);
// Called by the game each frame of the match: runs up to ticks_due ticks with this frame's
// local input (INPUT_NONE/UP/DOWN), predicting the other side, rolling back unheard on a wrong
// guess, waiting at the window, slowing down when ahead. The ticks run; only in NET_RUNNING.
int net_advance(NetSession *ns, uint8_t local_dir, int ticks_due, int64_t now_ms);
// Called by the game on the pause key: both games pause at the same tick.
void net_request_pause(NetSession *ns);
// Called by the game on the pause key while NET_PAUSED: both games go on.
void net_request_resume(NetSession *ns);
// Called by the game on Escape: both games end at the same tick.
void net_request_end(NetSession *ns);
// Called by the game on a second Escape, Escape while reconnecting, the close button and at
// exit: leaves at once, saying goodbye when asked. In a match the goodbye names the last tick
// both sides can reach, and this side ends there (NET_ENDED); otherwise the session is idle.
void net_close(NetSession *ns, bool goodbye);
// Called when the game must stop at once (its display went away): a match in progress ends at
// the last tick both sides confirmed, which the other game may not know; nothing is sent.
void net_end_here(NetSession *ns);
// Called by the game for the corner display: the round trip, ms, -1 before it is measured.
int net_rtt_ms(const NetSession *ns);
// Called by the game: no progress from the other side for NET_PEER_SILENT_MS.
bool net_peer_silent(const NetSession *ns);
// Called by the game while the other side is silent: ms left before the match ends as lost.
int64_t net_reconnect_left_ms(const NetSession *ns);
// Called by the game once ended: the other game may have recorded another end (it never heard).
bool net_may_differ(const NetSession *ns);
// Called by the game after an agreed end: play again (true) or back to the menu.
void net_choose_rematch(NetSession *ns, bool again);
// Called by the game's rematch screen: REMATCH_* above; a rematch that both chose puts the
// session back in NET_RUNNING with a new seed (net_agreed_setup).
int net_rematch(const NetSession *ns);
// Called by the game: held at the window for NET_WAITING_SHOWN_MS.
bool net_waiting_for_peer(const NetSession *ns);
// Called by the game once ended: the last tick of the match (-1 when no match was played; on a
// lost connection, the last tick both sides confirmed).
int64_t net_end_tick(const NetSession *ns);
// Called by the game and the benchmarks: what the session counted.
void net_stats(const NetSession *ns, NetStats *st);

#endif
