// test_replay.cpp: matches recorded with --record and played back with --replay end on the same
// tick with the same checksum; replays that cannot be played end in the error box.
#include "harness.h"

#include <allegro.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace e2e {
namespace {

constexpr int COMPUTER_VS_COMPUTER_ENTRY = 2;
constexpr int HUMAN_VS_COMPUTER_ENTRY = 0;
constexpr int RECORD_SECONDS = 20;
constexpr double PLAYBACK_TIMEOUT = 150; // 20 s of match, played in real time on a busy machine
constexpr char MATCH_END[] = "Match end : tick ";
constexpr size_t HEADER_BYTES = 48;
constexpr size_t HASH_BYTES = 8;
constexpr size_t TICK_COUNT_OFFSET = 40;
constexpr size_t FIELD_WIDTH_OFFSET = 28;
constexpr size_t CHECKSUM_BYTES = 8;

// The log's lines that start with prefix.
Lines lines_starting(const Lines &log, const std::string &prefix)
{
    Lines found;
    for (const std::string &line : log)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

// The 32-bit little-endian number at offset `at` of the bytes; 0 past their end.
uint32_t le32_at(const std::string &bytes, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); i++)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

// The replay file's trailing hash (64-bit FNV-1a of every byte before it), as the game writes it.
std::string with_fresh_hash(std::string bytes)
{
    bytes.resize(bytes.size() - HASH_BYTES);
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes)
        h = (h ^ c) * 0x100000001b3ULL;
    for (size_t i = 0; i < HASH_BYTES; i++)
        bytes.push_back(static_cast<char>(h >> (8 * i)));
    return bytes;
}

class Replay : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        bind_keys("single", KEY_UP, KEY_DOWN);
    }

    // Chooses the main menu's entry, plays `seconds` of match while `play` runs, then leaves the
    // match and the game. The log's Match end line.
    std::string record(const char *file, int entry, int seconds, const std::function<void()> &play = {})
    {
        start_game_with_args({"--record", file});
        if (!wait_for_main_menu())
            return "";
        press("Down", entry);
        EXPECT_TRUE(wait_for_highlight(main_menu_y(entry)));
        press("Return");
        EXPECT_TRUE(wait_for_no_menu());
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        if (play)
            play();
        std::this_thread::sleep_until(end);
        press("Escape");
        EXPECT_TRUE(wait_for_highlight(main_menu_y(entry)));
        press("Escape");
        EXPECT_EQ(wait_for_exit(), 0);
        Lines log = log_lines();
        EXPECT_EQ(lines_starting(log, "Replay saved : "), Lines{"Replay saved : " + std::string(file)});
        Lines ends = lines_starting(log, MATCH_END);
        EXPECT_EQ(ends.size(), 1u);
        return ends.empty() ? "" : ends[0];
    }

    // Plays the replay back (holding Right when fast) to its end; the log's Match end line.
    std::string play_back(const char *file, bool fast)
    {
        start_game_with_args({"--replay", file});
        if (fast && wait_for_window())
            hold("Right");
        EXPECT_EQ(wait_for_exit(PLAYBACK_TIMEOUT), 0);
        Lines log = log_lines();
        EXPECT_EQ(lines_starting(log, "Replay saved : "), Lines{});
        EXPECT_EQ(message_boxes(), Lines{});
        Lines ends = lines_starting(log, MATCH_END);
        EXPECT_EQ(ends.size(), 1u);
        return ends.empty() ? "" : ends[0];
    }

    // Starts the game on the replay file and expects the error box with reason.
    void expect_refused(const char *file, const std::string &reason)
    {
        remove_file("xmessage.log"); // the boxes of the runs before
        start_game_with_args({"--replay", file});
        EXPECT_EQ(wait_for_exit(), 1);
        std::string text = "The replay \"" + std::string(file) + "\" cannot be played: " + reason;
        EXPECT_EQ(message_boxes(), Lines{"Error : " + text + ".\n"});
        Lines log = log_lines();
        EXPECT_EQ(lines_starting(log, "The replay "), Lines{text});
        EXPECT_EQ(lines_starting(log, MATCH_END), Lines{});
    }
};

TEST_F(Replay, RecordedComputerMatchPlaysBackToTheSameEnd)
{
    std::string recorded = record("cvc.kvr", COMPUTER_VS_COMPUTER_ENTRY, RECORD_SECONDS);
    ASSERT_NE(recorded, "");
    EXPECT_EQ(play_back("cvc.kvr", true), recorded);
}

// The human's keys, sent by xdotool, are recorded and steer the racket again in the playback.
// The tables hold scores no rally reaches: no name is asked, and the playback enters none.
TEST_F(Replay, RecordedHumanMatchPlaysBackToTheSameEnd)
{
    const std::vector<ScoreRow> unbeatable(10, ScoreRow{4000000000u, "Champion"});
    ASSERT_NO_FATAL_FAILURE(write_score_file("scores.sco", unbeatable));
    auto steer = [this] {
        for (int i = 0; i < RECORD_SECONDS / 2 - 1; i++) {
            const char *key = i % 2 == 0 ? "Up" : "Down";
            hold(key);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            release(key);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    };
    std::string recorded = record("hvc.kvr", HUMAN_VS_COMPUTER_ENTRY, RECORD_SECONDS, steer);
    ASSERT_NE(recorded, "");
    // The human's seat (the first) holds a run for every key held and let go.
    EXPECT_GE(le32_at(read_file("hvc.kvr"), HEADER_BYTES), 1u + (RECORD_SECONDS / 2 - 1));
    EXPECT_EQ(play_back("hvc.kvr", false), recorded);
    EXPECT_EQ(read_score_file("scores.sco"), unbeatable);
}

TEST_F(Replay, DamagedReplaysEndInTheErrorBox)
{
    ASSERT_NE(record("good.kvr", COMPUTER_VS_COMPUTER_ENTRY, 1), "");
    std::string good = read_file("good.kvr");
    ASSERT_GT(good.size(), HEADER_BYTES + HASH_BYTES + CHECKSUM_BYTES);

    std::string flipped = good;
    flipped[HEADER_BYTES] = static_cast<char>(flipped[HEADER_BYTES] ^ 0x10);
    write_file("flipped.kvr", flipped);
    write_file("cut.kvr", good.substr(0, good.size() - 3));
    write_file("text.kvr", "not a replay at all\n");
    // A file whose own hash is right but whose final checksum is not this game's play.
    std::string wrong = good;
    size_t final_check = wrong.size() - HASH_BYTES - CHECKSUM_BYTES;
    wrong[final_check] = static_cast<char>(wrong[final_check] ^ 0x01);
    write_file("wrong.kvr", with_fresh_hash(wrong));
    std::string other_field = good;
    other_field[FIELD_WIDTH_OFFSET] = static_cast<char>(0x20); // 640 = 0x280 becomes 0x220 = 544
    write_file("field.kvr", with_fresh_hash(other_field));

    expect_refused("flipped.kvr", "it is cut short or damaged");
    expect_refused("cut.kvr", "it is cut short or damaged");
    expect_refused("text.kvr", "it is not a replay");
    expect_refused("missing.kvr", "it cannot be opened");
    expect_refused("field.kvr", "it was recorded on a 544 x 480 field and this game's is 640 x 480");
    uint32_t nb_ticks = le32_at(good, TICK_COUNT_OFFSET);
    expect_refused("wrong.kvr", "its checksums stop matching this game's at tick " + std::to_string(nb_ticks));
}

// -- the commands that need no window ------------------------------------------------------------

struct CommandCase {
    const char *name;
    Lines args;
    int exit_code;
    const char *out_starts;  // standard output begins with this
    const char *err_starts;  // standard error begins with this
};
void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

class Command : public GameTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Command, AnswersWithoutAWindow)
{
    const CommandCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_game_with_args(c.args));
    EXPECT_EQ(wait_for_exit(), c.exit_code);
    EXPECT_EQ(read_file("stdout.txt").rfind(c.out_starts, 0), 0u) << read_file("stdout.txt");
    EXPECT_EQ(read_file("stderr.txt").rfind(c.err_starts, 0), 0u) << read_file("stderr.txt");
    EXPECT_FALSE(exists("logfile.txt")) << "the game was started";
}

const char USAGE_START[] = "Usage: kavix [OPTION]\n";

INSTANTIATE_TEST_SUITE_P(
    Each, Command,
    ::testing::Values(CommandCase{"Version", {"--version"}, 0, "Kavix 5.2\n", ""},
                      CommandCase{"Help", {"--help"}, 0, USAGE_START, ""},
                      CommandCase{"Unknown", {"--bogus"}, 2, "", "kavix: unknown option '--bogus'\nUsage: kavix"},
                      CommandCase{"MissingFile", {"--replay"}, 2, "", "kavix: option '--replay' needs a FILE\nUsage:"},
                      CommandCase{"Scores", {"--scores"}, 0, "Regular\n 1          0 Default\n", ""}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

// The three tables, each under its level's name; a file that cannot be read shows empty.
class ScoresCommand : public GameTest {};

TEST_F(ScoresCommand, PrintsTheThreeTables)
{
    std::vector<ScoreRow> hard(10, ScoreRow{0, "Default"});
    hard[0] = ScoreRow{321, "Ada"};
    hard[1] = ScoreRow{45, "Bob"};
    ASSERT_NO_FATAL_FAILURE(write_score_file("scoresh.sco", hard));
    write_file("scoresu.sco", "damaged");
    ASSERT_NO_FATAL_FAILURE(start_game_with_args({"--scores"}));
    EXPECT_EQ(wait_for_exit(), 0);
    std::string empty_rows;
    for (int i = 1; i <= 10; i++)
        empty_rows += (i < 10 ? " " : "") + std::to_string(i) + "          0 Default\n";
    std::string hard_rows = " 1        321 Ada\n 2         45 Bob\n";
    for (int i = 3; i <= 10; i++)
        hard_rows += (i < 10 ? " " : "") + std::to_string(i) + "          0 Default\n";
    EXPECT_EQ(read_file("stdout.txt"),
              "Regular\n" + empty_rows + "Hard\n" + hard_rows + "! Unlimited speed !\n" + empty_rows);
}

} // namespace
} // namespace e2e
