// netsync.cpp: prediction, snapshots and silent re-runs of a network match. The other side's
// input is guessed as its last known one; a snapshot is taken before every SYNC_SNAPSHOT_INTERVAL
// th tick, so a wrong guess costs one restore and at most window + interval ticks run again.
#include "netsync.h"

#include "gamelogic.h"
#include "kavix.h"
#include "replay.h"
#include "sounds.h"

namespace {

constexpr int REMOTE_LEAD = SYNC_WINDOW + 16;  // farthest a remote input can be past our inputs
constexpr double NUDGE_PX = 1.0;               // the test-only fault's push of the ball

void ensure_tick(NetSync *s, int64_t tick)
{
    if (static_cast<int64_t>(s->inputs.size()) <= tick)
        s->inputs.resize(static_cast<size_t>(tick) + 1, TickInput{});
}

uint8_t predicted_remote(const NetSync *s)
{
    return s->remote_count > 0 ? s->inputs[s->remote_count - 1].seat[s->remote_seat] : INPUT_NONE;
}

MatchState *snapshot_slot(NetSync *s, int64_t tick)
{
    return &s->snapshots[(tick / SYNC_SNAPSHOT_INTERVAL) % SYNC_SNAPSHOT_RING];
}

SyncCheckpoint *checkpoint_slot(NetSync *s, int64_t tick)
{
    return &s->checkpoints[(tick / SYNC_CHECK_INTERVAL) % SYNC_CHECK_RING];
}

// The state after a checkpoint tick, kept until the other side's checksum has been compared.
void keep_checkpoint(NetSync *s)
{
    SyncCheckpoint *c = checkpoint_slot(s, match_tick);
    c->tick = match_tick;
    c->checksum = match_checksum();
    c->confirmed = false;
    save_match_state(&c->state);
}

// The test-only fault: one side's ball pushed aside at one tick, each time that tick runs.
void nudge_if_asked(const NetSync *s)
{
    if (match_tick == s->nudge_tick && nb_max_balls > 0)
        ball[0]->x += NUDGE_PX;
}

bool reachable(NetSync *s, int64_t tick)
{
    int64_t from = tick / SYNC_SNAPSHOT_INTERVAL * SYNC_SNAPSHOT_INTERVAL;
    return snapshot_slot(s, from)->tick == from;
}

// Back to the snapshot at or before `tick`, then forward to `present` unheard.
int rerun_from(NetSync *s, int64_t tick, int64_t present)
{
    int64_t from = tick / SYNC_SNAPSHOT_INTERVAL * SYNC_SNAPSHOT_INTERVAL;
    const MatchState *snap = snapshot_slot(s, from);
    if (snap->tick != from)
        return 0;  // cannot happen within the window; the checksums would tell
    load_match_state(snap);
    int heard = sounds_held_back;
    sounds_held_back = YES;
    while (match_tick < present)
        sync_run_tick(s);
    sounds_held_back = heard;
    return static_cast<int>(present - from);
}

} // namespace

void sync_begin(NetSync *s, int local_seat, int64_t nudge_tick)
{
    s->local_seat = local_seat;
    s->remote_seat = 1 - local_seat;
    s->inputs.clear();
    s->local_count = s->remote_count = 0;
    s->first_wrong = -1;
    s->nudge_tick = nudge_tick;
    s->snapshots.assign(SYNC_SNAPSHOT_RING, MatchState{});
    for (MatchState &m : s->snapshots)
        m.tick = -1;
    s->checkpoints.assign(SYNC_CHECK_RING, SyncCheckpoint{});
    for (SyncCheckpoint &c : s->checkpoints)
        c.tick = -1;
    s->confirmed_checks.clear();
    s->rollbacks = s->worst_rollback_ticks = s->last_rollback_ticks = 0;
    s->rerun_ticks = 0;
}

void sync_add_local(NetSync *s, int64_t tick, uint8_t dir)
{
    if (tick >= static_cast<int64_t>(MAX_REPLAY_TICKS))
        return;
    for (int64_t t = s->local_count; t <= tick; t++) {
        ensure_tick(s, t);
        s->inputs[t].seat[s->local_seat] = dir;
    }
    if (tick >= s->local_count)
        s->local_count = tick + 1;
}

bool sync_add_remote(NetSync *s, int64_t tick, uint8_t dir)
{
    bool reachable = tick == s->remote_count && tick < s->local_count + REMOTE_LEAD &&
                     tick < static_cast<int64_t>(MAX_REPLAY_TICKS) && dir <= INPUT_DOWN;
    if (!reachable)
        return false;
    ensure_tick(s, tick);
    uint8_t *seat = &s->inputs[tick].seat[s->remote_seat];
    bool guessed_wrong = tick < match_tick && *seat != dir;
    if (guessed_wrong && (s->first_wrong < 0 || tick < s->first_wrong))
        s->first_wrong = tick;
    *seat = dir;
    s->remote_count = tick + 1;
    return true;
}

bool sync_can_run(const NetSync *s, int64_t stop_tick)
{
    int64_t t = match_tick;
    return t < s->local_count && t - s->remote_count < SYNC_WINDOW && (stop_tick < 0 || t < stop_tick) &&
           t < static_cast<int64_t>(MAX_REPLAY_TICKS);
}

void sync_run_tick(NetSync *s)
{
    int64_t t = match_tick;
    ensure_tick(s, t);
    if (t % SYNC_SNAPSHOT_INTERVAL == 0)
        save_match_state(snapshot_slot(s, t));
    if (t >= s->remote_count)
        s->inputs[t].seat[s->remote_seat] = predicted_remote(s);
    nudge_if_asked(s);
    run_match_tick(&s->inputs[t]);
    if (match_tick % SYNC_CHECK_INTERVAL == 0)
        keep_checkpoint(s);
}

int sync_correct(NetSync *s)
{
    if (s->first_wrong < 0)
        return 0;
    int ticks = rerun_from(s, s->first_wrong, match_tick);
    s->first_wrong = -1;
    s->rollbacks++;
    s->last_rollback_ticks = ticks;
    s->rerun_ticks += ticks;
    if (ticks > s->worst_rollback_ticks)
        s->worst_rollback_ticks = ticks;
    return ticks;
}

bool sync_settle(NetSync *s, int64_t tick)
{
    if (s->first_wrong >= 0 && !reachable(s, s->first_wrong))
        return false;
    sync_correct(s);
    if (tick < match_tick) {
        if (!reachable(s, tick))
            return false;
        rerun_from(s, tick, tick);
        return true;
    }
    // behind the end: every input up to it is known, so the rest is run unheard
    int heard = sounds_held_back;
    sounds_held_back = YES;
    while (match_tick < tick)
        sync_run_tick(s);
    sounds_held_back = heard;
    return true;
}

int sync_confirm_checks(NetSync *s)
{
    int added = 0;
    int64_t confirmed = sync_confirmed_ticks(s);
    for (;;) {
        int64_t next = static_cast<int64_t>(s->confirmed_checks.size() + 1) * SYNC_CHECK_INTERVAL;
        SyncCheckpoint *c = checkpoint_slot(s, next);
        if (next > confirmed || next > match_tick || c->tick != next || s->first_wrong >= 0)
            return added;
        c->confirmed = true;
        s->confirmed_checks.push_back(c->checksum);
        added++;
    }
}

const SyncCheckpoint *sync_checkpoint(const NetSync *s, int64_t tick)
{
    if (s->checkpoints.empty() || tick <= 0)
        return nullptr;
    const SyncCheckpoint *c = &s->checkpoints[(tick / SYNC_CHECK_INTERVAL) % SYNC_CHECK_RING];
    return c->tick == tick ? c : nullptr;
}

int64_t sync_confirmed_ticks(const NetSync *s)
{
    return s->remote_count < s->local_count ? s->remote_count : s->local_count;
}
