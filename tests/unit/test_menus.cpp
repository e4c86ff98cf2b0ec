// test_menus.cpp: cursor navigation, the three menu screens and the flow between menus.
#include "init.h"
#include "input.h"
#include "menu.h"
#include "menuentries.h"
#include "menuscreens.h"
#include "screen_probe.h"
#include "settings.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <thread>
#include <vector>

using probe::Align;
using probe::Rgb;

namespace {

// Colour of entry titles.
const Rgb ENTRY_BLUE{64, 170, 255};
// Colour of the highlight box behind the selected title.
const Rgb GREY{95, 95, 95};
// Colour of descriptions and option values.
const Rgb LAVENDER{200, 200, 255};

FONT *text() { return font_at(FONT_TEXT); }

// Turns GREY into a colour value for the current mode, passed to shows_text as the expected
// background.
int grey() { return makecol(GREY.r, GREY.g, GREY.b); }

// Puts back everything the menu tests change.
class MenuTest : public ::testing::Test {
protected:
    // Clears held keys so nothing leaks in from an earlier test. Then saves the game state, level,
    // three key sets and each menu's selection for TearDown to restore.
    void SetUp() override
    {
        release_all_keys();
        saved_state = game_state;
        saved_level = game.level;
        saved_keys[0] = single_player;
        saved_keys[1] = left_player;
        saved_keys[2] = right_player;
        for (int i = 0; i < 3; i++)
            saved_selected[i] = menus[i]->selected;
    }
    void TearDown() override
    {
        release_all_keys();
        game_state = saved_state;
        game.level = saved_level;
        single_player = saved_keys[0];
        left_player = saved_keys[1];
        right_player = saved_keys[2];
        for (int i = 0; i < 3; i++)
            menus[i]->selected = saved_selected[i];
        // The latch, close flag and tick counter are reset to zero rather than restored.
        key_pressed = 0;
        close_state = 0;
        game_time = 0;
    }

    // Read from the globals when the fixture is built, so it holds the start-up menus.
    Menu *menus[3] = {main_menu, option_menu, mode_selector_menu};
    int saved_state = 0;
    Level *saved_level = nullptr;
    PlayerKeys saved_keys[3] = {};
    int saved_selected[3] = {};
};

} // namespace

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

class Navigation : public MenuTest {};

// Each tick holds exactly the listed keys, runs one input pass and checks the selection and the
// latch. The main menu's six entries make Up from 0 wrap to 5 and Down from 5 wrap to 0.
TEST_F(Navigation, OneMovePerPressWithWrapAround)
{
    struct Tick {
        std::vector<int> held;
        int selected;
        int latch;
    } script[] = {
        {{KEY_DOWN}, 1, YES},
        {{KEY_DOWN}, 1, YES},            // still the same press
        {{}, 1, 0},                      // released
        {{KEY_UP, KEY_DOWN}, 0, YES},    // Up wins
        {{KEY_A}, 0, 0},                 // another key releases the latch
        {{KEY_UP}, 5, YES},              // from the first entry to "Quit"
        {{}, 5, 0},
        {{KEY_DOWN, KEY_ESC}, 0, YES},   // from "Quit" back to the first; Down before Escape
        {{KEY_ENTER}, 0, YES},           // Enter keeps a set latch...
        {{}, 0, 0},
        {{KEY_ENTER}, 0, 0},             // ...and a released one
        {{KEY_ESC}, 0, YES},
        {{KEY_ESC, KEY_ENTER}, 0, YES},
    };
    game_state = GS_MAIN_MENU;
    main_menu->selected = 0;
    key_pressed = 0;
    int n = 0;
    // The counter n names the failing tick in messages.
    for (const Tick &t : script) {
        release_all_keys();
        for (int k : t.held)
            key[k] = 1;
        gere_input_menu(main_menu);
        EXPECT_EQ(main_menu->selected, t.selected) << "tick " << n;
        EXPECT_EQ(key_pressed, t.latch) << "tick " << n;
        n++;
    }
}

// Wrapping follows each menu's own count: the five option entries wrap between 0 and 4, and the
// four mode entries between 0 and 3. Going from 1 to 2 is a plain step.
TEST_F(Navigation, WrapsByTheMenusOwnLength)
{
    struct Case {
        Menu *menu;
        int state;
        int key;
        int from;
        int to;
    } cases[] = {
        {option_menu, GS_OPTION_MENU, KEY_UP, 0, 4},
        {option_menu, GS_OPTION_MENU, KEY_DOWN, 4, 0},
        {mode_selector_menu, GS_MODE_SELECTOR, KEY_UP, 0, 3},
        {mode_selector_menu, GS_MODE_SELECTOR, KEY_DOWN, 3, 0},
        {mode_selector_menu, GS_MODE_SELECTOR, KEY_DOWN, 1, 2},
    };
    for (const Case &c : cases) {
        game_state = c.state;
        c.menu->selected = c.from;
        // The latch is cleared before each case so the press counts as new.
        key_pressed = 0;
        key[c.key] = 1;
        gere_input_menu(c.menu);
        key[c.key] = 0;
        EXPECT_EQ(c.menu->selected, c.to) << "from " << c.from;
    }
}

// In states other than the menu screens, a held Down neither moves the selection nor sets the
// latch.
TEST_F(Navigation, NothingOutsideTheMenuScreens)
{
    for (int state : {GS_NOTHING, GS_MATCH, GS_NAME_ENTRY}) {
        game_state = state;
        main_menu->selected = 2;
        key_pressed = 0;
        key[KEY_DOWN] = 1;
        gere_input_menu(main_menu);
        EXPECT_EQ(main_menu->selected, 2) << state;
        EXPECT_EQ(key_pressed, 0) << state;
    }
}

// ---------------------------------------------------------------------------
// Screens
// ---------------------------------------------------------------------------

class MenuScreens : public MenuTest {
protected:
    // Converts item coordinates to int for the probe calls.
    static int x_of(const MenuItem &item) { return static_cast<int>(item.x); }
    static int y_of(const MenuItem &item) { return static_cast<int>(item.y); }

    // Lit pixels of the racket preview's corner of the screen, from the entry's line down.
    static std::vector<int> preview_area(int ys)
    {
        std::vector<int> pixels;
        for (int y = ys - 20; y < ys + 60 && y < SCREEN_H; y++)
            for (int x = SCREEN_W * 3 / 4 - 10; x < SCREEN_W; x++)
                pixels.push_back(getpixel(buffer, x, y));
        return pixels;
    }

    // A pixel value of 0 counts as unlit; any other value counts as lit.
    static bool any_lit(const std::vector<int> &pixels)
    {
        for (int p : pixels)
            if (p != 0)
                return true;
        return false;
    }
};

// For selections 0, 3 and 5, every title is drawn in blue, with the grey background only under the
// selected one. Only the selected entry's description appears, at the bottom.
TEST_F(MenuScreens, HighlightedTitleSitsOnTheGreyBoxWithItsDescriptionBelow)
{
    for (int sel : {0, 3, 5}) {
        main_menu->selected = sel;
        draw_main_menu(main_menu);
        SCOPED_TRACE(sel);
        for (int j = 0; j < main_menu->nb_items; j++) {
            const MenuItem &item = main_menu->items[j];
            bool on = j == sel;
            EXPECT_EQ(probe::shows_text(text(), item.title, x_of(item), y_of(item), Align::centre,
                                        ENTRY_BLUE, on ? grey() : -1),
                      true)
                << item.title;
            EXPECT_EQ(probe::shows_text(font, item.description, SCREEN_W / 2,
                                        SCREEN_H - text_height(font) - 1, Align::centre, LAVENDER),
                      on)
                << item.description;
        }
        // The box is the highlighted title's and nothing else is grey.
        const MenuItem &item = main_menu->items[sel];
        // The box is taken as title width times text height. For a title 100 pixels wide in
        // 8-pixel text, that is 800 pixels, of which more than 400 must be grey.
        int len = text_length(text(), item.title);
        int box = len * text_height(text());
        int left = x_of(item) - len / 2;
        int in_box = probe::count_colour(left, y_of(item), left + len, y_of(item) + text_height(text()), GREY);
        EXPECT_GT(in_box, box / 2);
        // All grey on screen must be the pixels counted inside the box.
        EXPECT_EQ(probe::count_colour(0, 0, SCREEN_W, SCREEN_H, GREY), in_box);
    }
}

// The credit line must have some cyan within one text height from row 1. The heading sits 125
// pixels above the centre and the tagline 50 above it.
TEST_F(MenuScreens, CreditLineAndHeadings)
{
    main_menu->selected = 0;
    draw_main_menu(main_menu);
    const Rgb cyan{150, 255, 255};
    EXPECT_GT(probe::count_colour(0, 1, SCREEN_W, 1 + text_height(font), cyan), 0);
    EXPECT_TRUE(probe::shows_text(font_at(FONT_HEADING), "Kavix", SCREEN_W / 2, SCREEN_H / 2 - 125,
                                  Align::centre, cyan));
    EXPECT_TRUE(probe::shows_text(text(), "Why not make the AI unbeatable?", SCREEN_W / 2,
                                  SCREEN_H / 2 - 50, Align::centre, {150, 200, 255}));
}

// With Hard chosen and three key sets given, values start 20 pixels right of the middle. The mode
// value sits on its entry's line, each up key 10 pixels above its entry's line and each down key
// 10 below.
TEST_F(MenuScreens, OptionValuesStandBesideTheirEntries)
{
    game.level = &l_hard;
    single_player = {KEY_UP, KEY_DOWN};
    left_player = {KEY_A, KEY_Z};
    right_player = {KEY_LSHIFT, KEY_KANJI};
    struct Row {
        int entry;
        const char *up;
        const char *down;
    } rows[] = {
        {OPTION_SINGLE_PLAYER, "UP", "DOWN"},
        {OPTION_LEFT_PLAYER, "A", "Z"},
        {OPTION_RIGHT_PLAYER, "Left SHIFT", "KEY_KANJI"},
    };
    // Same column for every value, whatever entry is highlighted.
    int x = SCREEN_W / 2 + 20;
    for (int sel : {OPTION_GAME_MODE, OPTION_SINGLE_PLAYER, OPTION_RETURN}) {
        option_menu->selected = sel;
        draw_option_menu(option_menu);
        SCOPED_TRACE(sel);
        const MenuItem &mode = option_menu->items[OPTION_GAME_MODE];
        EXPECT_TRUE(probe::shows_text(text(), "Hard", x, y_of(mode), Align::left, LAVENDER));
        for (const Row &r : rows) {
            int y = y_of(option_menu->items[r.entry]);
            EXPECT_TRUE(probe::shows_text(text(), r.up, x, y - 10, Align::left, LAVENDER)) << r.up;
            EXPECT_TRUE(probe::shows_text(text(), r.down, x, y + 10, Align::left, LAVENDER)) << r.down;
        }
        // Values are never on the grey box: it ends with a right-aligned title.
        if (option_menu->items[sel].align == ALIGN_RIGHT) {
            EXPECT_EQ(probe::count_colour(SCREEN_W / 2 + 1, 0, SCREEN_W, SCREEN_H, GREY), 0);
        }
    }
}

// Draws the option screen once per highlighted entry and keeps the preview corner at that entry's
// line. Only the three key entries may light it.
TEST_F(MenuScreens, RacketPreviewOnlyBesideKeyEntries)
{
    game.level = &l_classic;
    single_player = left_player = right_player = {KEY_UP, KEY_DOWN};
    // Sized for the option menu's five entries.
    std::vector<int> area[5];
    for (int sel = 0; sel < option_menu->nb_items; sel++) {
        option_menu->selected = sel;
        draw_option_menu(option_menu);
        area[sel] = preview_area(y_of(option_menu->items[sel]));
    }
    EXPECT_FALSE(any_lit(area[OPTION_GAME_MODE]));
    EXPECT_TRUE(any_lit(area[OPTION_SINGLE_PLAYER]));
    EXPECT_TRUE(any_lit(area[OPTION_LEFT_PLAYER]));
    EXPECT_TRUE(any_lit(area[OPTION_RIGHT_PLAYER]));
    EXPECT_FALSE(any_lit(area[OPTION_RETURN]));
    // The left-hand player drives the same racket as the single player, at its own line.
    EXPECT_EQ(area[OPTION_LEFT_PLAYER], area[OPTION_SINGLE_PLAYER]);
}

// A highlighted level gets its emblem on both sides of its title, and the return entry gets
// nothing beside it.
TEST_F(MenuScreens, LevelMarksFlankOnlyAHighlightedLevel)
{
    FONT *f = text();
    for (int sel = 0; sel < mode_selector_menu->nb_items; sel++) {
        mode_selector_menu->selected = sel;
        draw_mode_selector_menu(mode_selector_menu);
        SCOPED_TRACE(sel);
        const MenuItem &item = mode_selector_menu->items[sel];
        int tl = text_length(f, item.title);
        int th = text_height(f);
        if (sel == MODE_RETURN) {
            int left = x_of(item) - tl / 2;
            int lit_beside = probe::count_lit(0, y_of(item), left, y_of(item) + th) +
                             probe::count_lit(left + tl, y_of(item), SCREEN_W, y_of(item) + th);
            EXPECT_EQ(lit_beside, 0);
            continue;
        }
        // The emblem is chosen by offset from SPR_EMBLEM_REGULAR by the selected index.
        BITMAP *mark = sprite_at(SPR_EMBLEM_REGULAR + sel);
        // Centres the mark vertically on the text line.
        int y = static_cast<int>(item.y - (mark->h - th) / 2);
        // Right mark: half a mark width past the title's right end. For a title 80 wide, a mark 16
        // wide and x = 320: 40 + 320 + 8 = 368.
        int right_x = static_cast<int>(tl / 2 + item.x + mark->w / 2);
        // Left mark: one and a half mark widths before the title's left end; with the same
        // numbers, 320 − 40 − 24 = 256.
        int left_x = static_cast<int>(item.x - tl / 2 - 1.5 * mark->w);
        EXPECT_TRUE(probe::shows_sprite(mark, right_x, y));
        EXPECT_TRUE(probe::shows_sprite(mark, left_x, y));
    }
}

// set_player_keys blocks until it has two keys. A second thread plays the keyboard with 60 ms gaps
// and is joined once the call returns.
TEST_F(MenuScreens, KeyQuestionOverTheOptionScreen)
{
    option_menu->selected = OPTION_LEFT_PLAYER;
    PlayerKeys keys = {};
    std::thread presser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        key[KEY_W] = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        key[KEY_W] = 0; // let go, then the second key
        key[KEY_S] = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        key[KEY_S] = 0;
    });
    set_player_keys(&keys);
    presser.join();
    EXPECT_EQ(keys.key_up, KEY_W);
    EXPECT_EQ(keys.key_down, KEY_S);
    // The last frame is the second question over the unchanged option screen.
    EXPECT_TRUE(probe::shows_text(text(), "Press a key for DOWN", SCREEN_W / 2, SCREEN_H / 6,
                                  Align::centre, {150, 255, 255}));
    const MenuItem &item = option_menu->items[OPTION_LEFT_PLAYER];
    EXPECT_TRUE(probe::shows_text(text(), item.title, x_of(item), y_of(item), Align::right, ENTRY_BLUE,
                                  grey()));
}

// ---------------------------------------------------------------------------
// Flow between the menus, driven from a second thread standing in for the
// keyboard handler and the millisecond timer
// ---------------------------------------------------------------------------

namespace {

// The game's thread writes these plain ints while the driver thread polls them, so they are read
// with a sequentially consistent atomic load.
int peek(const int &v) { return __atomic_load_n(&v, __ATOMIC_SEQ_CST); }

using std::chrono::milliseconds;

// A moment long enough for the game to act on what the user just did.
const milliseconds MOMENT{60};

// Plays the user: waits for the game to reach a point, gives it ticks, presses keys.
// Should the game never get there, it presses the close button (and two fresh keys for a
// key question) so that every menu returns and the test fails instead of hanging.
class User {
public:
    // Polls every millisecond for up to 10 seconds. On timeout it rescues the menu and returns
    // false.
    bool wait_for(const std::function<bool()> &reached)
    {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!reached()) {
            if (std::chrono::steady_clock::now() > give_up) {
                rescue();
                return false;
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    }
    // The menu screen is up and has been given ticks with no key: the latch is free.
    bool free_on_screen(int state)
    {
        // First waits for the screen with the latch set on entry, then feeds ticks until an input
        // pass has seen no key and freed the latch.
        if (!wait_for([state] { return peek(game_state) == state && peek(key_pressed) == YES; }))
            return false;
        return wait_for([] {
            if (game_time.load() <= 0)
                game_time += 1; // the screen's start may have dropped an earlier tick
            return peek(key_pressed) == 0;
        });
    }
    // Enter and one tick: the highlighted entry is chosen.
    void choose()
    {
        // Enter is held across one tick and a moment so the menu acts on it, then released.
        key[KEY_ENTER] = 1;
        game_time += 1;
        std::this_thread::sleep_for(MOMENT);
        key[KEY_ENTER] = 0;
    }
    void press(int k) { key[k] = 1; }
    void release(int k) { key[k] = 0; }
    // Called by the test once the menu call has returned.
    void done() { finished = true; }
    bool wait_until_done() { return wait_for([this] { return finished.load(); }); }

    std::atomic<bool> stuck{false};

private:
    // Marks the run as stuck and sets the close flag so every menu returns. It then presses X and
    // Y in turn so that a pending key question gets its two keys.
    void rescue()
    {
        stuck = true;
        close_state = YES;
        release_all_keys();
        for (int k : {KEY_X, KEY_Y}) {
            std::this_thread::sleep_for(MOMENT);
            key[k] = 1;
            std::this_thread::sleep_for(MOMENT);
            key[k] = 0;
        }
    }

    // Set by the test thread through done().
    std::atomic<bool> finished{false};
};

// Reads the whole options file into a string; a missing file gives an empty string.
std::string options_file()
{
    std::ifstream in("config/options.ini");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

class MenuFlow : public MenuTest {
protected:
    // Every flow starts from no screen, a free latch and an empty log.
    void SetUp() override
    {
        MenuTest::SetUp();
        game_state = GS_NOTHING;
        key_pressed = 0;
        take_log();
    }
    void TearDown() override
    {
        MenuTest::TearDown();
        save_options(); // the options file as it was
        take_log();
    }
};

// Starting on Classic with Hard highlighted, choosing must switch the level, keep the selection,
// log both saves and write difficulty 2 to the file.
TEST_F(MenuFlow, ChoosingALevelSavesItAndReturns)
{
    game.level = &l_classic;
    mode_selector_menu->selected = MODE_HARD;
    User user;
    std::thread driver([&user] {
        if (user.free_on_screen(GS_MODE_SELECTOR))
            user.choose();
        // The driver stays until the menu call returns, so it can still rescue a menu that never
        // does.
        user.wait_until_done();
    });
    launch_mode_selector_menu();
    user.done();
    driver.join();
    // A rescue means the menu only returned because of the close flag, so the test fails.
    ASSERT_FALSE(user.stuck);
    EXPECT_EQ(game.level, &l_hard);
    EXPECT_EQ(mode_selector_menu->selected, MODE_HARD);
    EXPECT_EQ(take_log(), "Saving current game mode\nSaving players configuration\n");
    EXPECT_NE(options_file().find("difficulty = 2"), std::string::npos);
}

// Escape must leave the level as it was and log nothing, so nothing was saved.
TEST_F(MenuFlow, EscapeLeavesTheModeSelectorUnchanged)
{
    game.level = &l_classic;
    mode_selector_menu->selected = MODE_UNLIMITED;
    User user;
    std::thread driver([&user] {
        if (user.free_on_screen(GS_MODE_SELECTOR))
            user.press(KEY_ESC);
        user.wait_until_done();
    });
    launch_mode_selector_menu();
    user.done();
    driver.join();
    ASSERT_FALSE(user.stuck);
    EXPECT_EQ(game.level, &l_classic);
    EXPECT_EQ(take_log(), "");
}

TEST_F(MenuFlow, RedefiningKeysFromTheOptionMenuSavesThem)
{
    option_menu->selected = OPTION_RIGHT_PLAYER;
    User user;
    std::thread driver([&user] {
        if (user.free_on_screen(GS_OPTION_MENU)) {
            user.choose();
            // The key question is up: the menu runs no ticks until both keys are given.
            user.press(KEY_I);
            std::this_thread::sleep_for(MOMENT);
            user.release(KEY_I);
            user.press(KEY_K);
            std::this_thread::sleep_for(MOMENT);
            user.release(KEY_K);
            if (user.free_on_screen(GS_OPTION_MENU))
                user.press(KEY_ESC);
        }
        user.wait_until_done();
    });
    launch_option_menu();
    user.done();
    driver.join();
    ASSERT_FALSE(user.stuck);
    EXPECT_EQ(right_player.key_up, KEY_I);
    EXPECT_EQ(right_player.key_down, KEY_K);
    EXPECT_EQ(take_log(), "Saving current game mode\nSaving players configuration\n");
    std::ostringstream saved;
    saved << "[right]\nkey_up = " << KEY_I << "\nkey_down = " << KEY_K;
    EXPECT_NE(options_file().find(saved.str()), std::string::npos) << options_file();
}

// With the close flag already set, each menu call returns at once: nothing is logged and the level
// stays as it was.
TEST_F(MenuFlow, CloseButtonRunsEveryMenuDown)
{
    take_log();
    close_state = YES;
    launch_menu();
    launch_option_menu();
    launch_mode_selector_menu();
    EXPECT_EQ(take_log(), "");
    EXPECT_EQ(game.level, saved_level);
}
