// test_netsession.cpp: two sessions playing through the in-process lossy wire on an injected
// clock: the same match on both sides whatever the round trip, pause and end agreed at one tick,
// a forced desync caught on both sides, a silent peer counted down, outages resumed, goodbyes that
// name the end tick, lying ticks, replayed datagrams, and rematches.
#include "gamelogic.h"
#include "kavix.h"
#include "matchstate.h"
#include "netclock.h"
#include "netpair.h"
#include "netreplay.h"
#include "netsend.h"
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

// The other game stops answering: silent after 1 s, then counted down through the reconnect
// window, lost at its end, on the injected clock; its replay says the other one may end elsewhere.
TEST_F(NetMatch, ASilentPeerIsCountedDownAndLostAfterTheReconnectWindow)
{
    NetPair *p = start(lossy(0));
    play_until_tick(p, 0, 2000);
    p->side[1].frozen = true;
    int64_t stopped = p->now_ms;
    int64_t silent_at = -1, lost_at = -1, last_left = INT64_MAX;
    bool counted_down = true;
    while (p->now_ms < stopped + NET_RECONNECT_WINDOW_MS + 5000 && lost_at < 0) {
        net_pair_frame(p);
        const NetSession *host = &p->side[0].ns;
        if (silent_at < 0 && net_peer_silent(host))
            silent_at = p->now_ms;
        int64_t left = net_reconnect_left_ms(host);
        if (left >= 0) {
            counted_down = counted_down && left <= last_left && left <= NET_RECONNECT_WINDOW_MS;
            last_left = left;
        }
        if (net_state(host) == NET_ENDED)
            lost_at = p->now_ms;
    }
    EXPECT_NEAR(static_cast<double>(silent_at - stopped), NET_PEER_SILENT_MS, 2 * NET_PAIR_FRAME_MS + JITTER_MS);
    EXPECT_NEAR(static_cast<double>(lost_at - stopped), NET_PEER_SILENT_MS + NET_RECONNECT_WINDOW_MS,
                2 * NET_PAIR_FRAME_MS + JITTER_MS);
    EXPECT_TRUE(counted_down);
    EXPECT_LT(last_left, NET_PAIR_FRAME_MS);
    EXPECT_EQ(net_end_reason(&p->side[0].ns), NET_END_LOST);
    EXPECT_STREQ(net_message(&p->side[0].ns), "Connection to the other player lost");
    EXPECT_TRUE(net_may_differ(&p->side[0].ns));
    Replay r;
    ASSERT_TRUE(net_replay(&p->side[0].ns, &r)) << "the match so far is kept";
    EXPECT_TRUE(r.may_differ);
    Replay back;
    char error[128];
    ASSERT_TRUE(decode_replay(encode_replay(r), &back, error, sizeof error)) << error;
    EXPECT_TRUE(back.may_differ) << "the replay's header keeps the mark";
    EXPECT_EQ(r.inputs.size(), static_cast<size_t>(net_end_tick(&p->side[0].ns)));
    with_side(p, 0, [&] { EXPECT_EQ(match_tick, net_end_tick(&p->side[0].ns)) << "back at the last confirmed tick"; });
    release_net_pair(p);
    expect_plays_back(r);
}

// Both replays the same, both sides at the same end tick with the same checksum.
void expect_same_end(NetPair *p)
{
    const NetSession &host = p->side[0].ns, &guest = p->side[1].ns;
    EXPECT_EQ(net_end_tick(&host), net_end_tick(&guest));
    EXPECT_EQ(host.final_check, guest.final_check);
    EXPECT_FALSE(net_may_differ(&host));
    EXPECT_FALSE(net_may_differ(&guest));
    Replay from_host, from_guest;
    ASSERT_TRUE(net_replay(&host, &from_host));
    ASSERT_TRUE(net_replay(&guest, &from_guest));
    EXPECT_EQ(encode_replay(from_host), encode_replay(from_guest)) << "the two replays differ";
}

// Plays on for `ms` of the injected clock.
void play_for(NetPair *p, int64_t ms)
{
    int64_t until = p->now_ms + ms;
    while (p->now_ms < until)
        net_pair_frame(p);
}

struct Leaving {
    const char *what;
    int rtt_ms;
    int leaver;
    bool paused;
};

// Leaving at once (close button, second Escape, a stop signal) names the end tick in the goodbye:
// the other side ends at that same tick, with the same replay.
TEST_F(NetMatch, AGoodbyeNamesTheTickBothSidesEndAt)
{
    const Leaving cases[] = {
        {"the guest, no delay", 0, 1, false},
        {"the host, at 200 ms", 200, 0, false},
        {"the guest, at 100 ms", 100, 1, false},
        {"the host, paused", 100, 0, true},
    };
    for (const Leaving &c : cases) {
        SCOPED_TRACE(c.what);
        NetPair *p = start(lossy(c.rtt_ms));
        play_until_tick(p, 0, 2000);
        if (c.paused) {
            with_side(p, 0, [&] { net_request_pause(&p->side[0].ns); });
            while (p->now_ms < LIMIT_MS && net_state(&p->side[1 - c.leaver].ns) != NET_PAUSED)
                net_pair_frame(p);
        }
        NetSide &leaver = p->side[c.leaver], &other = p->side[1 - c.leaver];
        with_side(p, c.leaver, [&] { net_close(&leaver.ns, true); });
        leaver.frozen = true;
        int64_t left = p->now_ms;
        while (p->now_ms < left + 1000 && net_state(&other.ns) != NET_ENDED)
            net_pair_frame(p);
        EXPECT_EQ(net_end_reason(&leaver.ns), NET_END_LEFT);
        ASSERT_EQ(net_state(&other.ns), NET_ENDED);
        EXPECT_EQ(net_end_reason(&other.ns), NET_END_GOODBYE);
        EXPECT_STREQ(net_message(&other.ns), "The other player left the match");
        expect_same_end(p);
        with_side(p, 1 - c.leaver, [&] { EXPECT_EQ(match_tick, net_end_tick(&other.ns)); });
        release_net_pair(p);
        pair_.reset();
    }
}

// Leaving at the agreed end, once its checksum went out: the other side may already have ended
// there, so the goodbye names that end and no later tick.
TEST_F(NetMatch, AGoodbyeAfterTheFinalChecksumNamesTheAgreedEnd)
{
    NetPair *p = start(lossy(100));
    play_until_tick(p, 0, 2000);
    NetSide &leaver = p->side[1], &other = p->side[0];
    with_side(p, 1, [&] { net_request_end(&leaver.ns); });
    while (p->now_ms < LIMIT_MS && !leaver.ns.final_sent)
        net_pair_frame(p);
    leaver.frozen = true;  // it hears nothing more before it leaves
    while (p->now_ms < LIMIT_MS && net_state(&other.ns) != NET_ENDED)
        net_pair_frame(p);
    ASSERT_EQ(net_end_reason(&other.ns), NET_END_ESCAPE);
    with_side(p, 1, [&] { net_close(&leaver.ns, true); });
    EXPECT_EQ(net_end_reason(&leaver.ns), NET_END_LEFT);
    expect_same_end(p);
}

// Leaving while the connection is down: the goodbye never arrives, the leaver's replay says so,
// and the other side ends after the reconnect window.
TEST_F(NetMatch, AGoodbyeThatCannotArriveLeavesEndsThatMayDiffer)
{
    NetPair *p = start(lossy(100));
    play_until_tick(p, 0, 2000);
    p->wire.cut = true;
    play_for(p, 2 * NET_PEER_SILENT_MS);
    with_side(p, 1, [&] { net_close(&p->side[1].ns, true); });
    p->side[1].frozen = true;
    EXPECT_TRUE(net_may_differ(&p->side[1].ns));
    ASSERT_TRUE(net_pair_run_to_end(p, p->now_ms + NET_RECONNECT_WINDOW_MS + 2000));
    EXPECT_EQ(net_end_reason(&p->side[0].ns), NET_END_LOST);
    EXPECT_TRUE(net_may_differ(&p->side[0].ns));
}

// Outages of several lengths in one match: each is shown, counted down, and over once the wire
// is back; the guest comes back with the session's token and both go on in step to one end.
TEST_F(NetMatch, OutagesWithinTheWindowResumeAndEndTheSame)
{
    const int64_t outages_ms[] = {3000, 12000, 25000};
    NetPair *p = start(lossy(100));
    play_until_tick(p, 0, 2000);
    for (int64_t outage : outages_ms) {
        SCOPED_TRACE("outage of " + std::to_string(outage) + " ms");
        int64_t before[2] = {side_tick(p, 0), side_tick(p, 1)};
        p->wire.cut = true;
        play_for(p, outage);
        for (int s = 0; s < 2; s++) {
            EXPECT_TRUE(net_peer_silent(&p->side[s].ns));
            EXPECT_GT(net_reconnect_left_ms(&p->side[s].ns), NET_RECONNECT_WINDOW_MS - outage);
            EXPECT_LE(side_tick(p, s) - before[1 - s], SYNC_WINDOW + NET_MAX_DELAY + 1) << "held at the window";
        }
        p->wire.cut = false;
        int64_t back = p->now_ms;
        while (p->now_ms < back + 5000 && (net_peer_silent(&p->side[0].ns) || net_peer_silent(&p->side[1].ns)))
            net_pair_frame(p);
        EXPECT_LT(p->now_ms - back, NET_RECONNECT_RETRY_MAX_MS + 500) << "play resumed";
        play_until_tick(p, 0, side_tick(p, 0) + 3000);
        for (int s = 0; s < 2; s++)
            ASSERT_EQ(net_state(&p->side[s].ns), NET_RUNNING) << net_message(&p->side[s].ns);
    }
    with_side(p, 1, [&] { net_request_end(&p->side[1].ns); });
    ASSERT_TRUE(net_pair_run_to_end(p, p->now_ms + 10000));
    for (int s = 0; s < 2; s++)
        EXPECT_EQ(net_end_reason(&p->side[s].ns), NET_END_ESCAPE) << net_message(&p->side[s].ns);
    expect_same_end(p);
    Replay r;
    ASSERT_TRUE(net_replay(&p->side[0].ns, &r));
    release_net_pair(p);
    expect_plays_back(r);
}

// A peer that keeps talking while its tick stops, or goes back, is no live peer: the notice
// after a second, the end after the window; never a silent freeze.
TEST_F(NetMatch, APeerWhoseTickStopsOrGoesBackIsShownThenLost)
{
    const struct {
        const char *what;
        int step;   // the lying tick's change per message
    } cases[] = {{"stopped", 0}, {"going back", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetPair *p = start(lossy(0));
        play_until_tick(p, 0, 2000);
        p->side[1].frozen = true;
        NetSession *host = &p->side[0].ns;
        int64_t lying_tick = host->remote_tick;
        int64_t stopped = p->now_ms, silent_at = -1;
        while (p->now_ms < stopped + NET_PEER_SILENT_MS + NET_RECONNECT_WINDOW_MS + 1000 && net_state(host) != NET_ENDED) {
            NetMessage m{};
            m.type = MSG_INPUTS;
            m.inputs.ack = static_cast<uint32_t>(host->sync.local_count);
            m.inputs.sender_tick = static_cast<uint32_t>(lying_tick);
            m.inputs.first_tick = static_cast<uint32_t>(host->sync.remote_count);
            lying_tick = std::max<int64_t>(0, lying_tick + c.step);
            inject(p, 0, NET_CHANNEL_INPUTS, message_bytes(m));
            net_pair_frame(p);
            if (silent_at < 0 && net_peer_silent(host))
                silent_at = p->now_ms;
        }
        EXPECT_NEAR(static_cast<double>(silent_at - stopped), NET_PEER_SILENT_MS, 2 * NET_PAIR_FRAME_MS);
        EXPECT_EQ(net_state(host), NET_ENDED);
        EXPECT_EQ(net_end_reason(host), NET_END_LOST);
        EXPECT_EQ(host->dropped_messages, 0) << "well-formed lies, only not trusted";
        release_net_pair(p);
        pair_.reset();
    }
}

// Copies of genuine datagrams, duplicated by the wire or replayed in their thousands, leave the
// round trip where it is: only the newest echo of our own stamp measures it.
TEST_F(NetMatch, TheRoundTripIsMeasuredFromEchoesThatCopiesCannotInflate)
{
    constexpr int RTT_MS = 200;
    constexpr int REPLAYED = 3000;
    NetPair *p = start(LoopConditions{RTT_MS / 2, 0, 0.0, 0.5});
    play_until_tick(p, 0, 2000);
    std::vector<LoopDatagram> genuine(p->wire.lane[0].begin(), p->wire.lane[0].end());
    ASSERT_FALSE(genuine.empty());
    for (int i = 0; i < REPLAYED; i++) {
        const LoopDatagram &d = genuine[static_cast<size_t>(i) % genuine.size()];
        inject(p, 0, d.channel, std::vector<uint8_t>(d.data, d.data + d.size));
        if (i % 10 == 0)
            net_pair_frame(p);
    }
    for (int s = 0; s < 2; s++) {
        int rtt = net_rtt_ms(&p->side[s].ns);
        EXPECT_GE(rtt, RTT_MS) << "side " << s;
        EXPECT_LE(rtt, RTT_MS * 6 / 5) << "side " << s;
    }
    EXPECT_EQ(net_state(&p->side[0].ns), NET_RUNNING);
}

// After an agreed end both may play again on the same connection: the same sides, a new seed;
// once either chooses the menu, neither plays again.
TEST_F(NetMatch, BothChoosingToPlayAgainStartAnotherMatchUntilOneDeclines)
{
    NetPair *p = start(lossy(100));
    uint32_t seeds[2] = {};
    for (int match = 0; match < 2; match++) {
        SCOPED_TRACE("match " + std::to_string(match + 1));
        play_until_tick(p, 0, 1000);
        with_side(p, 0, [&] { net_request_end(&p->side[0].ns); });
        ASSERT_TRUE(net_pair_run_to_end(p, p->now_ms + 10000));
        expect_same_end(p);
        seeds[match] = net_agreed_setup(&p->side[1].ns)->seed;
        EXPECT_EQ(seeds[match], net_agreed_setup(&p->side[0].ns)->seed);
        for (int s = 0; s < 2; s++)
            EXPECT_EQ(net_rematch(&p->side[s].ns), REMATCH_UNDECIDED);
        net_choose_rematch(&p->side[1].ns, true);
        EXPECT_EQ(net_rematch(&p->side[1].ns), REMATCH_WAITING);
        play_for(p, 500);
        EXPECT_EQ(net_state(&p->side[1].ns), NET_ENDED) << "until both chose";
        net_choose_rematch(&p->side[0].ns, true);
        while (p->now_ms < LIMIT_MS && net_state(&p->side[1].ns) != NET_RUNNING)
            net_pair_frame(p);
        for (int s = 0; s < 2; s++) {
            EXPECT_EQ(net_state(&p->side[s].ns), NET_RUNNING);
            EXPECT_EQ(net_local_seat(&p->side[s].ns), s);
            EXPECT_EQ(p->side[s].ns.matches, match + 2);
        }
    }
    EXPECT_NE(seeds[0], seeds[1]);
    play_until_tick(p, 0, 1000);
    with_side(p, 1, [&] { net_request_end(&p->side[1].ns); });
    ASSERT_TRUE(net_pair_run_to_end(p, p->now_ms + 10000));
    expect_same_end(p);
    net_choose_rematch(&p->side[0].ns, true);
    net_choose_rematch(&p->side[1].ns, false);
    play_for(p, 500);
    for (int s = 0; s < 2; s++) {
        EXPECT_EQ(net_rematch(&p->side[s].ns), REMATCH_DECLINED);
        EXPECT_EQ(net_state(&p->side[s].ns), NET_ENDED);
    }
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
             m.accept = NetAccept{2, 3, 4};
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
        {"a rejoin with another token", NET_CHANNEL_CONTROL, [=](int64_t) {
             NetMessage m = typed(MSG_REJOIN);
             m.rejoin.token = 12345;
             return message_bytes(m); }},
        {"a rejoined nobody asked for", NET_CHANNEL_CONTROL, [=](int64_t) { return message_bytes(typed(MSG_REJOINED)); }},
        {"a rematch answer mid-match", NET_CHANNEL_CONTROL, [=](int64_t) {
             NetMessage m = typed(MSG_REMATCH);
             m.rematch.again = 1;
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
