// test_options.cpp: the option menu and the mode selector, and what they leave in options.ini for
// the next run.
#include "harness.h"

#include <allegro.h>

#include <functional>
#include <string>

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
constexpr Rgb QUESTION_INK = {150, 255, 255};
constexpr int QUESTION_Y = 480 / 6; // centred on the option screen, a sixth of the way down
constexpr char ASK_UP[] = "Press a key for UP";
constexpr char ASK_DOWN[] = "Press a key for DOWN";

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
        return wait_for_main_menu() && press_steps(downs(main_menu_y, 0, OPTIONS_ENTRY)) &&
               press_menu("Return", option_menu_y(GAME_MODE_ENTRY));
    }

    // From the option menu back to the main menu, and out.
    void leave_from_option_menu()
    {
        EXPECT_TRUE(press_menu("Escape", main_menu_y(OPTIONS_ENTRY)));
        EXPECT_TRUE(press_to_quit("Escape"));
        EXPECT_EQ(wait_for_exit(), 0);
    }

    // The key prompt shows that question.
    std::function<bool()> asks(const char *question)
    {
        Picture text = render_text(FONT_TEXT, question, QUESTION_INK);
        return shows([text](const Picture &p) { return shows_question(p, text); });
    }

    // The option menu is back with that entry highlighted and no question over it.
    std::function<bool()> asks_nothing_on(int entry)
    {
        Picture up = render_text(FONT_TEXT, ASK_UP, QUESTION_INK);
        Picture down = render_text(FONT_TEXT, ASK_DOWN, QUESTION_INK);
        int y = option_menu_y(entry);
        return shows([up, down, y](const Picture &p) {
            return highlight_top(p) == y && !shows_question(p, up) && !shows_question(p, down);
        });
    }

    static bool shows_question(const Picture &screen, const Picture &question)
    {
        return missing_ink(screen, screen.w / 2 - question.w / 2, QUESTION_Y, question, QUESTION_INK) == 0;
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
        EXPECT_TRUE(press_to_quit("Escape"));
        EXPECT_EQ(wait_for_exit(), 0);
        return log_lines();
    }
};

TEST_F(Options, HardChosenInTheModeSelectorIsSavedAndShownAndReadNextTime)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(open_option_menu());
    ASSERT_TRUE(press_menu("Return", mode_selector_y(0)));
    ASSERT_TRUE(press_steps(downs(mode_selector_y, 0, HARD_ENTRY)));
    // Back on the option menu with "Game mode" still highlighted, and the new level beside it.
    ASSERT_TRUE(press_menu("Return", option_menu_y(GAME_MODE_ENTRY)));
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
    ASSERT_TRUE(press_menu("Return", mode_selector_y(0)));
    ASSERT_TRUE(press_steps(downs(mode_selector_y, 0, HARD_ENTRY)));
    ASSERT_TRUE(press_menu("Escape", option_menu_y(GAME_MODE_ENTRY)));
    leave_from_option_menu();

    EXPECT_EQ(log_after_start_up(),
              Lines({"Launching the option menu...", "Launching the mode selector..."}) + log_end());
    EXPECT_EQ(read_file(OPTIONS_FILE), options_before);
}

// ESC, both ENTER keys and PAUSE can never be bound: the prompt waits through them. Their effect
// cannot be seen (there is none), so they are held for a few frames each.
TEST_F(Options, RedefinedSinglePlayerKeysAreSavedAndShownAndReadNextTime)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(open_option_menu());
    ASSERT_TRUE(press_steps(downs(option_menu_y, GAME_MODE_ENTRY, SINGLE_PLAYER_ENTRY)));
    ASSERT_TRUE(press_until("Return", asks(ASK_UP), "the question for the up key"));
    for (const char *refused : {"Escape", "Return", "KP_Enter", "Pause"})
        press(refused);
    ASSERT_TRUE(press_until("Home", asks(ASK_DOWN), "the question for the down key"));
    for (const char *refused : {"Escape", "Return", "KP_Enter", "Pause"})
        press(refused);
    ASSERT_TRUE(press_until("End", asks_nothing_on(SINGLE_PLAYER_ENTRY), "the option menu without a question"));

    // Saved as soon as the down key is given.
    EXPECT_TRUE(wait_for([this] { return get_ini(OPTIONS_FILE, "single", "key_down", 0) == KEY_END; }));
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
    ASSERT_TRUE(press_steps(downs(option_menu_y, GAME_MODE_ENTRY, SINGLE_PLAYER_ENTRY)));
    ASSERT_TRUE(press_until("Return", asks(ASK_UP), "the question for the up key"));
    ASSERT_TRUE(press_until("Home", asks(ASK_DOWN), "the question for the down key"));
    ASSERT_TRUE(press_until("End", asks_nothing_on(SINGLE_PLAYER_ENTRY), "the option menu without a question"));
    const std::string failure = "Error : Unable to write \"config//options.ini\"!";
    EXPECT_TRUE(wait_for_log_line(failure));
    ASSERT_TRUE(wait_for_highlight(option_menu_y(SINGLE_PLAYER_ENTRY)));
    leave_from_option_menu();

    EXPECT_EQ(read_file(options), old_text);
    EXPECT_EQ(log_after_start_up(), Lines({"Launching the option menu...", "Saving current game mode",
                                           "Saving players configuration", failure}) +
                                        log_end());
}

} // namespace
} // namespace e2e
