// bench_replay.cpp: what replays and rollbacks cost: a 60 s recording's file size, a 60,000-tick
// playback without drawing, snapshot save and restore, both checksums, and a rollback of 250 ticks.
#include "gamelogic.h"
#include "kavix.h"
#include "matchstate.h"
#include "replay.h"
#include "testenv.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int MINUTE_TICKS = 60000;
constexpr int ROLLBACK_TICKS = 250;
constexpr int WARM_UP_TICKS = 3000; // the ball has crossed the field and sparks are flying
constexpr uint32_t SEED = 2026;

// A human-like hand: holds a direction for a while, lets go, holds the other.
TickInput hand(int tick)
{
    TickInput in{};
    in.seat[0] = static_cast<uint8_t>(tick / 347 % 3);
    in.seat[1] = static_cast<uint8_t>(tick / 521 % 3);
    return in;
}

// A match of the given type set up as a recording would, on a level without a table.
class BenchMatch {
public:
    explicit BenchMatch(int type)
    {
        sfx_on = NO;
        saved_level_ = game.level;
        level_ = l_classic;
        level_.scores = nullptr;
        game.level = &level_;
        game_state = GS_MATCH;
        begin_deterministic_match(SEED);
        start_match(type);
        current_score = 0;
    }
    ~BenchMatch()
    {
        end_match();
        end_deterministic_match();
        game.level = saved_level_;
        game_state = GS_NOTHING;
        current_score = 0;
    }
    void run(int from, int ticks)
    {
        for (int t = from; t < from + ticks; t++) {
            TickInput in = hand(t);
            run_match_tick(&in);
        }
    }

private:
    Level level_ = {};
    Level *saved_level_ = nullptr;
};

Replay record_minute(int type)
{
    BenchMatch match(type);
    Replay r{};
    r.build = replay_build_identity();
    r.field_w = SCREEN_W;
    r.field_h = SCREEN_H;
    r.level_id = 1;
    r.type = type;
    r.nb_seats = nb_max_players;
    r.seed = SEED;
    for (int t = 0; t < MINUTE_TICKS; t++) {
        // As sample_tick_input records them: computer seats hold nothing.
        TickInput in = hand(t);
        for (int i = 0; i < nb_max_players; i++)
            if (player[i]->control != CONTROL_HUMAN)
                in.seat[i] = INPUT_NONE;
        run_match_tick(&in);
        record_replay_tick(&r, &in, match_checksum());
    }
    return r;
}

// The file of a 60 s match: its size in bytes is the figure (the time is the encoding's).
void BM_ReplayFileOf60Seconds(benchmark::State &state)
{
    int type = static_cast<int>(state.range(0));
    Replay r = record_minute(type);
    size_t bytes = 0;
    for (auto _ : state)
        bytes = encode_replay(r).size();
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.SetLabel(type == GT_HUMAN_VS_HUMAN ? "Human vs Human, keys changing every 0.3-0.5 s"
                                              : "Computer vs Computer");
}

// A whole minute played back from its record, without drawing: one iteration is 60,000 ticks.
void BM_Playback60000Ticks(benchmark::State &state)
{
    Replay r = record_minute(GT_COMPUTER_VS_COMPUTER);
    BenchMatch match(GT_COMPUTER_VS_COMPUTER);
    auto start = std::make_unique<MatchState>();
    save_match_state(start.get());
    for (auto _ : state) {
        load_match_state(start.get());
        for (const TickInput &in : r.inputs)
            run_match_tick(&in);
    }
    state.SetLabel("per 60,000-tick playback");
}

// What a four-hour replay costs before its first frame: reading and decoding the whole file (its
// checksums are checked as it plays, not here).
void BM_LoadFourHourReplay(benchmark::State &state)
{
    Replay r{};
    r.build = replay_build_identity();
    r.field_w = SCREEN_W;
    r.field_h = SCREEN_H;
    r.level_id = 1;
    r.type = GT_HUMAN_VS_HUMAN;
    r.nb_seats = 2;
    r.seed = SEED;
    for (uint32_t t = 0; t < MAX_REPLAY_TICKS; t++) {
        TickInput in = hand(static_cast<int>(t));
        record_replay_tick(&r, &in, t);
    }
    std::string path = scratch_dir() + "/bench-four-hours.kvr";
    if (!save_replay(r, path.c_str())) {
        state.SkipWithError("cannot write the replay");
        return;
    }
    Replay back;
    char error[REPLAY_ERROR_SIZE] = "";
    for (auto _ : state)
        benchmark::DoNotOptimize(load_replay(path.c_str(), &back, error, sizeof error));
    std::remove(path.c_str());
    state.SetLabel("14,400,000 ticks, keys changing every 0.3-0.5 s");
}

// A large file that is no replay is refused on its first bytes, whatever its size.
void BM_RefuseLargeNonReplay(benchmark::State &state)
{
    std::string path = scratch_dir() + "/bench-noise.kvr";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::string block(1 << 20, '\x5a');
    for (int i = 0; f && i < state.range(0); i++)
        std::fwrite(block.data(), 1, block.size(), f);
    if (f)
        std::fclose(f);
    Replay r;
    char error[REPLAY_ERROR_SIZE] = "";
    for (auto _ : state)
        benchmark::DoNotOptimize(load_replay(path.c_str(), &r, error, sizeof error));
    std::remove(path.c_str());
    state.SetLabel("MB of noise");
}

void BM_SnapshotSave(benchmark::State &state)
{
    BenchMatch match(GT_COMPUTER_VS_COMPUTER);
    match.run(0, WARM_UP_TICKS);
    auto s = std::make_unique<MatchState>();
    for (auto _ : state) {
        save_match_state(s.get());
        benchmark::DoNotOptimize(s.get());
    }
    state.counters["state_bytes"] = static_cast<double>(sizeof(MatchState));
}

void BM_SnapshotRestore(benchmark::State &state)
{
    BenchMatch match(GT_COMPUTER_VS_COMPUTER);
    match.run(0, WARM_UP_TICKS);
    auto s = std::make_unique<MatchState>();
    save_match_state(s.get());
    for (auto _ : state)
        load_match_state(s.get());
}

void BM_MatchChecksum(benchmark::State &state)
{
    BenchMatch match(GT_COMPUTER_VS_COMPUTER);
    match.run(0, WARM_UP_TICKS);
    for (auto _ : state)
        benchmark::DoNotOptimize(match_checksum());
}

void BM_FullMatchChecksum(benchmark::State &state)
{
    BenchMatch match(GT_COMPUTER_VS_COMPUTER);
    match.run(0, WARM_UP_TICKS);
    for (auto _ : state)
        benchmark::DoNotOptimize(full_match_checksum());
}

// A rollback: restore a snapshot and run 250 ticks again (goal: under 0.5 ms).
void BM_RestoreAndRerun250Ticks(benchmark::State &state)
{
    BenchMatch match(GT_HUMAN_VS_HUMAN);
    match.run(0, WARM_UP_TICKS);
    auto s = std::make_unique<MatchState>();
    save_match_state(s.get());
    for (auto _ : state) {
        load_match_state(s.get());
        match.run(WARM_UP_TICKS, ROLLBACK_TICKS);
    }
    state.SetLabel("per rollback");
}

} // namespace

BENCHMARK(BM_ReplayFileOf60Seconds)->Arg(GT_COMPUTER_VS_COMPUTER)->Arg(GT_HUMAN_VS_HUMAN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Playback60000Ticks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFourHourReplay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseLargeNonReplay)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotSave);
BENCHMARK(BM_SnapshotRestore);
BENCHMARK(BM_MatchChecksum);
BENCHMARK(BM_FullMatchChecksum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RestoreAndRerun250Ticks)->Unit(benchmark::kMicrosecond);
