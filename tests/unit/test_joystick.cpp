// test_joystick.cpp: SDL virtual controllers read through the game's controller layer: seats and
// hot-plug, the standard layout and what means nothing, each device's latch, A/B/Start in the
// menus, in a match, while paused and in the name entry, and the mappings setting.
#include "gamelogic.h"
#include "init.h"
#include "input.h"
#include "joystick.h"
#include "loop_driver.h"
#include "pause.h"
#include "testenv.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char CONFIG_FILE[] = "config//config.ini";
constexpr int NB_MAIN_ENTRIES = 6;
constexpr int AXIS_MIN = -32768;
constexpr int AXIS_MAX = 32767;

// A virtual controller in the standard layout, as the test pad attaches them in the real game.
struct VirtualPad {
    SDL_Joystick *joystick = nullptr;
};

VirtualPad attach_pad(const char *name)
{
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    int device = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(device, 0) << SDL_GetError();
    return VirtualPad{device >= 0 ? SDL_JoystickOpen(device) : nullptr};
}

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
        set_axis(pad, c.axis, 0);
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
    bool stayed = false, paused = false, resumed = false, paused_by_removal = false;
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
        pad = attach_pad("Pad");
        set_button(pad, SDL_CONTROLLER_BUTTON_B, true);
        driver.wait_for_return();
    });
    EXPECT_FALSE(driver.forced) << "B while paused leaves the match";
    EXPECT_TRUE(stayed) << "A and B in play do nothing";
    EXPECT_TRUE(paused);
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(paused_by_removal);
    detach_pad(&pad);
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
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 2;
    desc.nbuttons = 8;
    desc.name = "Odd pad";
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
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

// The paused screen names what works: P only when free, Start and B only with a pad.
TEST_F(Pads, PauseHelpLineNamesWhatWorks)
{
    struct Case {
        bool pad;
        int single_up;
        const char *line;
    } cases[] = {
        {false, KEY_UP, "Pause or P to play on - Escape to leave the match"},
        {false, KEY_P, "Pause to play on - Escape to leave the match"},
        {true, KEY_UP, "Pause, P or Start to play on - Escape or B to leave the match"},
        {true, KEY_P, "Pause or Start to play on - Escape or B to leave the match"},
    };
    PlayerKeys saved = single_player;
    for (const Case &c : cases) {
        VirtualPad pad;
        if (c.pad)
            pad = attach_pad("Pad");
        poll_controllers();
        single_player.key_up = c.single_up;
        start_match(GT_HUMAN_VS_COMPUTER);
        char line[96];
        pause_help_line(line, sizeof line);
        EXPECT_STREQ(line, c.line);
        if (c.pad)
            detach_pad(&pad);
        poll_controllers();
    }
    single_player = saved;
}
