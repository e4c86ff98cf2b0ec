// test_run.cpp: a whole run of the program: start-up, the main menu, each kind of match, the end.
#include "harness.h"

#include <allegro.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace e2e {
namespace {

constexpr int MATCH_MS = 500;
constexpr int COMPUTER_VS_COMPUTER_ENTRY = 2;
constexpr Rgb SCORE_TEXT = {150, 255, 255};
constexpr int SCORE_BAND_H = 40; // the scores' line at the top of the game screen

// Bindings that differ from one another, so that the log shows each in its place.
class Run : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        bind_keys("single", KEY_UP, KEY_DOWN);
        bind_keys("left", KEY_W, KEY_S);
        bind_keys("right", KEY_HOME, KEY_END);
    }
};

const Lines BINDINGS = {"Single player: UP, DOWN", "Left-hand player: W, S", "Right-hand player: KEY_HOME, END"};

// -- start-up and quitting at once ------------------------------------------------------------------

struct QuitCase {
    const char *name;
    std::vector<const char *> keys; // pressed in turn on the main menu
};
void PrintTo(const QuitCase &c, std::ostream *os) { *os << c.name; }

class QuitAtOnce : public Run, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitAtOnce, LogsTheWholeStartUpAndTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    for (const char *k : GetParam().keys)
        press(k);
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_lines(), log_fresh_start("Regular", BINDINGS) + log_end());
    EXPECT_EQ(message_boxes(), Lines{});
}

// Up on the first entry wraps round to "Quit".
INSTANTIATE_TEST_SUITE_P(Each, QuitAtOnce,
                         ::testing::Values(QuitCase{"Escape", {"Escape"}},
                                           QuitCase{"QuitEntry", {"Up", "Return"}}),
                         [](const ::testing::TestParamInfo<QuitCase> &info) { return std::string(info.param.name); });

// A sound driver that cannot be installed (here: more voices asked of it than any driver mixes)
// leaves two lines in the log, and the game starts and plays silent.
TEST_F(Run, FailingSoundDriverLeavesTwoLinesAndASilentGame)
{
    write_file("config/config.ini", read_file("config/config.ini") + "\n[sound]\ndigi_voices = 1000\n");
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    press("Down", COMPUTER_VS_COMPUTER_ENTRY);
    ASSERT_TRUE(wait_for_highlight(main_menu_y(COMPUTER_VS_COMPUTER_ENTRY)));
    press("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(MATCH_MS));
    press("Escape");
    ASSERT_TRUE(wait_for_highlight(main_menu_y(COMPUTER_VS_COMPUTER_ENTRY)));
    press("Escape");
    EXPECT_EQ(wait_for_exit(), 0);
    const Lines silent = {"Error initialising sound", "Insufficient digital voices available", "Sounds deactivated!"};
    const Lines match = {"Game has been successfully initialized!", "New game initialisation...",
                         "Game type : Computer vs Computer", " Left scored : 0", "Right scored : 0"};
    const Lines expected = log_opening() + log_display() + silent + log_data() + log_menus() +
                           log_no_score_files() + log_options("Regular", BINDINGS) + match + log_end();
    EXPECT_EQ(log_lines(), expected);
}

// Without a log file the game still runs; its log goes to standard error.
TEST_F(Run, LogGoesToStandardErrorWhenTheLogFileCannotBeCreated)
{
    ASSERT_TRUE(shell("mkdir logfile.txt"));
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    press("Escape");
    EXPECT_EQ(wait_for_exit(), 0);
    std::string err = read_file("stderr.txt");
    EXPECT_NE(err.find("Kavix v5.2 (01/07/2004)\nInitialisation...\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Game has been successfully initialized!\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Destroying game data...Done!\n"), std::string::npos) << err;
}

// -- the four kinds of match -------------------------------------------------------------------------

struct MatchCase {
    const char *name;
    int entry;            // in the main menu
    const char *log_name; // after "Game type : "
    bool logs_tallies;    // Human vs Human and Computer vs Computer report the points won
};
void PrintTo(const MatchCase &c, std::ostream *os) { *os << c.name; }

class Match : public Run, public ::testing::WithParamInterface<MatchCase> {};

// Half a second of match: too short for the ball, served from the left, to reach the right edge,
// so no point is played and the tallies are 0.
TEST_P(Match, StartsFromTheMainMenuAndEndsWithEscape)
{
    const MatchCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    press("Down", c.entry);
    ASSERT_TRUE(wait_for_highlight(main_menu_y(c.entry)));
    press("Return");
    ASSERT_TRUE(wait_for_no_menu());
    std::this_thread::sleep_for(std::chrono::milliseconds(MATCH_MS));
    press("Escape");
    // The main menu comes back with the match's entry still highlighted; the Escape that ended
    // the match does not leave it too.
    ASSERT_TRUE(wait_for_highlight(main_menu_y(c.entry)));
    press("Escape");
    EXPECT_EQ(wait_for_exit(), 0);

    Lines match = {"New game initialisation...", std::string("Game type : ") + c.log_name};
    if (c.logs_tallies)
        match = match + Lines{" Left scored : 0", "Right scored : 0"};
    EXPECT_EQ(log_after_start_up(), match + log_end());
}

INSTANTIATE_TEST_SUITE_P(Each, Match,
                         ::testing::Values(MatchCase{"HumanVsComputer", 0, "Human vs Computer", false},
                                           MatchCase{"HumanVsHuman", 1, "Human vs Human", true},
                                           MatchCase{"ComputerVsComputer", 2, "Computer vs Computer", true},
                                           MatchCase{"TwoHumansVsComputer", 3, "Two Humans vs Computer", false}),
                         [](const ::testing::TestParamInfo<MatchCase> &info) { return std::string(info.param.name); });

// -- the screenshot key ------------------------------------------------------------------------------

TEST_F(Run, F12SavesTheMatchScreen)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    press("Down", COMPUTER_VS_COMPUTER_ENTRY);
    ASSERT_TRUE(wait_for_highlight(main_menu_y(COMPUTER_VS_COMPUTER_ENTRY)));
    press("Return");
    ASSERT_TRUE(wait_for_no_menu());
    Picture shot = take_screenshot();
    press("Escape");
    ASSERT_TRUE(wait_for_highlight(main_menu_y(COMPUTER_VS_COMPUTER_ENTRY)));
    press("Escape");
    EXPECT_EQ(wait_for_exit(), 0);

    ASSERT_EQ(shot.w, 640);
    ASSERT_EQ(shot.h, 480);
    EXPECT_EQ(shot.count(HIGHLIGHT_BOX), 0) << "a menu, not the match";
    // "Score : %ld" and "FPS : %d" along the top.
    EXPECT_GT(shot.count(SCORE_TEXT, 0, 0, shot.w, SCORE_BAND_H), 0);
}

} // namespace
} // namespace e2e
