// bench_logic.cpp: the cost of one logic step of a Computer vs Computer match in mid-rally.
#include "gamelogic.h"
#include "input.h"
#include "kavix.h"
#include "testenv.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int WARM_UP_TICKS = 3000; // the ball has crossed the field and sparks are flying

void BM_LogicStep(benchmark::State &state)
{
    sfx_on = NO;
    Level *saved_level = game.level;
    game.level = &l_classic;
    std::srand(1);
    start_match(GT_COMPUTER_VS_COMPUTER);
    game_state = GS_MATCH;
    for (int tick = 0; tick < WARM_UP_TICKS; tick++) {
        gere_input();
        update_game_logic();
    }

    for (auto _ : state) {
        gere_input();
        update_game_logic();
    }
    // One iteration is one step: the reported time per iteration is the time per step.
    state.SetLabel("per logic step");

    end_match();
    game.level = saved_level;
    game_state = GS_NOTHING;
}

} // namespace

BENCHMARK(BM_LogicStep);
