// bench_frame.cpp: the cost of drawing a match frame, against an empty frame and a bare clear.
#include "draw.h"
#include "gamelogic.h"
#include "input.h"
#include "testenv.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int MAX_WARM_UP_TICKS = 60000;
constexpr int SPARKS_WANTED = 20;

int nb_live_sparks()
{
    int n = 0;
    for (int i = 0; i < NB_SPARKS; i++)
        if (spark[i].alive == SPARK_ALIVE)
            n++;
    return n;
}

// A Computer vs Computer match played until a burst of sparks is flying.
void start_busy_match()
{
    start_match(GT_COMPUTER_VS_COMPUTER);
    game_state = GS_MATCH;
    for (int t = 0; t < MAX_WARM_UP_TICKS && nb_live_sparks() < SPARKS_WANTED; t++) {
        gere_input();
        update_game_logic();
    }
}

void stop_busy_match()
{
    end_match();
    game_state = GS_NOTHING;
    game_time = 0;
    current_score = 0;
}

void match_frame()
{
    prepare_to_draw();
    draw_game();
    buffer_onto_screen();
}

void empty_frame()
{
    prepare_to_draw();
    clear_bitmap(buffer);
    buffer_onto_screen();
}

double seconds_of(void (*work)())
{
    Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs two pieces of work in turn in the same loop and reports both and their ratio,
// so that a busy machine weighs on both alike.
void compare(benchmark::State &state, void (*work)(), void (*baseline)())
{
    start_busy_match();
    state.counters["live_sparks"] = nb_live_sparks();
    double work_s = 0.0;
    double baseline_s = 0.0;
    for (auto _ : state) {
        work_s += seconds_of(work);
        baseline_s += seconds_of(baseline);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["work_us"] = 1e6 * work_s / n;
    state.counters["baseline_us"] = 1e6 * baseline_s / n;
    state.counters["ratio"] = baseline_s > 0.0 ? work_s / baseline_s : 0.0;
    stop_busy_match();
}

void draw_game_alone() { draw_game(); }

void clear_alone() { clear_bitmap(buffer); }

} // namespace

// A whole frame of the match (drawing and presentation) against an empty frame; target: ratio <= 1.15.
static void BM_MatchFrameAgainstEmptyFrame(benchmark::State &state)
{
    compare(state, match_frame, empty_frame);
}
BENCHMARK(BM_MatchFrameAgainstEmptyFrame);

// The game screen drawn into the memory bitmap against clearing it.
static void BM_DrawGameAgainstClear(benchmark::State &state)
{
    compare(state, draw_game_alone, clear_alone);
}
BENCHMARK(BM_DrawGameAgainstClear);
