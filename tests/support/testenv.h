// testenv.h: brings the game up in a scratch working directory, as start-up would,
// for the unit tests and the benchmarks.
#ifndef KAVIX_TESTENV_H
#define KAVIX_TESTENV_H

#include <functional>
#include <string>

// Scratch directory with config/ and data/, the log open, a 640 x 480 window,
// the datafiles, the menus, the levels and the options. Returns an error text or "".
std::string bring_up_game();
// Removes the scratch directory (kept when KAVIX_KEEP_SCRATCH is set).
void tear_down_game();

// The scratch working directory the game runs in.
const std::string &scratch_dir();
// Everything written to the log since the last call (or since the start).
std::string take_log();

// Sets up a fresh match of the given type, releasing the one before if any.
void start_match(int type);
// Releases the match set up by start_match, if any.
void end_match();
// Lets go of every key of the key state (tests press keys by writing key[]).
void release_all_keys();

// Waits for a state another thread brings about; false when it has not come within `seconds`.
bool wait_until(const std::function<bool()> &state, double seconds);

#endif
