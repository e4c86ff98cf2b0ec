// test_close.cpp: the window's close button runs the whole program down to its normal end, from a
// match or from a sub-menu, without another key.
#include "harness.h"

#include <csignal>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr char OPTIONS_FILE[] = "config/options.ini";
constexpr char CONFIG_FILE[] = "config/config.ini";
constexpr int SLOW_FIELD_SIDE = 8192;   // a window of 64 million pixels
constexpr double WINDOW_SECONDS = 30;
constexpr double SLOW_START_SECONDS = 60;
constexpr int OPTIONS_ENTRY = 4; // in the main menu
constexpr int HARD_ENTRY = 1;    // in the mode selector

struct CloseCase {
    const char *name;
    std::vector<MenuStep> keys; // from the main menu to the screen closed on (a match, or a menu)
    Lines logged;               // after start-up, before the time played
};
void PrintTo(const CloseCase &c, std::ostream *os) { *os << c.name; }

class CloseButton : public GameTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseButton, EndsTheProgramNormally)
{
    const CloseCase &c = GetParam();
    std::string options_before = read_file(OPTIONS_FILE);
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(press_steps(c.keys));
    press_close_button();
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_after_start_up(), c.logged + log_end());
    EXPECT_EQ(read_file(OPTIONS_FILE), options_before);
}

INSTANTIATE_TEST_SUITE_P(
    Each, CloseButton,
    ::testing::Values(
        CloseCase{"HumanVsComputerMatch", {{"Return", MATCH_SHOWN}},
                  {"New game initialisation...", "Game type : Human vs Computer"}},
        // The match kinds that report their tallies still do so on the way out.
        CloseCase{"HumanVsHumanMatch", {{"Down", main_menu_y(1)}, {"Return", MATCH_SHOWN}},
                  {"New game initialisation...", "Game type : Human vs Human", " Left scored : 0", "Right scored : 0"}},
        CloseCase{"ModeSelector",
                  downs(main_menu_y, 0, OPTIONS_ENTRY) + std::vector<MenuStep>{{"Return", option_menu_y(0)},
                                                                               {"Return", mode_selector_y(0)}},
                  {"Launching the option menu...", "Launching the mode selector..."}}),
    [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

// Ctrl+C or a kill right after a save runs the game down like the close button, and the process
// then ends by that signal, as an interrupted program does: never a crash inside the library.
TEST_F(GameTest, AStopSignalAfterASaveEndsTheGameByThatSignal)
{
    const Lines saved = {"Launching the option menu...", "Launching the mode selector...",
                         "Saving current game mode", "Saving players configuration"};
    for (int sig : {SIGINT, SIGTERM, SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        ASSERT_NO_FATAL_FAILURE(start_game());
        ASSERT_TRUE(wait_for_main_menu());
        ASSERT_TRUE(press_steps(downs(main_menu_y, 0, OPTIONS_ENTRY)));
        ASSERT_TRUE(press_menu("Return", option_menu_y(0)));
        ASSERT_TRUE(press_menu("Return", mode_selector_y(0)));
        ASSERT_TRUE(press_steps(downs(mode_selector_y, 0, HARD_ENTRY)));
        ASSERT_TRUE(press_menu("Return", option_menu_y(0))); // "Hard" chosen: back on the option menu
        ASSERT_TRUE(wait_for([&] { return log_after_start_up() == saved; })) << "the save was not logged";
        send_signal(sig);
        EXPECT_EQ(wait_for_signal_end(), sig);
        EXPECT_EQ(log_after_start_up(), saved + log_end());
        EXPECT_EQ(get_ini(OPTIONS_FILE, "game", "difficulty", 0), 2);
        set_ini(OPTIONS_FILE, "game", "difficulty", 1);
    }
}

// A very large field makes the start slow. A click on the close button as soon as the window
// exists, long before the menu could show, ends the game normally once it is up.
TEST_F(GameTest, ACloseClickDuringASlowStartEndsTheGame)
{
    set_ini(CONFIG_FILE, "gfx", "gfx_w", SLOW_FIELD_SIDE);
    set_ini(CONFIG_FILE, "gfx", "gfx_h", SLOW_FIELD_SIDE);
    set_ini(CONFIG_FILE, "gfx", "scale", 1);
    ASSERT_NO_FATAL_FAILURE(start_game());
    const std::string click = std::string(KAVIX_CLOSE_WINDOW) + " 'Kavix v5.2' 2>/dev/null";
    ASSERT_TRUE(wait_for([&] { return game_ended() || shell(click); }, WINDOW_SECONDS)) << "no window to close";
    EXPECT_EQ(wait_for_exit(SLOW_START_SECONDS), 0);
    EXPECT_EQ(log_after_start_up(), log_end());
}

} // namespace
} // namespace e2e
