// netclock.cpp: the clocks of a network match: this side's tick and stamps, the round trip from
// the echoed stamps, the other side's progress, the input delay, the time sync and the wait at
// the window. docs/network-protocol.md tells the rules.
#include "netclock.h"

#include "kavix.h"

namespace {

constexpr int RTT_SMOOTHING = 8;          // each round-trip sample weighs an eighth

// The sender's clock on a scale of its own, from 1; 0 stands for none.
uint32_t own_stamp(const NetSession *ns) { return static_cast<uint32_t>(ns->now_ms - ns->started_ms + 1); }

} // namespace

int64_t earlier_tick(int64_t a, int64_t b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return a < b ? a : b;
}

// This side's tick; before its match's first tick, the globals still hold the last match's.
int64_t own_tick(const NetSession *ns) { return ns->match_begun ? match_tick : 0; }

void stamp_inputs(const NetSession *ns, NetInputs *in)
{
    in->stamp = own_stamp(ns);
    in->echo = ns->remote_stamp;
    int64_t held = ns->remote_stamp != 0 ? ns->now_ms - ns->remote_stamp_ms : 0;
    in->echo_hold = static_cast<uint32_t>(held < NET_MAX_ECHO_HOLD_MS ? held : NET_MAX_ECHO_HOLD_MS);
}

// The round trip from our own stamp echoed back, less the time the other side held it. Only a
// newer echo counts: copies of old datagrams, duplicated or replayed, carry old ones.
void take_stamps(NetSession *ns, const NetInputs &in)
{
    if (in.stamp > ns->remote_stamp) {
        ns->remote_stamp = in.stamp;
        ns->remote_stamp_ms = ns->now_ms;
    }
    uint32_t now = own_stamp(ns);
    if (in.echo <= ns->last_echo || in.echo > now)
        return;
    ns->last_echo = in.echo;
    int64_t sample = static_cast<int64_t>(now) - in.echo - in.echo_hold;
    if (sample < 0)
        return;
    ns->rtt_ms = ns->rtt_ms < 0 ? static_cast<int>(sample)
                                : static_cast<int>((ns->rtt_ms * (RTT_SMOOTHING - 1) + sample) / RTT_SMOOTHING);
}

// The other side goes on: its tick moves, or it stands where it must wait (at or past ours, at
// the agreed pause or end). A tick that stops behind ours, or goes back, is no sign of life.
void watch_progress(NetSession *ns, uint32_t sender_tick)
{
    int64_t t = sender_tick;
    bool moved = t > ns->remote_tick;
    bool waiting = t >= own_tick(ns) || t == ns->pause_at || t == ns->end_at || ns->state == NET_PAUSED;
    if (moved || waiting)
        ns->last_heard_ms = ns->now_ms;
    if (moved) {
        ns->remote_tick = t;
        ns->remote_tick_ms = ns->now_ms;
    }
}

// RTT / NET_DELAY_RTT_MS, clamped, moving one tick at most every NET_DELAY_STEP_TICKS.
void adapt_delay(NetSession *ns)
{
    if (match_tick - ns->delay_changed_tick < NET_DELAY_STEP_TICKS)
        return;
    int wanted = (ns->rtt_ms > 0 ? ns->rtt_ms : 0) / NET_DELAY_RTT_MS;
    wanted = wanted < NET_MIN_DELAY ? NET_MIN_DELAY : wanted > NET_MAX_DELAY ? NET_MAX_DELAY : wanted;
    if (wanted == ns->delay)
        return;
    ns->delay += wanted > ns->delay ? 1 : -1;
    ns->delay_changed_tick = match_tick;
}

// More than NET_SYNC_SLACK ticks ahead of where the other side must be now: run half the excess
// fewer ticks.
int synced_ticks(const NetSession *ns, int ticks_due)
{
    if (ns->remote_tick < 0)
        return ticks_due;
    int64_t remote_now = ns->remote_tick + (ns->now_ms - ns->remote_tick_ms) + (ns->rtt_ms > 0 ? ns->rtt_ms : 0) / 2;
    int64_t ahead = match_tick - remote_now;
    if (ahead > NET_SYNC_SLACK)
        ticks_due -= static_cast<int>((ahead - NET_SYNC_SLACK) / 2);
    return ticks_due < 0 ? 0 : ticks_due;
}

// The window holds this side; after NET_WAITING_SHOWN_MS the game says so.
void note_held(NetSession *ns, bool held)
{
    if (!held)
        ns->held_since_ms = -1;
    else if (ns->held_since_ms < 0)
        ns->held_since_ms = ns->now_ms;
}
