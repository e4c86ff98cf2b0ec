// test_input.cpp: key names, the keyboard step of a human racket, the wait for a new key
// and the high-score name entry.
#include "input.h"
#include "keynames.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// A moment long enough for the game to act on what the test just did.
const milliseconds MOMENT{60};

void pause_a_moment() { std::this_thread::sleep_for(MOMENT); }

} // namespace

// ---------------------------------------------------------------------------
// Key names
// ---------------------------------------------------------------------------

TEST(KeyNames, NamesByScancode)
{
    struct Case {
        int code;
        const char *text;
    } cases[] = {
        {0, "(none)"},
        {KEY_A, "A"},
        {KEY_0, "0"},
        {KEY_0_PAD, "Keypad 0"},
        {KEY_F12, "F12"},
        {KEY_ESC, "ESC"},
        {KEY_UP, "UP"},
        {KEY_ENTER_PAD, "Keypad ENTER"},
        {KEY_KANJI, "KEY_KANJI"},
        {KEY_EQUALS_PAD, "KEY_EQUALS_PAD"},
        {KEY_UNKNOWN8, "KEY_UNKNOWN8"},
        {KEY_LSHIFT, "Left SHIFT"},
        {KEY_CAPSLOCK, "CAPSLOCK"},
        {KEY_MAX, "KEY_MAX"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(key_names[c.code], c.text) << c.code;
        EXPECT_STREQ(key_name(c.code), c.text) << c.code;
    }
    for (int code = 0; code < NB_KEY_NAMES; code++)
        EXPECT_GT(std::strlen(key_names[code]), 0u) << code;
}

TEST(KeyNames, CodesOutsideTheTableReadAsNoKey)
{
    for (int code : {-1, KEY_MAX + 1, 1000, INT_MIN, INT_MAX})
        EXPECT_STREQ(key_name(code), "(none)") << code;
}

// ---------------------------------------------------------------------------
// Keyboard step
// ---------------------------------------------------------------------------

class KeyboardStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        release_all_keys();
        p.racket = &r;
        p.control = CONTROL_HUMAN;
        p.key_up = KEY_UP;
        p.key_down = KEY_DOWN;
    }
    void TearDown() override { release_all_keys(); }

    void ticks(int n)
    {
        for (int i = 0; i < n; i++)
            gere_input_player(&p);
    }

    Racket r = {};
    Player p = {};
};

TEST_F(KeyboardStep, HeldKeyReachesTheLimitAfterFiftyTicksAndKeepsIt)
{
    struct Case {
        int key;
        double limit;
    } cases[] = {{KEY_UP, -0.5}, {KEY_DOWN, 0.5}};
    for (const Case &c : cases) {
        r.vy = 0.0;
        key[c.key] = 1;
        ticks(49);
        EXPECT_LT(std::abs(r.vy), 0.5) << c.key;
        ticks(1);
        EXPECT_EQ(r.vy, c.limit) << c.key;
        EXPECT_EQ(r.held, YES);
        ticks(100);
        EXPECT_EQ(r.vy, c.limit) << c.key;
        key[c.key] = 0;
    }
}

TEST_F(KeyboardStep, UpWinsOverDown)
{
    key[KEY_UP] = 1;
    key[KEY_DOWN] = 1;
    r.vy = 0.2;
    ticks(1);
    EXPECT_DOUBLE_EQ(r.vy, 0.19);
    EXPECT_EQ(r.held, YES);
}

TEST_F(KeyboardStep, NothingPressedLeavesSpeedAndLetsFrictionAct)
{
    r.vy = 0.0;
    r.held = YES;
    key[KEY_A] = 1; // not one of the player's keys
    ticks(1);
    EXPECT_EQ(r.vy, 0.0);
    EXPECT_EQ(r.held, NO);
    r.vy = 0.3;
    ticks(1);
    EXPECT_EQ(r.vy, 0.3);
}

TEST_F(KeyboardStep, CodesOutsideTheKeyStateAreNoKey)
{
    for (int k = 0; k < KEY_MAX; k++)
        key[k] = 1;
    for (int code : std::initializer_list<int>{0, KEY_MAX, KEY_MAX + 1, -1, INT_MIN, INT_MAX}) {
        p.key_up = code;
        p.key_down = code;
        r.vy = 0.1;
        ticks(1);
        EXPECT_EQ(r.vy, 0.1) << code;
        EXPECT_EQ(r.held, NO) << code;
    }
}

TEST(InputStep, HumansTakeTheKeyboardOnlyDuringAMatch)
{
    start_match(GT_HUMAN_VS_HUMAN);
    release_all_keys();
    player[0]->key_up = KEY_UP;
    player[1]->key_up = KEY_W;
    key[KEY_UP] = 1;
    key[KEY_W] = 1;
    int saved_state = game_state;
    for (int state : {GS_MAIN_MENU, GS_NAME_ENTRY, GS_MATCH}) {
        game_state = state;
        player[0]->racket->vy = player[1]->racket->vy = 0.0;
        gere_input();
        double expected = state == GS_MATCH ? -0.01 : 0.0;
        EXPECT_DOUBLE_EQ(player[0]->racket->vy, expected) << state;
        EXPECT_DOUBLE_EQ(player[1]->racket->vy, expected) << state;
    }
    game_state = saved_state;
    release_all_keys();
    end_match();
}

// ---------------------------------------------------------------------------
// Held pushes: once a press, directions repeat
// ---------------------------------------------------------------------------

// Each row is a look at one source: what it holds, when, and what acts. The rows of a case follow
// one another from a source with nothing held (or latched from the screen before).
TEST(HeldPush, DirectionsRepeatAfterADelayAndButtonsActOncePerPress)
{
    struct Look {
        int held;
        long ms;
        int acts;
    };
    const long D = REPEAT_DELAY_MS, I = REPEAT_INTERVAL_MS;
    struct Case {
        const char *what;
        int start;
        std::vector<Look> looks;
    } cases[] = {
        {"a direction held", NO_PUSH,
         {{PAD_DOWN, 0, PAD_DOWN}, {PAD_DOWN, D - 1, NO_PUSH}, {PAD_DOWN, D, PAD_DOWN}, {PAD_DOWN, D + I - 1, NO_PUSH},
          {PAD_DOWN, D + I, PAD_DOWN}, {PAD_DOWN, D + 2 * I, PAD_DOWN}}},
        {"left and right repeat too", NO_PUSH, {{PAD_LEFT, 0, PAD_LEFT}, {PAD_LEFT, D, PAD_LEFT}, {PAD_RIGHT, D + I, NO_PUSH}}},
        {"buttons act once", NO_PUSH,
         {{PAD_A, 0, PAD_A}, {PAD_A, D, NO_PUSH}, {PAD_A, 10 * D, NO_PUSH}, {NO_PUSH, 10 * D, NO_PUSH}, {PAD_B, 10 * D, PAD_B},
          {PAD_B, 20 * D, NO_PUSH}, {NO_PUSH, 20 * D, NO_PUSH}, {PAD_START, 20 * D, PAD_START}}},
        {"let go restarts the delay", NO_PUSH,
         {{PAD_UP, 0, PAD_UP}, {NO_PUSH, D - 10, NO_PUSH}, {PAD_UP, D - 5, PAD_UP}, {PAD_UP, D, NO_PUSH},
          {PAD_UP, 2 * D - 5, PAD_UP}}},
        {"a slow look repeats once", NO_PUSH, {{PAD_UP, 0, PAD_UP}, {PAD_UP, 10 * D, PAD_UP}, {PAD_UP, 10 * D, NO_PUSH},
                                               {PAD_UP, 10 * D + I, PAD_UP}}},
        {"another input without a let-go", NO_PUSH,
         {{PAD_UP, 0, PAD_UP}, {PAD_A, 1, NO_PUSH}, {PAD_UP, D, NO_PUSH}, {NO_PUSH, D, NO_PUSH}, {PAD_UP, D, PAD_UP}}},
        {"held over from the screen before", LATCHED_PUSH,
         {{PAD_DOWN, 0, NO_PUSH}, {PAD_DOWN, 2 * D, NO_PUSH}, {NO_PUSH, 2 * D, NO_PUSH}, {PAD_DOWN, 2 * D, PAD_DOWN}}},
    };
    for (const Case &c : cases) {
        HeldPush h = {c.start, 0};
        int n = 0;
        for (const Look &look : c.looks)
            EXPECT_EQ(held_push_acts(&h, look.held, look.ms), look.acts) << c.what << ", look " << n++;
    }
}

// The keyboard's arrows in the menus follow the same rule beside the menu key latch. Each row is a
// tick: the keys held, its time, the cursor step it takes and the latch after it. A case starts
// with the latch as given, and with an arrow held from the screen before when `latched` says so.
TEST(HeldPush, KeyboardArrowsRepeatInTheMenusBesideTheKeyLatch)
{
    struct Tick {
        std::vector<int> held;
        long ms;
        int step;
        int latch;
    };
    const long D = REPEAT_DELAY_MS, I = REPEAT_INTERVAL_MS;
    struct Case {
        const char *what;
        int latch;
        bool latched;
        std::vector<Tick> ticks;
    } cases[] = {
        {"Down held", 0, false,
         {{{KEY_DOWN}, 0, 1, YES}, {{KEY_DOWN}, D - 1, 0, YES}, {{KEY_DOWN}, D, 1, YES}, {{KEY_DOWN}, D + I - 1, 0, YES},
          {{KEY_DOWN}, D + I, 1, YES}, {{KEY_DOWN}, D + 2 * I, 1, YES}, {{}, D + 2 * I, 0, 0}}},
        {"Up wins and repeats", 0, false,
         {{{KEY_UP, KEY_DOWN}, 0, -1, YES}, {{KEY_UP, KEY_DOWN}, D, -1, YES}, {{KEY_UP}, D + I, -1, YES}}},
        {"let go restarts the delay", 0, false,
         {{{KEY_UP}, 0, -1, YES}, {{}, D - 10, 0, 0}, {{KEY_UP}, D - 5, -1, YES}, {{KEY_UP}, D, 0, YES},
          {{KEY_UP}, 2 * D - 5, -1, YES}}},
        {"the other arrow without a let-go", 0, false,
         {{{KEY_DOWN}, 0, 1, YES}, {{KEY_UP}, 1, 0, YES}, {{KEY_DOWN}, 2 * D, 0, YES}, {{}, 2 * D, 0, 0},
          {{KEY_DOWN}, 2 * D, 1, YES}}},
        {"after Escape", 0, false,
         {{{KEY_ESC}, 0, 0, YES}, {{KEY_ESC, KEY_DOWN}, 1, 0, YES}, {{KEY_DOWN}, 2 * D, 0, YES}, {{}, 2 * D, 0, 0},
          {{KEY_DOWN}, 2 * D, 1, YES}}},
        {"Enter keeps the latch", YES, false,
         {{{KEY_ENTER}, 0, 0, YES}, {{KEY_ENTER, KEY_UP}, 1, 0, YES}, {{KEY_UP}, 2 * D, 0, YES}, {{}, 2 * D, 0, 0},
          {{KEY_UP}, 2 * D, -1, YES}}},
        {"held over from the screen before", YES, true,
         {{{KEY_DOWN}, 0, 0, YES}, {{KEY_DOWN}, 2 * D, 0, YES}, {{}, 2 * D, 0, 0}, {{KEY_DOWN}, 2 * D, 1, YES}}},
    };
    for (const Case &c : cases) {
        release_all_keys();
        key_pressed = 0;
        keyboard_menu_step(0); // nothing held: the arrows start free
        key_pressed = c.latch;
        if (c.latched)
            latch_controllers();
        int n = 0;
        for (const Tick &t : c.ticks) {
            release_all_keys();
            for (int k : t.held)
                key[k] = 1;
            EXPECT_EQ(keyboard_menu_step(t.ms), t.step) << c.what << ", tick " << n;
            EXPECT_EQ(key_pressed, t.latch) << c.what << ", tick " << n;
            n++;
        }
    }
    release_all_keys();
    key_pressed = 0;
}

// ---------------------------------------------------------------------------
// Waiting for a new key
// ---------------------------------------------------------------------------

namespace {

// Runs detect_key while a second thread plays the keyboard. Should detect_key not answer
// when the script is over, a rescue key is pressed so that the test fails instead of hanging.
int detect_key_while(const std::vector<std::pair<int, int>> &script)
{
    std::atomic<bool> answered{false};
    std::thread keyboard([&] {
        for (auto [k, down] : script) {
            pause_a_moment();
            key[k] = down ? 1 : 0;
        }
        for (int i = 0; i < 50 && !answered; i++)
            pause_a_moment();
        if (!answered)
            key[KEY_TILDE] = 1;
    });
    int k = detect_key();
    answered = true;
    keyboard.join();
    release_all_keys();
    return k;
}

} // namespace

TEST(DetectKey, MenuKeysAndPauseAreNeverTaken)
{
    release_all_keys();
    int k = detect_key_while(
        {{KEY_ESC, 1}, {KEY_ENTER, 1}, {KEY_ENTER_PAD, 1}, {KEY_PAUSE, 1}, {KEY_RCONTROL, 1}});
    EXPECT_EQ(k, KEY_RCONTROL); // a modifier can be bound
}

TEST(DetectKey, KeyHeldAtTheCallCountsOnlyWhenPressedAgain)
{
    release_all_keys();
    key[KEY_H] = 1;
    std::atomic<bool> let_go_and_pressed{false};
    std::thread keyboard([&] {
        pause_a_moment();
        key[KEY_H] = 0;
        pause_a_moment();
        let_go_and_pressed = true;
        key[KEY_H] = 1;
    });
    int k = detect_key();
    keyboard.join();
    release_all_keys();
    EXPECT_EQ(k, KEY_H);
    EXPECT_TRUE(let_go_and_pressed);
}

TEST(DetectKey, AnotherKeyCountsWhileOneIsStillHeld)
{
    release_all_keys();
    key[KEY_LSHIFT] = 1;
    EXPECT_EQ(detect_key_while({{KEY_F5, 1}}), KEY_F5);
}

// The close button, or a stop signal (which presses it), leaves the prompt at once: no key, and
// the binding as it was.
TEST(DetectKey, TheCloseButtonLeavesThePromptWithTheBindingUnchanged)
{
    release_all_keys();
    close_state = YES;
    PlayerKeys keys = {KEY_W, KEY_S};
    int k = detect_key();
    bool changed = set_player_keys(&keys);
    close_state = 0;
    EXPECT_EQ(k, NO_KEY_CHOSEN);
    EXPECT_FALSE(changed);
    EXPECT_EQ(keys.key_up, KEY_W);
    EXPECT_EQ(keys.key_down, KEY_S);
}

// ---------------------------------------------------------------------------
// Name entry
// ---------------------------------------------------------------------------

namespace {

constexpr int ENTER = KEY_ENTER << 8 | 13;
constexpr int BACKSPACE = KEY_BACKSPACE << 8 | 8;
// Not keys of the buffer: the script holds Alt down or lets it go.
constexpr int ALT_DOWN = -1;
constexpr int ALT_UP = -2;
constexpr int SPACE = KEY_SPACE << 8 | ' ';

int letter(char c)
{
    int code = c >= 'a' ? KEY_A + (c - 'a') : KEY_A + (c - 'A');
    return code << 8 | c;
}

std::vector<int> typed(const char *text)
{
    std::vector<int> keys;
    for (const char *c = text; *c != '\0'; c++)
        keys.push_back(*c == ' ' ? SPACE : letter(*c));
    return keys;
}

std::vector<int> times(int n, int k) { return std::vector<int>(n, k); }

std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs the name entry with the keys typed one by one, each once the entry waits for it,
// then Enter until the entry ends. The entry screen needs game_state 3 and a place.
std::string enter_name(const std::vector<int> &keys)
{
    int saved_state = game_state;
    char *saved_name = name;
    game_state = GS_NAME_ENTRY;
    game_info.high_score_place = 0;
    char buf[SCORE_NAME_SIZE];
    std::memset(buf, 'x', sizeof buf);
    name = buf;

    std::atomic<bool> finished{false};
    clear_keybuf();
    unsigned seen = name_entry_waits;
    std::thread keyboard([&] {
        // Each key once the entry waits for it: the entry clears the key buffer before each wait.
        auto wait_for_the_entry = [&] {
            while (name_entry_waits == seen && !finished)
                std::this_thread::sleep_for(milliseconds(1));
        };
        auto give = [&](int k) {
            wait_for_the_entry();
            if (k == ALT_DOWN || k == ALT_UP) { // once the key before is taken; the next wait is the next key's
                key[KEY_ALT] = k == ALT_DOWN ? 1 : 0;
                return;
            }
            seen = name_entry_waits;
            if (!finished)
                simulate_keypress(k);
        };
        for (int k : keys)
            give(k);
        for (int i = 0; i < 100 && !finished; i++)
            give(ENTER);
    });
    get_player_name(buf);
    finished = true;
    keyboard.join();
    clear_keybuf();

    name = saved_name;
    game_state = saved_state;
    return std::string(buf, strnlen(buf, sizeof buf));
}

} // namespace

TEST(NameEntry, EnterAtOnceKeepsThePrompt)
{
    EXPECT_EQ(enter_name({}), "Your name?");
}

TEST(NameEntry, LettersAreAddedUpToFourteenCharacters)
{
    EXPECT_EQ(enter_name(typed("Ann Lee")), "Your name?Ann ");
}

TEST(NameEntry, BackspaceErasesAndAnEmptyNameIsRefused)
{
    // Ten erase the prompt, the eleventh changes nothing, Enter on nothing is ignored.
    EXPECT_EQ(enter_name(times(11, BACKSPACE) + std::vector<int>{ENTER} + typed("Zoe")), "Zoe");
    EXPECT_EQ(enter_name(times(3, BACKSPACE)), "Your na");
}

TEST(NameEntry, AltEnterSwitchesTheScreenAndEndsNoName)
{
    std::vector<int> alt_enter = {ALT_DOWN, ENTER, ALT_UP};
    EXPECT_EQ(enter_name(times(10, BACKSPACE) + typed("Al") + alt_enter + typed("i")), "Ali");
}

TEST(NameEntry, OnlyLettersAndSpacesAndNoMoreThanFourteen)
{
    std::vector<int> others = {KEY_1 << 8 | '1', KEY_STOP << 8 | '.', KEY_UP << 8, KEY_ESC << 8 | 27,
                               KEY_MINUS << 8 | '-'};
    EXPECT_EQ(enter_name(times(10, BACKSPACE) + others + typed("abcdefghijklmnO")), "abcdefghijklmn");
}

TEST(NameEntry, TypingTimeAndTicksAreDropped)
{
    current_score = 55;
    game_time = 77;
    enter_name({});
    EXPECT_EQ(current_score.load(), 0);
    EXPECT_EQ(game_time.load(), 0);
}
