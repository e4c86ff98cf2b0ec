// timer.cpp: the millisecond and one-second callbacks, the close hook and the stop signals.
#include "timer.h"

#include "kavix.h"
#include "matchstate.h"

#include <csignal>

std::atomic<int> game_time{0};
std::atomic<int> current_score{0};
std::atomic<int> current_sec_counter{0};
std::atomic<int> close_state{0};

namespace {
constexpr int TICK_MS = 1;
constexpr int SECOND_MS = 1000;
const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGQUIT};

// The stop signal received, or 0: set by the handler, acted on by the main thread.
volatile std::sig_atomic_t stop_signal = 0;

// A stop request ends the game as the close button does. A second one, while the first is still
// running its course (a key wait ignores it), ends the process at once.
void function_stop_signal(int sig)
{
    if (stop_signal != 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    stop_signal = sig;
    close_state = YES;
}
} // namespace

void game_timer() { game_time++; }

void game_sec_timer()
{
    // A paused rally earns nothing by waiting; a recorded or replayed one counts its seconds in ticks.
    if (game_paused != YES && seconds_by_ticks != YES)
        current_score++;
    current_sec_counter++;
}

void function_close_window() { close_state = YES; }

// The library's own handlers shut it down inside the signal, on whatever thread took it, while
// the game goes on using it: the game then died of SIGSEGV or SIGABRT instead of the signal.
void catch_stop_signals()
{
    for (int sig : STOP_SIGNALS)
        std::signal(sig, function_stop_signal);
}

void end_if_stopped()
{
    int sig = stop_signal;
    if (sig == 0)
        return;
    allegro_exit();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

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
