// test_netplay.cpp: two real games, each on a display of its own, playing one another through the
// UDP proxy: long matches at several round trips, a forced desync, a refusal, a killed peer, the
// close button, rematches, outages, a stopped game and a new port, strangers at a waiting host,
// and garbage or replayed datagrams sent to the host.
#include "netharness.h"
#include "stranger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

namespace {

using namespace net;

constexpr double START_S = 40;        // both games up and their match begun
constexpr double END_S = 30;          // the agreed end reached on both sides
constexpr double MATCH_LIMIT_S = 180; // a long match's 60 s on a very busy machine
constexpr int64_t MIN_MATCH_TICKS = 60000;
constexpr int JITTER_MS = 20;
constexpr double LOSS_PERCENT = 5;
constexpr double DUP_PERCENT = 1;
constexpr int IP_UDP_HEADER_BYTES = 28;
constexpr double REPLAY_S = 150;      // a 60 s replay, played faster once Right is held
constexpr int64_t NUDGE_TICK = 3000;
constexpr int64_t CHECK_INTERVAL = 250;
constexpr double NOTICE_S = 10;       // a notice seen, or gone, on a busy machine
constexpr long MIN_LINE_INK = 300;    // the pixels of a line of text, at the least
constexpr double WINDOW_S = 31;       // a second of silence, then the thirty of the reconnect window
constexpr double LOST_LIMIT_S = WINDOW_S + 10;
constexpr double GOODBYE_LIMIT_S = 5;  // far below the window a silent peer is given
constexpr double RESUME_S = 10;       // play going on again once the network is back
constexpr double STOPPED_S = 15;      // a game stopped (kill -STOP) this long
constexpr double JOIN_LIMIT_S = 2;
constexpr int TRUE_RTT_MS = 200;
constexpr int KEY_GAP_MS = 60;
constexpr int POLL_MS = 50;          // a key up between two presses, a few frames long
constexpr size_t REPLAY_FLAGS_AT = 35;  // the replay header's flags byte
constexpr char REPLAY_MAY_DIFFER = 1;

const char HOST_STARTED[] = "Network match started : host, left racket, level Regular";
const char GUEST_STARTED[] = "Network match started : guest, right racket, level Regular";
const char GAME_OVER[] = "Network game over : on to the main menu";
const char LOST[] = "Connection to the other player lost";
const char LEFT[] = "The other player left the match";
const char MAY_DIFFER[] = "The two games may record different ends";
const char RECONNECTED[] = "Reconnected to the other player";
const char STARTED[] = "Network match started : ";
const char PLAY_AGAIN[] = "Play again : waiting for the other player";
const char REPLAY_SAVED[] = "Replay saved : ";
const char STATUS[] = "Network match : tick ";
const char MATCH_END[] = "Match end : ";
const char DESYNC[] = "The two games went out of sync at tick ";
const char REFUSED[] = "Network game refused : ";
const char SIXTY_SECONDS_PLAYED[] = "Network match : tick 60000, ";

// The tick of a "Match end : tick T, checksum C" line, or -1.
int64_t end_tick(const std::string &line)
{
    int64_t tick = -1;
    std::sscanf(line.c_str(), "Match end : tick %" SCNd64, &tick);
    return tick;
}

class NetPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host_.ready()) << "the host's display or folder";
        ASSERT_TRUE(guest_.ready()) << "the guest's display or folder";
        port_ = free_udp_port();
        ASSERT_GT(port_, 0);
    }

    // Both games started, through the proxy at this round trip; true once both matches began.
    bool start_match(int rtt_ms, const Lines &host_environment = {})
    {
        host_.start({"--host", std::to_string(port_)}, host_environment);
        if (!proxy_.start(port_, rtt_ms, JITTER_MS, LOSS_PERCENT, DUP_PERCENT))
            return false;
        if (!host_.wait_for_log_line("Hosting a network game on port " + std::to_string(port_), START_S))
            return false;
        guest_.start({"--join", "127.0.0.1:" + std::to_string(proxy_.port())});
        return host_.wait_for_log_line(HOST_STARTED, START_S) && guest_.wait_for_log_line(GUEST_STARTED, START_S);
    }

    // Escape on one side: both games end the match at one tick; Escape again on the offer to play
    // again, and both go on to the main menu.
    void end_with_escape(Game &by)
    {
        size_t ended = by.log_lines_starting(MATCH_END).size();
        by.press("Escape");
        ASSERT_TRUE(host_.wait_for_log_lines_starting(MATCH_END, ended + 1, END_S));
        ASSERT_TRUE(guest_.wait_for_log_lines_starting(MATCH_END, ended + 1, END_S));
        ASSERT_TRUE(by.press_until_log_line("Escape", GAME_OVER, END_S));
        ASSERT_TRUE(host_.wait_for_log_line(GAME_OVER, END_S));
        ASSERT_TRUE(guest_.wait_for_log_line(GAME_OVER, END_S));
    }

    // Every pair of Match end lines equal, every pair of replays saved identical, in order.
    void expect_same_matches(size_t n)
    {
        Lines host_ends = host_.log_lines_starting(MATCH_END), guest_ends = guest_.log_lines_starting(MATCH_END);
        Lines host_saved = host_.log_lines_starting(REPLAY_SAVED), guest_saved = guest_.log_lines_starting(REPLAY_SAVED);
        ASSERT_EQ(host_ends.size(), n);
        ASSERT_EQ(guest_ends.size(), n);
        ASSERT_EQ(host_saved.size(), n);
        ASSERT_EQ(guest_saved.size(), n);
        for (size_t i = 0; i < n; i++) {
            SCOPED_TRACE("match " + std::to_string(i + 1));
            EXPECT_EQ(host_ends[i], guest_ends[i]);
            std::string host_file = host_saved[i].substr(std::strlen(REPLAY_SAVED));
            std::string guest_file = guest_saved[i].substr(std::strlen(REPLAY_SAVED));
            EXPECT_TRUE(host_.read_file(host_file) == guest_.read_file(guest_file)) << "the two replays differ";
        }
        for (Game *g : {&host_, &guest_})
            EXPECT_FALSE(g->has_log_line(MAY_DIFFER));
    }

    // The two Match end lines, equal, and both saved replays, identical.
    void expect_same_match()
    {
        std::string host_end = host_.log_line_starting(MATCH_END);
        EXPECT_NE(host_end, "");
        EXPECT_EQ(host_end, guest_.log_line_starting(MATCH_END));
        std::vector<std::string> host_replays = host_.files("replays", "net-");
        std::vector<std::string> guest_replays = guest_.files("replays", "net-");
        ASSERT_EQ(host_replays.size(), 1u);
        ASSERT_EQ(guest_replays.size(), 1u);
        EXPECT_NE(host_replays[0].find("-host.kvr"), std::string::npos);
        EXPECT_NE(guest_replays[0].find("-guest.kvr"), std::string::npos);
        EXPECT_TRUE(host_.has_log_line("Replay saved : " + host_replays[0]));
        EXPECT_TRUE(guest_.read_file(guest_replays[0]) == host_.read_file(host_replays[0]))
            << "the two replays differ";
        for (Game *g : {&host_, &guest_}) {
            EXPECT_EQ(g->log_line_starting(DESYNC), "");
            EXPECT_NE(g->log_line_starting(" Left scored : "), "");
            EXPECT_NE(g->log_line_starting("Right scored : "), "");
        }
    }

    // The host quits, then plays its replay back (Right held: fast): the same Match end line.
    void expect_replay_gives_same_end()
    {
        std::string end = host_.log_line_starting(MATCH_END);
        std::string replay = host_.files("replays", "net-").at(0);
        ASSERT_TRUE(host_.wait_for_picture(shows_main_menu, END_S));
        host_.press("Escape");
        ASSERT_EQ(host_.wait_for_exit(END_S), 0);
        host_.start({"--replay", replay});
        // Right is held once the match is set up: the keyboard is there by then.
        ASSERT_TRUE(host_.wait_for_log_line("Game type : Human vs Human", START_S));
        host_.key_down("Right");
        EXPECT_EQ(host_.wait_for_exit(REPLAY_S), 0);
        EXPECT_EQ(host_.log_line_starting(MATCH_END), end);
    }

    void report_bandwidth(const ProxyCounts &c, int rtt_ms)
    {
        const char *names[2] = {"guest to host", "host to guest"};
        for (int d = 0; d < 2; d++) {
            double payload = c.seconds > 0 ? c.bytes[d] / c.seconds : 0;
            double wire = c.seconds > 0 ? (c.bytes[d] + IP_UDP_HEADER_BYTES * c.datagrams[d]) / c.seconds : 0;
            std::cout << "[ bandwidth ] rtt " << rtt_ms << " ms, " << names[d] << ": " << payload / 1000
                      << " KB/s payload, " << wire / 1000 << " KB/s with IP and UDP headers, "
                      << (c.seconds > 0 ? c.datagrams[d] / c.seconds : 0) << " datagrams/s\n";
        }
    }

    Game host_{"host"};
    Game guest_{"guest"};
    Proxy proxy_;
    int port_ = 0;
};

// -- Long matches through a bad network -----------------------------------------------------------

class NetMatch : public NetPlay, public ::testing::WithParamInterface<int> {};

TEST_P(NetMatch, SixtySecondsBothMovingStayInStep)
{
    int rtt = GetParam();
    ASSERT_TRUE(start_match(rtt));
    host_.start_moving(1);
    guest_.start_moving(2);
    // Played until the host's log says 60 s of match are behind it, however busy the machine.
    EXPECT_TRUE(host_.wait_for_log_line_starting(SIXTY_SECONDS_PLAYED, MATCH_LIMIT_S));
    EXPECT_TRUE(guest_.running());
    host_.stop_moving();
    guest_.stop_moving();
    ASSERT_NO_FATAL_FAILURE(end_with_escape(guest_));
    report_bandwidth(proxy_.stop(), rtt);
    expect_same_match();
    EXPECT_GE(end_tick(host_.log_line_starting(MATCH_END)), MIN_MATCH_TICKS);
    expect_replay_gives_same_end();
}

INSTANTIATE_TEST_SUITE_P(RoundTrip, NetMatch, ::testing::Values(0, 100, 200),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param) + "ms"; });

// -- Screens around the match --------------------------------------------------------------------

// The address entry's cursor, in the colour of what is typed.
bool shows_address_entry(const Picture &p) { return p.count(e2e::NAME_ENTRY_HEADING) > 0; }

// --join without an address asks for it; what is typed there joins the host.
TEST_F(NetPlay, AddressTypedOnTheJoinScreenJoins)
{
    host_.start({"--host", std::to_string(port_)});
    ASSERT_TRUE(host_.wait_for_log_line("Hosting a network game on port " + std::to_string(port_), START_S));
    guest_.start({"--join"});
    ASSERT_TRUE(guest_.wait_for_picture(shows_address_entry, START_S));
    guest_.type_text("127.0.0.1:" + std::to_string(port_));
    guest_.press("Return");
    ASSERT_TRUE(guest_.wait_for_log_line("Joining the network game at 127.0.0.1:" + std::to_string(port_), START_S));
    ASSERT_TRUE(host_.wait_for_log_line(HOST_STARTED, START_S));
    ASSERT_TRUE(guest_.wait_for_log_line(GUEST_STARTED, START_S));
    ASSERT_NO_FATAL_FAILURE(end_with_escape(host_));
    EXPECT_EQ(host_.log_line_starting(MATCH_END), guest_.log_line_starting(MATCH_END));
}

// Escape on the waiting screen: no game, and on to the main menu.
TEST_F(NetPlay, WaitingHostCancelsWithEscape)
{
    host_.start({"--host", std::to_string(port_)});
    ASSERT_TRUE(host_.wait_for_log_line("Hosting a network game on port " + std::to_string(port_), START_S));
    ASSERT_TRUE(host_.press_until_log_line("Escape", GAME_OVER, END_S));
    EXPECT_TRUE(host_.has_log_line("Network game cancelled"));
    EXPECT_TRUE(host_.wait_for_picture(shows_main_menu, END_S));
    EXPECT_TRUE(host_.files("replays", "").empty());
}

// A port another program holds: the game says it cannot listen there, never that it hosts.
TEST_F(NetPlay, APortInUseIsSaidWithoutClaimingToHost)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    host_.start({"--host", std::to_string(port_)});
    EXPECT_TRUE(host_.wait_for_log_line("Cannot listen on UDP port " + std::to_string(port_) +
                                            " (is another game using it?)",
                                        START_S));
    EXPECT_EQ(host_.log_line_starting("Hosting a network game"), "");
    EXPECT_TRUE(host_.press_until_log_line("space", GAME_OVER, END_S));
    close(fd);
}

// -- The match --------------------------------------------------------------------------------------

// P on one side pauses both games; P on the other resumes both; the match stays one match.
TEST_F(NetPlay, PauseOnOneSidePausesBothAndTheOtherResumes)
{
    ASSERT_TRUE(start_match(100));
    ASSERT_TRUE(host_.wait_for_picture(shows_no_pause, START_S));
    ASSERT_TRUE(guest_.press_until_picture("p", shows_paused, END_S));
    EXPECT_TRUE(host_.wait_for_picture(shows_paused, END_S));
    ASSERT_TRUE(host_.press_until_picture("p", shows_no_pause, END_S));
    EXPECT_TRUE(guest_.wait_for_picture(shows_no_pause, END_S));
    ASSERT_NO_FATAL_FAILURE(end_with_escape(host_));
    EXPECT_EQ(host_.log_line_starting(MATCH_END), guest_.log_line_starting(MATCH_END));
}

// -- Faults ---------------------------------------------------------------------------------------

// One side's ball nudged once: both sides stop at the next checkpoint, naming the same tick, and
// each keeps its replay and its state.
TEST_F(NetPlay, ForcedDesyncIsSeenOnBothSides)
{
    ASSERT_TRUE(start_match(100, {"KAVIX_TEST_NUDGE_TICK=" + std::to_string(NUDGE_TICK)}));
    ASSERT_TRUE(host_.wait_for_log_line_starting(DESYNC, END_S));
    ASSERT_TRUE(guest_.wait_for_log_line_starting(DESYNC, END_S));
    std::string line = host_.log_line_starting(DESYNC);
    EXPECT_EQ(line, guest_.log_line_starting(DESYNC));
    long long tick = std::atoll(line.c_str() + std::strlen(DESYNC));
    EXPECT_GT(tick, NUDGE_TICK);
    EXPECT_LE(tick, NUDGE_TICK + CHECK_INTERVAL);
    for (Game *g : {&host_, &guest_}) {
        EXPECT_EQ(g->files("replays", "desync-").size(), 1u);
        EXPECT_EQ(g->files("replays", "net-").size(), 1u);
        EXPECT_FALSE(g->has_log_line(GAME_OVER)) << "the message stays until a key";
        EXPECT_TRUE(g->press_until_log_line("space", GAME_OVER, END_S));
    }
}

// Games on fields of different sizes cannot play one match: both say so, until a key.
TEST_F(NetPlay, FieldSizeMismatchIsRefusedOnBothScreens)
{
    guest_.set_config("gfx", "gfx_w", "800");
    guest_.set_config("gfx", "gfx_h", "600");
    host_.start({"--host", std::to_string(port_)});
    ASSERT_TRUE(host_.wait_for_log_line("Hosting a network game on port " + std::to_string(port_), START_S));
    guest_.start({"--join", "127.0.0.1:" + std::to_string(port_)});
    for (Game *g : {&host_, &guest_}) {
        ASSERT_TRUE(g->wait_for_log_line_starting(REFUSED, START_S));
        std::string line = g->log_line_starting(REFUSED);
        EXPECT_NE(line.find("800 x 600"), std::string::npos) << line;
        EXPECT_NE(line.find("640 x 480"), std::string::npos) << line;
    }
    for (Game *g : {&host_, &guest_}) {
        EXPECT_FALSE(g->has_log_line(GAME_OVER)) << "the refusal stays until a key";
        EXPECT_TRUE(g->press_until_log_line("space", GAME_OVER, END_S));
        EXPECT_FALSE(g->has_log_line("Network match started"));
    }
}

// The end screen stays until a key: then on to the main menu.
void dismiss_end_screen(Game &g)
{
    EXPECT_FALSE(g.has_log_line(GAME_OVER)) << "the end stays on screen until a key";
    EXPECT_TRUE(g.press_until_log_line("space", GAME_OVER, END_S));
    EXPECT_TRUE(g.wait_for_picture(shows_main_menu, END_S));
}

// The guest dies mid-match: the host says so after a second and counts the reconnect window down,
// then shows the lost connection and the result that counts until a key. A second time, Escape
// during the countdown ends the match at once.
TEST_F(NetPlay, KilledPeerIsCountedDownThenTheEndStaysUntilAKey)
{
    ASSERT_TRUE(start_match(0));
    guest_.kill_now(SIGKILL);
    double killed_at = now();
    EXPECT_TRUE(host_.wait_for_picture([](const Picture &p) { return notice_ink(p) > 0 && countdown_ink(p) > 0; },
                                       NOTICE_S))
        << "no notice and countdown of the silence on screen";
    ASSERT_TRUE(host_.wait_for_log_line(LOST, LOST_LIMIT_S));
    double took = now() - killed_at;
    std::cout << "[ lost peer ] the match ended " << took << " s after the kill\n";
    EXPECT_GE(took, WINDOW_S - 1);
    EXPECT_TRUE(host_.has_log_line(MAY_DIFFER));
    EXPECT_NE(host_.log_line_starting(MATCH_END), "");
    EXPECT_EQ(host_.files("replays", "net-").size(), 1u);
    dismiss_end_screen(host_);
    host_.press("Escape");
    ASSERT_EQ(host_.wait_for_exit(END_S), 0);

    ASSERT_TRUE(start_match(0));
    guest_.kill_now(SIGKILL);
    ASSERT_TRUE(host_.wait_for_picture([](const Picture &p) { return countdown_ink(p) > 0; }, NOTICE_S));
    double escaped_at = now();
    ASSERT_TRUE(host_.press_until_log_line("Escape", LOST, END_S));
    EXPECT_LT(now() - escaped_at, GOODBYE_LIMIT_S) << "Escape during the countdown ends at once";
    EXPECT_TRUE(host_.has_log_line(MAY_DIFFER));
    dismiss_end_screen(host_);
}

// The close button leaves at once, saying goodbye with the end tick: the other game ends its
// match at that tick, says the other player left until a key, and both keep the same replay.
TEST_F(NetPlay, ClosedWindowLeavesAtOnceAndBothRecordTheSameEnd)
{
    ASSERT_TRUE(start_match(0));
    host_.start_moving(3);
    ASSERT_TRUE(host_.wait_for_log_line_starting(STATUS, START_S)) << "ten seconds of play";
    host_.stop_moving();
    ASSERT_TRUE(host_.press_close_button());
    double closed_at = now();
    EXPECT_EQ(host_.wait_for_exit(END_S), 0);
    EXPECT_TRUE(host_.has_log_line(GAME_OVER));
    ASSERT_TRUE(guest_.wait_for_log_line(LEFT, END_S));
    EXPECT_LT(now() - closed_at, GOODBYE_LIMIT_S) << "the goodbye was not taken at once";
    dismiss_end_screen(guest_);
    expect_same_match();
}

// Text drawn on the black of a screen around the match.
long ink(const Picture &p)
{
    long n = 0;
    for (const e2e::Rgb &c : p.px)
        n += c.r != 0 || c.g != 0 || c.b != 0;
    return n;
}

bool shows_match_over(const Picture &p) { return !e2e::shows_match(p) && ink(p) > MIN_LINE_INK; }

// A replay that cannot be saved: the log names the reason, and the offer to play again says it
// too, one line more than the other game shows.
TEST_F(NetPlay, AReplayThatCannotBeSavedIsSaidWithItsReason)
{
    std::ofstream(guest_.dir() + "/replays") << "a file where the folder should be\n";
    ASSERT_TRUE(start_match(0));
    host_.press("Escape");
    ASSERT_TRUE(host_.wait_for_log_line_starting(REPLAY_SAVED, END_S));
    ASSERT_TRUE(guest_.wait_for_log_line_starting("Error : Unable to write \"replays/net-", END_S));
    std::string error = guest_.log_line_starting("Error : Unable to write");
    EXPECT_NE(error.find("-guest.kvr\" (Not a directory)!"), std::string::npos) << error;
    ASSERT_TRUE(host_.wait_for_picture(shows_match_over, END_S));
    ASSERT_TRUE(guest_.wait_for_picture(shows_match_over, END_S));
    EXPECT_GT(ink(guest_.grab()), ink(host_.grab()) + MIN_LINE_INK) << "the reason is not on the guest's screen";
    ASSERT_TRUE(guest_.press_until_log_line("Escape", GAME_OVER, END_S));
    ASSERT_TRUE(host_.wait_for_log_line(GAME_OVER, END_S));
    EXPECT_EQ(host_.log_line_starting(MATCH_END), guest_.log_line_starting(MATCH_END));
}

// The guest's display goes away mid-match: before it ends, it saves the match played so far.
TEST_F(NetPlay, ALostDisplaySavesTheMatchPlayedSoFar)
{
    ASSERT_TRUE(start_match(0));
    ASSERT_TRUE(guest_.wait_for_log_line_starting(STATUS, START_S)) << "ten seconds of play";
    guest_.lose_display();
    EXPECT_EQ(guest_.wait_for_exit(END_S), 1);
    EXPECT_TRUE(guest_.has_log_line("The X server is gone: the game ends"));
    std::vector<std::string> saved = guest_.files("replays", "net-");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(guest_.has_log_line(REPLAY_SAVED + saved[0]));
    EXPECT_EQ(guest_.log_lines_starting(MATCH_END).size(), 1u);
    EXPECT_TRUE(guest_.has_log_line(MAY_DIFFER));
}

// Two rematches on one connection: three matches, three pairs of identical replays; then a
// second Escape leaves the fourth at once, and the other game ends it at the same tick.
TEST_F(NetPlay, RematchesGiveIdenticalReplaysAndASecondEscapeLeavesAtOneTick)
{
    constexpr size_t AGREED = 3;
    ASSERT_TRUE(start_match(TRUE_RTT_MS));
    for (size_t k = 1; k <= AGREED; k++) {
        SCOPED_TRACE("match " + std::to_string(k));
        Game &by = k % 2 ? host_ : guest_;
        by.press("Escape");
        for (Game *g : {&host_, &guest_})
            ASSERT_TRUE(g->wait_for_log_lines_starting(MATCH_END, k, END_S));
        for (Game *g : {&host_, &guest_}) {
            double deadline = now() + END_S;
            while (g->log_lines_starting(PLAY_AGAIN).size() < k && now() < deadline)
                g->press("Return");
        }
        for (Game *g : {&host_, &guest_})
            ASSERT_TRUE(g->wait_for_log_lines_starting(STARTED, k + 1, END_S));
    }
    // Escape twice, quicker than the end the first one asked for (some 0.26 s of play and half a
    // round trip away); the key is up long enough between for a frame to see it
    guest_.press("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(KEY_GAP_MS));
    guest_.press("Escape");
    ASSERT_TRUE(guest_.wait_for_log_line(GAME_OVER, END_S));
    EXPECT_TRUE(guest_.wait_for_picture(shows_main_menu, END_S));
    // On a slow machine the end the first Escape asked for may come first: then the host ended
    // there and saw the other player go back to the menu; either way, at one tick.
    double deadline = now() + END_S;
    while (!host_.has_log_line(LEFT) && !host_.has_log_line(GAME_OVER) && now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    if (host_.has_log_line(LEFT))
        dismiss_end_screen(host_);
    EXPECT_TRUE(host_.wait_for_log_line(GAME_OVER, END_S));
    expect_same_matches(AGREED + 1);
}

// One run of two games through outages of 3, 12 and 25 s, the guest's side of the network
// restarted on a new port, and the guest stopped for 15 s: each time both show the silence, then
// go on in step (reconnecting after the outages and the new port); thousands of copies of old
// datagrams leave the round trip true; SIGTERM on the guest ends the match at one tick on both
// sides.
TEST_F(NetPlay, OutagesAStoppedGameAndANewPortAllResumeAndEndTheSame)
{
    ASSERT_TRUE(start_match(TRUE_RTT_MS));
    host_.start_moving(11);
    guest_.start_moving(12);

    ASSERT_TRUE(proxy_.replay_copies());
    size_t statuses = host_.log_lines_starting(STATUS).size();
    ASSERT_TRUE(host_.wait_for_log_lines_starting(STATUS, statuses + 2, MATCH_LIMIT_S));
    int rtt = -1;
    std::sscanf(host_.log_lines_starting(STATUS).back().c_str(), "Network match : tick %*d, round trip %d ms", &rtt);
    EXPECT_GE(rtt, TRUE_RTT_MS * 4 / 5) << "the round trip shown";
    EXPECT_LE(rtt, TRUE_RTT_MS * 6 / 5) << "the round trip shown";

    size_t rejoins = 0;
    auto expect_resumed = [&](const char *what) {
        SCOPED_TRACE(what);
        rejoins++;
        for (Game *g : {&host_, &guest_}) {
            EXPECT_TRUE(g->wait_for_log_lines_starting(RECONNECTED, rejoins, RESUME_S));
            EXPECT_TRUE(g->wait_for_picture([](const Picture &p) { return notice_ink(p) == 0; }, RESUME_S));
        }
    };
    for (double outage_s : {3.0, 12.0, 25.0}) {
        ASSERT_TRUE(proxy_.toggle_outage());
        double began = now();
        for (Game *g : {&host_, &guest_})
            EXPECT_TRUE(g->wait_for_picture([](const Picture &p) { return countdown_ink(p) > 0; }, outage_s));
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, outage_s - (now() - began))));
        ASSERT_TRUE(proxy_.toggle_outage());
        expect_resumed(outage_s < 5 ? "3 s" : outage_s < 20 ? "12 s" : "25 s");
    }
    ASSERT_TRUE(proxy_.restart_client_side());
    expect_resumed("a new port");
    guest_.signal(SIGSTOP);
    EXPECT_TRUE(host_.wait_for_picture([](const Picture &p) { return countdown_ink(p) > 0; }, STOPPED_S));
    std::this_thread::sleep_for(std::chrono::duration<double>(STOPPED_S));
    guest_.signal(SIGCONT);
    // The stop may leave the connection standing: copies of old datagrams still reaching the host
    // keep its side of the link from timing out, and then there is nothing to reconnect. Either
    // way the silence ends and the match plays on.
    for (Game *g : {&host_, &guest_}) {
        SCOPED_TRACE("stopped");
        size_t statuses_before = g->log_lines_starting(STATUS).size();
        EXPECT_TRUE(g->wait_for_picture([](const Picture &p) { return notice_ink(p) == 0; }, RESUME_S));
        EXPECT_TRUE(g->wait_for_log_lines_starting(STATUS, statuses_before + 1, MATCH_LIMIT_S));
    }
    for (Game *g : {&host_, &guest_}) {
        EXPECT_TRUE(g->running());
        EXPECT_EQ(g->log_line_starting(MATCH_END), "");
    }

    host_.stop_moving();
    guest_.stop_moving();
    guest_.signal(SIGTERM);
    guest_.wait_for_exit(END_S);
    EXPECT_EQ(guest_.exit_signal(), SIGTERM) << "ended by the signal, as a game stopped that way does";
    EXPECT_TRUE(guest_.has_log_line(GAME_OVER));
    ASSERT_TRUE(host_.wait_for_log_line(LEFT, END_S));
    dismiss_end_screen(host_);
    expect_same_match();
}

// An outage longer than the reconnect window: both games count it down and end the match as a
// lost connection, each at its own last confirmed moment, saying that the ends may differ.
TEST_F(NetPlay, AnOutageBeyondTheWindowEndsBothSides)
{
    constexpr double OUTAGE_S = 40;
    ASSERT_TRUE(start_match(0));
    ASSERT_TRUE(proxy_.toggle_outage());
    double began = now();
    for (Game *g : {&host_, &guest_})
        EXPECT_TRUE(g->wait_for_picture([](const Picture &p) { return countdown_ink(p) > 0; }, NOTICE_S));
    for (Game *g : {&host_, &guest_})
        ASSERT_TRUE(g->wait_for_log_line(LOST, LOST_LIMIT_S));
    EXPECT_GE(now() - began, WINDOW_S - 1);
    EXPECT_LT(now() - began, OUTAGE_S) << "over before the network came back";
    for (Game *g : {&host_, &guest_}) {
        EXPECT_TRUE(g->has_log_line(MAY_DIFFER));
        std::vector<std::string> replays = g->files("replays", "net-");
        ASSERT_EQ(replays.size(), 1u);
        std::string header = g->read_file(replays[0]).substr(0, REPLAY_FLAGS_AT + 1);
        ASSERT_EQ(header.size(), REPLAY_FLAGS_AT + 1);
        EXPECT_EQ(header[REPLAY_FLAGS_AT], REPLAY_MAY_DIFFER) << "the replay's header says the ends may differ";
        EXPECT_FALSE(g->has_log_line(RECONNECTED));
        dismiss_end_screen(*g);
    }
}

// Thirty-two connections that never say hello, one connection a second from another address, and
// a hello of another build: the host waits on, and the real player joins within two seconds.
TEST_F(NetPlay, NobodyBlocksTheWaitingHost)
{
    constexpr int NB_SILENT = 32;
    constexpr double TRICKLE_S = 30;
    host_.start({"--host", std::to_string(port_)});
    ASSERT_TRUE(host_.wait_for_log_line("Hosting a network game on port " + std::to_string(port_), START_S));
    uint16_t port = static_cast<uint16_t>(port_);
    std::vector<std::unique_ptr<Stranger>> strangers;
    for (int i = 0; i < NB_SILENT; i++)
        strangers.push_back(std::make_unique<Stranger>(("127.0.0." + std::to_string(10 + i)).c_str(), port));
    Stranger other_build("127.0.0.60", port);
    const std::vector<uint8_t> hello = {1, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 2, 0xe0, 1};  // 640 x 480
    double began = now(), next_trickle = now();
    bool said = false;
    while (now() - began < TRICKLE_S) {
        if (now() >= next_trickle) {
            strangers.push_back(std::make_unique<Stranger>("127.0.0.70", port));
            next_trickle += 1;
        }
        for (auto &st : strangers)
            st->service();
        other_build.service();
        if (other_build.connected() && !said) {
            other_build.say(hello);
            said = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(said);
    EXPECT_TRUE(host_.wait_for_log_line_starting(std::string(REFUSED) + "The other game is another build", END_S));
    EXPECT_TRUE(host_.running());
    guest_.start({"--join", "127.0.0.1:" + std::to_string(port_)});
    ASSERT_TRUE(guest_.wait_for_log_line_starting("Joining the network game at ", START_S));
    double joining = now();
    ASSERT_TRUE(guest_.wait_for_log_line(GUEST_STARTED, START_S));
    EXPECT_LT(now() - joining, JOIN_LIMIT_S);
    EXPECT_TRUE(host_.wait_for_log_line(HOST_STARTED, END_S));
    ASSERT_NO_FATAL_FAILURE(end_with_escape(host_));
}

// Datagrams of every size and of no meaning, sent to the host's port all through a match, change
// nothing: the two games agree to the end and play on.
TEST_F(NetPlay, GarbageSentToTheHostChangesNothing)
{
    ASSERT_TRUE(start_match(0));
    host_.start_moving(6);
    guest_.start_moving(7);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::mt19937 rng(8);
    const size_t sizes[] = {0, 1, 2, 4, 8, 12, 40, 200, 1200, 1201, 4000};
    for (int i = 0; i < 3000; i++) {
        std::string bytes(sizes[i % (sizeof sizes / sizeof sizes[0])], '\0');
        for (char &c : bytes)
            c = static_cast<char>(rng());
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        if (i % 10 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fd);
    EXPECT_TRUE(host_.running());
    EXPECT_FALSE(host_.has_log_line(GAME_OVER));
    host_.stop_moving();
    guest_.stop_moving();
    ASSERT_NO_FATAL_FAILURE(end_with_escape(host_));
    expect_same_match();
}

} // namespace
