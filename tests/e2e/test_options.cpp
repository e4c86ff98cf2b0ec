// test_options.cpp: the option menu and the mode selector, and what they leave in options.ini for
// the next run.
#include "harness.h"

#include <allegro.h>

#include <chrono>
#include <string>
#include <thread>

namespace e2e {
namespace {

constexpr int OPTIONS_ENTRY = 4;  // in the main menu
constexpr int GAME_MODE_ENTRY = 0; // in the option menu
constexpr int SINGLE_PLAYER_ENTRY = 1;
constexpr int HARD_ENTRY = 1;      // in the mode selector
constexpr int VALUE_X = 640 / 2 + 20; // option values start 20 pixels right of the centre
constexpr int KEY_NAME_DY = 10;    // the up key's name above the entry's line, the down key's below
constexpr int FONT_TEXT = 1;
constexpr char OPTIONS_FILE[] = "config/options.ini";

const Lines BINDINGS = {"Single player: UP, DOWN", "Left-hand player: W, S", "Right-hand player: UP, DOWN"};

class Options : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        set_ini(OPTIONS_FILE, "game", "difficulty", 1);
        bind_keys("single", KEY_UP, KEY_DOWN);
        bind_keys("left", KEY_W, KEY_S);
        bind_keys("right", KEY_UP, KEY_DOWN);
    }

    // From a fresh main menu to the option menu.
    bool open_option_menu()
    {
        if (!wait_for_main_menu())
            return false;
        press("Down", OPTIONS_ENTRY);
        if (!wait_for_highlight(main_menu_y(OPTIONS_ENTRY)))
            return false;
        press("Return");
        return wait_for_highlight(option_menu_y(GAME_MODE_ENTRY));
    }

    // From the option menu back to the main menu, and out.
    void leave_from_option_menu()
    {
        press("Escape");
        EXPECT_TRUE(wait_for_highlight(main_menu_y(OPTIONS_ENTRY)));
        press("Escape");
        EXPECT_EQ(wait_for_exit(), 0);
    }

    // Whether the option screen shows text in the values' colour with its top-left corner at (x, y).
    void expect_value_shown(const Picture &screen, int y, const std::string &text)
    {
        Picture expected = render_text(FONT_TEXT, text, OPTION_VALUE);
        ASSERT_GT(expected.w, 0) << "cannot draw \"" << text << "\" with the game's font";
        EXPECT_EQ(ink_mismatches(screen, VALUE_X, y, expected, OPTION_VALUE), 0) << "\"" << text << "\" at y " << y;
    }

    // Runs the game again and leaves at once: the start-up log of that run.
    Lines start_up_log_of_next_run()
    {
        start_game();
        EXPECT_TRUE(wait_for_main_menu());
        press("Escape");
        EXPECT_EQ(wait_for_exit(), 0);
        return log_lines();
    }
};

TEST_F(Options, HardChosenInTheModeSelectorIsSavedAndShownAndReadNextTime)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(open_option_menu());
    press("Return");
    ASSERT_TRUE(wait_for_highlight(mode_selector_y(0)));
    press("Down", HARD_ENTRY);
    ASSERT_TRUE(wait_for_highlight(mode_selector_y(HARD_ENTRY)));
    press("Return");
    // Back on the option menu with "Game mode" still highlighted, and the new level beside it.
    ASSERT_TRUE(wait_for_highlight(option_menu_y(GAME_MODE_ENTRY)));
    Picture screen = take_screenshot();
    ASSERT_EQ(screen.w, 640);
    ASSERT_EQ(screen.h, 480);
    expect_value_shown(screen, option_menu_y(GAME_MODE_ENTRY), "Hard");
    leave_from_option_menu();

    EXPECT_EQ(log_after_start_up(), Lines({"Launching the option menu...", "Launching the mode selector...",
                                           "Saving current game mode", "Saving players configuration"}) +
                                        log_end());
    EXPECT_EQ(get_ini(OPTIONS_FILE, "game", "difficulty", 0), 2);
    EXPECT_EQ(get_ini(OPTIONS_FILE, "single", "key_up", 0), KEY_UP);
    EXPECT_EQ(get_ini(OPTIONS_FILE, "left", "key_down", 0), KEY_S);

    EXPECT_EQ(start_up_log_of_next_run(), log_fresh_start("Hard", BINDINGS) + log_end());
}

TEST_F(Options, EscapeOnTheModeSelectorChangesNothing)
{
    std::string options_before = read_file(OPTIONS_FILE);
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(open_option_menu());
    press("Return");
    ASSERT_TRUE(wait_for_highlight(mode_selector_y(0)));
    press("Down", HARD_ENTRY);
    ASSERT_TRUE(wait_for_highlight(mode_selector_y(HARD_ENTRY)));
    press("Escape");
    ASSERT_TRUE(wait_for_highlight(option_menu_y(GAME_MODE_ENTRY)));
    leave_from_option_menu();

    EXPECT_EQ(log_after_start_up(),
              Lines({"Launching the option menu...", "Launching the mode selector..."}) + log_end());
    EXPECT_EQ(read_file(OPTIONS_FILE), options_before);
}

// ESC, both ENTER keys and PAUSE can never be bound: the prompt waits through them.
TEST_F(Options, RedefinedSinglePlayerKeysAreSavedAndShownAndReadNextTime)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(open_option_menu());
    press("Down", SINGLE_PLAYER_ENTRY);
    ASSERT_TRUE(wait_for_highlight(option_menu_y(SINGLE_PLAYER_ENTRY)));
    press("Return");
    for (const char *refused : {"Escape", "Return", "KP_Enter", "Pause"})
        press(refused);
    press("Home");
    for (const char *refused : {"Escape", "Return", "KP_Enter", "Pause"})
        press(refused);
    press("End");

    // Saved as soon as the down key is given.
    for (int i = 0; i < 50 && get_ini(OPTIONS_FILE, "single", "key_down", 0) != KEY_END; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(get_ini(OPTIONS_FILE, "single", "key_up", 0), KEY_HOME);
    EXPECT_EQ(get_ini(OPTIONS_FILE, "single", "key_down", 0), KEY_END);
    EXPECT_EQ(get_ini(OPTIONS_FILE, "left", "key_up", 0), KEY_W);
    EXPECT_EQ(get_ini(OPTIONS_FILE, "right", "key_down", 0), KEY_DOWN);
    EXPECT_EQ(get_ini(OPTIONS_FILE, "game", "difficulty", 0), 1);

    // The option screen names the new keys beside the entry, the up key above the down key.
    ASSERT_TRUE(wait_for_highlight(option_menu_y(SINGLE_PLAYER_ENTRY)));
    Picture screen = take_screenshot();
    ASSERT_EQ(screen.w, 640);
    int entry_y = option_menu_y(SINGLE_PLAYER_ENTRY);
    expect_value_shown(screen, entry_y - KEY_NAME_DY, "KEY_HOME");
    expect_value_shown(screen, entry_y + KEY_NAME_DY, "END");
    leave_from_option_menu();

    EXPECT_EQ(log_after_start_up(), Lines({"Launching the option menu...", "Saving current game mode",
                                           "Saving players configuration"}) +
                                        log_end());
    EXPECT_EQ(start_up_log_of_next_run(),
              log_fresh_start("Regular", {"Single player: KEY_HOME, END", BINDINGS[1], BINDINGS[2]}) + log_end());
}

// A redefinition that cannot be written keeps the old options.ini whole, and the log says so.
TEST_F(Options, AFullDiskKeepsTheOldOptionsFile)
{
    ASSERT_NO_FATAL_FAILURE(work_on_small_disk());
    if (IsSkipped())
        return;
    const std::string options = std::string(SMALL_DISK) + "/" + OPTIONS_FILE;
    const std::string old_text = read_file(options);
    ASSERT_NO_FATAL_FAILURE(fill_small_disk());

    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(open_option_menu());
    press("Down", SINGLE_PLAYER_ENTRY);
    ASSERT_TRUE(wait_for_highlight(option_menu_y(SINGLE_PLAYER_ENTRY)));
    press("Return");
    press("Home");
    press("End");
    const std::string failure = "Error : Unable to write \"config//options.ini\"!";
    for (int i = 0; i < 100 && log_lines().back() != failure; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(wait_for_highlight(option_menu_y(SINGLE_PLAYER_ENTRY)));
    leave_from_option_menu();

    EXPECT_EQ(read_file(options), old_text);
    EXPECT_EQ(log_after_start_up(), Lines({"Launching the option menu...", "Saving current game mode",
                                           "Saving players configuration", failure}) +
                                        log_end());
}

} // namespace
} // namespace e2e
