// netagree.h: what the two games agree on (pause and end ticks, checksums) and how a match ends,
// at the agreed tick or without one.
#ifndef KAVIX_NETAGREE_H
#define KAVIX_NETAGREE_H

#include "netproto.h"
#include "netrecord.h"

#include <cstdint>

// Said and logged when the other game is gone.
constexpr char NET_LOST_MESSAGE[] = "Connection to the other player lost";

// Called by the session's parts: a match is on (running or paused).
bool in_match(const NetSession *ns);
// Called when the match stops at `tick` for `reason` (NET_END_*), every input before it known.
void finish_match(NetSession *ns, int reason, int64_t tick);
// Called on an end nobody agreed to a tick for: the last tick both sides confirmed, with `message`.
void finish_unagreed(NetSession *ns, int reason, const char *message);
// Called when the other game is gone (silent, disconnected, left outside a match): the handshake
// fails, the match ends for `reason`, or after the end no rematch is possible.
void lose_peer(NetSession *ns, int reason);
// Called by the session at each service and frame: new confirmed checkpoints sent and compared.
void exchange_checks(NetSession *ns);
// Called on an inputs message's proposal: the earlier tick agreed; false when it cannot be honest.
bool take_proposal(int64_t *agreed, uint32_t proposed, int64_t ignored_up_to, int64_t now_tick);
// Called at each service and by reach_stops: at the agreed end, FINAL sent, compared and ended.
void close_agreed_end(NetSession *ns);
// Called by each frame after its ticks: pauses at the agreed pause tick, ends at the agreed end.
void reach_stops(NetSession *ns);
// Called on the other player's CHECK: kept, and compared once this side has that checkpoint.
void on_check(NetSession *ns, const NetCheck &c);
// Called on the other player's RESUME of the agreed pause: both games go on.
void on_resume(NetSession *ns, const NetResume &r);
// Called on the other player's FINAL: the end at that tick, its checksum kept for the comparison.
void on_final(NetSession *ns, const NetCheck &c);

#endif
