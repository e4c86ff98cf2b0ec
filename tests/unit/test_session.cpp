// test_session.cpp: a recorded match saved from another thread when the display is lost, up to
// its last whole tick, once; the file named by --record is checked before anything is played.
#include "kavix.h"
#include "matchsetup.h"
#include "matchstate.h"
#include "replay.h"
#include "session.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

constexpr int TICKS_BEFORE_THE_LOSS = 1234; // not a whole number of checksum intervals

class RecordedMatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_level_ = game.level;
        level_ = l_unlimited;
        level_.scores = nullptr; // no name entry in a test
        game.level = &level_;
        path_ = scratch_dir() + "/lost.kvr";
        std::remove(path_.c_str());
        take_log();
    }
    void TearDown() override
    {
        if (match_mode != MATCH_LOCAL) {
            end_match_session();
            free_playing_vars();
        }
        game.level = saved_level_;
        current_score = 0;
        game_state = GS_NOTHING;
        std::remove(path_.c_str());
    }

    // The first match of the run, recorded as new_game starts it, played for n ticks.
    void play_recorded(int n)
    {
        ASSERT_TRUE(record_first_match(path_.c_str())) << kavix_error;
        begin_match_session();
        init_new_game(GT_COMPUTER_VS_COMPUTER);
        game_state = GS_MATCH;
        for (int t = 0; t < n; t++)
            play_match_tick();
    }

    Level level_;
    Level *saved_level_ = nullptr;
    std::string path_;
};

TEST_F(RecordedMatch, ALostDisplaySavesItUpToTheLastTick)
{
    ASSERT_NO_FATAL_FAILURE(play_recorded(TICKS_BEFORE_THE_LOSS));
    uint64_t checksum = match_checksum();
    take_log(); // the match's start
    std::thread lost_on_another_thread(save_recording_in_progress);
    lost_on_another_thread.join();

    char end_line[128];
    std::snprintf(end_line, sizeof end_line, "Match end : tick %d, checksum %016" PRIx64 "\n",
                  TICKS_BEFORE_THE_LOSS, checksum);
    EXPECT_EQ(take_log(), std::string(end_line) + "Replay saved : " + path_ + "\n");
    Replay saved;
    char error[REPLAY_ERROR_SIZE] = "";
    ASSERT_TRUE(load_replay(path_.c_str(), &saved, error, sizeof error)) << error;
    EXPECT_EQ(saved.inputs.size(), static_cast<size_t>(TICKS_BEFORE_THE_LOSS));
    EXPECT_EQ(saved.final_check, checksum);
    EXPECT_EQ(saved.type, GT_COMPUTER_VS_COMPUTER);

    // The match's own end, should it come before the process does, saves nothing a second time.
    end_match_session();
    free_playing_vars();
    std::string rest = take_log();
    EXPECT_EQ(rest.find("Replay saved"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("Error"), std::string::npos) << rest;
}

TEST_F(RecordedMatch, NothingIsSavedWithoutARecording)
{
    save_recording_in_progress();
    EXPECT_EQ(take_log(), "");
    EXPECT_NE(access(path_.c_str(), F_OK), 0);
}

// The target is checked when it is named, with the system's reason: no match is played for nothing.
TEST_F(RecordedMatch, AnUnwritableTargetIsRefusedAtOnce)
{
    std::string path = scratch_dir() + "/no-such-folder/m.kvr";
    EXPECT_FALSE(record_first_match(path.c_str()));
    std::string text = "The match cannot be recorded into \"" + path + "\": No such file or directory";
    EXPECT_EQ(std::string(kavix_error), text);
    EXPECT_EQ(take_log(), text + "\n");
}

} // namespace
