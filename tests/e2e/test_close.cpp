// test_close.cpp: the window's close button runs the whole program down to its normal end, from a
// match or from a sub-menu, without another key.
#include "harness.h"

#include <csignal>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

constexpr int MATCH_MS = 300;
constexpr int POLL_MS = 20;
constexpr int SAVE_POLLS = 500;
constexpr char OPTIONS_FILE[] = "config/options.ini";

struct CloseCase {
    const char *name;
    std::vector<const char *> keys; // from the main menu to the screen closed on
    int highlight_y;                // the highlight there; -1 for a match
    Lines logged;                   // after start-up, before the time played
};
void PrintTo(const CloseCase &c, std::ostream *os) { *os << c.name; }

class CloseButton : public GameTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseButton, EndsTheProgramNormally)
{
    const CloseCase &c = GetParam();
    std::string options_before = read_file(OPTIONS_FILE);
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    for (const char *k : c.keys)
        press(k);
    if (c.highlight_y < 0) {
        ASSERT_TRUE(wait_for_no_menu());
        std::this_thread::sleep_for(std::chrono::milliseconds(MATCH_MS));
    } else {
        ASSERT_TRUE(wait_for_highlight(c.highlight_y));
    }
    press_close_button();
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_after_start_up(), c.logged + log_end());
    EXPECT_EQ(read_file(OPTIONS_FILE), options_before);
}

INSTANTIATE_TEST_SUITE_P(
    Each, CloseButton,
    ::testing::Values(
        CloseCase{"HumanVsComputerMatch", {"Return"}, -1,
                  {"New game initialisation...", "Game type : Human vs Computer"}},
        // The match kinds that report their tallies still do so on the way out.
        CloseCase{"HumanVsHumanMatch", {"Down", "Return"}, -1,
                  {"New game initialisation...", "Game type : Human vs Human", " Left scored : 0", "Right scored : 0"}},
        CloseCase{"ModeSelector", {"Down", "Down", "Down", "Down", "Return", "Return"}, mode_selector_y(0),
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
        for (const char *k : {"Down", "Down", "Down", "Down", "Return", "Return", "Down", "Return"})
            press(k); // the mode selector's "Hard"
        for (int i = 0; i < SAVE_POLLS && log_after_start_up() != saved; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
        send_signal(sig);
        EXPECT_EQ(wait_for_signal_end(), sig);
        EXPECT_EQ(log_after_start_up(), saved + log_end());
        EXPECT_EQ(get_ini(OPTIONS_FILE, "game", "difficulty", 0), 2);
        set_ini(OPTIONS_FILE, "game", "difficulty", 1);
    }
}

} // namespace
} // namespace e2e
