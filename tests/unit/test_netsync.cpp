// test_netsync.cpp: the sync test of recorded matches, run on the network session's rollback
// layer: the other side's inputs arrive k ticks late, the guesses in between are wrong, and
// after each correction the match is the straight run's, for every kind of match.
#include "netsync.h"
#include "sync_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

const int LATENESS[] = {1, 8, 100, SYNC_WINDOW};
constexpr int LOCAL_SEAT = 0, REMOTE_SEAT = 1;

// Each seat changes direction at its own pace; the third seat is never a network player.
uint8_t scripted(int tick, int seat)
{
    return seat < 2 ? static_cast<uint8_t>(tick / (137 + 61 * seat) % 3) : INPUT_NONE;
}

class NetSyncTest : public SeededMatchTest {
protected:
    // Runs k ticks on guesses, then the other side's k inputs arrive and the layer corrects
    // itself. The blocks after which the match differs from the straight run.
    static int mismatches_with_late_inputs(const Trace &straight, int k, NetSync *sync)
    {
        start();
        sync_begin(sync, LOCAL_SEAT, -1);
        int bad = 0;
        for (int block = 0; block < NB_TICKS; block += k) {
            int end = std::min(block + k, NB_TICKS);
            for (int tick = block; tick < end; tick++) {
                sync_add_local(sync, tick, scripted(tick, LOCAL_SEAT));
                EXPECT_TRUE(sync_can_run(sync, -1));
                sync_run_tick(sync);
            }
            for (int tick = block; tick < end; tick++)
                EXPECT_TRUE(sync_add_remote(sync, tick, scripted(tick, REMOTE_SEAT)));
            sync_correct(sync);
            sync_confirm_checks(sync);
            bad += match_checksum() != straight.cheap[end - 1];
            bad += full_match_checksum() != straight.full[end - 1];
        }
        return bad;
    }
};

TEST_P(NetSyncTest, CorrectingLateInputsGivesTheStraightRun)
{
    Trace straight = straight_run(scripted);
    for (int k : LATENESS) {
        SCOPED_TRACE("k = " + std::to_string(k));
        NetSync sync;
        EXPECT_EQ(mismatches_with_late_inputs(straight, k, &sync), 0);
        EXPECT_GT(sync.rollbacks, 0) << "wrong guesses were corrected";
        EXPECT_LE(sync.worst_rollback_ticks, k + SYNC_SNAPSHOT_INTERVAL);
        ASSERT_EQ(sync.confirmed_checks.size(), static_cast<size_t>(NB_TICKS / SYNC_CHECK_INTERVAL));
        for (size_t i = 0; i < sync.confirmed_checks.size(); i++)
            EXPECT_EQ(sync.confirmed_checks[i], straight.cheap[(i + 1) * SYNC_CHECK_INTERVAL - 1]) << "checkpoint " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EachMatchType, NetSyncTest, ::testing::ValuesIn(MATCH_TYPES), match_type_name);

// Neither a gap nor a tick beyond the window's reach is taken: a peer that lies about ticks
// cannot make the layer grow.
TEST(NetSyncLimits, RemoteInputsOutOfReachAreRefused)
{
    NetSync sync;
    sync_begin(&sync, LOCAL_SEAT, -1);
    sync_add_local(&sync, 10, INPUT_UP);
    EXPECT_FALSE(sync_add_remote(&sync, 1, INPUT_UP)) << "a gap";
    EXPECT_TRUE(sync_add_remote(&sync, 0, INPUT_UP));
    EXPECT_FALSE(sync_add_remote(&sync, 0, INPUT_UP)) << "twice";
    EXPECT_FALSE(sync_add_remote(&sync, 1, 3)) << "no such direction";
    for (int64_t t = 1; sync_add_remote(&sync, t, INPUT_DOWN); t++)
        ASSERT_LT(t, 100000);
    EXPECT_LE(sync.remote_count, sync.local_count + SYNC_WINDOW + SYNC_SNAPSHOT_INTERVAL);
    EXPECT_LE(sync.inputs.size(), static_cast<size_t>(sync.local_count + SYNC_WINDOW + SYNC_SNAPSHOT_INTERVAL));
}

} // namespace
