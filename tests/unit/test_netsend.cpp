// test_netsend.cpp: the pace of the inputs each side of a network match sends, read off the
// in-process wire on the test clock: one message per NET_INPUT_SEND_MS at most and never starved,
// so a minute of play costs what the pace implies; a new pause or end proposal at once; nothing
// from a reconnecting guest before the host took it back.
#include "kavix.h"
#include "netpair.h"
#include "netproto.h"
#include "netsend.h"
#include "netsession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int WIRE_DELAY_MS = 30;       // what a frame sends is still on the wire when it ends
constexpr uint32_t WIRE_SEED = 11;      // no jitter, loss or copies: the seed draws nothing
constexpr int64_t SETTLE_MS = 2000;     // handshake over, both matches under way
constexpr int64_t MINUTE_MS = 60000;
constexpr int64_t PROPOSAL_WAIT_MS = 1000;

// Both players on the move, each in stretches of its own length.
uint8_t moving_hand(int64_t tick, int seat)
{
    static const uint8_t dirs[] = {INPUT_UP, INPUT_NONE, INPUT_DOWN};
    return dirs[(tick / (150 + 70 * seat)) % 3];
}

struct SentInputs {
    int64_t at_ms;
    NetInputs inputs;
    int64_t frame_tick;          // the sender's match tick, and its inputs known, when its frame ended
    int64_t frame_inputs;
};

// Every INPUTS message each side sent, in order.
struct InputsLog {
    std::vector<SentInputs> sent[2];   // sent[e]: by end e
    uint32_t seen[2];                  // the wire's sequence of the last one logged
};

class NetInputPace : public ::testing::Test {
protected:
    void SetUp() override
    {
        sfx_on = NO;
        pair_ = make_net_pair(LoopConditions{WIRE_DELAY_MS, 0, 0.0, 0.0}, WIRE_SEED, moving_hand);
    }
    void TearDown() override { release_net_pair(pair_.get()); }

    // One frame of both sides; how many INPUTS messages side s sent in it.
    size_t frame(int s)
    {
        size_t before = log_.sent[s].size();
        net_pair_frame_of(pair_.get(), frame_ms_);
        log_sent();
        return log_.sent[s].size() - before;
    }
    void play_for(int64_t ms)
    {
        int64_t until = pair_->now_ms + ms;
        while (pair_->now_ms < until)
            frame(0);
    }
    NetSession &ns(int s) { return pair_->side[s].ns; }

    std::unique_ptr<NetPair> pair_;
    InputsLog log_{};
    int frame_ms_ = NET_PAIR_FRAME_MS;

private:
    // What left either side in the last frame is on its way for WIRE_DELAY_MS: read it there.
    void log_sent()
    {
        const LoopWire &w = pair_->wire;
        for (int from = 0; from < 2; from++) {
            if (w.next_sequence[from] < log_.seen[from])
                log_.seen[from] = 0;  // a new connection numbers its datagrams from 1 again
            for (const LoopDatagram &d : w.lane[1 - from]) {
                if (d.channel != NET_CHANNEL_INPUTS || d.sequence <= log_.seen[from])
                    continue;
                NetMessage m;
                ASSERT_TRUE(net_decode(d.data, d.size, &m));
                ASSERT_EQ(m.type, MSG_INPUTS);
                const NetSide &side = pair_->side[from];
                int64_t tick = side.set_up ? side.match->tick : 0;
                log_.sent[from].push_back({d.deliver_at - WIRE_DELAY_MS, m.inputs, tick, side.ns.sync.local_count});
                log_.seen[from] = d.sequence;
            }
        }
    }
};

// -- steady play, at displays of several speeds ----------------------------------------------------

class NetInputPaceAtFrame : public NetInputPace, public ::testing::WithParamInterface<int> {};

// A message goes out at the first frame NET_INPUT_SEND_MS after the last: never sooner, never a
// whole frame later, and over a minute as many as frames of that length allow. It leaves at the
// end of its frame, carrying the ticks the frame ran.
TEST_P(NetInputPaceAtFrame, SteadyPlaySendsOncePerPaceAtTheFirstFrameDue)
{
    frame_ms_ = GetParam();
    play_for(SETTLE_MS);
    for (int s = 0; s < 2; s++)
        ASSERT_EQ(net_state(&ns(s)), NET_RUNNING) << net_message(&ns(s));
    size_t first[2] = {log_.sent[0].size(), log_.sent[1].size()};
    play_for(MINUTE_MS);

    int frames_per_message = (NET_INPUT_SEND_MS + frame_ms_ - 1) / frame_ms_;
    double implied = static_cast<double>(MINUTE_MS) / (frames_per_message * frame_ms_);
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(s == 0 ? "host" : "guest");
        const std::vector<SentInputs> &sent = log_.sent[s];
        ASSERT_GT(first[s], 0u) << "inputs went out while settling";
        int64_t shortest = INT64_MAX, longest = 0;
        size_t stale = 0;
        for (size_t i = first[s]; i < sent.size(); i++) {
            int64_t gap = sent[i].at_ms - sent[i - 1].at_ms;
            shortest = gap < shortest ? gap : shortest;
            longest = gap > longest ? gap : longest;
            const NetInputs &in = sent[i].inputs;
            stale += in.sender_tick != sent[i].frame_tick || in.first_tick + in.nb_ticks != sent[i].frame_inputs;
        }
        EXPECT_GE(shortest, NET_INPUT_SEND_MS) << "sent before the pace allows";
        EXPECT_LT(longest, NET_INPUT_SEND_MS + frame_ms_) << "held past the first frame due";
        EXPECT_NEAR(static_cast<double>(sent.size() - first[s]), implied, 1.0) << "messages in a minute";
        EXPECT_EQ(stale, 0u) << "messages that left before their frame's ticks ran";
        EXPECT_EQ(ns(s).dropped_messages, 0);
    }
}

// 25 ms: slower than the pace, every frame sends; 10 and 5 divide it: 50 a second exactly;
// 14 and 16 (the pair's own, near the game's 70 fps) send every other frame.
INSTANTIATE_TEST_SUITE_P(Frames, NetInputPaceAtFrame, ::testing::Values(5, 10, 14, NET_PAIR_FRAME_MS, 25),
                         [](const ::testing::TestParamInfo<int> &i) { return "Frame" + std::to_string(i.param) + "ms"; });

// -- proposals ---------------------------------------------------------------------------------

struct ProposalCase {
    const char *name;
    void (*ask)(NetSession *ns);
    int64_t NetSession::*proposed;
    uint32_t NetInputs::*carried;
    int side;                // who asks
    int frame_ms;
};

const ProposalCase PROPOSALS[] = {
    {"PauseByHostAt16ms", net_request_pause, &NetSession::pause_at, &NetInputs::pause_at, 0, NET_PAIR_FRAME_MS},
    {"EndByGuestAt16ms", net_request_end, &NetSession::end_at, &NetInputs::end_at, 1, NET_PAIR_FRAME_MS},
    {"PauseByGuestAt5ms", net_request_pause, &NetSession::pause_at, &NetInputs::pause_at, 1, 5},
    {"EndByHostAt5ms", net_request_end, &NetSession::end_at, &NetInputs::end_at, 0, 5},
};

void PrintTo(const ProposalCase &c, std::ostream *os) { *os << c.name; }

class NetInputPaceProposal : public NetInputPace, public ::testing::WithParamInterface<ProposalCase> {};

// Asked in the frame right after a message, when the pace would hold the next one, the proposal
// still goes out in that frame; asking for the same again is no news and waits for the pace.
TEST_P(NetInputPaceProposal, ANewProposalGoesOutInTheFrameItIsMade)
{
    const ProposalCase &c = GetParam();
    frame_ms_ = c.frame_ms;
    play_for(SETTLE_MS);
    int64_t until = pair_->now_ms + PROPOSAL_WAIT_MS;
    size_t sent = 0;
    while (sent == 0 && pair_->now_ms < until)
        sent = frame(c.side);
    ASSERT_EQ(sent, 1u) << "the side sends its inputs";

    with_side(pair_.get(), c.side, [&] { c.ask(&ns(c.side)); });
    int64_t proposed = ns(c.side).*c.proposed;
    ASSERT_GT(proposed, 0);
    ASSERT_EQ(frame(c.side), 1u) << "sent in the frame it was asked, not " << NET_INPUT_SEND_MS << " ms later";
    EXPECT_EQ(log_.sent[c.side].back().inputs.*c.carried, proposed);

    with_side(pair_.get(), c.side, [&] { c.ask(&ns(c.side)); });
    EXPECT_EQ(ns(c.side).*c.proposed, proposed);
    EXPECT_EQ(frame(c.side), 0u) << "the same proposal again waits for the pace";
}

INSTANTIATE_TEST_SUITE_P(Asked, NetInputPaceProposal, ::testing::ValuesIn(PROPOSALS),
                         [](const ::testing::TestParamInfo<ProposalCase> &i) { return i.param.name; });

// -- reconnection ------------------------------------------------------------------------------

// After an outage the guest's new connection asks to be taken back: until the host said yes it
// sends no inputs (the host would not know whose they are), then in the very frame it hears yes;
// the host too sends at once in the frame it takes the guest back, whatever its pace said.
TEST_F(NetInputPace, AReconnectingGuestSendsNothingUntilTakenBackThenBothAtOnce)
{
    constexpr int HOST = 0, GUEST = 1;
    frame_ms_ = 5;  // the pace holds three frames in four: a message at once stands out
    play_for(SETTLE_MS);
    pair_->wire.cut = true;
    int64_t cut_until = pair_->now_ms + 2 * NET_PEER_SILENT_MS;
    while (ns(GUEST).reconnect_tries == 0 && pair_->now_ms < cut_until)
        frame(GUEST);
    ASSERT_GT(ns(GUEST).reconnect_tries, 0) << "the guest connects again";
    pair_->wire.cut = false;

    int waiting_frames = 0;
    bool host_took_back = false, guest_taken_back = false;
    int64_t until = pair_->now_ms + NET_RECONNECT_RETRY_MS;
    while (pair_->now_ms < until && !(host_took_back && guest_taken_back)) {
        size_t before[2] = {log_.sent[HOST].size(), log_.sent[GUEST].size()};
        bool was_waiting = ns(GUEST).rejoin_sent;
        int host_rejoins = ns(HOST).rejoins;
        frame(GUEST);
        size_t sent[2] = {log_.sent[HOST].size() - before[HOST], log_.sent[GUEST].size() - before[GUEST]};
        if (ns(GUEST).rejoin_sent) {
            waiting_frames++;
            EXPECT_EQ(sent[GUEST], 0u) << "inputs before the host took the guest back, at " << pair_->now_ms << " ms";
        }
        if (was_waiting && !ns(GUEST).rejoin_sent) {
            guest_taken_back = true;
            EXPECT_EQ(sent[GUEST], 1u) << "the guest's inputs go out in the frame it is taken back";
        }
        if (ns(HOST).rejoins > host_rejoins) {
            host_took_back = true;
            EXPECT_EQ(sent[HOST], 1u) << "the host's inputs go out in the frame it takes the guest back";
        }
    }
    EXPECT_TRUE(host_took_back);
    EXPECT_TRUE(guest_taken_back);
    EXPECT_GT(waiting_frames, 0) << "the guest waited for the host's answer";
    EXPECT_EQ(ns(GUEST).rejoins, 1);
    for (int s = 0; s < 2; s++)
        EXPECT_EQ(net_state(&ns(s)), NET_RUNNING) << net_message(&ns(s));
}

} // namespace
