// test_pause.cpp: a match paused with Pause or P stands still until resumed; Escape still leaves;
// a window that loses the focus pauses a match with a human player, never Computer vs Computer.
#include "harness.h"

#include <allegro.h>

#include <chrono>
#include <string>
#include <thread>

namespace e2e {
namespace {

constexpr Rgb PAUSED_INK = {255, 200, 60};
constexpr int PAUSED_PIXELS = 100;       // "Paused" in the heading font has many more
constexpr int SCORE_BAND_H = 40;         // the live scores' line at the top of the game screen
constexpr int FPS_FROM_X = 320;          // the frame rate, on the right half of that line
constexpr int FROZEN_MS = 2000;          // how long a paused match is watched standing still
constexpr double RESUME_TIMEOUT = 10;
constexpr int HUMAN_VS_HUMAN_ENTRY = 1;
constexpr int COMPUTER_VS_COMPUTER_ENTRY = 2;

const Lines HUMAN_VS_COMPUTER = {"New game initialisation...", "Game type : Human vs Computer"};

bool shows_paused(const Picture &p) { return p.count(PAUSED_INK) >= PAUSED_PIXELS; }

// Everything but the frame rate, which counts on while paused.
int match_differences(const Picture &a, const Picture &b)
{
    if (a.w != b.w || a.h != b.h || a.w == 0)
        return -1;
    int n = 0;
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++)
            if (!(y < SCORE_BAND_H && x >= FPS_FROM_X) && !(a.at(x, y) == b.at(x, y)))
                n++;
    return n;
}

// The shipped bindings, which leave P free; the key repeat off, so that a key held a little long
// flips Pause once.
class Pause : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        ASSERT_TRUE(shell("xset r off")) << "xset is missing (scripts/setup.sh test installs it)";
    }
    void TearDown() override
    {
        // With the focus given to the window, xdotool presses keys through the display itself:
        // the Escape that quits finds no window to be released on, and would stay down.
        shell("xdotool keyup Escape");
        shell("xset r on");
        GameTest::TearDown();
    }

    // From the main menu into the match of that entry. Under a display without a window manager
    // the focus follows the pointer until it is given to a window; giving it is a focus change of
    // its own, made on the menu, before the match watches the focus. The game reads its X events
    // in order: once it shows the effect of a key sent after the focus change, it has seen that too.
    void enter_match(int entry, bool give_focus = false)
    {
        entry_ = entry;
        ASSERT_NO_FATAL_FAILURE(start_game());
        ASSERT_TRUE(wait_for_main_menu());
        if (give_focus)
            focus_window();
        ASSERT_TRUE(press_steps(downs(main_menu_y, 0, entry)));
        ASSERT_TRUE(press_to_match("Return"));
        ASSERT_TRUE(wait_for_no_menu());
    }

    // The match goes on: the picture changes (stars, ball) within a while.
    bool match_moves() { return wait_for_match_to_move(RESUME_TIMEOUT); }

    // Waits until the game has read every X event sent so far (a focus change): it has saved a
    // screenshot asked for after them.
    void wait_for_events_read() { EXPECT_GT(take_screenshot().w, 0) << "no screenshot"; }

    void leave_match_and_game()
    {
        EXPECT_TRUE(press_menu("Escape", main_menu_y(entry_)));
        EXPECT_TRUE(press_to_quit("Escape"));
        EXPECT_EQ(wait_for_exit(), 0);
    }

    int entry_ = 0;
};

class PauseKey : public Pause, public ::testing::WithParamInterface<const char *> {};

TEST_P(PauseKey, FreezesTheMatchUntilPressedAgain)
{
    ASSERT_NO_FATAL_FAILURE(enter_match(0)); // Human vs Computer
    ASSERT_TRUE(match_moves());                // it runs a little before it is paused
    ASSERT_TRUE(press_until(GetParam(), shows(shows_paused), "the match paused"));

    Picture first = take_screenshot();
    std::this_thread::sleep_for(std::chrono::milliseconds(FROZEN_MS));
    Picture second = take_screenshot();
    ASSERT_GT(first.w, 0);
    EXPECT_TRUE(shows_paused(second));
    EXPECT_EQ(match_differences(first, second), 0) << "ball, rackets, stars and rally score stand still";

    EXPECT_TRUE(press_until(GetParam(), shows([](const Picture &p) { return !shows_paused(p); }), "the match resumed"));
    EXPECT_TRUE(match_moves());
    leave_match_and_game();
    EXPECT_EQ(log_after_start_up(), HUMAN_VS_COMPUTER + log_end());
}

INSTANTIATE_TEST_SUITE_P(Each, PauseKey, ::testing::Values("Pause", "p"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param[0] == 'P' ? "PauseKey" : "P");
                         });

TEST_F(Pause, EscapeWhilePausedEndsTheMatch)
{
    ASSERT_NO_FATAL_FAILURE(enter_match(0));
    ASSERT_TRUE(press_until("Pause", shows(shows_paused), "the match paused"));
    leave_match_and_game();
    EXPECT_EQ(log_after_start_up(), HUMAN_VS_COMPUTER + log_end());
}

TEST_F(Pause, FocusLossPausesHumanVsHumanUntilResumed)
{
    ASSERT_NO_FATAL_FAILURE(enter_match(HUMAN_VS_HUMAN_ENTRY, true));
    ASSERT_TRUE(match_moves());
    EXPECT_FALSE(shows_paused(grab_window()));

    focus_desktop();
    ASSERT_TRUE(wait_for_picture(shows_paused));
    focus_window();
    Picture back = grab_window();
    wait_for_events_read();
    EXPECT_TRUE(shows_paused(grab_window())) << "the focus coming back does not resume";
    EXPECT_EQ(match_differences(back, grab_window()), 0);

    EXPECT_TRUE(press_until("Pause", shows([](const Picture &p) { return !shows_paused(p); }), "the match resumed"));
    EXPECT_TRUE(match_moves());
    leave_match_and_game();
    EXPECT_EQ(log_after_start_up(), (Lines{"New game initialisation...", "Game type : Human vs Human",
                                           " Left scored : 0", "Right scored : 0"} +
                                     log_end()));
}

TEST_F(Pause, FocusLossLeavesComputerVsComputerPlaying)
{
    ASSERT_NO_FATAL_FAILURE(enter_match(COMPUTER_VS_COMPUTER_ENTRY, true));
    focus_desktop();
    wait_for_events_read();
    EXPECT_FALSE(shows_paused(grab_window()));
    EXPECT_TRUE(match_moves());
    focus_window();
    leave_match_and_game();
}

} // namespace
} // namespace e2e
