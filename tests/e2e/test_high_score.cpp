// test_high_score.cpp: a Human vs Computer rally enters the empty table; the name typed is saved
// in the level's score file under the game's password and read back by the next run.
#include "harness.h"

#include <allegro.h>

#include <csignal>
#include <functional>
#include <string>

namespace e2e {
namespace {

constexpr double POINT_TIMEOUT = 90;    // the idle human's racket may return the ball a few times
constexpr int NAME_ENTRY_HEADING_PIXELS = 200; // "Congratulations!" and "New Hiscore!" in font 0
constexpr char PROMPT[] = "Your name?";
constexpr int NB_ROWS = 10;
constexpr int FONT_TEXT = 1;
// The name being typed stands in the new row's name, right-aligned like the names of the rows.
constexpr int NAME_RIGHT = 640 / 2 - 10;
constexpr int ROWS_TOP = 480 / 2;
constexpr int ROW_SPACING = 20;

const Lines BINDINGS = {"Single player: UP, DOWN", "Left-hand player: W, S", "Right-hand player: UP, DOWN"};

class HighScore : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        bind_keys("single", KEY_UP, KEY_DOWN);
        bind_keys("left", KEY_W, KEY_S);
        bind_keys("right", KEY_UP, KEY_DOWN);
    }

    // The name entry shows `typed` as the name being typed, in one of the rows, and nothing more.
    std::function<bool()> shows_typed(const std::string &typed)
    {
        Picture text = render_text(FONT_TEXT, typed.empty() ? " " : typed, NAME_ENTRY_HEADING);
        int nb_ink = typed.empty() ? 0 : text.count(NAME_ENTRY_HEADING);
        return shows([text, nb_ink](const Picture &p) {
            if (p.count(NAME_ENTRY_HEADING, 0, ROWS_TOP, NAME_RIGHT, p.h) != nb_ink)
                return false;
            for (int row = 0; row < NB_ROWS; row++) {
                if (missing_ink(p, NAME_RIGHT - text.w, ROWS_TOP + row * ROW_SPACING, text, NAME_ENTRY_HEADING) == 0)
                    return true;
            }
            return nb_ink == 0;
        });
    }

    // Each key typed once the name entry has taken the one before: it empties its key buffer then.
    void type_name(const std::vector<std::string> &keys, std::string typed)
    {
        for (const std::string &k : keys) {
            if (k == "BackSpace")
                typed.pop_back();
            else
                typed += k;
            ASSERT_TRUE(type_until(k.c_str(), shows_typed(typed), "the name \"" + typed + "\""));
        }
    }

    // A Human vs Computer match whose first point enters the table: its name entry, the prompt
    // erased.
    void reach_empty_name_entry()
    {
        ASSERT_NO_FATAL_FAILURE(start_game());
        ASSERT_TRUE(wait_for_main_menu());
        ASSERT_TRUE(press_to_match("Return")); // Human vs Computer
        ASSERT_TRUE(wait_for_no_menu());

        // The human does nothing: the ball gets past the left racket sooner or later, with a rally
        // score of at least 1 (a second, or a hit), which beats the empty table's zeros.
        ASSERT_TRUE(wait_for_picture(
            [](const Picture &p) { return p.count(NAME_ENTRY_HEADING) >= NAME_ENTRY_HEADING_PIXELS; }, POINT_TIMEOUT))
            << "no name entry screen after " << POINT_TIMEOUT << " s";
        ASSERT_TRUE(wait_for(shows_typed(PROMPT))) << "the name entry does not show \"" << PROMPT << "\"";
        ASSERT_NO_FATAL_FAILURE(type_name(std::vector<std::string>(std::string(PROMPT).size(), "BackSpace"), PROMPT));
    }

    // The log after start-up of a run whose only point entered the table as `name`.
    static Lines log_of_one_entry(const std::string &name, uint32_t score)
    {
        Lines saved = {"Writing...", "Name = " + name + " Score = " + std::to_string(score)};
        for (int i = 1; i < NB_ROWS; i++)
            saved.push_back("Name = Default Score = 0");
        return Lines({"New game initialisation...", "Game type : Human vs Computer"}) + saved + log_end();
    }

    // A Human vs Computer match whose first point enters the table as "Ada"; then out of the game.
    void enter_ada_and_leave()
    {
        ASSERT_NO_FATAL_FAILURE(reach_empty_name_entry());
        ASSERT_NO_FATAL_FAILURE(type_name({"A", "d", "a"}, ""));
        ASSERT_TRUE(type_until("Return", shows(shows_match), "the match again"));

        // Play goes on; leave the match and the game.
        ASSERT_TRUE(wait_for_no_menu());
        ASSERT_TRUE(press_menu("Escape", main_menu_y(0)));
        ASSERT_TRUE(press_to_quit("Escape"));
        EXPECT_EQ(wait_for_exit(), 0);
    }
};

TEST_F(HighScore, FirstPointEntersTheEmptyTableWithTheTypedName)
{
    ASSERT_NO_FATAL_FAILURE(enter_ada_and_leave());

    std::vector<ScoreRow> table = read_score_file("scores.sco");
    ASSERT_EQ(table.size(), static_cast<size_t>(NB_ROWS));
    EXPECT_EQ(table[0].name, "Ada");
    EXPECT_GE(table[0].score, 1u);
    for (int i = 1; i < NB_ROWS; i++)
        EXPECT_EQ(table[static_cast<size_t>(i)], (ScoreRow{0, "Default"})) << "row " << i;
    EXPECT_FALSE(exists("scoresh.sco"));
    EXPECT_FALSE(exists("scoresu.sco"));

    EXPECT_EQ(log_after_start_up(), log_of_one_entry("Ada", table[0].score));

    // The next run reads the table back; the other two levels still have no file.
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    Lines no_file = log_no_score_files();
    EXPECT_EQ(log_lines(), log_opening() + log_display() + log_sound() + log_data() + log_menus() +
                               Lines{"Reading high score table...Done!"} + Lines(no_file.begin() + 3, no_file.end()) +
                               log_options("Regular", BINDINGS) +
                               Lines{"Game has been successfully initialized!"} + log_end());
}

// The new table cannot be written: the old file stays byte for byte, and the log says so.
TEST_F(HighScore, AFullDiskKeepsTheOldScoreFile)
{
    ASSERT_NO_FATAL_FAILURE(work_on_small_disk());
    if (IsSkipped())
        return;
    const std::string scores = std::string(SMALL_DISK) + "/scores.sco";
    std::vector<ScoreRow> old_rows(NB_ROWS, ScoreRow{0, "Default"});
    old_rows[0] = ScoreRow{1000000, "Old"};
    ASSERT_NO_FATAL_FAILURE(write_score_file(scores, old_rows));
    const std::string old_bytes = read_file(scores);
    ASSERT_NO_FATAL_FAILURE(fill_small_disk());

    ASSERT_NO_FATAL_FAILURE(enter_ada_and_leave());

    EXPECT_EQ(read_file(scores), old_bytes);
    Lines after = log_after_start_up();
    ASSERT_GE(after.size(), static_cast<size_t>(3 + NB_ROWS + 1));
    EXPECT_EQ(after[2], "Writing...");
    EXPECT_EQ(after[3], "Name = Old Score = 1000000");
    EXPECT_EQ(after[4].rfind("Name = Ada Score = ", 0), 0u) << after[4];
    EXPECT_EQ(after[3 + NB_ROWS], "Error : Unable to write \"scores.sco\"!");
    EXPECT_TRUE(shell("! ls -A " + std::string(SMALL_DISK) + " | grep -q tmp")) << "a temporary file was left";
}

// Ctrl+C, a kill or a logout during the name entry ends the game soon, as a stop does anywhere
// else, and the new high score is kept under the name typed so far; the process then ends by
// that signal.
struct StopCase {
    const char *name;
    int sig;
};
void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class StopDuringNameEntry : public HighScore, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringNameEntry, KeepsTheScoreWithTheTypedName)
{
    constexpr double END_BOUND = 5; // the game ends within a second; the machine may be loaded
    const int sig = GetParam().sig;
    ASSERT_NO_FATAL_FAILURE(reach_empty_name_entry());
    ASSERT_NO_FATAL_FAILURE(type_name({"B", "o"}, ""));
    send_signal(sig);
    EXPECT_EQ(wait_for_signal_end(END_BOUND), sig);

    std::vector<ScoreRow> table = read_score_file("scores.sco");
    ASSERT_EQ(table.size(), static_cast<size_t>(NB_ROWS));
    EXPECT_EQ(table[0].name, "Bo");
    EXPECT_GE(table[0].score, 1u);
    EXPECT_EQ(log_after_start_up(), log_of_one_entry("Bo", table[0].score));
    EXPECT_TRUE(shell("! ls -A . | grep -q tmp")) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Each, StopDuringNameEntry,
                         ::testing::Values(StopCase{"SIGTERM", SIGTERM}, StopCase{"SIGINT", SIGINT},
                                           StopCase{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
