// test_controller.cpp: the library's own joystick driver reading a fake controller: start-up and
// its settings, the driver's thresholds, the ways axes make sticks, 32 buttons, two controllers.
#include "fake_controller.h"
#include "init.h"
#include "joystick.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every test's start-up reads this file unless a case passes its own, and TearDown points the game
// back at it after each test.
const char CONFIG_FILE[] = "config//config.ini";
// Each controller gets this long to connect after the driver has found it.
constexpr double CONNECT_SECONDS = 10;

// The shape of one controller passed to make_fake_controller; in a layout, its position is the
// controller's index.
struct Pad {
    int axes;
    int buttons;
};

// The joystick state is global (num_joysticks, joystick_on, pause_button, the config file, the
// log), so TearDown puts it back for the next test. Tests that loop over cases call TearDown
// themselves and clear pads. GoogleTest then calls TearDown once more, which with no pads only
// removes the joystick again.
class Driver : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The driver is removed before the controllers it reads, and each controller's variable is
        // cleared, so the next start sees no controller at that index.
        remove_joystick();
        for (FakeController &c : pads) {
            remove_fake_controller(&c);
            unsetenv(("KAVIX_FAKE_JS" + std::to_string(c.index)).c_str());
        }
        // Settings points the game at another file and ThirtyTwoButtons changes pause_button: both
        // go back to their defaults here.
        set_config_file(CONFIG_FILE);
        pause_button = DEFAULT_PAUSE_BUTTON;
        // Drains whatever the test left in the log, so the next start() measures only its own
        // output.
        take_log();
    }

    // Plugs in the controllers, then runs the game's start-up step on `config`.
    void start(const std::vector<Pad> &layout, const char *config = CONFIG_FILE)
    {
        // Every variable is set before init_joystick, so the driver finds all the controllers at
        // start-up; a failed assertion returns from start() with the controllers made so far kept
        // in pads.
        for (size_t i = 0; i < layout.size(); i++) {
            FakeController c;
            ASSERT_TRUE(make_fake_controller(&c, scratch_dir(), static_cast<int>(i), layout[i].axes,
                                             layout[i].buttons));
            std::string var = fake_controller_variable(c);
            // The variable comes as NAME=value and is split at the first '=', so a value may
            // itself hold '='.
            size_t eq = var.find('=');
            setenv(var.substr(0, eq).c_str(), var.substr(eq + 1).c_str(), 1);
            pads.push_back(c);
        }
        set_config_file(config);
        // Emptying the log first leaves `log` with only the lines init_joystick wrote.
        take_log();
        init_joystick();
        log = take_log();
        // When the driver finds fewer controllers than were plugged in (the Settings case with
        // enabled = 0 finds none), no connection is waited for and the test checks the count
        // itself.
        if (num_joysticks == static_cast<int>(layout.size())) {
            for (FakeController &c : pads)
                ASSERT_TRUE(connect_fake_controller(&c, CONNECT_SECONDS));
        }
    }

    // One event, then the tick's read.
    void axis(int pad, int a, int value)
    {
        // An ASSERT in a void helper ends only the helper, so a failed send skips the poll but not
        // the caller's checks.
        ASSERT_TRUE(send_axis(pads[pad], a, value));
        poll_controllers();
    }
    void button(int pad, int b, bool down)
    {
        ASSERT_TRUE(send_button(pads[pad], b, down));
        poll_controllers();
    }

    // Kept in layout order, so pads[i] is the controller of index i.
    std::vector<FakeController> pads;
    std::string log;
};

} // namespace

TEST_F(Driver, StartUpLogsHowManyControllersWereFound)
{
    start({{2, 4}, {4, 12}});
    EXPECT_EQ(num_joysticks, 2);
    EXPECT_EQ(log, "Game controllers found : 2\n");
    EXPECT_EQ(joystick_on, YES);
    EXPECT_EQ(pause_button, DEFAULT_PAUSE_BUTTON);
}

// The common case: the driver installs, finds nothing and says why in allegro_error; the game
// logs nothing and leaves no stale text behind.
TEST_F(Driver, NoControllerLogsNothing)
{
    start({});
    EXPECT_EQ(num_joysticks, 0);
    EXPECT_EQ(log, "");
    EXPECT_STREQ(allegro_error, "");
}

// The table expects enabled = 2 to act like 1, and enabled = 0 to find no controller and log
// nothing while still taking pause_button from the file.
TEST_F(Driver, Settings)
{
    struct Case {
        const char *text;
        int on;
        int button;
        int found;
    } cases[] = {
        {"", YES, DEFAULT_PAUSE_BUTTON, 1},
        {"[joystick]\nenabled = 1\npause_button = 9\n", YES, 9, 1},
        {"[joystick]\nenabled = 0\npause_button = 3\n", NO, 3, 0},
        {"[joystick]\nenabled = 2\n", YES, DEFAULT_PAUSE_BUTTON, 1},
    };
    std::string file = scratch_dir() + "/config/joystick-case.ini";
    for (const Case &c : cases) {
        FILE *f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(c.text, f);
        std::fclose(f);
        start({{2, 4}}, file.c_str());
        EXPECT_EQ(joystick_on, c.on) << c.text;
        EXPECT_EQ(pause_button, c.button) << c.text;
        EXPECT_EQ(num_joysticks, c.found) << c.text;
        EXPECT_EQ(log, c.found ? "Game controllers found : 1\n" : "") << c.text;
        // Each case needs a fresh start, so the controllers and settings of this case go before
        // the next is written.
        TearDown();
        pads.clear();
    }
}

// Axis 1 is the vertical one of the first stick: 8192 either way is still centre, one more (8193
// or -8193) counts, negative as up and positive as down.
TEST_F(Driver, AxisThresholds)
{
    struct Case {
        int value;
        bool up;
        bool down;
    } cases[] = {
        {AXIS_CENTRE, false, false}, {8192, false, false}, {8193, false, true},  {-8192, false, false},
        {-8193, true, false},        {AXIS_FULL, false, true}, {-AXIS_FULL, true, false},
    };
    start({{2, 4}});
    ASSERT_EQ(num_joysticks, 1);
    for (const Case &c : cases) {
        // The cases run in table order, each value replacing the last, with no return to centre
        // between them.
        axis(0, 1, c.value);
        EXPECT_EQ(controller_up(0), c.up) << c.value;
        EXPECT_EQ(controller_down(0), c.down) << c.value;
    }
}

// Axes are paired into sticks, an odd last one standing alone; a d-pad is one more pair.
TEST_F(Driver, WhichAxesSteer)
{
    // Worked from the table: with 5 axes, axes 2-3 make the second stick, so axis 3 steers; axis 4
    // stands alone and does not. With 6 axes, axes 4-5 pair up and axis 5 steers.
    struct Case {
        int axes;
        int moved;
        bool steers;
    } cases[] = {
        {2, 0, false}, {2, 1, true},  {3, 2, false}, {4, 3, true},
        {5, 3, true},  {5, 4, false}, {6, 5, true},
    };
    for (const Case &c : cases) {
        start({{c.axes, 4}});
        ASSERT_EQ(num_joysticks, 1);
        axis(0, c.moved, -AXIS_FULL);
        EXPECT_EQ(controller_up(0), c.steers) << c.axes << " axes, axis " << c.moved;
        axis(0, c.moved, AXIS_FULL);
        EXPECT_EQ(controller_down(0), c.steers) << c.axes << " axes, axis " << c.moved;
        TearDown();
        pads.clear();
    }
}

TEST_F(Driver, ThirtyTwoButtons)
{
    start({{2, MAX_JOYSTICK_BUTTONS}});
    ASSERT_EQ(num_joysticks, 1);
    pause_button = MAX_JOYSTICK_BUTTONS - 1;
    // The result is thrown away; the checks below start from this call.
    controller_pause_pressed();
    button(0, MAX_JOYSTICK_BUTTONS - 1, true);
    EXPECT_TRUE(any_controller_button(MAX_JOYSTICK_BUTTONS - 1));
    EXPECT_TRUE(controller_pause_pressed());
    // With the button still held, one more poll reports no pause: a press counts once, not for as
    // long as it lasts.
    poll_controllers();
    EXPECT_FALSE(controller_pause_pressed());
    button(0, MAX_JOYSTICK_BUTTONS - 1, false);
    EXPECT_FALSE(any_controller_button(MAX_JOYSTICK_BUTTONS - 1));
}

TEST_F(Driver, TwoControllersAreTwoPlayers)
{
    start({{2, 4}, {2, 4}});
    ASSERT_EQ(num_joysticks, 2);
    // Only player 1's stick moves: controller 1 steers player 1 and leaves player 0 alone.
    axis(1, 1, -AXIS_FULL);
    EXPECT_FALSE(controller_up(0));
    EXPECT_TRUE(controller_up(1));
    button(0, MENU_BACK_BUTTON, true);
    EXPECT_TRUE(any_controller_button(MENU_BACK_BUTTON));
}

// The game runs with the fake controller's library preloaded: without it, start again with it.
int main(int argc, char **argv)
{
    const char *preload = std::getenv("LD_PRELOAD");
    // strstr finds the library anywhere in the list, so the restarted process skips this branch
    // instead of restarting again. Setting LD_PRELOAD replaces any earlier list.
    if (!preload || std::strstr(preload, KAVIX_FAKE_JOYSTICK) == nullptr) {
        setenv("LD_PRELOAD", KAVIX_FAKE_JOYSTICK, 1);
        // The sanitizer runtime then no longer comes first; that is intended here.
        const char *asan = std::getenv("ASAN_OPTIONS");
        // Appended even when ASAN_OPTIONS was unset, giving a leading ':'.
        std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        // execv returns only when the restart failed.
        execv("/proc/self/exe", argv);
        std::perror("cannot start again with the fake controller");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    // The game is brought up once for every test; a non-empty string is the reason it could not
    // be.
    std::string failure = bring_up_game();
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    int result = RUN_ALL_TESTS();
    tear_down_game();
    return result;
}
