// netclock.h: the clocks of a network match: ticks and stamps, the round trip, the other side's
// progress, the input delay, the time sync and the wait at the window.
#ifndef KAVIX_NETCLOCK_H
#define KAVIX_NETCLOCK_H

#include "netproto.h"
#include "netrecord.h"

#include <cstdint>

constexpr int NET_WAITING_SHOWN_MS = 500;    // held at the window this long: "Waiting for ..."
constexpr int NET_MIN_DELAY = 1;             // input delay, ticks
constexpr int NET_MAX_DELAY = 8;
constexpr int NET_DELAY_RTT_MS = 25;         // one tick of delay per 25 ms of round trip
constexpr int NET_DELAY_STEP_TICKS = 250;    // the delay moves by 1 tick at most this often
constexpr int NET_SYNC_SLACK = 8;            // ticks ahead of the other side allowed before slowing

// Called wherever two proposed ticks meet: the earlier one, -1 meaning none.
int64_t earlier_tick(int64_t a, int64_t b);
// Called by the session's parts: this side's tick, 0 before its match's first tick.
int64_t own_tick(const NetSession *ns);
// Called by the input sender: this side's stamp, the other side's newest echoed, and how long it was held.
void stamp_inputs(const NetSession *ns, NetInputs *in);
// Called on each inputs message: the other side's stamp kept, the round trip from our echoed one.
void take_stamps(NetSession *ns, const NetInputs &in);
// Called on each inputs message: whether the other side goes on (its silence), and its tick.
void watch_progress(NetSession *ns, uint32_t sender_tick);
// Called by each frame before its ticks: the input delay follows the round trip.
void adapt_delay(NetSession *ns);
// Called by each frame: the ticks it may run of ticks_due, fewer when this side is ahead.
int synced_ticks(const NetSession *ns, int ticks_due);
// Called by each frame after its ticks: whether the window held this side.
void note_held(NetSession *ns, bool held);

#endif
