// test_replay.cpp: matches recorded with --record and played back with --replay end on the same
// tick with the same checksum; replays that cannot be played end in the error box.
#include "harness.h"

#include <allegro.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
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
constexpr unsigned long FOUR_HOURS_TICKS = 14400000;
constexpr unsigned long CHECKED_TICKS = 60000;
constexpr double FIRST_FRAME_SECONDS = 1;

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
        EXPECT_TRUE(press_steps(downs(main_menu_y, 0, entry)));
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

// What --replay is given may be no replay file at all: none of it holds the game, not even a pipe
// that nobody writes to, and a file cut within its header is said to be cut short.
TEST_F(Replay, WhatIsNoReplayFileEndsInTheErrorBox)
{
    ASSERT_EQ(mkfifo(path("pipe.kvr").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(path("folder.kvr").c_str(), 0755), 0);
    write_file("cut.kvr", std::string("KAVIXRPL") + std::string(12, '\1'));
    write_file("noise.kvr", std::string(16 << 20, '\x33'));
    expect_refused("pipe.kvr", "it is not a regular file");
    expect_refused("folder.kvr", "it is not a regular file");
    expect_refused("/dev/zero", "it is not a regular file");
    expect_refused("cut.kvr", "it is cut short");
    expect_refused("noise.kvr", "it is not a replay");
}

// Four hours of match start playing at once, and Escape leaves them: each checksum is checked as
// its tick comes, not all of them before the first frame. (The tool's file stops agreeing after
// its first minute: a check of the whole file first would refuse it.)
TEST_F(Replay, AFourHourReplayShowsItsFirstFrameAtOnce)
{
    const std::string make = std::string(KAVIX_LONG_REPLAY) + " '" + path("long.kvr") + "' " +
                             std::to_string(FOUR_HOURS_TICKS) + " " + std::to_string(CHECKED_TICKS);
    ASSERT_TRUE(shell(make)) << make;
    ASSERT_NO_FATAL_FAILURE(start_game_with_args({"--replay", "long.kvr"}));
    ASSERT_TRUE(wait_for_window());
    EXPECT_TRUE(wait_for_match(FIRST_FRAME_SECONDS)) << "no match shown within " << FIRST_FRAME_SECONDS << " s";
    ASSERT_TRUE(wait_for_match_to_move());
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    Lines log = log_lines();
    EXPECT_EQ(lines_starting(log, MATCH_END).size(), 1u);
    EXPECT_EQ(lines_starting(log, "The replay "), Lines{});
    EXPECT_EQ(message_boxes(), Lines{});
}

// -- where a recording goes -------------------------------------------------------------------

constexpr char KEPT_CONTENT[] = "a file of the player's own";

struct TargetCase {
    const char *name;
    const char *file;   // given to --record
    const char *reason; // as the system says it
};
void PrintTo(const TargetCase &c, std::ostream *os) { *os << c.name; }

// A place where no recording can be saved is found out at start-up, before anything is played:
// the box says why, the run ends with 1, and a file that is there stays as it was.
class RecordTarget : public GameTest, public ::testing::WithParamInterface<TargetCase> {
protected:
    void TearDown() override
    {
        if (read_only_mounted_)
            umount2(path("ro").c_str(), MNT_DETACH);
        chmod(path("kept.kvr").c_str(), 0644);
        GameTest::TearDown();
    }

    // A read-only file system at ro/: only root can mount one. False when none could be had.
    bool mount_read_only()
    {
        if (geteuid() != 0 || mkdir(path("ro").c_str(), 0755) != 0)
            return false;
        read_only_mounted_ = mount("tmpfs", path("ro").c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
        return read_only_mounted_;
    }

    bool read_only_mounted_ = false;
};

TEST_P(RecordTarget, IsRefusedAtStartUp)
{
    const TargetCase &c = GetParam();
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("pipe.kvr").c_str(), 0644), 0);
    write_file("kept.kvr", KEPT_CONTENT);
    ASSERT_EQ(chmod(path("kept.kvr").c_str(), 0444), 0);
    if (std::strncmp(c.file, "ro/", 3) == 0 && !mount_read_only())
        GTEST_SKIP() << "a read-only file system needs root, as CI has";

    ASSERT_NO_FATAL_FAILURE(start_game_with_args({"--record", c.file}));
    EXPECT_EQ(wait_for_exit(), 1);
    std::string text = "The match cannot be recorded into \"" + std::string(c.file) + "\": " + c.reason;
    EXPECT_EQ(message_boxes(), Lines{"Error : " + text + ".\n"});
    EXPECT_EQ(log_lines(), (Lines{"Kavix v5.2 (01/07/2004)", text}));
    EXPECT_EQ(read_file("kept.kvr"), KEPT_CONTENT);
}

INSTANTIATE_TEST_SUITE_P(
    Each, RecordTarget,
    ::testing::Values(TargetCase{"MissingFolder", "missing/m.kvr", "No such file or directory"},
                      TargetCase{"Folder", "folder", "Is a directory"},
                      TargetCase{"ReadOnlyMount", "ro/m.kvr", "Read-only file system"},
                      TargetCase{"DeviceFull", "/dev/full", "Not a regular file"},
                      TargetCase{"Pipe", "pipe.kvr", "Not a regular file"},
                      TargetCase{"ReadOnlyFile", "kept.kvr", "Permission denied"}),
    [](const ::testing::TestParamInfo<TargetCase> &info) { return std::string(info.param.name); });

TEST_F(Replay, AFullDiskIsRefusedAtStartUp)
{
    ASSERT_NO_FATAL_FAILURE(work_on_small_disk());
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(fill_small_disk());
    ASSERT_NO_FATAL_FAILURE(start_game_with_args({"--record", "m.kvr"}));
    EXPECT_EQ(wait_for_exit(), 1);
    std::string text = "The match cannot be recorded into \"m.kvr\": No space left on device";
    EXPECT_EQ(message_boxes(), Lines{"Error : " + text + ".\n"});
    EXPECT_EQ(log_lines(), (Lines{"Kavix v5.2 (01/07/2004)", text}));
}

// A disk that fills up during the match: the end of the match says why the recording is lost, in
// the log and in a box, and the run ends with 1.
TEST_F(Replay, ASaveFailingAtTheEndSaysWhy)
{
    ASSERT_NO_FATAL_FAILURE(work_on_small_disk());
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(start_game_with_args({"--record", "m.kvr"}));
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(press_steps(downs(main_menu_y, 0, COMPUTER_VS_COMPUTER_ENTRY) + std::vector<MenuStep>{{"Return", MATCH_SHOWN}}));
    ASSERT_TRUE(wait_for_match_to_move());
    ASSERT_NO_FATAL_FAILURE(fill_small_disk());
    ASSERT_TRUE(press_menu("Escape", main_menu_y(COMPUTER_VS_COMPUTER_ENTRY)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 1);
    EXPECT_EQ(lines_starting(log_lines(), "Error : "), Lines{"Error : Unable to write \"m.kvr\" (No space left on device)!"});
    EXPECT_EQ(message_boxes(), Lines{"The match could not be recorded into \"m.kvr\": No space left on device.\n"});
    EXPECT_FALSE(exists(std::string(SMALL_DISK) + "/m.kvr"));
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
                      CommandCase{"RecordTwice",
                                  {"--record", "a.kvr", "--record", "b.kvr"},
                                  2,
                                  "",
                                  "kavix: option '--record' can be given only once\nUsage:"},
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
