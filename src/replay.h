// replay.h: a match's record (settings, seed, every tick's input, checksums) and its file format,
// shared by recordings, playback and network sessions. The layout is in docs/replay-format.md.
#ifndef KAVIX_REPLAY_H
#define KAVIX_REPLAY_H

#include "matchstate.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t REPLAY_FORMAT_VERSION = 1;
constexpr int REPLAY_CHECK_INTERVAL = 250;      // ticks between two recorded checksums
constexpr uint32_t MAX_REPLAY_TICKS = 14400000; // four hours: a longer match is recorded that far
constexpr int REPLAY_ERROR_SIZE = 192;

// Everything needed to play a match again, tick for tick.
struct Replay {
    uint64_t build;                 // replay_build_identity() of the game that recorded it
    int field_w, field_h;           // SCREEN_W x SCREEN_H
    int level_id;                   // Level::id
    int type;                       // game_type
    int nb_seats;                   // nb_max_players
    uint32_t seed;
    std::vector<TickInput> inputs;  // one per tick
    std::vector<uint64_t> checks;   // match_checksum() after every REPLAY_CHECK_INTERVAL ticks
    uint64_t final_check;           // match_checksum() after the last tick
    bool may_differ;                // a network match that ended without the other game's word:
                                    // the other game's replay may end elsewhere
};

// Called by recordings and playback: identifies the game version, the logic's build and the
// sprite sizes the collisions use; two games with the same identity compute the same matches.
uint64_t replay_build_identity();
// Called by the recording at each tick: appends the input and, every interval, the checksum.
void record_replay_tick(Replay *r, const TickInput *in, uint64_t checksum_after);
// Called by save_replay and the tests: the file's bytes.
std::string encode_replay(const Replay &r);
// Called by load_replay and the tests: false, with a reason in `error`, for anything that is not
// a whole, undamaged replay of this format, game version and build.
bool decode_replay(const std::string &bytes, Replay *r, char *error, int error_size);
// Called at the end of a recorded match (and by online sessions): writes through the safe save.
// False, with what went wrong in `reason` when one is given, when the file could not be written.
bool save_replay(const Replay &r, const char *path, char *reason = nullptr, int reason_size = 0);
// Called by --replay: reads and decodes path, a regular file opened without blocking, its header
// checked before the rest is read; false with a reason in `error`.
bool load_replay(const char *path, Replay *r, char *error, int error_size);

#endif
