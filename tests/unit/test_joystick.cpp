// test_joystick.cpp: what the game makes of the controllers' state (joy[], set here directly):
// racket pushes per match type and seat, the menu commands and latch, the pause button.
#include "gamelogic.h"
#include "input.h"
#include "joystick.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int NB_MAIN_ENTRIES = 6;

// A controller as the Linux driver lays it out: axes paired into sticks, an odd last axis a
// one-axis stick of its own.
void plug(int c, int axes, int buttons)
{
    JOYSTICK_INFO &j = joy[c];
    std::memset(&j, 0, sizeof j);
    j.num_sticks = 0;
    for (int a = 0; a < axes; a += 2) {
        j.stick[j.num_sticks].num_axis = a + 1 < axes ? 2 : 1;
        j.num_sticks++;
    }
    j.num_buttons = buttons;
    num_joysticks = c + 1 > num_joysticks ? c + 1 : num_joysticks;
}

// Pushes the y axis of one stick: -1 up, 1 down, 0 centred (what the driver's d1/d2 say).
void push_y(int c, int stick, int direction)
{
    joy[c].stick[stick].axis[1].d1 = direction < 0;
    joy[c].stick[stick].axis[1].d2 = direction > 0;
}

void set_button(int c, int b, bool down) { joy[c].button[b].b = down ? 1 : 0; }

// A value another thread writes, read afresh.
int peek(const int &v) { return __atomic_load_n(&v, __ATOMIC_SEQ_CST); }

// Every test starts and ends with no controller, as on a machine without one.
class Controllers : public ::testing::Test {
protected:
    void SetUp() override { unplug_all(); }
    void TearDown() override { unplug_all(); }

    void unplug_all()
    {
        release_all_keys();
        std::memset(joy, 0, sizeof(JOYSTICK_INFO) * MAX_JOYSTICKS);
        num_joysticks = 0;
        pause_button = DEFAULT_PAUSE_BUTTON;
        poll_controllers();
        controller_pause_pressed();
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Reading a controller
// ---------------------------------------------------------------------------

TEST_F(Controllers, AnyStickWithAYAxisPushesAThrottleDoesNot)
{
    struct Case {
        const char *what;
        int axes;
        int stick;     // whose y is pushed (a one-axis stick: its only axis' d1/d2)
        bool counts;
    } cases[] = {
        {"stick", 2, 0, true},
        {"d-pad after a stick", 4, 1, true},
        {"third stick", 6, 2, true},
        {"throttle of three axes", 3, 1, false},
        {"stick before a throttle", 5, 1, true},
        {"throttle after two sticks", 5, 2, false},
    };
    for (const Case &c : cases) {
        plug(0, c.axes, 4);
        JOYSTICK_AXIS_INFO &lone = joy[0].stick[c.stick].axis[0];
        for (int direction : {-1, 1}) {
            push_y(0, c.stick, direction);
            if (joy[0].stick[c.stick].num_axis == 1) { // the throttle's one axis
                lone.d1 = direction < 0;
                lone.d2 = direction > 0;
            }
            EXPECT_EQ(controller_up(0), c.counts && direction < 0) << c.what;
            EXPECT_EQ(controller_down(0), c.counts && direction > 0) << c.what;
            EXPECT_EQ(any_controller_up(), c.counts && direction < 0) << c.what;
            EXPECT_EQ(any_controller_down(), c.counts && direction > 0) << c.what;
        }
        push_y(0, c.stick, 0);
        lone.d1 = lone.d2 = 0;
        EXPECT_FALSE(controller_up(0) || controller_down(0)) << c.what;
    }
}

TEST_F(Controllers, TheXAxisAndAbsentControllersHoldNothing)
{
    plug(0, 2, 4);
    joy[0].stick[0].axis[0].d1 = 1;
    joy[0].stick[0].axis[0].d2 = 1;
    EXPECT_FALSE(controller_up(0));
    EXPECT_FALSE(controller_down(0));
    // A state left in joy[] beyond num_joysticks is not a controller.
    push_y(1, 0, -1);
    joy[1].num_sticks = 1;
    joy[1].stick[0].num_axis = 2;
    for (int c : {NO_CONTROLLER, 1, MAX_JOYSTICKS, 1000})
        EXPECT_FALSE(controller_up(c)) << c;
    EXPECT_FALSE(any_controller_up());
}

TEST_F(Controllers, ButtonsUpToThirtyTwo)
{
    plug(0, 2, MAX_JOYSTICK_BUTTONS);
    set_button(0, MAX_JOYSTICK_BUTTONS - 1, true);
    EXPECT_TRUE(any_controller_button(MAX_JOYSTICK_BUTTONS - 1));
    for (int b : {-1, 0, MAX_JOYSTICK_BUTTONS, 1000})
        EXPECT_FALSE(any_controller_button(b)) << b;
    // A button the controller does not have is never down.
    plug(0, 2, 4);
    set_button(0, 5, true);
    EXPECT_FALSE(any_controller_button(5));
}

// ---------------------------------------------------------------------------
// In a match
// ---------------------------------------------------------------------------

TEST_F(Controllers, SeatsOfEachMatchType)
{
    struct Case {
        int type;
        std::vector<int> controllers; // per seat of `player`
    } cases[] = {
        {GT_HUMAN_VS_HUMAN, {1, 0}},
        {GT_COMPUTER_VS_COMPUTER, {NO_CONTROLLER, NO_CONTROLLER}},
        {GT_HUMAN_VS_COMPUTER, {0, NO_CONTROLLER}},
        {GT_TWO_HUMANS_VS_COMPUTER, {1, 0, NO_CONTROLLER}},
    };
    plug(0, 2, 4);
    plug(1, 2, 4);
    game_state = GS_MATCH;
    for (const Case &c : cases) {
        for (int held = 0; held < 2; held++) {
            start_match(c.type);
            push_y(held, 0, -1);
            gere_input();
            push_y(held, 0, 0);
            for (int seat = 0; seat < nb_max_players; seat++) {
                EXPECT_EQ(controller_of_seat(c.type, seat), c.controllers[seat]) << c.type << " " << seat;
                if (player[seat]->control != CONTROL_HUMAN)
                    continue;
                bool pushed = c.controllers[seat] == held;
                EXPECT_EQ(player[seat]->racket->held, pushed ? YES : NO) << c.type << " seat " << seat;
                EXPECT_EQ(player[seat]->racket->vy, pushed ? -0.01 : 0.0) << c.type << " seat " << seat;
            }
        }
    }
    end_match();
    game_state = GS_NOTHING;
    for (int type : {0, 5})
        EXPECT_EQ(controller_of_seat(type, 0), NO_CONTROLLER);
    EXPECT_EQ(controller_of_seat(GT_HUMAN_VS_HUMAN, 3), NO_CONTROLLER);
}

TEST_F(Controllers, KeyboardAndControllerSideBySideUpWins)
{
    struct Case {
        const char *what;
        std::vector<int> keys;
        int stick;       // -1 up, 1 down, 0 centred
        double vy_after;      // from 0.2
        double keyboard_only; // the same without the controller
    } cases[] = {
        {"stick up", {}, -1, 0.19, 0.2},
        {"stick down", {}, 1, 0.21, 0.2},
        {"key up, stick down", {KEY_UP}, 1, 0.19, 0.19},
        {"key down, stick up", {KEY_DOWN}, -1, 0.19, 0.21},
        {"key down, stick centred", {KEY_DOWN}, 0, 0.21, 0.21},
    };
    plug(0, 2, 4);
    Racket r = {};
    Player p = {};
    p.racket = &r;
    p.control = CONTROL_HUMAN;
    p.key_up = KEY_UP;
    p.key_down = KEY_DOWN;
    for (const Case &c : cases) {
        release_all_keys();
        for (int k : c.keys)
            key[k] = 1;
        push_y(0, 0, c.stick);
        r.vy = 0.2;
        gere_input_player(&p, 0);
        EXPECT_DOUBLE_EQ(r.vy, c.vy_after) << c.what;
        EXPECT_EQ(r.held, YES) << c.what;
        // Without its controller the player hears the keyboard only.
        r.vy = 0.2;
        gere_input_player(&p);
        EXPECT_DOUBLE_EQ(r.vy, c.keyboard_only) << c.what;
    }
}

TEST_F(Controllers, AHeldStickReachesTheKeysTopSpeed)
{
    plug(0, 2, 4);
    Racket r = {};
    Player p = {};
    p.racket = &r;
    push_y(0, 0, 1);
    for (int tick = 0; tick < 100; tick++)
        gere_input_player(&p, 0);
    EXPECT_EQ(r.vy, 0.5);
}

// ---------------------------------------------------------------------------
// In the menus
// ---------------------------------------------------------------------------

TEST_F(Controllers, MenuCommandsShareTheKeysLatch)
{
    struct Tick {
        const char *what;
        int stick;              // -1 up, 1 down
        std::vector<int> buttons;
        int selected;
        int latch;
    } script[] = {
        {"down", 1, {}, 1, YES},
        {"still the same push", 1, {}, 1, YES},
        {"centred", 0, {}, 1, 0},
        {"up", -1, {}, 0, YES},
        {"centred", 0, {}, 0, 0},
        {"up wraps", -1, {}, NB_MAIN_ENTRIES - 1, YES},
        {"back button", 0, {MENU_BACK_BUTTON}, NB_MAIN_ENTRIES - 1, YES},
        {"choose keeps a set latch", 0, {MENU_CHOOSE_BUTTON}, NB_MAIN_ENTRIES - 1, YES},
        {"other button releases", 0, {2}, NB_MAIN_ENTRIES - 1, 0},
        {"choose keeps a free latch", 0, {MENU_CHOOSE_BUTTON}, NB_MAIN_ENTRIES - 1, 0},
        {"down wraps", 1, {MENU_CHOOSE_BUTTON}, 0, YES},
    };
    plug(0, 2, 4);
    int saved_state = game_state;
    int saved_selected = main_menu->selected;
    game_state = GS_MAIN_MENU;
    main_menu->selected = 0;
    key_pressed = 0;
    for (const Tick &t : script) {
        push_y(0, 0, t.stick);
        for (int b = 0; b < 4; b++)
            set_button(0, b, false);
        for (int b : t.buttons)
            set_button(0, b, true);
        gere_input_menu(main_menu);
        EXPECT_EQ(main_menu->selected, t.selected) << t.what;
        EXPECT_EQ(key_pressed, t.latch) << t.what;
    }
    EXPECT_TRUE(menu_choose_held());
    game_state = saved_state;
    main_menu->selected = saved_selected;
    key_pressed = 0;
}

namespace {

// Runs the main menu screen with controller 1's `button` held at its start, as if held over
// from the screen before. The user feeds ticks, lets the button go once the screen holds the
// latch, then presses it again. Whether the screen returned only after that second press, and
// what it returned.
struct HeldOver {
    bool waited;
    int result;
};

HeldOver run_menu_with_button_held_over(int button)
{
    plug(1, 2, 4);
    set_button(1, button, true);
    std::atomic<bool> done{false};
    std::atomic<bool> pressed_again{false};
    std::thread user([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Gives the menu ticks until the test holds; false when the time is up.
        auto feed_until = [&](const std::function<bool()> &reached) {
            while (!reached() && !done) {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                if (game_time.load() <= 0)
                    game_time += 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        };
        int fed = 0;
        bool ok = feed_until([&] { return peek(game_state) == GS_MAIN_MENU; }) &&
                  feed_until([&] { return ++fed > 50; }); // held over: nothing happens
        set_button(1, button, false);
        ok = ok && feed_until([] { return peek(key_pressed) == 0; });
        pressed_again = true;
        set_button(1, button, true);
        ok = ok && feed_until([] { return false; });
        if (!ok)
            close_state = YES; // the test fails rather than hangs
    });
    int result = play_the_menu(main_menu, GS_MAIN_MENU);
    HeldOver out = {pressed_again, result};
    done = true;
    user.join();
    close_state = 0;
    game_time = 0;
    return out;
}

} // namespace

// Buttons held over from the screen before do nothing until pressed again; the menu loop reads
// the controllers itself once per tick.
TEST_F(Controllers, ChooseAndBackButtonsWaitForANewPress)
{
    struct Case {
        int button;
        int result;
    } cases[] = {{MENU_CHOOSE_BUTTON, 2}, {MENU_BACK_BUTTON, -1}};
    int saved_state = game_state;
    int saved_selected = main_menu->selected;
    for (const Case &c : cases) {
        main_menu->selected = 2;
        HeldOver run = run_menu_with_button_held_over(c.button);
        EXPECT_TRUE(run.waited) << "button " << c.button << " acted while held over";
        EXPECT_EQ(run.result, c.result) << "button " << c.button;
        set_button(1, c.button, false);
    }
    game_state = saved_state;
    main_menu->selected = saved_selected;
    key_pressed = 0;
}

// ---------------------------------------------------------------------------
// The pause button
// ---------------------------------------------------------------------------

TEST_F(Controllers, PauseButtonTogglesOncePerPress)
{
    struct Tick {
        const char *what;
        bool c0, c1; // the pause button on controllers 0 and 1
        bool pressed;
    } script[] = {
        {"up", false, false, false},
        {"pressed", true, false, true},
        {"held", true, false, false},
        {"held long", true, false, false},
        {"other controller pressed too", true, true, true},
        {"both released", false, false, false},
        {"pressed again", true, false, true},
        {"released", false, false, false},
    };
    plug(0, 2, MAX_JOYSTICK_BUTTONS);
    plug(1, 2, MAX_JOYSTICK_BUTTONS);
    for (int button : {DEFAULT_PAUSE_BUTTON, 0, MAX_JOYSTICK_BUTTONS - 1}) {
        pause_button = button;
        for (const Tick &t : script) {
            set_button(0, button, t.c0);
            set_button(1, button, t.c1);
            poll_controllers();
            EXPECT_EQ(controller_pause_pressed(), t.pressed) << button << ": " << t.what;
            EXPECT_FALSE(controller_pause_pressed()) << button << ": " << t.what << ", asked twice";
        }
    }
}

TEST_F(Controllers, NoPauseFromOtherButtonsOrButtonsOutOfRange)
{
    plug(0, 2, 8);
    for (int button : {-1, 8, MAX_JOYSTICK_BUTTONS, 1000}) {
        pause_button = button;
        for (int b = 0; b < MAX_JOYSTICK_BUTTONS; b++)
            set_button(0, b, true);
        poll_controllers();
        EXPECT_FALSE(controller_pause_pressed()) << button;
        for (int b = 0; b < MAX_JOYSTICK_BUTTONS; b++)
            set_button(0, b, false);
        poll_controllers();
    }
    pause_button = DEFAULT_PAUSE_BUTTON;
    set_button(0, 3, true);
    poll_controllers();
    EXPECT_FALSE(controller_pause_pressed());
}

// A press seen by a poll outside the match (in a menu) is not carried into the match.
TEST_F(Controllers, APressIsOnlyReportedAtTheTickItHappens)
{
    plug(0, 2, 8);
    set_button(0, DEFAULT_PAUSE_BUTTON, true);
    poll_controllers(); // a menu tick
    poll_controllers(); // the first match tick, the button still held
    EXPECT_FALSE(controller_pause_pressed());
}
