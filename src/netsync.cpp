// netsync.cpp: prediction, snapshots and silent re-runs of a network match.
#include "netsync.h"

void sync_begin(NetSync *, int, int64_t) {}
void sync_add_local(NetSync *, int64_t, uint8_t) {}
bool sync_add_remote(NetSync *, int64_t, uint8_t) { return false; }
bool sync_can_run(const NetSync *, int64_t) { return false; }
void sync_run_tick(NetSync *) {}
int sync_correct(NetSync *) { return 0; }
int sync_confirm_checks(NetSync *) { return 0; }
const SyncCheckpoint *sync_checkpoint(const NetSync *, int64_t) { return nullptr; }
int64_t sync_confirmed_ticks(const NetSync *) { return 0; }
