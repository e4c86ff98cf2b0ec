// sync_fixture.h: a seeded match of each kind run tick by tick on scripted inputs, and its
// straight run, for the tests that undo ticks and run them again and must end in the same match.
#ifndef KAVIX_SYNC_FIXTURE_H
#define KAVIX_SYNC_FIXTURE_H

#include "gamelogic.h"
#include "kavix.h"
#include "matchstate.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr int NB_TICKS = 8000; // the serve crosses the field and comes back, with hits and sparks
constexpr uint32_t SEED = 4242;
inline constexpr int MATCH_TYPES[] = {GT_HUMAN_VS_HUMAN, GT_COMPUTER_VS_COMPUTER, GT_HUMAN_VS_COMPUTER,
                                      GT_TWO_HUMANS_VS_COMPUTER};

// What one seat holds at one tick of a scripted match.
using SeatScript = uint8_t (*)(int tick, int seat);

inline TickInput input_at(int tick, SeatScript script)
{
    TickInput in{};
    for (int s = 0; s < MAX_SEATS; s++)
        in.seat[s] = script(tick, s);
    return in;
}

// What a straight run shows after every tick.
struct Trace {
    std::vector<uint64_t> cheap;
    std::vector<uint64_t> full;
};

// A match of the parameter's kind on a level without a table (no rally stops the run for a name),
// silent, started from SEED.
class SeededMatchTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        saved_level_ = game.level;
        saved_sfx_ = sfx_on;
        level_ = l_unlimited;
        level_.scores = nullptr;
        game.level = &level_;
        game_state = GS_MATCH;
        sfx_on = NO;
    }
    void TearDown() override
    {
        end_match();
        end_deterministic_match();
        game.level = saved_level_;
        game_state = GS_NOTHING;
        current_score = 0;
        sfx_on = saved_sfx_;
    }

    static void start()
    {
        begin_deterministic_match(SEED);
        start_match(GetParam());
        current_score = 0;
    }

    static Trace straight_run(SeatScript script)
    {
        start();
        Trace t;
        for (int tick = 0; tick < NB_TICKS; tick++) {
            TickInput in = input_at(tick, script);
            run_match_tick(&in);
            t.cheap.push_back(match_checksum());
            t.full.push_back(full_match_checksum());
        }
        return t;
    }

private:
    Level level_ = {};
    Level *saved_level_ = nullptr;
    int saved_sfx_ = YES;
};

// The instances' names: one per kind of match.
inline std::string match_type_name(const ::testing::TestParamInfo<int> &info)
{
    const char *const names[] = {"", "HumanVsHuman", "ComputerVsComputer", "HumanVsComputer",
                                 "TwoHumansVsComputer"};
    return names[info.param];
}

#endif
