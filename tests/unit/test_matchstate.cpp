// test_matchstate.cpp: a match as a function of its seed and inputs: rolling back and running
// ticks again gives the very match of a straight run, for every kind of match.
#include "input.h"
#include "sync_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

const int ROLLBACK_LENGTHS[] = {1, 8, 100, 250};

// The inputs of the real match: each seat changes direction at its own pace.
uint8_t scripted(int tick, int seat)
{
    return static_cast<uint8_t>(tick / (137 + 61 * seat) % 3);
}

// Other inputs, as a wrong guess of the other machine's would be.
uint8_t other(int tick, int seat)
{
    return static_cast<uint8_t>((scripted(tick, seat) + 1 + tick / 50 % 2) % 3);
}

using Restore = std::function<void(const MatchState *)>;

class SyncTest : public SeededMatchTest {
protected:
    // Every k ticks: save, run k ticks on other inputs, restore, run them on the right inputs.
    // The ticks whose checksums differ from the straight run's.
    static int mismatches_with_rollback(const Trace &straight, int k, const Restore &restore)
    {
        start();
        auto saved = std::make_unique<MatchState>();
        int bad = 0;
        for (int block = 0; block < NB_TICKS; block += k) {
            save_match_state(saved.get());
            for (int tick = block; tick < block + k && tick < NB_TICKS; tick++) {
                TickInput in = input_at(tick, other);
                run_match_tick(&in);
            }
            restore(saved.get());
            for (int tick = block; tick < block + k && tick < NB_TICKS; tick++) {
                TickInput in = input_at(tick, scripted);
                run_match_tick(&in);
                bad += match_checksum() != straight.cheap[tick];
            }
            int last = std::min(block + k, NB_TICKS) - 1;
            bad += full_match_checksum() != straight.full[last];
        }
        return bad;
    }
};

TEST_P(SyncTest, RollingBackAndRunningAgainGivesTheStraightRun)
{
    Trace straight = straight_run(scripted);
    ASSERT_EQ(straight_run(scripted).full, straight.full) << "the same seed and inputs give the same match";
    for (int k : ROLLBACK_LENGTHS) {
        SCOPED_TRACE("k = " + std::to_string(k));
        EXPECT_EQ(mismatches_with_rollback(straight, k, load_match_state), 0);
    }
}

// The test sees a restore that forgets part of the state: here the rand() state is left as the
// wrong ticks left it.
TEST_P(SyncTest, ARestoreThatLeavesTheRandStateAloneFails)
{
    Trace straight = straight_run(scripted);
    auto broken = [](const MatchState *s) {
        RandState after_wrong_ticks;
        save_rand_state(&after_wrong_ticks);
        load_match_state(s);
        load_rand_state(&after_wrong_ticks);
    };
    EXPECT_GT(mismatches_with_rollback(straight, 100, broken), 0);
}

INSTANTIATE_TEST_SUITE_P(EachMatchType, SyncTest, ::testing::ValuesIn(MATCH_TYPES), match_type_name);

// A straight run shows the events the sync test must cover: hits, sparks, seconds in ticks.
TEST(MatchCore, ASeededComputerMatchHasHitsSparksAndTickSeconds)
{
    Level *saved_level = game.level;
    Level level = l_unlimited;
    level.scores = nullptr;
    game.level = &level;
    begin_deterministic_match(SEED);
    start_match(GT_COMPUTER_VS_COMPUTER);
    current_score = 0;
    int turns = 0, most_sparks = 0;
    for (int tick = 0; tick < NB_TICKS; tick++) {
        double vx = ball[0]->vx;
        TickInput none{};
        run_match_tick(&none);
        turns += (vx > 0) != (ball[0]->vx > 0);
        int alive = 0;
        for (int i = 0; i < NB_SPARKS; i++)
            alive += spark[i].alive == SPARK_ALIVE;
        most_sparks = std::max(most_sparks, alive);
    }
    EXPECT_EQ(match_tick, NB_TICKS);
    EXPECT_GE(turns, 2);
    EXPECT_GT(most_sparks, 0);
    end_match();
    end_deterministic_match();
    game.level = saved_level;
}

// The rally earns a second on every 1000th tick of the match, as the seconds timer gives it.
TEST(MatchCore, EveryThousandthTickAddsARallySecond)
{
    Level *saved_level = game.level;
    Level level = l_classic;
    level.scores = nullptr;
    game.level = &level;
    begin_deterministic_match(1);
    start_match(GT_HUMAN_VS_HUMAN);
    current_score = 0;
    EXPECT_EQ(seconds_by_ticks.load(), YES);
    TickInput none{};
    for (int tick = 0; tick < 999; tick++)
        run_match_tick(&none);
    int before = current_score;
    run_match_tick(&none);
    EXPECT_EQ(current_score - before, 1);
    end_match();
    end_deterministic_match();
    EXPECT_EQ(seconds_by_ticks.load(), NO);
    game.level = saved_level;
    current_score = 0;
}

// Saving the rand() state reads it without moving it; loading it puts the stream back.
TEST(MatchCore, TheRandStateIsSavedAndRestoredWithoutMovingIt)
{
    std::srand(99);
    RandState s;
    save_rand_state(&s);
    int first = std::rand();
    int second = std::rand();
    load_rand_state(&s);
    EXPECT_EQ(std::rand(), first);
    save_rand_state(&s);
    EXPECT_EQ(std::rand(), second);
}

} // namespace
