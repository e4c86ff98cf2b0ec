// test_run.cpp: a whole run of the program: start-up, the main menu, each kind of match, the end.
#include "harness.h"

#include <allegro.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr int COMPUTER_VS_COMPUTER_ENTRY = 2;
constexpr int QUIT_ENTRY = 5;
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
    std::vector<MenuStep> moves; // on the main menu
    const char *quit_key;        // then pressed to quit
};
void PrintTo(const QuitCase &c, std::ostream *os) { *os << c.name; }

class QuitAtOnce : public Run, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitAtOnce, LogsTheWholeStartUpAndTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(press_steps(GetParam().moves));
    ASSERT_TRUE(press_to_quit(GetParam().quit_key));
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_lines(), log_fresh_start("Regular", BINDINGS) + log_end());
    EXPECT_EQ(message_boxes(), Lines{});
}

// Up on the first entry wraps round to "Quit".
INSTANTIATE_TEST_SUITE_P(Each, QuitAtOnce,
                         ::testing::Values(QuitCase{"Escape", {}, "Escape"},
                                           QuitCase{"QuitEntry", {{"Up", main_menu_y(QUIT_ENTRY)}}, "Return"}),
                         [](const ::testing::TestParamInfo<QuitCase> &info) { return std::string(info.param.name); });

// A sound driver that cannot be installed (here: more voices asked of it than any driver mixes)
// leaves two lines in the log, and the game starts and plays silent.
TEST_F(Run, FailingSoundDriverLeavesTwoLinesAndASilentGame)
{
    write_file("config/config.ini", read_file("config/config.ini") + "\n[sound]\ndigi_voices = 1000\n");
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(press_steps(downs(main_menu_y, 0, COMPUTER_VS_COMPUTER_ENTRY)));
    ASSERT_TRUE(press_to_match("Return"));
    ASSERT_TRUE(wait_for_match_to_move());
    ASSERT_TRUE(press_menu("Escape", main_menu_y(COMPUTER_VS_COMPUTER_ENTRY)));
    ASSERT_TRUE(press_to_quit("Escape"));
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
    ASSERT_TRUE(press_to_quit("Escape"));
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

// The match runs until it moves on, a moment too short for the ball, served from the left, to
// reach the right edge, so no point is played and the tallies are 0.
TEST_P(Match, StartsFromTheMainMenuAndEndsWithEscape)
{
    const MatchCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(press_steps(downs(main_menu_y, 0, c.entry)));
    ASSERT_TRUE(press_to_match("Return"));
    ASSERT_TRUE(wait_for_match_to_move());
    // The main menu comes back with the match's entry still highlighted; the Escape that ended
    // the match, held until the menu shows, does not leave it too.
    ASSERT_TRUE(press_menu("Escape", main_menu_y(c.entry)));
    ASSERT_TRUE(press_to_quit("Escape"));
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
    ASSERT_TRUE(press_steps(downs(main_menu_y, 0, COMPUTER_VS_COMPUTER_ENTRY)));
    ASSERT_TRUE(press_to_match("Return"));
    ASSERT_TRUE(wait_for_no_menu());
    Picture shot = take_screenshot();
    ASSERT_TRUE(press_menu("Escape", main_menu_y(COMPUTER_VS_COMPUTER_ENTRY)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);

    ASSERT_EQ(shot.w, 640);
    ASSERT_EQ(shot.h, 480);
    EXPECT_EQ(shot.count(HIGHLIGHT_BOX), 0) << "a menu, not the match";
    // "Score : %ld" and "FPS : %d" along the top.
    EXPECT_GT(shot.count(SCORE_TEXT, 0, 0, shot.w, SCORE_BAND_H), 0);
}

} // namespace
} // namespace e2e
