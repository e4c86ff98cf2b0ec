// netgame.h: a network game as the player sees it: from the first screen, the match against the
// other game, its end and replay, rematches, and the way on to the main menu. Its screens:
// netscreens.h.
#ifndef KAVIX_NETGAME_H
#define KAVIX_NETGAME_H

#include "cmdline.h"

#include <cstddef>
#include <ctime>

constexpr int NET_REPLAYS_KEPT = 50;   // network replays kept in the replay folder, newest first

// Called by main for --host and --join once the game is up: from the first screen to the end of
// the last match on the connection (rematches included), or its cancellation; main then opens
// the main menu.
void play_network_game(const CommandLine &cl);

// Called at a network match's end: the path of a file about it, e.g. the replay's
// "replays/net-YYYYMMDD-HHMMSS-host.kvr" (-guest on the other side), at `when`, local time.
void net_file_path(const char *folder, const char *kind, time_t when, int seat, const char *extension,
                   char *out, size_t size);
// Called after a network replay is saved: removes the oldest network replays of folder beyond
// `keep` (their names sort by date); the number removed.
int prune_net_replays(const char *folder, int keep);
// Called by prune_net_replays and the tests: whether name is one net_file_path gives a replay
// ("net-YYYYMMDD-HHMMSS-host.kvr" or "-guest.kvr"); no other file is ever pruned.
bool is_net_replay_name(const char *name);
// Called from any thread when the display is lost: logs the end of the network match in progress
// and saves its replay. Nothing when no network match is being played.
void save_network_replay_in_progress();

#endif
