// matchstate.h: a match as a pure function of its seed and its inputs: the tick's input record,
// the seed and the tick counter, snapshots of the whole match state and its checksums. One tick
// run from its record: run_match_tick (gamelogic.h).
#ifndef KAVIX_MATCHSTATE_H
#define KAVIX_MATCHSTATE_H

#include "kavix.h"

#include <atomic>
#include <cstdint>

// What one seat (an index in `player`) does during one tick, as the input step resolves it.
constexpr uint8_t INPUT_NONE = 0;
constexpr uint8_t INPUT_UP = 1;
constexpr uint8_t INPUT_DOWN = 2;
constexpr int MAX_SEATS = 3;          // Two Humans vs Computer seats three players
constexpr int MAX_BALLS = 1;          // a match is always played with one ball
constexpr int TICKS_PER_SECOND = 1000;

// One tick's input: a direction per seat; computer seats hold INPUT_NONE. Replays and network
// sessions carry exactly this record.
struct TickInput {
    uint8_t seat[MAX_SEATS];
};

// The rand() state, as glibc keeps it for a 128-byte state buffer.
constexpr int RAND_STATE_BYTES = 128;
struct RandState {
    alignas(int32_t) char bytes[RAND_STATE_BYTES];
};

// Everything a tick reads and writes, as plain values (the sprite pointers it copies stay those
// of the match it was taken from).
struct MatchState {
    int nb_balls, nb_players, nb_current_balls;
    Ball balls[MAX_BALLS];
    Racket rackets[MAX_SEATS];
    int scores[MAX_SEATS];
    GameInfo info;
    int rally_score;             // current_score
    int64_t tick;                // match_tick
    Spark sparks[NB_SPARKS];
    Star stars[NB_STARS];
    int nb_stars;
    double star_speed;
    RandState rand_state;
};

// Ticks run since the match was set up, in a recorded, replayed or online match (run_match_tick).
extern int64_t match_tick;
// YES while the rally's seconds are counted in ticks (read by the seconds timer's thread).
extern std::atomic<int> seconds_by_ticks;

// Called by a recorded, replayed or online match's set-up, before init_new_game: srand(seed),
// the tick counter at 0 and the seconds counted in ticks.
void begin_deterministic_match(uint32_t seed);
// Called when such a match is over: the seconds go back to the timer.
void end_deterministic_match();

// Called around re-run ticks and by snapshots: the rand() state out of and back into the library.
void save_rand_state(RandState *s);
void load_rand_state(const RandState *s);
// Called before re-running ticks (rollback, seeking) and by the tests: copies the match.
void save_match_state(MatchState *s);
void load_match_state(const MatchState *s);
// Called at the end of recorded and replayed matches, every REPLAY_CHECK_INTERVAL ticks of a
// recording and by the replay check. The cheap checksum: ball, rackets, scores, game_info (high-score place aside: it depends on the
// machine's tables), rally score and tick; values only, never pointers, padding or colours.
uint64_t match_checksum();
// Called by the tests and benchmarks: the cheap checksum plus sparks, stars and the rand() state.
uint64_t full_match_checksum();

#endif
