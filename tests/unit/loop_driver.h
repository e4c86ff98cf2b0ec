// loop_driver.h: plays the user beside a loop of the game that blocks the test's thread.
#ifndef KAVIX_LOOP_DRIVER_H
#define KAVIX_LOOP_DRIVER_H

#include "kavix.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// A loop of the game blocks the test's thread, so a second thread plays the user: it presses
// keys and hands out ticks one at a time, each time waiting until the loop has taken it.
class LoopDriver {
public:
    // The value game_time holds until the loop starts (which sets it to 0).
    static constexpr int BEFORE_ENTRY = -5;

    // Runs `loop` on this thread and `script` on the driver's; afterwards the loop has ended.
    // A loop still running when the script is over is ended with the close button, and the
    // test fails on `forced`.
    int run(const std::function<int()> &loop, const std::function<void()> &script)
    {
        game_time = BEFORE_ENTRY;
        std::thread user([&] {
            script();
            if (!returned_) {
                forced = true;
                close_state = YES;
            }
        });
        int r = loop();
        returned_ = true;
        user.join();
        close_state = 0;
        return r;
    }

    // Waits until the loop has started; false if it has already returned.
    bool entered()
    {
        while (game_time != 0) {
            if (returned_)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // One tick; true once the loop has consumed it, false when the loop returned instead.
    bool tick()
    {
        game_time = 1;
        while (game_time > 0) {
            if (returned_)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // Waits for the loop to return by itself. A loop that does not within a long while is
    // ended with the close button (a safety net: the test then fails on `forced`).
    void wait_for_return()
    {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!returned_) {
            if (std::chrono::steady_clock::now() > give_up) {
                forced = true;
                close_state = YES;
            }
            std::this_thread::yield();
        }
    }

    std::atomic<bool> forced{false};

private:
    std::atomic<bool> returned_{false};
};

#endif
