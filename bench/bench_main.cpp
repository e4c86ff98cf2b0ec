// bench_main.cpp: brings the game up in a scratch directory, then runs the benchmarks.
#include "testenv.h"

#include <benchmark/benchmark.h>

#include <cstdio>

int main(int argc, char **argv)
{
    std::string failure = bring_up_game();
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tear_down_game();
    return 0;
}
