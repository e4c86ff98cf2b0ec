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
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

// A hand that the test takes over for one seat.
int forced_seat = -1;
uint8_t forced_dir = INPUT_NONE;
uint8_t steered_hand(int64_t tick, int seat)
{
    return seat == forced_seat ? forced_dir : busy_hand(tick, seat);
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
}

// Runs `ticks` ticks from `from` with the seat's key held after `late` ticks; its racket's y.
double racket_after(const MatchState &from, int seat, int ticks, int late)
{
    load_match_state(&from);
    for (int t = 0; t < ticks; t++) {
        TickInput in{};
        in.seat[seat] = t < late ? INPUT_NONE : INPUT_UP;
        run_match_tick(&in);
    }
    return player[seat]->racket->y;
}

struct RacketTrace {
    std::vector<int64_t> ticks;
    std::vector<double> own, other;
};

// The rackets each side showed after its frames, against the straight run of the agreed match.
void expect_only_the_other_racket_corrected(const Replay &r, const RacketTrace *shown)
{
    begin_deterministic_match(r.seed);
    start_match(GT_HUMAN_VS_HUMAN);
    current_score = 0;
    size_t next[2] = {0, 0};
    int own_wrong = 0, other_wrong = 0, compared = 0;
    for (size_t t = 0; t < r.inputs.size(); t++) {
        run_match_tick(&r.inputs[t]);
        for (int s = 0; s < 2; s++) {
            const RacketTrace &tr = shown[s];
            while (next[s] < tr.ticks.size() && tr.ticks[next[s]] < match_tick)
                next[s]++;  // frames before the match's first tick
            for (; next[s] < tr.ticks.size() && tr.ticks[next[s]] == match_tick; next[s]++) {
                own_wrong += tr.own[next[s]] != player[s]->racket->y;
                compared++;
                other_wrong += tr.other[next[s]] != player[1 - s]->racket->y;
            }
        }
    }
    EXPECT_EQ(own_wrong, 0) << "frames that showed a player's own racket elsewhere than it ended up";
    EXPECT_GT(compared, 2000);
    EXPECT_GT(other_wrong, 0) << "the other racket's guesses were corrected: the comparison can tell";
}

// The key is pressed before a frame: after that frame the own racket has moved as in a local
// match (later by the input delay), and no frame ever showed it where it did not end up.
TEST_P(NetMatchAtRoundTrip, TheOwnRacketAnswersInTheFrameItsKeyIsPressed)
{
    NetPair *p = start(lossy(GetParam()));
    p->side[0].hand = steered_hand;
    forced_seat = 0;
    forced_dir = INPUT_NONE;
    RacketTrace shown[2];
    auto frame = [&] {
        net_pair_frame(p);
        for (int s = 0; s < 2; s++) {
            if (!p->side[s].set_up || (!shown[s].ticks.empty() && shown[s].ticks.back() == side_tick(p, s)))
                continue;
            shown[s].ticks.push_back(side_tick(p, s));
            shown[s].own.push_back(p->side[s].match->rackets[s].y);
            shown[s].other.push_back(p->side[s].match->rackets[1 - s].y);
        }
    };
    while (side_tick(p, 0) < 3000 && p->now_ms < LIMIT_MS)
        frame();
    MatchState before = *p->side[0].match;
    forced_dir = INPUT_UP;
    frame();
    int ran = static_cast<int>(side_tick(p, 0) - before.tick);
    double net_y = p->side[0].match->rackets[0].y;
    int delay = p->side[0].ns.delay;
    with_side(p, 0, [&] {
        double local_y = racket_after(before, 0, ran, 0);
        double delayed_y = racket_after(before, 0, ran, delay);
        EXPECT_LT(local_y, before.rackets[0].y) << "the key moves the racket in a local match";
        EXPECT_LT(net_y, before.rackets[0].y) << "and in the same frame in a network match";
        EXPECT_EQ(net_y, delayed_y) << "later by the input delay of " << delay << " ticks only";
        load_match_state(p->side[0].match.get());
    });
    forced_seat = -1;
    while (side_tick(p, 0) < 20000 && p->now_ms < LIMIT_MS)
        frame();
    with_side(p, 0, [&] { net_request_end(&p->side[0].ns); });
    while (p->now_ms < LIMIT_MS && (net_state(&p->side[0].ns) != NET_ENDED || net_state(&p->side[1].ns) != NET_ENDED))
        frame();
    Replay r;
    ASSERT_TRUE(net_replay(&p->side[0].ns, &r));
    expect_only_the_other_racket_corrected(r, shown);
}

INSTANTIATE_TEST_SUITE_P(Lossy, NetMatchAtRoundTrip, ::testing::Values(0, 100, 200),
                         [](const ::testing::TestParamInfo<int> &i) { return "Rtt" + std::to_string(i.param) + "ms"; });

// Both ask for a pause in the same frame, then for the end: each agreed at one tick.
TEST_F(NetMatch, PauseAndEndAskedByBothAtOnceHappenAtOneTick)
{
    NetPair *p = start(lossy(100));
    play_until_tick(p, 0, 3000);
    for (int s = 0; s < 2; s++)
        with_side(p, s, [&] { net_request_pause(&p->side[s].ns); });
    while (p->now_ms < LIMIT_MS && (net_state(&p->side[0].ns) != NET_PAUSED || net_state(&p->side[1].ns) != NET_PAUSED))
        net_pair_frame(p);
    ASSERT_EQ(net_state(&p->side[0].ns), NET_PAUSED);
    ASSERT_EQ(net_state(&p->side[1].ns), NET_PAUSED);
    EXPECT_EQ(side_tick(p, 0), side_tick(p, 1));
    int64_t paused_at = side_tick(p, 0);
    for (int i = 0; i < 100; i++)
        net_pair_frame(p);
    EXPECT_EQ(side_tick(p, 0), paused_at) << "a pause holds while nobody resumes";
    EXPECT_FALSE(net_peer_silent(&p->side[0].ns)) << "a paused game still says it is there";

    with_side(p, 1, [&] { net_request_resume(&p->side[1].ns); });
    play_until_tick(p, 0, paused_at + 2000);
    EXPECT_EQ(net_state(&p->side[0].ns), NET_RUNNING) << "either player resumes both games";
    for (int s = 0; s < 2; s++)
        with_side(p, s, [&] { net_request_end(&p->side[s].ns); });
    ASSERT_TRUE(net_pair_run_to_end(p, LIMIT_MS));
    EXPECT_EQ(net_end_tick(&p->side[0].ns), net_end_tick(&p->side[1].ns));
    EXPECT_EQ(p->side[0].ns.final_check, p->side[1].ns.final_check);
}

TEST_F(NetMatch, EscapeDuringAPauseEndsBothAtThePauseTick)
{
    NetPair *p = start(lossy(100));
    play_until_tick(p, 0, 2000);
    with_side(p, 0, [&] { net_request_pause(&p->side[0].ns); });
    while (p->now_ms < LIMIT_MS && net_state(&p->side[1].ns) != NET_PAUSED)
        net_pair_frame(p);
    int64_t paused_at = side_tick(p, 1);
    with_side(p, 1, [&] { net_request_end(&p->side[1].ns); });
    ASSERT_TRUE(net_pair_run_to_end(p, LIMIT_MS));
    EXPECT_EQ(net_end_tick(&p->side[0].ns), paused_at);
    EXPECT_EQ(net_end_tick(&p->side[1].ns), paused_at);
}

// The other game stops answering: silent after 1 s, lost after 10 s, on the injected clock.
TEST_F(NetMatch, ASilentPeerIsShownAfterOneSecondAndLostAfterTen)
{
    NetPair *p = start(lossy(0));
    play_until_tick(p, 0, 2000);
    p->side[1].frozen = true;
    int64_t stopped = p->now_ms;
    int64_t silent_at = -1, lost_at = -1;
    while (p->now_ms < stopped + 12000 && lost_at < 0) {
        net_pair_frame(p);
        if (silent_at < 0 && net_peer_silent(&p->side[0].ns))
            silent_at = p->now_ms;
        if (net_state(&p->side[0].ns) == NET_ENDED)
            lost_at = p->now_ms;
    }
    EXPECT_NEAR(static_cast<double>(silent_at - stopped), NET_PEER_SILENT_MS, 2 * NET_PAIR_FRAME_MS + JITTER_MS);
    EXPECT_NEAR(static_cast<double>(lost_at - stopped), NET_PEER_LOST_MS, 2 * NET_PAIR_FRAME_MS + JITTER_MS);
    EXPECT_EQ(net_end_reason(&p->side[0].ns), NET_END_LOST);
    EXPECT_STREQ(net_message(&p->side[0].ns), "Connection to the other player lost");
    EXPECT_TRUE(net_waiting_for_peer(&p->side[0].ns) || net_state(&p->side[0].ns) == NET_ENDED);
    Replay r;
    ASSERT_TRUE(net_replay(&p->side[0].ns, &r)) << "the match so far is kept";
    EXPECT_EQ(r.inputs.size(), static_cast<size_t>(net_end_tick(&p->side[0].ns)));
    with_side(p, 0, [&] { EXPECT_EQ(match_tick, net_end_tick(&p->side[0].ns)) << "back at the last confirmed tick"; });
    release_net_pair(p);
    expect_plays_back(r);
}

TEST_F(NetMatch, AGoodbyeEndsTheOtherSideAtOnce)
{
    NetPair *p = start(lossy(100));
    play_until_tick(p, 0, 2000);
    with_side(p, 1, [&] { net_close(&p->side[1].ns, true); });
    p->side[1].frozen = true;
    int64_t left = p->now_ms;
    while (p->now_ms < left + 1000 && net_state(&p->side[0].ns) != NET_ENDED)
        net_pair_frame(p);
    EXPECT_EQ(net_state(&p->side[0].ns), NET_ENDED);
    EXPECT_EQ(net_end_reason(&p->side[0].ns), NET_END_GOODBYE);
    EXPECT_STREQ(net_message(&p->side[0].ns), "Connection to the other player lost");
}

// Lost before the game ran a tick: ended, with no match to log or keep.
TEST_F(NetMatch, AGameLeavingBeforeTheFirstTickLeavesNoReplay)
{
    NetPair *p = start(lossy(0));
    NetSession *host = &p->side[0].ns, *guest = &p->side[1].ns;
    for (int64_t now = 0; now < 1000 && net_state(guest) != NET_RUNNING; now += NET_PAIR_FRAME_MS)
        net_service(host, now), net_service(guest, now);
    ASSERT_EQ(net_state(host), NET_RUNNING);
    net_close(guest, true);
    for (int64_t now = 1000; now < 2000 && net_state(host) != NET_ENDED; now += NET_PAIR_FRAME_MS)
        net_service(host, now);
    EXPECT_EQ(net_state(host), NET_ENDED);
    EXPECT_EQ(net_end_tick(host), -1);
    Replay r;
    EXPECT_FALSE(net_replay(host, &r));
}

// The test-only fault pushes the host's ball once: both sides stop at the next checkpoint, within
// a round trip of it, and the host's dump tells the tick.
TEST_F(NetMatch, AForcedDesyncIsCaughtOnBothSidesAtTheNextCheckpoint)
{
    constexpr int RTT_MS = 100;
    constexpr int64_t NUDGE = 3100;
    const int64_t checkpoint = (NUDGE / REPLAY_CHECK_INTERVAL + 1) * REPLAY_CHECK_INTERVAL;
    setenv("KAVIX_TEST_NUDGE_TICK", std::to_string(NUDGE).c_str(), 1);
    NetPair *p = start(lossy(RTT_MS));
    p->side[1].ns.nudge_tick = -1;  // one side only, as when the variable is set for one process
    ASSERT_EQ(p->side[0].ns.nudge_tick, NUDGE);
    int64_t passed_ms[2] = {-1, -1}, ended_ms[2] = {-1, -1};
    while (p->now_ms < LIMIT_MS && (ended_ms[0] < 0 || ended_ms[1] < 0)) {
        net_pair_frame(p);
        for (int s = 0; s < 2; s++) {
            if (passed_ms[s] < 0 && side_tick(p, s) >= checkpoint)
                passed_ms[s] = p->now_ms;
            if (ended_ms[s] < 0 && net_state(&p->side[s].ns) == NET_ENDED)
                ended_ms[s] = p->now_ms;
        }
    }
    const int64_t within = RTT_MS + JITTER_MS + NET_INPUT_SEND_MS + 3 * NET_PAIR_FRAME_MS;
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE("side " + std::to_string(s));
        EXPECT_EQ(net_end_reason(&p->side[s].ns), NET_END_DESYNC);
        EXPECT_EQ(p->side[s].ns.desync_tick, checkpoint);
        EXPECT_EQ(net_message(&p->side[s].ns), "The two games went out of sync at tick " + std::to_string(checkpoint));
        EXPECT_LE(ended_ms[s] - passed_ms[s], within);
    }
    std::string dump = scratch_dir() + "/desync-host.state";
    ASSERT_TRUE(net_write_desync_dump(&p->side[0].ns, dump.c_str()));
    FILE *f = std::fopen(dump.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char text[4096] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    EXPECT_NE(std::string(text, n).find("tick " + std::to_string(checkpoint) + " checksum"), std::string::npos) << text;
    Replay r;
    EXPECT_TRUE(net_replay(&p->side[0].ns, &r)) << "the replay is kept for the bug report";
}

// Puts a datagram on its way to one end of the wire, arriving now.
void inject(NetPair *p, int to, int channel, const std::vector<uint8_t> &bytes)
{
    LoopDatagram d{};
    d.deliver_at = p->now_ms;
    d.channel = channel;
    // the sequence number the other end would give its next datagram: as a spoofed packet would
    d.sequence = channel == NET_CHANNEL_INPUTS ? ++p->wire.next_sequence[1 - to] : 0;
    d.size = bytes.size();
    std::copy(bytes.begin(), bytes.end(), d.data);
    p->wire.lane[to].push_front(d);
}

std::vector<uint8_t> message_bytes(const NetMessage &m)
{
    uint8_t buf[NET_MAX_DATAGRAM];
    size_t n = net_encode(m, buf, sizeof buf);
    return std::vector<uint8_t>(buf, buf + n);
}

NetMessage lying_inputs(uint32_t ack, uint32_t first, uint32_t end_at)
{
    NetMessage m{};
    m.type = MSG_INPUTS;
    m.inputs.ack = ack;
    m.inputs.sender_tick = first;
    m.inputs.first_tick = first;
    m.inputs.end_at = end_at;
    m.inputs.nb_ticks = NET_MAX_INPUT_SPAN;
    return m;
}

struct BadDatagram {
    const char *what;
    int channel;
    std::function<std::vector<uint8_t>(int64_t host_tick)> bytes;
};

// Each of these reaches the host mid-match: it is dropped and counted, and the match goes on
// the same on both sides.
TEST_F(NetMatch, BadMessagesMidMatchAreDroppedCountedAndNeverTrusted)
{
    auto typed = [](uint8_t type) {
        NetMessage m{};
        m.type = type;
        return m;
    };
    const BadDatagram cases[] = {
        {"garbage", NET_CHANNEL_INPUTS, [](int64_t) { return std::vector<uint8_t>{0xff, 1, 2, 3}; }},
        {"oversized", NET_CHANNEL_INPUTS, [](int64_t) { return std::vector<uint8_t>(NET_MAX_DATAGRAM + 1, MSG_INPUTS); }},
        {"cut inputs", NET_CHANNEL_INPUTS, [](int64_t t) {
             auto b = message_bytes(lying_inputs(0, static_cast<uint32_t>(t), 0));
             b.pop_back();
             return b; }},
        {"an ack of inputs never sent", NET_CHANNEL_INPUTS,
         [](int64_t t) { return message_bytes(lying_inputs(static_cast<uint32_t>(t + 5000), 0, 0)); }},
        {"inputs after a gap", NET_CHANNEL_INPUTS,
         [](int64_t t) { return message_bytes(lying_inputs(0, static_cast<uint32_t>(t + 2000), 0)); }},
        {"an end already passed", NET_CHANNEL_INPUTS,
         [](int64_t) { return message_bytes(lying_inputs(0, 0, 10)); }},
        {"inputs on the control channel", NET_CHANNEL_CONTROL,
         [](int64_t) { return message_bytes(lying_inputs(0, 0, 0)); }},
        {"a hello mid-match", NET_CHANNEL_CONTROL, [=](int64_t) {
             NetMessage m = typed(MSG_HELLO);
             m.hello = NetHello{NET_PROTOCOL_VERSION, 1, 640, 480};
             return message_bytes(m); }},
        {"an acceptance mid-match", NET_CHANNEL_CONTROL, [=](int64_t) {
             NetMessage m = typed(MSG_ACCEPT);
             m.accept = NetAccept{2, 3};
             return message_bytes(m); }},
        {"a refusal mid-match", NET_CHANNEL_CONTROL, [=](int64_t) {
             NetMessage m = typed(MSG_REFUSE);
             m.refuse = NetRefuse{REFUSE_BUSY, 1, 1, 1, 1};
             return message_bytes(m); }},
        {"a checksum off the checkpoints", NET_CHANNEL_CONTROL, [=](int64_t) {
             NetMessage m = typed(MSG_CHECK);
             m.check = NetCheck{251, 5};
             return message_bytes(m); }},
        {"a resume of no pause", NET_CHANNEL_CONTROL, [=](int64_t) {
             NetMessage m = typed(MSG_RESUME);
             m.resume.pause_tick = 77;
             return message_bytes(m); }},
        {"a final checksum of a passed tick", NET_CHANNEL_CONTROL, [=](int64_t) {
             NetMessage m = typed(MSG_FINAL);
             m.check = NetCheck{3, 5};
             return message_bytes(m); }},
    };
    NetPair *p = start(lossy(100));
    play_until_tick(p, 0, 1500);
    int dropped = 0;
    for (const BadDatagram &c : cases) {
        SCOPED_TRACE(c.what);
        inject(p, 0, c.channel, c.bytes(side_tick(p, 0)));
        net_pair_frame(p);
        EXPECT_EQ(p->side[0].ns.dropped_messages, ++dropped);
        EXPECT_EQ(net_state(&p->side[0].ns), NET_RUNNING);
        EXPECT_LE(p->side[0].ns.sync.inputs.size(),
                  static_cast<size_t>(p->side[0].ns.sync.local_count + SYNC_WINDOW + SYNC_SNAPSHOT_INTERVAL));
    }
    play_until_tick(p, 0, side_tick(p, 0) + 3000);
    with_side(p, 1, [&] { net_request_end(&p->side[1].ns); });
    ASSERT_TRUE(net_pair_run_to_end(p, LIMIT_MS));
    EXPECT_EQ(net_end_reason(&p->side[0].ns), NET_END_ESCAPE) << net_message(&p->side[0].ns);
    EXPECT_EQ(p->side[0].ns.final_check, p->side[1].ns.final_check);
}

} // namespace
