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
constexpr int FROZEN_MS = 2000;
constexpr int RUNNING_FIRST_MS = 300;    // the match runs a little before it is paused
constexpr int FOCUS_SETTLE_MS = 500;     // the game has seen the focus it was given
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
    // its own, made on the menu and left to settle there, before the match watches the focus.
    void enter_match(int entry, bool give_focus = false)
    {
        entry_ = entry;
        ASSERT_NO_FATAL_FAILURE(start_game());
        ASSERT_TRUE(wait_for_main_menu());
        if (give_focus) {
            focus_window();
            std::this_thread::sleep_for(std::chrono::milliseconds(FOCUS_SETTLE_MS));
        }
        press("Down", entry);
        ASSERT_TRUE(wait_for_highlight(main_menu_y(entry)));
        press("Return");
        ASSERT_TRUE(wait_for_no_menu());
    }

    // The match goes on: the picture changes (stars, ball) within a while.
    bool match_moves()
    {
        Picture before = grab_window();
        return wait_for_picture([&](const Picture &p) { return match_differences(before, p) > 0; },
                                RESUME_TIMEOUT);
    }

    void leave_match_and_game()
    {
        press("Escape");
        EXPECT_TRUE(wait_for_highlight(main_menu_y(entry_)));
        press("Escape");
        EXPECT_EQ(wait_for_exit(), 0);
    }

    int entry_ = 0;
};

class PauseKey : public Pause, public ::testing::WithParamInterface<const char *> {};

TEST_P(PauseKey, FreezesTheMatchUntilPressedAgain)
{
    ASSERT_NO_FATAL_FAILURE(enter_match(0)); // Human vs Computer
    std::this_thread::sleep_for(std::chrono::milliseconds(RUNNING_FIRST_MS));
    press(GetParam());
    ASSERT_TRUE(wait_for_picture(shows_paused));

    Picture first = take_screenshot();
    std::this_thread::sleep_for(std::chrono::milliseconds(FROZEN_MS));
    Picture second = take_screenshot();
    ASSERT_GT(first.w, 0);
    EXPECT_TRUE(shows_paused(second));
    EXPECT_EQ(match_differences(first, second), 0) << "ball, rackets, stars and rally score stand still";

    press(GetParam());
    EXPECT_TRUE(wait_for_picture([](const Picture &p) { return !shows_paused(p); }));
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
    press("Pause");
    ASSERT_TRUE(wait_for_picture(shows_paused));
    leave_match_and_game();
    EXPECT_EQ(log_after_start_up(), HUMAN_VS_COMPUTER + log_end());
}

TEST_F(Pause, FocusLossPausesHumanVsHumanUntilResumed)
{
    ASSERT_NO_FATAL_FAILURE(enter_match(HUMAN_VS_HUMAN_ENTRY, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(RUNNING_FIRST_MS));
    EXPECT_FALSE(shows_paused(grab_window()));

    focus_desktop();
    ASSERT_TRUE(wait_for_picture(shows_paused));
    focus_window();
    Picture back = grab_window();
    std::this_thread::sleep_for(std::chrono::milliseconds(FROZEN_MS / 2));
    EXPECT_TRUE(shows_paused(grab_window())) << "the focus coming back does not resume";
    EXPECT_EQ(match_differences(back, grab_window()), 0);

    press("Pause");
    EXPECT_TRUE(wait_for_picture([](const Picture &p) { return !shows_paused(p); }));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(FROZEN_MS / 2));
    EXPECT_FALSE(shows_paused(grab_window()));
    EXPECT_TRUE(match_moves());
    focus_window();
    leave_match_and_game();
}

} // namespace
} // namespace e2e
