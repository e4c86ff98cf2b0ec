// netreplay.h: a network match kept: its replay as both games agreed it, and this side's state
// at a disagreement.
#ifndef KAVIX_NETREPLAY_H
#define KAVIX_NETREPLAY_H

#include "netsession.h"
#include "replay.h"

// Called by the game once ended: the match as both sides agreed it (confirmed inputs up to the
// end tick, checksums), identical on both sides; false when no match was played.
bool net_replay(const NetSession *ns, Replay *out);
// Called by the game on a desync: writes this side's state at the disagreeing tick as text.
bool net_write_desync_dump(const NetSession *ns, const char *path);

#endif
