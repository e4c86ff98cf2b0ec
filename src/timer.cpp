// timer.cpp: the millisecond and one-second callbacks and the close hook.
#include "timer.h"

#include "kavix.h"

std::atomic<int> game_time{0};
std::atomic<int> current_score{0};
std::atomic<int> current_sec_counter{0};
std::atomic<int> close_state{0};

namespace {
constexpr int TICK_MS = 1;
constexpr int SECOND_MS = 1000;
} // namespace

void game_timer() { game_time++; }

void game_sec_timer()
{
    // A paused rally earns nothing by waiting.
    if (game_paused != YES)
        current_score++;
    current_sec_counter++;
}

void function_close_window() { close_state = YES; }

int init_timer()
{
    install_timer();
    install_int(game_timer, TICK_MS);
    install_int(game_sec_timer, SECOND_MS);
    current_sec_counter = 0;
    game_info.rally_score = 0;
    current_score = 0;
    return YES;
}
