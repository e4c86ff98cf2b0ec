// test_joystick.cpp: SDL virtual controllers read through the game's controller layer: seats and
// hot-plug, the standard layout and what means nothing, each device's latch, A/B/Start in the
// menus, in a match, while paused and in the name entry, and the mappings setting.
#include "gameloop.h"
#include "init.h"
#include "input.h"
#include "joystick.h"
#include "loop_driver.h"
#include "matchscreen.h"
#include "pause.h"
#include "session.h"
#include "sounds.h"
#include "testenv.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char CONFIG_FILE[] = "config//config.ini";
constexpr int NB_MAIN_ENTRIES = 6;
constexpr int AXIS_MIN = -32768;
constexpr int AXIS_MAX = 32767;

// A virtual controller in the standard layout, as the test pad attaches them in the real game.
struct VirtualPad {
    SDL_Joystick *joystick = nullptr;
};

// A virtual controller's description in the standard layout.
SDL_VirtualJoystickDesc standard_pad(const char *name)
{
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    return desc;
}

// A device SDL cannot read in the standard layout by itself; the product id tells two apart.
SDL_VirtualJoystickDesc odd_device(Uint16 product)
{
    SDL_VirtualJoystickDesc desc = standard_pad("Odd pad");
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 2;
    desc.nbuttons = 8;
    desc.vendor_id = 0x1234;
    desc.product_id = product;
    return desc;
}

// The pad plugged in at rest; `seen` has the game read it once, as it does at its next tick.
VirtualPad attach(const SDL_VirtualJoystickDesc &desc, bool seen = true)
{
    int device = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(device, 0) << SDL_GetError();
    VirtualPad pad{device >= 0 ? SDL_JoystickOpen(device) : nullptr};
    if (seen)
        poll_controllers();
    return pad;
}

// A pad in the standard layout with a maker's and a product's id (0: none) that tell SDL its kind.
VirtualPad attach_pad_of(const char *name, int vendor, int product)
{
    SDL_VirtualJoystickDesc desc = standard_pad(name);
    desc.vendor_id = static_cast<Uint16>(vendor);
    desc.product_id = static_cast<Uint16>(product);
    return attach(desc);
}

VirtualPad attach_pad(const char *name, bool seen = true) { return attach(standard_pad(name), seen); }

void detach_pad(VirtualPad *pad)
{
    SDL_JoystickID id = SDL_JoystickInstanceID(pad->joystick);
    SDL_JoystickClose(pad->joystick);
    pad->joystick = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            SDL_JoystickDetachVirtual(i);
}

void set_axis(const VirtualPad &pad, SDL_GameControllerAxis a, int value)
{
    SDL_JoystickSetVirtualAxis(pad.joystick, a, static_cast<Sint16>(value));
}

void set_button(const VirtualPad &pad, SDL_GameControllerButton b, bool down)
{
    SDL_JoystickSetVirtualButton(pad.joystick, b, down ? 1 : 0);
}

// Button changes the game's reads have seen: SDL tells its event watchers as it reads them.
std::atomic<int> buttons_seen{0};

int SDLCALL count_button_changes(void *, SDL_Event *e)
{
    if (e->type == SDL_JOYBUTTONDOWN || e->type == SDL_JOYBUTTONUP)
        buttons_seen++;
    return 0;
}

// Sets a button and waits until a read of the game has seen it; false after a long while.
bool set_button_seen(const VirtualPad &pad, SDL_GameControllerButton b, bool down)
{
    int before = buttons_seen;
    set_button(pad, b, down);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (buttons_seen == before) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::yield();
    }
    return true;
}

std::vector<int> held_inputs(int c)
{
    std::vector<int> held;
    for (int input = 0; input < NB_PAD_INPUTS; input++)
        if (controller_held(c, input))
            held.push_back(input);
    return held;
}

// Every test starts SDL's controller layer afresh with no pad, as on a machine without one.
class Pads : public ::testing::Test {
protected:
    void SetUp() override
    {
        release_all_keys();
        set_config_file(CONFIG_FILE);
        init_joystick();
        take_log();
    }
    void TearDown() override
    {
        close_joystick();
        release_all_keys();
        end_match();
        game_state = GS_NOTHING;
        game_paused = NO;
        take_log();
    }
};

// One tick of the main menu: the pads are read, then the navigation step.
void menu_tick()
{
    poll_controllers();
    gere_input_menu(main_menu);
}

} // namespace

// ---------------------------------------------------------------------------
// Seats and hot-plug
// ---------------------------------------------------------------------------

TEST_F(Pads, SeatsFollowTheOrderOfConnectionAndAReturningPadTakesTheFreeSeat)
{
    VirtualPad one = attach_pad("Pad one");
    VirtualPad two = attach_pad("Pad two");
    poll_controllers();
    EXPECT_EQ(take_log(), "Game controller connected : Pad one\nGame controller connected : Pad two\n");
    EXPECT_EQ(nb_controllers(), 2);
    set_button(two, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    poll_controllers();
    EXPECT_FALSE(controller_up(0));
    EXPECT_TRUE(controller_up(1));

    detach_pad(&one);
    poll_controllers();
    EXPECT_EQ(take_log(), "Game controller removed : Pad one\n");
    EXPECT_EQ(nb_controllers(), 1);
    EXPECT_FALSE(controller_left_match(GT_COMPUTER_VS_COMPUTER)) << "no pad plays in it";
    detach_pad(&two);
    poll_controllers();
    take_log();
    EXPECT_TRUE(controller_left_match(GT_HUMAN_VS_HUMAN));
    EXPECT_FALSE(controller_left_match(GT_HUMAN_VS_HUMAN)) << "a removal is told once";

    VirtualPad three = attach_pad("Pad three");
    poll_controllers();
    EXPECT_EQ(take_log(), "Game controller connected : Pad three\n");
    set_button(three, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    poll_controllers();
    EXPECT_TRUE(controller_down(0)) << "the first free seat";
    EXPECT_FALSE(controller_down(1));
    detach_pad(&three);
}

TEST_F(Pads, OnlyTheRemovalOfAPadThatPlaysPausesAMatch)
{
    struct Case {
        int type;
        int seat_removed;
        bool pauses;
    } cases[] = {
        {GT_HUMAN_VS_COMPUTER, 0, true},      {GT_HUMAN_VS_COMPUTER, 1, false},
        {GT_HUMAN_VS_HUMAN, 1, true},         {GT_TWO_HUMANS_VS_COMPUTER, 0, true},
        {GT_COMPUTER_VS_COMPUTER, 0, false},
    };
    for (const Case &c : cases) {
        VirtualPad pads[2] = {attach_pad("Pad one"), attach_pad("Pad two")};
        poll_controllers();
        controller_left_match(c.type);
        detach_pad(&pads[c.seat_removed]);
        poll_controllers();
        EXPECT_EQ(controller_left_match(c.type), c.pauses) << c.type << " seat " << c.seat_removed;
        detach_pad(&pads[1 - c.seat_removed]);
        poll_controllers();
    }
}

TEST_F(Pads, SeatsOfEachMatchType)
{
    struct Case {
        int type;
        std::vector<int> seats; // per seat of `player`
    } cases[] = {
        {GT_HUMAN_VS_HUMAN, {1, 0}},
        {GT_COMPUTER_VS_COMPUTER, {NO_CONTROLLER, NO_CONTROLLER}},
        {GT_HUMAN_VS_COMPUTER, {0, NO_CONTROLLER}},
        {GT_TWO_HUMANS_VS_COMPUTER, {1, 0, NO_CONTROLLER}},
    };
    VirtualPad pads[2] = {attach_pad("Pad one"), attach_pad("Pad two")};
    game_state = GS_MATCH;
    for (const Case &c : cases) {
        for (int pushing = 0; pushing < 2; pushing++) {
            start_match(c.type);
            set_button(pads[pushing], SDL_CONTROLLER_BUTTON_DPAD_UP, true);
            poll_controllers();
            gere_input();
            set_button(pads[pushing], SDL_CONTROLLER_BUTTON_DPAD_UP, false);
            for (int seat = 0; seat < nb_max_players; seat++) {
                EXPECT_EQ(controller_of_seat(c.type, seat), c.seats[seat]) << c.type << " " << seat;
                if (player[seat]->control != CONTROL_HUMAN)
                    continue;
                bool pushed = c.seats[seat] == pushing;
                EXPECT_EQ(player[seat]->racket->vy, pushed ? -0.01 : 0.0) << c.type << " seat " << seat;
            }
        }
    }
    for (int type : {0, 5})
        EXPECT_EQ(controller_of_seat(type, 0), NO_CONTROLLER);
    EXPECT_EQ(controller_of_seat(GT_HUMAN_VS_HUMAN, 3), NO_CONTROLLER);
    detach_pad(&pads[0]);
    detach_pad(&pads[1]);
}

// The notice of a pad that came names its seat (from 1) and what the seat steers in the kind of
// match highlighted; one that went says so. Without a pad there is none.
TEST_F(Pads, NoticesNameTheSeatAndWhatItSteers)
{
    char text[PAD_NOTICE_SIZE];
    EXPECT_FALSE(controller_notice(GT_HUMAN_VS_HUMAN, text, sizeof text));
    EXPECT_STREQ(text, "");
    VirtualPad one = attach_pad("Pad one");
    VirtualPad two = attach_pad("Pad two");
    struct Case {
        int type;
        const char *second_pad;
    } cases[] = {
        {GT_HUMAN_VS_HUMAN, "Controller 2 : Pad two - right racket"},
        {GT_HUMAN_VS_COMPUTER, "Controller 2 : Pad two - menus only"},
        {GT_COMPUTER_VS_COMPUTER, "Controller 2 : Pad two - menus only"},
        {GT_TWO_HUMANS_VS_COMPUTER, "Controller 2 : Pad two - left racket, right-hand keys"},
        {0, "Controller 2 : Pad two"},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(controller_notice(c.type, text, sizeof text));
        EXPECT_STREQ(text, c.second_pad);
    }
    detach_pad(&one);
    poll_controllers();
    EXPECT_TRUE(controller_notice(GT_HUMAN_VS_HUMAN, text, sizeof text));
    EXPECT_STREQ(text, "Controller 1 : Pad one - unplugged");
    VirtualPad three = attach_pad("Pad three");
    const char *first_seat[][2] = {
        {"Human vs Human", "Controller 1 : Pad three - left racket"},
        {"Human vs Computer", "Controller 1 : Pad three - left racket"},
        {"Two Humans vs Computer", "Controller 1 : Pad three - left racket, left-hand keys"},
    };
    const int types[] = {GT_HUMAN_VS_HUMAN, GT_HUMAN_VS_COMPUTER, GT_TWO_HUMANS_VS_COMPUTER};
    for (int i = 0; i < 3; i++) {
        controller_notice(types[i], text, sizeof text);
        EXPECT_STREQ(text, first_seat[i][1]) << first_seat[i][0];
    }
    char small[16];
    controller_notice(GT_HUMAN_VS_HUMAN, small, sizeof small);
    EXPECT_STREQ(small, "Controller 1 : ") << "cut to the room given";
    detach_pad(&two);
    detach_pad(&three);
}

// Each pad is told its seat, which lights the seat's number on pads that show one.
TEST_F(Pads, EachPadIsToldItsSeat)
{
    struct Told {
        int player_index = -5;
    } told[3];
    auto attach_telling = [](const char *name, Told *t) {
        SDL_VirtualJoystickDesc desc = standard_pad(name);
        desc.userdata = t;
        desc.SetPlayerIndex = [](void *userdata, int index) { static_cast<Told *>(userdata)->player_index = index; };
        return attach(desc);
    };
    VirtualPad one = attach_telling("Pad one", &told[0]);
    VirtualPad two = attach_telling("Pad two", &told[1]);
    detach_pad(&one);
    poll_controllers();
    VirtualPad three = attach_telling("Pad three", &told[2]);
    EXPECT_EQ(told[0].player_index, 0);
    EXPECT_EQ(told[1].player_index, 1);
    EXPECT_EQ(told[2].player_index, 0) << "the free seat";
    detach_pad(&two);
    detach_pad(&three);
}

// ---------------------------------------------------------------------------
// Rumble
// ---------------------------------------------------------------------------

// What a virtual pad's motors were asked for, in order (the ends of a rumble, 0 and 0, left out).
struct Motors {
    std::vector<std::pair<int, int>> asked;
};

VirtualPad attach_with_motors(const char *name, Motors *m)
{
    SDL_VirtualJoystickDesc desc = standard_pad(name);
    desc.userdata = m;
    desc.Rumble = [](void *userdata, Uint16 low, Uint16 high) {
        if (low != 0 || high != 0)
            static_cast<Motors *>(userdata)->asked.emplace_back(low, high);
        return 0;
    };
    return attach(desc);
}

// A hit rumbles the pad of the racket that hit, lightly; a lost point rumbles the losers' pads,
// harder. Nothing for a computer's racket, a winner, a replay, ticks run again, a menu or with
// the setting off.
TEST_F(Pads, RumbleOnTheHitterAndTheLoserOnly)
{
    Motors left, right;
    VirtualPad pads[2];
    struct Case {
        const char *what;
        int type;
        int hitter;   // index in `player`, or -1
        int winner;   // SIDE_LEFT, SIDE_RIGHT, or 0: no point
        int setting;  // [joystick] rumble
        int mode;
        int held_back;
        int state;
        size_t left_rumbles, right_rumbles; // seat 0's pad, seat 1's pad
    } cases[] = {
        {"human hits", GT_HUMAN_VS_COMPUTER, 0, 0, 1, MATCH_LOCAL, NO, GS_MATCH, 1, 0},
        {"computer hits", GT_HUMAN_VS_COMPUTER, 1, 0, 1, MATCH_LOCAL, NO, GS_MATCH, 0, 0},
        {"human loses", GT_HUMAN_VS_COMPUTER, -1, SIDE_RIGHT, 1, MATCH_LOCAL, NO, GS_MATCH, 1, 0},
        {"human wins", GT_HUMAN_VS_COMPUTER, -1, SIDE_LEFT, 1, MATCH_LOCAL, NO, GS_MATCH, 0, 0},
        {"recorded", GT_HUMAN_VS_COMPUTER, 0, 0, 1, MATCH_RECORDED, NO, GS_MATCH, 1, 0},
        {"right-hand human hits", GT_HUMAN_VS_HUMAN, 0, 0, 1, MATCH_LOCAL, NO, GS_MATCH, 0, 1},
        {"left-hand human hits", GT_HUMAN_VS_HUMAN, 1, 0, 1, MATCH_LOCAL, NO, GS_MATCH, 1, 0},
        {"both humans on the left lose", GT_TWO_HUMANS_VS_COMPUTER, -1, SIDE_RIGHT, 1, MATCH_LOCAL, NO, GS_MATCH, 1, 1},
        {"computers", GT_COMPUTER_VS_COMPUTER, 0, SIDE_RIGHT, 1, MATCH_LOCAL, NO, GS_MATCH, 0, 0},
        {"setting off", GT_HUMAN_VS_COMPUTER, 0, SIDE_RIGHT, 0, MATCH_LOCAL, NO, GS_MATCH, 0, 0},
        {"replay", GT_HUMAN_VS_COMPUTER, 0, SIDE_RIGHT, 1, MATCH_REPLAYED, NO, GS_MATCH, 0, 0},
        {"ticks run again", GT_HUMAN_VS_COMPUTER, 0, SIDE_RIGHT, 1, MATCH_LOCAL, YES, GS_MATCH, 0, 0},
        {"not in a match", GT_HUMAN_VS_COMPUTER, 0, SIDE_RIGHT, 1, MATCH_LOCAL, NO, GS_MAIN_MENU, 0, 0},
    };
    for (const Case &c : cases) {
        left.asked.clear();
        right.asked.clear();
        close_joystick();
        set_config_int("joystick", "rumble", c.setting);
        init_joystick();
        pads[0] = attach_with_motors("Pad one", &left);
        pads[1] = attach_with_motors("Pad two", &right);
        start_match(c.type);
        game_state = c.state;
        match_mode = c.mode;
        sounds_held_back = c.held_back;
        if (c.hitter >= 0)
            rumble_racket_hit(player[c.hitter]->racket);
        if (c.winner != 0)
            rumble_point_lost(c.winner);
        SDL_GameControllerUpdate();
        match_mode = MATCH_LOCAL;
        sounds_held_back = NO;
        game_state = GS_NOTHING;
        EXPECT_EQ(left.asked.size(), c.left_rumbles) << c.what;
        EXPECT_EQ(right.asked.size(), c.right_rumbles) << c.what;
        for (const auto &[low, high] : left.asked)
            EXPECT_GT(low + high, 0) << c.what;
        detach_pad(&pads[0]);
        detach_pad(&pads[1]);
        poll_controllers();
    }
    set_config_string("joystick", "rumble", nullptr);

    // A lost point shakes harder than a hit.
    VirtualPad pad = attach_with_motors("Pad", &left);
    left.asked.clear();
    start_match(GT_HUMAN_VS_COMPUTER);
    game_state = GS_MATCH;
    rumble_racket_hit(player[0]->racket);
    rumble_point_lost(SIDE_RIGHT);
    game_state = GS_NOTHING;
    ASSERT_EQ(left.asked.size(), 2u);
    EXPECT_GT(left.asked[1].first, left.asked[0].first);
    detach_pad(&pad);
}

// ---------------------------------------------------------------------------
// The layout
// ---------------------------------------------------------------------------

TEST_F(Pads, AQuarterOfTheLeftStickIsAPushLessIsNot)
{
    struct Case {
        SDL_GameControllerAxis axis;
        int value;
        std::vector<int> held;
    } cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTY, STICK_PUSH, {PAD_DOWN}},   {SDL_CONTROLLER_AXIS_LEFTY, STICK_PUSH - 1, {}},
        {SDL_CONTROLLER_AXIS_LEFTY, -STICK_PUSH, {PAD_UP}},    {SDL_CONTROLLER_AXIS_LEFTY, 1 - STICK_PUSH, {}},
        {SDL_CONTROLLER_AXIS_LEFTY, AXIS_MAX, {PAD_DOWN}},     {SDL_CONTROLLER_AXIS_LEFTY, AXIS_MIN, {PAD_UP}},
        {SDL_CONTROLLER_AXIS_LEFTX, STICK_PUSH, {PAD_RIGHT}},  {SDL_CONTROLLER_AXIS_LEFTX, STICK_PUSH - 1, {}},
        {SDL_CONTROLLER_AXIS_LEFTX, -STICK_PUSH, {PAD_LEFT}},  {SDL_CONTROLLER_AXIS_LEFTX, 1 - STICK_PUSH, {}},
    };
    VirtualPad pad = attach_pad("Pad");
    for (const Case &c : cases) {
        set_axis(pad, c.axis, c.value);
        poll_controllers();
        EXPECT_EQ(held_inputs(0), c.held) << "axis " << c.axis << " at " << c.value;
        set_axis(pad, c.axis, 0); // back to rest before the next push
        poll_controllers();
    }
    detach_pad(&pad);
}

TEST_F(Pads, DpadAndButtonsOfTheLayout)
{
    struct Case {
        SDL_GameControllerButton button;
        std::vector<int> held;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, {PAD_UP}},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, {PAD_DOWN}},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, {PAD_LEFT}}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {PAD_RIGHT}},
        {SDL_CONTROLLER_BUTTON_A, {PAD_A}},            {SDL_CONTROLLER_BUTTON_B, {PAD_B}},
        {SDL_CONTROLLER_BUTTON_START, {PAD_START}},    {SDL_CONTROLLER_BUTTON_X, {}},
        {SDL_CONTROLLER_BUTTON_Y, {}},                 {SDL_CONTROLLER_BUTTON_BACK, {}},
        {SDL_CONTROLLER_BUTTON_GUIDE, {}},             {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {}},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, {}},     {SDL_CONTROLLER_BUTTON_LEFTSTICK, {}},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, {}},
    };
    VirtualPad pad = attach_pad("Pad");
    for (const Case &c : cases) {
        set_button(pad, c.button, true);
        poll_controllers();
        EXPECT_EQ(held_inputs(0), c.held) << "button " << c.button;
        set_button(pad, c.button, false);
    }
    detach_pad(&pad);
}

// Triggers at either end of their travel and the right stick in every position: no input, no
// move of the highlight, no push of the racket, and the keyboard still works the menu.
TEST_F(Pads, TriggersAndTheRightStickMeanNothing)
{
    VirtualPad pad = attach_pad("Pad");
    start_match(GT_HUMAN_VS_COMPUTER);
    const int ends[] = {AXIS_MIN, 0, AXIS_MAX};
    for (int trigger : {AXIS_MIN, AXIS_MAX}) {
        for (int rx : ends) {
            for (int ry : ends) {
                set_axis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, trigger);
                set_axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, trigger);
                set_axis(pad, SDL_CONTROLLER_AXIS_RIGHTX, rx);
                set_axis(pad, SDL_CONTROLLER_AXIS_RIGHTY, ry);
                std::string where = std::to_string(trigger) + " " + std::to_string(rx) + " " + std::to_string(ry);

                game_state = GS_MAIN_MENU;
                main_menu->selected = 0;
                key_pressed = NO;
                latch_controllers();
                for (int t = 0; t < 3; t++)
                    menu_tick();
                EXPECT_EQ(held_inputs(0), std::vector<int>{}) << where;
                EXPECT_EQ(main_menu->selected, 0) << where;
                EXPECT_FALSE(pad_chose() || pad_went_back()) << where;
                key[KEY_DOWN] = 1;
                menu_tick();
                key[KEY_DOWN] = 0;
                EXPECT_EQ(main_menu->selected, 1) << "the keyboard is blocked at " << where;

                game_state = GS_MATCH;
                player[0]->racket->vy = 0;
                gere_input();
                EXPECT_EQ(player[0]->racket->vy, 0.0) << where;
                EXPECT_FALSE(any_controller_pressed(PAD_START)) << where;
            }
        }
    }
    detach_pad(&pad);
}

// The stick pushes from a quarter of its travel and lets go only within a fifth: each row is
// the next position of a stick that started at rest.
TEST_F(Pads, TheStickLetsGoOnlyWellInsideWhereItPushed)
{
    struct Step {
        int y;
        std::vector<int> held;
    } steps[] = {
        {-8100, {}},       {-8300, {PAD_UP}},   {-8100, {PAD_UP}}, {-6600, {PAD_UP}},
        {-6500, {}},       {-8100, {}},         {-STICK_PUSH, {PAD_UP}}, {0, {}},
        {STICK_PUSH, {PAD_DOWN}}, {STICK_RELEASE, {PAD_DOWN}}, {STICK_RELEASE - 1, {}},
        {AXIS_MAX, {PAD_DOWN}}, {AXIS_MIN, {PAD_UP}}, // across the centre at once
    };
    VirtualPad pad = attach_pad("Pad");
    for (const Step &step : steps) {
        set_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, step.y);
        poll_controllers();
        EXPECT_EQ(held_inputs(0), step.held) << "stick at " << step.y;
    }
    detach_pad(&pad);
}

// A stick wobbling at the threshold, as a worn one does, moves the highlight once.
TEST_F(Pads, AWobblingStickMovesTheHighlightOnce)
{
    VirtualPad pad = attach_pad("Pad");
    game_state = GS_MAIN_MENU;
    main_menu->selected = 0;
    key_pressed = NO;
    for (int i = 0; i < 10; i++) {
        set_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, i % 2 == 0 ? 8300 : 8100);
        menu_tick();
    }
    EXPECT_EQ(main_menu->selected, 1);
    detach_pad(&pad);
}

// Whatever a pad holds when it comes in counts for nothing until everything is let go; then
// the same input acts.
TEST_F(Pads, InputsHeldWhenThePadComesInWaitForTheirRelease)
{
    struct Case {
        SDL_GameControllerButton button; // SDL_CONTROLLER_BUTTON_INVALID: the stick pushed up
        int input;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_A, PAD_A},          {SDL_CONTROLLER_BUTTON_B, PAD_B},
        {SDL_CONTROLLER_BUTTON_START, PAD_START},  {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DOWN},
        {SDL_CONTROLLER_BUTTON_INVALID, PAD_UP},
    };
    for (const Case &c : cases) {
        auto hold = [&](const VirtualPad &pad, bool down) {
            if (c.button == SDL_CONTROLLER_BUTTON_INVALID)
                set_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, down ? AXIS_MIN : 0);
            else
                set_button(pad, c.button, down);
        };
        VirtualPad pad = attach_pad("Pad", false);
        hold(pad, true);
        for (int t = 0; t < 3; t++) {
            poll_controllers();
            EXPECT_EQ(held_inputs(0), std::vector<int>{}) << "input " << c.input << " tick " << t;
            EXPECT_FALSE(any_controller_pressed(c.input)) << "input " << c.input;
        }
        hold(pad, false);
        poll_controllers();
        hold(pad, true);
        poll_controllers();
        EXPECT_EQ(held_inputs(0), std::vector<int>{c.input}) << "pushed again";
        EXPECT_TRUE(any_controller_pressed(c.input)) << "input " << c.input;
        detach_pad(&pad);
        poll_controllers();
    }
}

// In the background nothing a pad does counts: not in the menus, the pause or a match. Back in
// front, what is still held waits for its release.
TEST_F(Pads, NothingCountsWhileTheWindowHasNotTheFocus)
{
    VirtualPad pad = attach_pad("Pad");
    start_match(GT_HUMAN_VS_COMPUTER);
    controllers_follow_focus(false);
    const SDL_GameControllerButton buttons[] = {SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_B,
                                                SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_DPAD_UP};
    for (SDL_GameControllerButton b : buttons) {
        set_button(pad, b, true);
        poll_controllers();
        EXPECT_EQ(held_inputs(0), std::vector<int>{}) << "button " << b;
        for (int input : {PAD_START, PAD_B, PAD_A})
            EXPECT_FALSE(any_controller_pressed(input)) << "button " << b;
        set_button(pad, b, false);
        poll_controllers();
    }
    set_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, AXIS_MIN);
    game_state = GS_MATCH;
    player[0]->racket->vy = 0;
    poll_controllers();
    gere_input();
    EXPECT_EQ(player[0]->racket->vy, 0.0) << "the stick steered in the background";

    controllers_follow_focus(true);
    poll_controllers();
    EXPECT_EQ(held_inputs(0), std::vector<int>{}) << "held since the background";
    set_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
    poll_controllers();
    set_button(pad, SDL_CONTROLLER_BUTTON_START, true);
    poll_controllers();
    EXPECT_TRUE(any_controller_pressed(PAD_START)) << "in front again";
    detach_pad(&pad);
}

// A pad pulled out and another plugged in before the match looks again (during the name entry)
// leaves the seat steered: no pause. Pulled out alone, it still pauses.
TEST_F(Pads, APadSwappedBeforeTheMatchLooksPausesNothing)
{
    VirtualPad pad = attach_pad("Pad one");
    controller_left_match(GT_HUMAN_VS_COMPUTER);
    detach_pad(&pad);
    poll_controllers();
    pad = attach_pad("Pad two");
    EXPECT_FALSE(controller_left_match(GT_HUMAN_VS_COMPUTER));
    detach_pad(&pad);
    poll_controllers();
    EXPECT_TRUE(controller_left_match(GT_HUMAN_VS_COMPUTER));
}

// ---------------------------------------------------------------------------
// One seat, the keyboard and a pad
// ---------------------------------------------------------------------------

// Each source settles up against down (up wins); between the keyboard and the pad the newest
// push wins until let go. Each row is a run of ticks: the keys and pad directions held, and the
// direction the seat gives.
TEST_F(Pads, TheNewestPushOfTheSeatWinsWhicheverSourceItComesFrom)
{
    enum : uint8_t { N = INPUT_NONE, U = INPUT_UP, D = INPUT_DOWN };
    struct Tick {
        bool key_up, key_down;
        uint8_t pad; // the d-pad's direction
        uint8_t seat;
    };
    struct Case {
        const char *what;
        std::vector<Tick> ticks;
    } cases[] = {
        {"keyboard Down, then the pad Up", {{false, true, N, D}, {false, true, U, U}, {false, true, U, U}, {false, true, N, D}}},
        {"pad Up, then keyboard Down", {{false, false, U, U}, {false, true, U, D}, {false, true, U, D}, {false, false, U, U}}},
        {"pad Down, then keyboard Up", {{false, false, D, D}, {true, false, D, U}, {false, false, D, D}}},
        {"keyboard Up, then the pad Down", {{true, false, N, U}, {true, false, D, D}, {true, false, N, U}}},
        {"both keys: up wins", {{true, true, N, U}, {false, true, N, D}}},
        {"both at once: up wins", {{true, false, D, U}, {false, false, N, N}, {false, true, U, U}}},
        {"pushed again wins again", {{false, true, N, D}, {false, true, U, U}, {false, true, N, D}, {false, true, U, U}}},
        {"the keys change direction", {{false, false, U, U}, {false, true, U, D}, {true, false, U, U}, {false, true, U, D}}},
    };
    VirtualPad pad = attach_pad("Pad");
    start_match(GT_HUMAN_VS_COMPUTER);
    Player *p = player[0];
    p->key_up = KEY_UP;
    p->key_down = KEY_DOWN;
    for (const Case &c : cases) {
        int t = 0;
        for (const Tick &tick : c.ticks) {
            key[p->key_up] = tick.key_up;
            key[p->key_down] = tick.key_down;
            set_button(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, tick.pad == U);
            set_button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, tick.pad == D);
            poll_controllers();
            EXPECT_EQ(held_direction(p, 0), tick.seat) << c.what << ", tick " << t++;
        }
        release_all_keys();
        set_button(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, false);
        set_button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
        poll_controllers();
        EXPECT_EQ(held_direction(p, 0), N) << c.what;
    }
    detach_pad(&pad);
}

// ---------------------------------------------------------------------------
// Each device's latch
// ---------------------------------------------------------------------------

TEST_F(Pads, EachDeviceHasItsOwnOneMovePerPushLatch)
{
    VirtualPad one = attach_pad("Pad one");
    VirtualPad two = attach_pad("Pad two");
    game_state = GS_MAIN_MENU;
    main_menu->selected = 0;
    key_pressed = NO;
    menu_tick();

    set_button(one, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    for (int t = 0; t < 5; t++)
        menu_tick();
    EXPECT_EQ(main_menu->selected, 1) << "a held push moves once";

    key[KEY_DOWN] = 1; // the keyboard, while the pad still holds Down
    menu_tick();
    menu_tick();
    EXPECT_EQ(main_menu->selected, 2);

    set_axis(two, SDL_CONTROLLER_AXIS_LEFTY, AXIS_MAX); // another pad, while both still hold
    menu_tick();
    menu_tick();
    EXPECT_EQ(main_menu->selected, 3);

    set_button(one, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    menu_tick();
    set_button(one, SDL_CONTROLLER_BUTTON_DPAD_UP, true); // pushed again: the key is still held
    menu_tick();
    EXPECT_EQ(main_menu->selected, 2);

    key[KEY_DOWN] = 0;
    menu_tick();
    key[KEY_UP] = 1;
    menu_tick();
    EXPECT_EQ(main_menu->selected, 1) << "the key moves again once let go, the pads still held";
    detach_pad(&one);
    detach_pad(&two);
}

// ---------------------------------------------------------------------------
// A, B and Start
// ---------------------------------------------------------------------------

TEST_F(Pads, AChoosesBGoesBackStartDoesNothingAndAHeldButtonWaitsForANewPress)
{
    VirtualPad pad = attach_pad("Pad");
    poll_controllers();
    main_menu->selected = 3;
    struct Case {
        SDL_GameControllerButton button;
        int result;
    } cases[] = {{SDL_CONTROLLER_BUTTON_A, 3}, {SDL_CONTROLLER_BUTTON_B, -1}};
    for (const Case &c : cases) {
        set_button(pad, c.button, true); // held from the screen before
        LoopDriver driver;
        int r = driver.run([] { return play_the_menu(main_menu, GS_MAIN_MENU); }, [&] {
            if (!driver.entered())
                return;
            for (int t = 0; t < 3; t++)
                driver.tick();
            set_button(pad, c.button, false);
            driver.tick();
            set_button(pad, SDL_CONTROLLER_BUTTON_START, true);
            driver.tick();
            set_button(pad, SDL_CONTROLLER_BUTTON_START, false);
            driver.tick();
            set_button(pad, c.button, true);
            for (int t = 0; t < 10 && driver.tick(); t++) {
            }
        });
        set_button(pad, c.button, false);
        EXPECT_FALSE(driver.forced) << "button " << c.button;
        EXPECT_EQ(r, c.result) << "button " << c.button;
        EXPECT_EQ(main_menu->selected, 3);
    }
    main_menu->selected = 0;
    detach_pad(&pad);
}

// In play A and B do nothing and Start pauses; while paused Start resumes and B leaves. A pad of
// the match pulled out pauses it.
TEST_F(Pads, StartPausesAndResumesBLeavesOnlyWhilePausedARemovalPauses)
{
    VirtualPad pad = attach_pad("Pad");
    poll_controllers();
    start_match(GT_HUMAN_VS_COMPUTER);
    game_state = GS_MATCH;
    auto press = [&](LoopDriver &d, SDL_GameControllerButton b) {
        set_button(pad, b, true);
        d.tick();
        set_button(pad, b, false);
        d.tick();
    };
    auto wait_for_pause = [](int state) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (game_paused != state && std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
        return game_paused == state;
    };
    bool stayed = false, paused = false, resumed = false, paused_by_removal = false, plugged_in_at_rest = false;
    SDL_AddEventWatch(count_button_changes, nullptr);
    LoopDriver driver;
    driver.run(play_the_game, [&] {
        if (!driver.entered())
            return;
        press(driver, SDL_CONTROLLER_BUTTON_A);
        press(driver, SDL_CONTROLLER_BUTTON_B);
        stayed = game_paused == NO;
        // A tick that pauses is not taken: it is handed out by hand, not waited for.
        set_button(pad, SDL_CONTROLLER_BUTTON_START, true);
        game_time = 1;
        paused = wait_for_pause(YES);
        // The paused match reads the pads once a frame: pressed until a frame has seen it.
        for (int i = 0; i < 100 && game_paused == YES; i++) {
            set_button(pad, SDL_CONTROLLER_BUTTON_START, i % 2 == 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        resumed = wait_for_pause(NO);
        set_button(pad, SDL_CONTROLLER_BUTTON_START, false);
        driver.tick(); // taken, or dropped by the resume: either way the resume is behind us
        detach_pad(&pad);
        game_time = 1;
        paused_by_removal = wait_for_pause(YES);
        pad = attach_pad("Pad", false); // the match's frames read it
        plugged_in_at_rest = set_button_seen(pad, SDL_CONTROLLER_BUTTON_X, true);
        set_button(pad, SDL_CONTROLLER_BUTTON_B, true);
        driver.wait_for_return();
    });
    EXPECT_FALSE(driver.forced) << "B while paused leaves the match";
    EXPECT_TRUE(stayed) << "A and B in play do nothing";
    EXPECT_TRUE(paused);
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(paused_by_removal);
    EXPECT_TRUE(plugged_in_at_rest);
    SDL_DelEventWatch(count_button_changes, nullptr);
    detach_pad(&pad);
}

// ---------------------------------------------------------------------------
// The key prompt
// ---------------------------------------------------------------------------

// A pad's B leaves the prompt at either question, and the binding stays as it was.
TEST_F(Pads, BLeavesTheKeyPromptWithTheBindingUnchanged)
{
    SDL_AddEventWatch(count_button_changes, nullptr);
    for (bool at_down_question : {false, true}) {
        VirtualPad pad = attach_pad("Pad");
        PlayerKeys keys = {KEY_W, KEY_S};
        std::atomic<bool> answered{false};
        bool seen = true;
        std::thread player([&] {
            if (at_down_question) {
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                key[KEY_T] = 1; // the UP question's answer
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                key[KEY_T] = 0;
            }
            seen = set_button_seen(pad, SDL_CONTROLLER_BUTTON_B, true);
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!answered && std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
            if (!answered)
                close_state = YES; // the test fails instead of hanging
        });
        bool changed = set_player_keys(&keys);
        answered = true;
        player.join();
        bool rescued = close_state != 0;
        close_state = 0;
        EXPECT_TRUE(seen);
        EXPECT_FALSE(rescued) << "B did not leave the prompt";
        EXPECT_FALSE(changed);
        EXPECT_EQ(keys.key_up, KEY_W) << "at the DOWN question: " << at_down_question;
        EXPECT_EQ(keys.key_down, KEY_S);
        detach_pad(&pad);
        poll_controllers();
    }
    SDL_DelEventWatch(count_button_changes, nullptr);
}

// ---------------------------------------------------------------------------
// Name entry
// ---------------------------------------------------------------------------

TEST(PadNameEntry, PushesEditTheNameAtTheCursor)
{
    struct Case {
        const char *start;
        std::vector<int> pushes;
        const char *name;
        bool ends;
    } cases[] = {
        {"Your name?", {PAD_START}, "Your name?", true},
        {"Your name?", {PAD_UP}, "A", false},
        {"Your name?", {PAD_DOWN, PAD_DOWN}, " ", false}, // "A", then one back
        {"Your name?", {PAD_B}, "", false},
        {"Your name?", {PAD_LEFT, PAD_START}, "", false},
        {"A", {PAD_UP, PAD_RIGHT, PAD_UP, PAD_UP, PAD_A}, "BCA", false},
        {"A", {PAD_DOWN}, " ", false},
        {"A", {PAD_DOWN, PAD_DOWN}, "z", false},
        {"z", {PAD_UP}, " ", false},
        {" ", {PAD_UP}, "A", false},
        {"Z", {PAD_UP}, "a", false},
        {"Bz", {PAD_B, PAD_LEFT, PAD_LEFT}, "", false},
        {"", {PAD_START}, "", false},
        {"", {PAD_DOWN}, "A", false},
        {"Bob", {PAD_START}, "Bob", true},
        {"abcdefghijklmn", {PAD_A, PAD_RIGHT}, "abcdefghijklmn", false},
        {"ab?", {PAD_UP}, "abA", false},
    };
    for (Case &c : cases) {
        char buf[SCORE_NAME_SIZE];
        std::snprintf(buf, sizeof buf, "%s", c.start);
        bool ended = false;
        for (int push : c.pushes)
            ended = apply_name_push(buf, push);
        EXPECT_EQ(std::string(buf), c.name) << "from \"" << c.start << "\"";
        EXPECT_EQ(ended, c.ends) << "from \"" << c.start << "\"";
    }
}

// With a pad plugged in, the name entry underlines the character a push changes (the last; with
// none, the slot of the first); without one it is drawn exactly as before.
TEST_F(Pads, TheNameEntryShowsAPadItsCursor)
{
    struct Case {
        const char *typed;
        const char *under; // the character the cursor is as wide as, or "" for none
    } cases[] = {{"Bob", "b"}, {"B", "B"}, {"", "A"}, {"Your name?", ""}};
    char *saved_name = name;
    game_info.high_score_place = 0;
    for (const Case &c : cases) {
        char typed[SCORE_NAME_SIZE];
        std::snprintf(typed, sizeof typed, "%s", c.typed);
        name = typed;
        draw_name_input();
        BITMAP *without = create_bitmap(buffer->w, buffer->h);
        blit(buffer, without, 0, 0, 0, 0, buffer->w, buffer->h);
        VirtualPad pad = attach_pad("Pad");
        draw_name_input();
        int changed = 0, rows = 0, last_row = -1;
        for (int y = 0; y < buffer->h; y++) {
            int in_row = 0;
            for (int x = 0; x < buffer->w; x++)
                in_row += getpixel(buffer, x, y) != getpixel(without, x, y);
            changed += in_row;
            if (in_row > 0 && y != last_row) {
                rows++;
                last_row = y;
            }
        }
        EXPECT_EQ(changed, text_length(font_at(FONT_TEXT), c.under)) << "\"" << c.typed << "\"";
        EXPECT_LE(rows, 1) << "one line under the name";
        detach_pad(&pad);
        poll_controllers();
        draw_name_input();
        int back = 0;
        for (int y = 0; y < buffer->h; y++)
            for (int x = 0; x < buffer->w; x++)
                back += getpixel(buffer, x, y) != getpixel(without, x, y);
        EXPECT_EQ(back, 0) << "the pad gone, the entry as before";
        destroy_bitmap(without);
    }
    name = saved_name;
}

// The entry itself takes a pad's pushes, one a push, however long each is held.
TEST_F(Pads, TheNameEntryTakesAPadsPushes)
{
    VirtualPad pad = attach_pad("Pad");
    poll_controllers();
    SDL_AddEventWatch(count_button_changes, nullptr);
    game_state = GS_NAME_ENTRY;
    game_info.high_score_place = 0;
    char buf[SCORE_NAME_SIZE] = "";
    char *saved_name = name;
    name = buf;
    bool all_seen = true;
    std::thread player([&] {
        // What is held when the entry starts counts only once let go: first a read with none
        // of the entry's inputs held (X means nothing).
        all_seen = set_button_seen(pad, SDL_CONTROLLER_BUTTON_X, true);
        for (SDL_GameControllerButton b : {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_UP}) {
            all_seen = set_button_seen(pad, b, true) && all_seen;
            all_seen = set_button_seen(pad, b, false) && all_seen;
        }
        all_seen = set_button_seen(pad, SDL_CONTROLLER_BUTTON_START, true) && all_seen;
    });
    get_player_name(buf);
    player.join();
    SDL_DelEventWatch(count_button_changes, nullptr);
    name = saved_name;
    EXPECT_TRUE(all_seen);
    EXPECT_EQ(std::string(buf), "B") << "the prompt gave way to A, then B";
    detach_pad(&pad);
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

// A pad SDL does not know becomes a standard pad through the mappings file; a missing file is
// one log line.
TEST_F(Pads, MappingsFileTeachesAnUnknownPad)
{
    close_joystick();
    SDL_Init(SDL_INIT_JOYSTICK);
    SDL_VirtualJoystickDesc desc = odd_device(0x5678);
    int device = SDL_JoystickAttachVirtualEx(&desc);
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid, sizeof guid);
    SDL_Quit();
    std::ofstream("pads.txt") << guid << ",Odd pad mapped,a:b2,b:b3,start:b7,leftx:a0,lefty:a1,platform:Linux,\n";

    set_config_string("joystick", "mappings", "pads.txt");
    init_joystick();
    EXPECT_EQ(take_log(), "Game controller mappings : 1 from \"pads.txt\"\n");
    SDL_Joystick *odd = SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&desc));
    poll_controllers();
    EXPECT_EQ(take_log(), "Game controller connected : Odd pad mapped\n");
    SDL_JoystickSetVirtualButton(odd, 2, 1);
    poll_controllers();
    EXPECT_TRUE(controller_held(0, PAD_A));
    SDL_JoystickClose(odd);
    close_joystick();

    set_config_string("joystick", "mappings", "no such file.txt");
    init_joystick();
    std::string log = take_log();
    EXPECT_EQ(log.rfind("Unable to read the game controller mappings \"no such file.txt\" : ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    set_config_string("joystick", "mappings", nullptr);
    std::remove("pads.txt");
}

// What is wrong with the mappings file, in plain words and without waiting on a pipe; a line
// skipped by its number and why. Comments, blank lines and other systems' lines pass quietly.
TEST_F(Pads, MappingsFileProblemsAreToldPlainly)
{
    const std::string valid = "03000000341200007856000000000000,Mapped pad,a:b0,b:b1,platform:Linux,";
    const std::string no_platform = "03000000341200007856000000000001,No platform,a:b0,";
    std::string many_bad;
    for (int i = 0; i < 12; i++)
        many_bad += no_platform + "\n";
    const std::string unable = "Unable to read the game controller mappings \"m.txt\" : ";
    const std::string skipped = "Game controller mappings \"m.txt\", line ";
    struct Case {
        const char *what;
        std::function<void()> make;
        std::string log;
    } cases[] = {
        {"missing", [] {}, unable + "there is no such file\n"},
        {"empty", [] { std::ofstream("m.txt").flush(); }, unable + "the file is empty\n"},
        {"folder", [] { mkdir("m.txt", 0755); }, unable + "it is a folder, not a file\n"},
        {"pipe", [] { mkfifo("m.txt", 0644); }, unable + "it is not an ordinary file\n"},
        {"lines",
         [&] {
             std::ofstream("m.txt") << "# my pads\n\n" << valid << "\r\n" << no_platform << "\n"
                                    << valid.substr(0, valid.size() - 1) << "\n"
                                    << "03000000341200007856000000000002,Other,a:b0,platform:Windows,\n";
         },
         skipped + "4 skipped : it has no platform: field (such as platform:Linux,)\n" + skipped +
             "5 skipped : its platform: field does not end with a comma\n" +
             "Game controller mappings : 1 from \"m.txt\"\n"},
        {"many bad lines", [&] { std::ofstream("m.txt") << many_bad; }, ""},
    };
    for (const Case &c : cases) {
        close_joystick();
        std::remove("m.txt");
        rmdir("m.txt");
        c.make();
        set_config_string("joystick", "mappings", "m.txt");
        take_log();
        init_joystick();
        std::string log = take_log();
        if (!c.log.empty()) {
            EXPECT_EQ(log, c.log) << c.what;
            continue;
        }
        std::string expected;
        for (int line = 1; line <= 10; line++)
            expected += skipped + std::to_string(line) + " skipped : it has no platform: field (such as platform:Linux,)\n";
        expected += "Game controller mappings \"m.txt\" : 2 more lines skipped\n";
        expected += "Game controller mappings : 0 from \"m.txt\"\n";
        EXPECT_EQ(log, expected) << c.what;
    }
    std::remove("m.txt");
    rmdir("m.txt");
    set_config_string("joystick", "mappings", nullptr);
}

// A line SDL refuses is named with SDL's reason.
TEST_F(Pads, AMappingSDLRefusesIsNamedWithItsReason)
{
    close_joystick();
    std::ofstream("m.txt") << "platform:Linux,\n"; // no GUID, no name
    set_config_string("joystick", "mappings", "m.txt");
    init_joystick();
    std::string log = take_log();
    const std::string start = "Game controller mappings \"m.txt\", line 1 skipped : SDL refused it (";
    EXPECT_EQ(log.rfind(start, 0), 0u) << log;
    EXPECT_NE(log.find(")\nGame controller mappings : 0 from \"m.txt\"\n"), std::string::npos) << log;
    std::remove("m.txt");
    set_config_string("joystick", "mappings", nullptr);
}

// A device SDL cannot read in the standard layout is named with its GUID, and the player is
// told where to describe it.
TEST_F(Pads, AnUnknownDeviceIsNamedWithItsGuid)
{
    SDL_VirtualJoystickDesc desc = odd_device(0x5679);
    int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid, sizeof guid);
    poll_controllers();
    EXPECT_EQ(take_log(), std::string("Game controller not known to SDL : Odd pad (GUID ") + guid +
                              ") : describe it in the file named by [joystick] mappings\n");
    EXPECT_EQ(nb_controllers(), 0);
    SDL_JoystickDetachVirtual(device);
    poll_controllers();
    EXPECT_EQ(take_log(), "");
}

TEST_F(Pads, TurnedOffNoPadIsRead)
{
    close_joystick();
    set_config_int("joystick", "enabled", 0);
    init_joystick();
    set_config_int("joystick", "enabled", 1);
    EXPECT_EQ(joystick_on, NO);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
    poll_controllers();
    EXPECT_EQ(nb_controllers(), 0);
    EXPECT_EQ(take_log(), "");
}

// The paused screen names what works: P only when free, Start and B only with a pad, by the words
// on the pad's buttons.
TEST_F(Pads, PauseHelpLineNamesWhatWorks)
{
    constexpr int NO_PAD = -1;
    struct Case {
        int vendor, product; // NO_PAD: none plugged in
        int single_up;
        const char *line;
    } cases[] = {
        {NO_PAD, 0, KEY_UP, "Pause or P to play on - Escape to leave the match"},
        {NO_PAD, 0, KEY_P, "Pause to play on - Escape to leave the match"},
        {0, 0, KEY_UP, "Pause, P or Start to play on - Escape or B to leave the match"},
        {0, 0, KEY_P, "Pause or Start to play on - Escape or B to leave the match"},
        {0x045e, 0x02ea, KEY_UP, "Pause, P or Menu to play on - Escape or B to leave the match"},      // Xbox One
        {0x045e, 0x028e, KEY_UP, "Pause, P or Start to play on - Escape or B to leave the match"},     // Xbox 360
        {0x054c, 0x0ce6, KEY_UP, "Pause, P or Options to play on - Escape or Circle to leave the match"}, // DualSense
        {0x054c, 0x09cc, KEY_P, "Pause or Options to play on - Escape or Circle to leave the match"},  // DualShock 4
    };
    PlayerKeys saved = single_player;
    for (const Case &c : cases) {
        VirtualPad pad;
        if (c.vendor != NO_PAD)
            pad = attach_pad_of("Pad", c.vendor, c.product);
        poll_controllers();
        single_player.key_up = c.single_up;
        start_match(GT_HUMAN_VS_COMPUTER);
        char line[96];
        pause_help_line(line, sizeof line);
        EXPECT_STREQ(line, c.line);
        if (c.vendor != NO_PAD)
            detach_pad(&pad);
        poll_controllers();
    }
    single_player = saved;
}

// Every kind of pad SDL knows reads by its own words; a Nintendo pad by the button in the
// layout's position (its B is at the bottom), and kinds without words of their own generically.
TEST(PadButtonNames, ByTheKindOfPad)
{
    struct Case {
        SDL_GameControllerType type;
        const char *a, *b, *start;
    } cases[] = {
        {SDL_CONTROLLER_TYPE_XBOX360, "A", "B", "Start"},
        {SDL_CONTROLLER_TYPE_XBOXONE, "A", "B", "Menu"},
        {SDL_CONTROLLER_TYPE_PS3, "Cross", "Circle", "Start"},
        {SDL_CONTROLLER_TYPE_PS4, "Cross", "Circle", "Options"},
        {SDL_CONTROLLER_TYPE_PS5, "Cross", "Circle", "Options"},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, "B", "A", "+"},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, "B", "A", "+"},
        {SDL_CONTROLLER_TYPE_VIRTUAL, "A", "B", "Start"},
        {SDL_CONTROLLER_TYPE_UNKNOWN, "A", "B", "Start"},
        {SDL_CONTROLLER_TYPE_GOOGLE_STADIA, "A", "B", "Start"},
    };
    for (const Case &c : cases) {
        PadButtonNames n = button_names_of_type(c.type);
        EXPECT_STREQ(n.a, c.a) << c.type;
        EXPECT_STREQ(n.b, c.b) << c.type;
        EXPECT_STREQ(n.start, c.start) << c.type;
    }
}

// A pad of a known kind still reads in the standard layout.
TEST_F(Pads, APadOfAKnownKindReadsInTheLayout)
{
    VirtualPad pad = attach_pad_of("Pad", 0x054c, 0x0ce6);
    for (SDL_GameControllerButton b : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_START}) {
        set_button(pad, b, true);
        poll_controllers();
        int expected = b == SDL_CONTROLLER_BUTTON_A ? PAD_A : b == SDL_CONTROLLER_BUTTON_B ? PAD_B : PAD_START;
        EXPECT_EQ(held_inputs(0), std::vector<int>{expected}) << "button " << b;
        set_button(pad, b, false);
    }
    detach_pad(&pad);
}
