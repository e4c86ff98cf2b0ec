// timer.cpp: the millisecond and one-second callbacks, the close hook and the stop signals.
#include "timer.h"

#include "kavix.h"
#include "matchstate.h"

#include <chrono>
#include <csignal>

#include <pthread.h>
#include <signal.h>

std::atomic<int> game_time{0};
std::atomic<int> current_score{0};
std::atomic<int> current_sec_counter{0};
std::atomic<int> close_state{0};

namespace {
constexpr int TICK_MS = 1;
// While the picture stands still nothing counts the ticks, but a menu still reads the keys at
// each of them: a few a frame are enough, and the timer thread then wakes far less often.
constexpr int SLOW_TICK_MS = 5;
constexpr int SECOND_MS = 1000;
// A call of the seconds timer later than this after the one before follows a gap in time.
constexpr long long MAX_SECOND_GAP_MS = SECOND_MS + SECOND_MS / 2;
// SIGHUP: the terminal the game was started from was closed.
const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// Whether the millisecond timer runs, and at the slow pace: the main thread's alone.
bool ticks_installed = false;
bool ticks_slowed = false;

// The stop signal received, or 0: set by the handler, acted on by the main thread.
volatile std::sig_atomic_t stop_signal = 0;

// A stop request ends the game as the close button does, and ends the name entry too. A second
// one, while the first is still running its course, ends the process at once.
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

// The seconds timer's last call, in steady-clock milliseconds (0: none yet), and the catch-up
// calls still to come after a gap: written by the timer thread (and by tests calling the timer directly).
std::atomic<long long> last_second_call_ms{0};
std::atomic<int> nb_catch_up_calls{0};

long long steady_ms()
{
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

const sigset_t &stop_signal_set()
{
    static sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        for (int sig : STOP_SIGNALS)
            sigaddset(&s, sig);
        return s;
    }();
    return set;
}

} // namespace

bool is_a_played_second(long long now)
{
    long long last = last_second_call_ms.exchange(now);
    if (last != 0 && now - last > MAX_SECOND_GAP_MS) {
        long long gap = now - last;
        nb_catch_up_calls = static_cast<int>((gap + SECOND_MS / 2) / SECOND_MS) - 1;
        return false;
    }
    if (nb_catch_up_calls > 0) {
        nb_catch_up_calls--;
        return false;
    }
    return true;
}

void game_timer() { game_time++; }

void game_sec_timer()
{
    // A paused rally earns nothing by waiting, and neither does stopped time: after the process
    // was stopped or the computer suspended, the library delivers the missed seconds in a burst.
    // A recorded or replayed rally counts its seconds in ticks.
    bool played = is_a_played_second(steady_ms());
    if (game_paused != YES && played && seconds_by_ticks != YES)
        current_score++;
    current_sec_counter++;
}

void function_close_window() { close_state = YES; }

// The library's own handlers shut it down inside the signal, on whatever thread took it, while
// the game goes on using it: the game then died of SIGSEGV or SIGABRT instead of the signal.
void hold_stop_signals() { pthread_sigmask(SIG_BLOCK, &stop_signal_set(), nullptr); }

void catch_stop_signals()
{
    for (int sig : STOP_SIGNALS)
        std::signal(sig, function_stop_signal);
    // A signal held meanwhile reaches the game's handler now.
    pthread_sigmask(SIG_UNBLOCK, &stop_signal_set(), nullptr);
}

void slow_ticks()
{
    if (ticks_installed && !ticks_slowed) {
        install_int(game_timer, SLOW_TICK_MS); // the library changes the speed of a timer in place
        ticks_slowed = true;
    }
}

void full_ticks()
{
    if (ticks_installed && ticks_slowed) {
        install_int(game_timer, TICK_MS);
        ticks_slowed = false;
    }
}

bool stop_requested() { return stop_signal != 0; }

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
    last_second_call_ms = steady_ms();
    nb_catch_up_calls = 0;
    install_int(game_timer, TICK_MS);
    ticks_installed = true;
    ticks_slowed = false;
    install_int(game_sec_timer, SECOND_MS);
    current_sec_counter = 0;
    game_info.rally_score = 0;
    current_score = 0;
    return YES;
}
