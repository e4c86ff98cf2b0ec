// bench_joystick.cpp: what game controllers cost a player who has none: starting SDL's
// controller layer at start-up, and the read once per tick.
#include "joystick.h"
#include "kavix.h"

#include <benchmark/benchmark.h>

namespace {

const char CONFIG_FILE[] = "config//config.ini";

// The start-up step on a machine without a controller: SDL's controller layer starts, looks for
// devices, finds none and seats nothing. Closing it lets the next round start from the same place.
void BM_StartControllersWithoutController(benchmark::State &state)
{
    set_config_file(CONFIG_FILE);
    for (auto _ : state) {
        init_joystick();
        state.PauseTiming();
        bool none = nb_controllers() == 0;
        close_joystick();
        state.ResumeTiming();
        if (!none)
            state.SkipWithError("a controller was found: not the case measured");
    }
    state.SetLabel("init_joystick, SDL_Init(SDL_INIT_GAMECONTROLLER) included");
}

// The read of every tick with no controller.
void BM_PollControllersWithoutController(benchmark::State &state)
{
    set_config_file(CONFIG_FILE);
    init_joystick();
    for (auto _ : state)
        poll_controllers();
    close_joystick();
    state.SetLabel("per logic tick");
}

} // namespace

constexpr int START_ROUNDS = 25;
BENCHMARK(BM_StartControllersWithoutController)->Iterations(1)->Repetitions(START_ROUNDS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollControllersWithoutController);
