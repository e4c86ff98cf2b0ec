// bench_frame.cpp: the cost of drawing a match frame, against an empty frame and a bare clear, and
// of a frame enlarged for a scaled window against the frame at the game's own size.
#include "frame.h"
#include "gamelogic.h"
#include "input.h"
#include "matchscreen.h"
#include "testenv.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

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

// The processor time of this thread: what the work costs, whatever else the machine is doing.
// (The display server's share of presenting a frame is another process's.)
double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Frames follow frames of their own kind, as in the game: each piece of work runs a few times in
// a row, and the two take turns in the same loop so that a busy machine weighs on both alike.
constexpr int RUN_LENGTH = 4;

double seconds_of_run(void (*work)())
{
    double start = thread_seconds();
    for (int i = 0; i < RUN_LENGTH; i++)
        work();
    return (thread_seconds() - start) / RUN_LENGTH;
}

// Reports both pieces of work and their ratio.
void compare(benchmark::State &state, void (*work)(), void (*baseline)())
{
    start_busy_match();
    state.counters["live_sparks"] = nb_live_sparks();
    state.counters["bpp"] = bitmap_color_depth(screen);
    double work_s = 0.0;
    double baseline_s = 0.0;
    for (auto _ : state) {
        work_s += seconds_of_run(work);
        baseline_s += seconds_of_run(baseline);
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

namespace {

constexpr int BENCH_SCALE = 2;

// The frame as a window enlarged twice presents it.
void scaled_frame() { match_frame(); }

// The frame at the game's own size, presented into the same window's top-left corner: the same
// work as in a window of the game's size.
void unscaled_frame()
{
    prepare_to_draw();
    draw_game();
    blit(buffer, screen, 0, 0, 0, 0, buffer->w, buffer->h);
}

// Opens a window of the game's size times `scale`, the game still drawing at its own size.
bool open_window(int scale)
{
    int w = buffer->w;
    int h = buffer->h;
    window_scale = scale;
    return set_gfx_mode(GFX_AUTODETECT_WINDOWED, w * scale, h * scale, 0, 0) == 0;
}

} // namespace

// A frame enlarged to 1280 x 960 against the same frame at 640 x 480; target: ratio <= 2.5.
static void BM_ScaledFrameAgainstUnscaled(benchmark::State &state)
{
    if (!open_window(BENCH_SCALE)) {
        state.SkipWithError("no window twice the game's size");
        return;
    }
    compare(state, scaled_frame, unscaled_frame);
    open_window(1);
}
BENCHMARK(BM_ScaledFrameAgainstUnscaled);
