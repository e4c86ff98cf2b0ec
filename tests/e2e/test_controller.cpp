// test_controller.cpp: a fake game controller read by the real joystick driver: menus, a racket,
// the start-up line, the setting that turns controllers off.
#include "harness.h"

#include <functional>
#include <string>

namespace e2e {
namespace {

constexpr int STICK_Y = 1;
constexpr int COMPUTER_VS_COMPUTER_ENTRY = 2;
// The game opens its controllers during its start-up: once the main menu shows, a controller it
// uses is open already.
constexpr int CLOSED_PIPE_SECONDS = 0;
constexpr int PAUSE_BUTTON = 3; // the fake controller has four buttons: the shipped 7 is not there
constexpr Rgb PAUSED_INK = {255, 200, 60};
constexpr int PAUSED_PIXELS = 100; // "Paused" in the heading font has many more
// The left racket: 12 pixels wide, its centre 16 pixels from the left edge.
constexpr int LEFT_RACKET_X0 = 10;
constexpr int LEFT_RACKET_X1 = 22;
constexpr int RACKET_ROW_PIXELS = 8; // a star is one pixel; a row of racket is most of 12

// The shipped config/options.ini.
const Lines BINDINGS = {"Single player: UP, DOWN", "Left-hand player: W, S", "Right-hand player: UP, DOWN"};

// The top row of the left racket, or -1.
int left_racket_top(const Picture &p)
{
    const Rgb black = {0, 0, 0};
    for (int y = 0; y < p.h; y++) {
        int width = LEFT_RACKET_X1 - LEFT_RACKET_X0;
        if (width - p.count(black, LEFT_RACKET_X0, y, LEFT_RACKET_X1, y + 1) >= RACKET_ROW_PIXELS)
            return y;
    }
    return -1;
}

bool shows_paused(const Picture &p) { return p.count(PAUSED_INK) >= PAUSED_PIXELS; }

// The start-up of a fresh directory with the shipped settings and one controller found.
Lines log_start_with_controllers(int found)
{
    return log_opening() + Lines{"Game controllers found : " + std::to_string(found)} + log_display() + log_sound() +
           log_data() + log_menus() + log_no_score_files() + log_options("Regular", BINDINGS) +
           Lines{"Game has been successfully initialized!"};
}

class Controller : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        plug_controllers({{2, 4}});
    }

    std::function<bool()> highlight_at(int y)
    {
        return shows([y](const Picture &p) { return highlight_top(p) == y; });
    }
};

// Down twice with the stick, button 0 starts Computer vs Computer; Escape ends the match and
// button 1 leaves the main menu like Escape.
TEST_F(Controller, DrivesTheMainMenu)
{
    std::string settings = read_file("config/config.ini");
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(push_axis_until(0, STICK_Y, AXIS_FULL, highlight_at(main_menu_y(1)), "entry 1"));
    ASSERT_TRUE(push_axis_until(0, STICK_Y, AXIS_FULL, highlight_at(main_menu_y(COMPUTER_VS_COMPUTER_ENTRY)),
                                "entry 2"));
    ASSERT_TRUE(press_button_until(0, 0, shows(shows_match), "a match"));
    ASSERT_TRUE(wait_for_no_menu());
    ASSERT_TRUE(wait_for_match_to_move());
    ASSERT_TRUE(press_menu("Escape", main_menu_y(COMPUTER_VS_COMPUTER_ENTRY)));
    ASSERT_TRUE(press_button_until(0, 1, [this] { return game_ended(); }, "the game to end"));
    EXPECT_EQ(wait_for_exit(), 0);

    const Lines match = {"New game initialisation...", "Game type : Computer vs Computer", " Left scored : 0",
                         "Right scored : 0"};
    EXPECT_EQ(log_lines(), log_start_with_controllers(1) + match + log_end());
    EXPECT_EQ(read_file("config/config.ini"), settings) << "the settings file is only read";
}

// In Human vs Computer the stick alone steers the player's racket.
TEST_F(Controller, StickUpMovesTheRacketUp)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(press_button_until(0, 0, shows(shows_match), "a match"));
    ASSERT_TRUE(wait_for_no_menu());
    Picture before = take_screenshot();
    FakeController *pad = controller(0);
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(send_axis(*pad, STICK_Y, -AXIS_FULL));
    // Held until the window shows the racket well up, then saved.
    int top_before = left_racket_top(before);
    EXPECT_TRUE(wait_for_picture([top_before](const Picture &p) {
        int top = left_racket_top(p);
        return top >= 0 && top < top_before - RACKET_ROW_PIXELS;
    })) << "the racket did not go up";
    Picture after = take_screenshot();
    ASSERT_TRUE(send_axis(*pad, STICK_Y, AXIS_CENTRE));
    ASSERT_TRUE(press_menu("Escape", main_menu_y(0)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);

    ASSERT_EQ(before.w, 640) << "no screenshot before";
    ASSERT_EQ(after.w, 640) << "no screenshot after";
    int top_after = left_racket_top(after);
    ASSERT_GT(top_before, 0) << "no racket at the left edge";
    ASSERT_GE(top_after, 0) << "no racket at the left edge";
    EXPECT_LT(top_after, top_before - RACKET_ROW_PIXELS);
}

// The configured pause button pauses a match and resumes it, one toggle a press.
TEST_F(Controller, PauseButtonPausesAndResumes)
{
    set_ini("config/config.ini", "joystick", "pause_button", PAUSE_BUTTON);
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(press_button_until(0, 0, shows(shows_match), "a match")); // Human vs Computer
    ASSERT_TRUE(wait_for_no_menu());
    ASSERT_TRUE(wait_for_match_to_move());
    EXPECT_FALSE(shows_paused(grab_window()));
    ASSERT_TRUE(press_button_until(0, PAUSE_BUTTON, shows(shows_paused), "the match paused"));
    EXPECT_TRUE(press_button_until(0, PAUSE_BUTTON, shows([](const Picture &p) { return !shows_paused(p); }),
                                   "the match resumed"));
    ASSERT_TRUE(press_menu("Escape", main_menu_y(0)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
}

// enabled = 0: the driver is never installed, so the controller is never opened, the log is as
// without one, and its stick does nothing.
TEST_F(Controller, TurnedOffInTheSettings)
{
    set_ini("config/config.ini", "joystick", "enabled", 0);
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    EXPECT_EQ(controller(0, CLOSED_PIPE_SECONDS, true), nullptr) << "the game opened the controller";
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_lines(), log_fresh_start("Regular", BINDINGS) + log_end());
}

} // namespace
} // namespace e2e
