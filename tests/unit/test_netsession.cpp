// test_netsession.cpp: two sessions playing through the in-process lossy wire on an injected
// clock: the same match on both sides whatever the round trip, pause and end agreed at one tick,
// a forced desync caught on both sides, a silent and a departed peer.
#include "kavix.h"
#include "matchstate.h"
#include "netpair.h"
#include "netsession.h"
#include "replay.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int64_t MATCH_TICKS = 60000;         // a minute of play
constexpr int64_t LIMIT_MS = 200000;
constexpr int JITTER_MS = 20;
constexpr double LOSS = 0.05;
constexpr double DUPLICATES = 0.01;

// Both players on the move all the time: up and down in irregular stretches, seldom still.
uint8_t busy_hand(int64_t tick, int seat)
{
    uint32_t stretch = static_cast<uint32_t>(tick / (83 + 29 * seat)) * 2654435761u;
    uint32_t pick = (stretch >> 11) % 8;
    return pick == 0 ? INPUT_NONE : pick % 2 ? INPUT_UP : INPUT_DOWN;
}

LoopConditions lossy(int rtt_ms)
{
    return LoopConditions{rtt_ms / 2, JITTER_MS, LOSS, DUPLICATES};
}

int64_t side_tick(const NetPair *p, int s) { return p->side[s].set_up ? p->side[s].match->tick : 0; }

void play_until_tick(NetPair *p, int s, int64_t tick)
{
    while (side_tick(p, s) < tick && p->now_ms < LIMIT_MS)
        net_pair_frame(p);
}

// The replay run straight from its seed: every recorded checksum and the final one match.
void expect_plays_back(const Replay &r)
{
    begin_deterministic_match(r.seed);
    start_match(GT_HUMAN_VS_HUMAN);
    current_score = 0;
    size_t bad = 0;
    for (size_t t = 0; t < r.inputs.size(); t++) {
        run_match_tick(&r.inputs[t]);
        if ((t + 1) % REPLAY_CHECK_INTERVAL == 0)
            bad += r.checks[(t + 1) / REPLAY_CHECK_INTERVAL - 1] != match_checksum();
    }
    EXPECT_EQ(bad, 0u) << "checkpoints that differ from a straight run";
    EXPECT_EQ(r.final_check, match_checksum());
}

class NetMatch : public ::testing::Test {
protected:
    void SetUp() override { sfx_on = NO; }
    void TearDown() override
    {
        if (pair_)
            release_net_pair(pair_.get());
        unsetenv("KAVIX_TEST_NUDGE_TICK");
    }
    NetPair *start(const LoopConditions &c, uint32_t wire_seed = 7)
    {
        pair_ = make_net_pair(c, wire_seed, busy_hand);
        return pair_.get();
    }
    std::unique_ptr<NetPair> pair_;
};

class NetMatchAtRoundTrip : public NetMatch, public ::testing::WithParamInterface<int> {};

// The sync test on the network path: a minute of both players moving, through delay, jitter,
// loss and duplicates, is one match on both sides and the straight run of its replay.
TEST_P(NetMatchAtRoundTrip, BothSidesPlayTheSameMatchAsAStraightRun)
{
    NetPair *p = start(lossy(GetParam()));
    play_until_tick(p, 0, MATCH_TICKS);
    with_side(p, 0, [&] { net_request_end(&p->side[0].ns); });
    ASSERT_TRUE(net_pair_run_to_end(p, LIMIT_MS));
    const NetSession &host = p->side[0].ns, &guest = p->side[1].ns;
    for (const NetSession *ns : {&host, &guest}) {
        EXPECT_EQ(net_end_reason(ns), NET_END_ESCAPE) << net_message(ns);
        EXPECT_EQ(ns->dropped_messages, 0);
    }
    EXPECT_EQ(net_end_tick(&host), net_end_tick(&guest));
    EXPECT_GE(net_end_tick(&host), MATCH_TICKS);
    EXPECT_EQ(host.final_check, guest.final_check);
    EXPECT_EQ(p->side[0].match->tick, p->side[1].match->tick) << "both stand at the end tick";
    Replay from_host, from_guest;
    ASSERT_TRUE(net_replay(&host, &from_host));
    ASSERT_TRUE(net_replay(&guest, &from_guest));
    EXPECT_EQ(encode_replay(from_host), encode_replay(from_guest));
    EXPECT_EQ(from_host.inputs.size(), static_cast<size_t>(net_end_tick(&host)));
    if (GetParam() > 0) {
        EXPECT_GT(host.sync.rollbacks + guest.sync.rollbacks, 0) << "the rollback path was taken";
    }
    expect_plays_back(from_host);
    for (int s = 0; s < 2; s++) {
        NetStats st;
        net_stats(&p->side[s].ns, &st);
        std::printf("side %d: end %lld now %lld rollbacks %d worst %d frameworst %d dropped %d in %llu out %llu delay %d checks %zu\n", s,
                    (long long)net_end_tick(&p->side[s].ns), (long long)p->now_ms, st.rollbacks, st.worst_rollback_ticks,
                    p->side[s].worst_frame_rollback, st.dropped_messages, (unsigned long long)st.bytes_in,
                    (unsigned long long)st.bytes_out, p->side[s].ns.delay, p->side[s].ns.sync.confirmed_checks.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Lossy, NetMatchAtRoundTrip, ::testing::Values(0, 100, 200),
                         [](const ::testing::TestParamInfo<int> &i) { return "Rtt" + std::to_string(i.param) + "ms"; });

} // namespace
