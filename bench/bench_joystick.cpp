// bench_joystick.cpp: what game controllers cost a player who has none: installing the driver
// at start-up, and the read once per tick.
#include "joystick.h"
#include "kavix.h"

#include <benchmark/benchmark.h>

namespace {

// The start-up step on a machine without a controller: the driver tries its device files,
// finds none and is left installed with no controller. Removing it lets the next round start
// from the same place. The game installs once; the library keeps a little more bookkeeping at
// every install and remove, so thousands of rounds would time that bookkeeping instead: a few
// single rounds are timed.
void BM_InstallJoystickWithoutController(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(install_joystick(JOY_TYPE_AUTODETECT));
        state.PauseTiming();
        remove_joystick();
        state.ResumeTiming();
    }
    state.SetLabel(num_joysticks == 0 ? "no controller found" : "a controller was found: not the case measured");
}

// The read of every tick with no controller.
void BM_PollControllersWithoutController(benchmark::State &state)
{
    for (auto _ : state)
        poll_controllers();
    state.SetLabel("per logic tick");
}

} // namespace

constexpr int INSTALL_ROUNDS = 25;
BENCHMARK(BM_InstallJoystickWithoutController)->Iterations(1)->Repetitions(INSTALL_ROUNDS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollControllersWithoutController);
