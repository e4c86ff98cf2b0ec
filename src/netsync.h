// netsync.h: the rollback layer of a network match: every tick's inputs (the other side's
// predicted until they arrive), a ring of snapshots, silent re-runs after a wrong guess, and the
// checksums of confirmed checkpoint ticks.
#ifndef KAVIX_NETSYNC_H
#define KAVIX_NETSYNC_H

#include "matchstate.h"

#include <cstdint>
#include <vector>

constexpr int SYNC_WINDOW = 250;          // ticks a side may run past the other's last known input
constexpr int SYNC_SNAPSHOT_INTERVAL = 16;
// 576 ticks: two windows and more, so that an end named by the other side (it may stand a
// window behind, having our inputs a window late) can still be gone back to.
constexpr int SYNC_SNAPSHOT_RING = 36;
constexpr int SYNC_CHECK_INTERVAL = 250;  // the replay's REPLAY_CHECK_INTERVAL
constexpr int SYNC_CHECK_RING = 8;        // checkpoints kept for the comparison and a desync dump

// A checkpoint tick's checksum and state as this side ran it last.
struct SyncCheckpoint {
    int64_t tick;         // -1: empty slot
    uint64_t checksum;
    bool confirmed;       // every input before `tick` was known when it was run
    MatchState state;
};

struct NetSync {
    int local_seat, remote_seat;
    std::vector<TickInput> inputs;   // per tick; the remote seat predicted from remote_count on
    int64_t local_count;             // ticks whose local input is set
    int64_t remote_count;            // ticks whose remote input arrived (all below)
    int64_t first_wrong;             // earliest run tick whose prediction proved wrong, or -1
    int64_t nudge_tick;              // test-only fault: the ball moved once at this tick, or -1
    std::vector<MatchState> snapshots;       // SYNC_SNAPSHOT_RING
    std::vector<SyncCheckpoint> checkpoints; // SYNC_CHECK_RING
    std::vector<uint64_t> confirmed_checks;  // every checkpoint's checksum, in order, once confirmed
    int rollbacks, worst_rollback_ticks, last_rollback_ticks;
    int64_t rerun_ticks;             // every tick run again, in all
};

// Called when the match starts (before its set-up is done): sizes the rings; tick 0 is
// snapshotted when it runs.
void sync_begin(NetSync *s, int local_seat, int64_t nudge_tick);
// Called by the session each tick it runs: the local input for the ticks up to `tick`.
void sync_add_local(NetSync *s, int64_t tick, uint8_t dir);
// Called for each remote input received, in tick order from the first unknown one: false (and
// nothing changes) for a tick out of reach (a gap, or beyond the window).
bool sync_add_remote(NetSync *s, int64_t tick, uint8_t dir);
// Called by the session before each tick: true when the next tick may run (its local input set,
// within the window of the other side's known inputs, below `stop_tick` when it is >= 0).
bool sync_can_run(const NetSync *s, int64_t stop_tick);
// Called by the session: runs the next tick, the other side predicted where unknown.
void sync_run_tick(NetSync *s);
// Called once inputs arrived: after a wrong guess, restores the last snapshot before it and runs
// again to the present, unheard. The ticks re-run (0 when none).
int sync_correct(NetSync *s);
// Called at the end (a goodbye's tick, a desync, a lost peer): the match back at `tick`, a tick
// every input before which is known, every wrong guess before it corrected. False (and the match
// as it stands) when that tick is no longer within reach of the snapshots.
bool sync_settle(NetSync *s, int64_t tick);
// Called by the session: moves newly confirmed checkpoints into confirmed_checks; their number.
int sync_confirm_checks(NetSync *s);
// Called by the session: the checkpoint of that tick, or null once it left the ring.
const SyncCheckpoint *sync_checkpoint(const NetSync *s, int64_t tick);
// Called by the session: ticks confirmed by both sides (every input below is known).
int64_t sync_confirmed_ticks(const NetSync *s);

#endif
