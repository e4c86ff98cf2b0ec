// test_replay.cpp: the replay file format: a round trip keeps everything, a damaged or cut file
// is refused with its reason, and a recorded match played from its file ends the same.
#include "gamelogic.h"
#include "kavix.h"
#include "matchstate.h"
#include "replay.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int HEADER_BYTES = 48;

// A small replay of `ticks` ticks whose seats change direction at their own paces.
Replay small_replay(int ticks, int seats)
{
    Replay r{};
    r.build = replay_build_identity();
    r.field_w = 640;
    r.field_h = 480;
    r.level_id = 2;
    r.type = seats == 3 ? GT_TWO_HUMANS_VS_COMPUTER : GT_HUMAN_VS_HUMAN;
    r.nb_seats = seats;
    r.seed = 0x12345678;
    for (int t = 0; t < ticks; t++) {
        TickInput in{};
        for (int s = 0; s < seats; s++)
            in.seat[s] = static_cast<uint8_t>(t / (7 + 5 * s) % 3);
        record_replay_tick(&r, &in, 0x0102030405060708ULL * static_cast<uint64_t>(t + 1));
    }
    return r;
}

bool same_inputs(const Replay &a, const Replay &b)
{
    if (a.inputs.size() != b.inputs.size())
        return false;
    for (size_t t = 0; t < a.inputs.size(); t++)
        for (int s = 0; s < MAX_SEATS; s++)
            if (a.inputs[t].seat[s] != b.inputs[t].seat[s])
                return false;
    return true;
}

std::string refusal(const std::string &bytes)
{
    Replay r;
    char error[REPLAY_ERROR_SIZE] = "";
    return decode_replay(bytes, &r, error, sizeof error) ? "" : error;
}

TEST(ReplayFile, WrittenAndReadBackGivesTheSameReplay)
{
    for (int seats : {2, 3}) {
        SCOPED_TRACE(seats);
        Replay written = small_replay(1234, seats);
        Replay read;
        char error[REPLAY_ERROR_SIZE] = "";
        ASSERT_TRUE(decode_replay(encode_replay(written), &read, error, sizeof error)) << error;
        EXPECT_TRUE(same_inputs(written, read));
        EXPECT_EQ(read.checks, written.checks);
        EXPECT_EQ(read.checks.size(), 1234u / REPLAY_CHECK_INTERVAL);
        EXPECT_EQ(read.final_check, written.final_check);
        EXPECT_EQ(read.seed, written.seed);
        EXPECT_EQ(read.field_w, 640);
        EXPECT_EQ(read.field_h, 480);
        EXPECT_EQ(read.level_id, 2);
        EXPECT_EQ(read.type, written.type);
        EXPECT_EQ(read.nb_seats, seats);
    }
}

// Held inputs cost one run however long they last.
TEST(ReplayFile, InputsAreRunLengthEncoded)
{
    Replay r = small_replay(0, 2);
    TickInput up{{INPUT_UP, INPUT_NONE, INPUT_NONE}};
    for (int t = 0; t < 100000; t++)
        record_replay_tick(&r, &up, 0);
    const size_t runs = 2 * (4 + 5);
    const size_t checks = 4 + 8 * (100000 / REPLAY_CHECK_INTERVAL) + 8;
    EXPECT_EQ(encode_replay(r).size(), HEADER_BYTES + runs + checks + 8);
}

TEST(ReplayFile, EveryCutLengthIsRefused)
{
    std::string bytes = encode_replay(small_replay(600, 3));
    for (size_t n = 0; n < bytes.size(); n++)
        EXPECT_NE(refusal(bytes.substr(0, n)), "") << "cut to " << n << " bytes";
    EXPECT_NE(refusal(bytes + '\0'), "") << "one byte too many";
}

TEST(ReplayFile, EveryFlippedByteIsRefused)
{
    std::string bytes = encode_replay(small_replay(600, 2));
    for (size_t i = 0; i < bytes.size(); i++) {
        for (int bit : {0x01, 0x80}) {
            std::string damaged = bytes;
            damaged[i] = static_cast<char>(damaged[i] ^ bit);
            EXPECT_NE(refusal(damaged), "") << "byte " << i << " bit " << bit;
        }
    }
}

// The header's first fields say what is wrong in words a player understands.
TEST(ReplayFile, RefusalsSayWhatIsWrong)
{
    struct Case {
        size_t offset;
        const char *reason;
    } cases[] = {
        {0, "it is not a replay"},
        {8, "it is of another replay format version"},
        {12, "it was recorded by another version of the game"},
        {20, "it was recorded by another build of the game"},
        {35, "its header is damaged"}, // the reserved byte
        {HEADER_BYTES, "it is cut short or damaged"},
    };
    std::string bytes = encode_replay(small_replay(300, 2));
    for (const Case &c : cases) {
        std::string damaged = bytes;
        damaged[c.offset] = static_cast<char>(damaged[c.offset] ^ 0x40);
        EXPECT_EQ(refusal(damaged), c.reason) << "offset " << c.offset;
    }
    EXPECT_EQ(refusal("hello"), "it is not a replay");
}

// A file cut within its header is said to be cut short, not to come from another game.
TEST(ReplayFile, AFileEndingInItsHeaderIsCutShort)
{
    std::string bytes = encode_replay(small_replay(600, 2));
    for (size_t n = 8; n < HEADER_BYTES + 8; n++)
        EXPECT_EQ(refusal(bytes.substr(0, n)), "it is cut short") << "cut to " << n << " bytes";
    EXPECT_EQ(refusal(bytes.substr(0, 7)), "it is not a replay");
}

// What --replay may be given: only a regular file is read, never waited on, and its header is
// judged before the rest is read.
TEST(ReplayFile, OnlyARegularFileIsRead)
{
    const std::string dir = scratch_dir() + "/replay-files";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/pipe.kvr").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "/folder.kvr").c_str(), 0755), 0);
    std::string good = encode_replay(small_replay(600, 2));
    std::ofstream(dir + "/noise.kvr", std::ios::binary) << std::string(8 << 20, '\x5a');
    // A sound header followed by far more than its 600 ticks could ever take.
    std::ofstream(dir + "/padded.kvr", std::ios::binary) << good << std::string(1 << 20, '\0');
    std::ofstream(dir + "/cut.kvr", std::ios::binary) << good.substr(0, 20);
    struct Case {
        std::string path;
        const char *reason;
    } cases[] = {
        {dir + "/pipe.kvr", "it is not a regular file"},
        {dir + "/folder.kvr", "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {dir + "/missing.kvr", "it cannot be opened"},
        {dir + "/noise.kvr", "it is not a replay"},
        {dir + "/padded.kvr", "it is cut short or damaged"},
        {dir + "/cut.kvr", "it is cut short"},
    };
    for (const Case &c : cases) {
        Replay r;
        char error[REPLAY_ERROR_SIZE] = "";
        EXPECT_FALSE(load_replay(c.path.c_str(), &r, error, sizeof error)) << c.path;
        EXPECT_STREQ(error, c.reason) << c.path;
    }
}

// A save that fails says why, in the system's words.
TEST(ReplayFile, AFailedSaveGivesItsReason)
{
    char reason[128] = "";
    std::string path = scratch_dir() + "/no-such-folder/r.kvr";
    EXPECT_FALSE(save_replay(small_replay(10, 2), path.c_str(), reason, sizeof reason));
    EXPECT_STREQ(reason, "No such file or directory");
    EXPECT_FALSE(save_replay(small_replay(10, 2), "/dev/full", reason, sizeof reason));
    EXPECT_STREQ(reason, "Not a regular file");
}

TEST(ReplayFile, SavedAndLoadedThroughAFile)
{
    std::string path = scratch_dir() + "/test.kvr";
    Replay written = small_replay(777, 2);
    ASSERT_TRUE(save_replay(written, path.c_str()));
    Replay read;
    char error[REPLAY_ERROR_SIZE] = "";
    ASSERT_TRUE(load_replay(path.c_str(), &read, error, sizeof error)) << error;
    EXPECT_TRUE(same_inputs(written, read));
    std::remove(path.c_str());
    EXPECT_FALSE(load_replay(path.c_str(), &read, error, sizeof error));
    EXPECT_STREQ(error, "it cannot be opened");
}

// A match recorded tick by tick and played again from its file's seed and inputs passes every
// checksum the recording wrote.
TEST(ReplayFile, ARecordedMatchPlaysBackWithEveryChecksumMatching)
{
    Level *saved_level = game.level;
    Level level = l_unlimited;
    level.scores = nullptr;
    game.level = &level;

    Replay rec{};
    rec.build = replay_build_identity();
    rec.seed = 777;
    rec.nb_seats = 2;
    rec.type = GT_HUMAN_VS_COMPUTER;
    begin_deterministic_match(rec.seed);
    start_match(rec.type);
    current_score = 0;
    for (int t = 0; t < 5000; t++) {
        TickInput in{{static_cast<uint8_t>(t / 300 % 3), INPUT_NONE, INPUT_NONE}};
        run_match_tick(&in);
        record_replay_tick(&rec, &in, match_checksum());
    }
    Replay back;
    char error[REPLAY_ERROR_SIZE] = "";
    rec.field_w = SCREEN_W;
    rec.field_h = SCREEN_H;
    rec.level_id = 3;
    ASSERT_TRUE(decode_replay(encode_replay(rec), &back, error, sizeof error)) << error;

    begin_deterministic_match(back.seed);
    start_match(back.type);
    current_score = 0;
    for (size_t t = 0; t < back.inputs.size(); t++) {
        run_match_tick(&back.inputs[t]);
        if ((t + 1) % REPLAY_CHECK_INTERVAL == 0) {
            ASSERT_EQ(match_checksum(), back.checks[(t + 1) / REPLAY_CHECK_INTERVAL - 1]) << "tick " << t + 1;
        }
    }
    EXPECT_EQ(match_checksum(), back.final_check);
    end_match();
    end_deterministic_match();
    game.level = saved_level;
    current_score = 0;
}

} // namespace
