// test_netplay.cpp: two real games, each on a display of its own, playing one another through the
// UDP proxy: long matches at several round trips, a forced desync, a refusal, a killed peer and
// garbage sent to the host.
#include "netharness.h"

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
#include <iostream>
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
constexpr double LOST_LIMIT_S = 11;
constexpr double GOODBYE_LIMIT_S = 5;  // far below the ten seconds a silent peer is given

const char HOST_STARTED[] = "Network match started : host, left racket, level Regular";
const char GUEST_STARTED[] = "Network match started : guest, right racket, level Regular";
const char GAME_OVER[] = "Network game over : on to the main menu";
const char LOST[] = "Connection to the other player lost";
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

    // Escape on one side: both games end the match and go on to the main menu.
    void end_with_escape(Game &by)
    {
        ASSERT_TRUE(by.press_until_log_line("Escape", GAME_OVER, END_S));
        ASSERT_TRUE(host_.wait_for_log_line(GAME_OVER, END_S));
        ASSERT_TRUE(guest_.wait_for_log_line(GAME_OVER, END_S));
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

// The guest dies mid-match: the host says so after a second, gives up after ten and is back on
// the main menu within eleven.
TEST_F(NetPlay, KilledPeerIsReportedAndTheSurvivorGoesOn)
{
    ASSERT_TRUE(start_match(0));
    host_.start_moving(5);
    guest_.kill_now(SIGKILL);
    double killed_at = now();
    EXPECT_TRUE(host_.wait_for_picture([](const Picture &p) { return notice_ink(p) > 0; }, LOST_LIMIT_S))
        << "no notice of the silence on screen";
    // The log line comes just before the menu's first frame; the picture is read to see that frame.
    EXPECT_TRUE(host_.wait_for_log_line(GAME_OVER, LOST_LIMIT_S + 5));
    double took = now() - killed_at;
    EXPECT_TRUE(host_.wait_for_picture(shows_main_menu, END_S));
    std::cout << "[ lost peer ] on to the main menu " << took << " s after the kill, menu seen after "
              << now() - killed_at << " s\n";
    host_.stop_moving();
    EXPECT_LT(took, LOST_LIMIT_S);
    EXPECT_TRUE(host_.has_log_line(LOST));
    EXPECT_TRUE(host_.has_log_line(GAME_OVER));
    EXPECT_NE(host_.log_line_starting(MATCH_END), "");
    EXPECT_EQ(host_.files("replays", "net-").size(), 1u);
}

// The close button leaves at once, saying goodbye: the other game ends its match at once, with the
// lost connection on screen, and goes on to the main menu.
TEST_F(NetPlay, ClosedWindowLeavesAtOnceAndTheOtherGameIsTold)
{
    ASSERT_TRUE(start_match(0));
    ASSERT_TRUE(host_.press_close_button());
    double closed_at = now();
    EXPECT_EQ(host_.wait_for_exit(END_S), 0);
    EXPECT_TRUE(host_.has_log_line(GAME_OVER));
    ASSERT_TRUE(guest_.wait_for_log_line(LOST, END_S));
    EXPECT_LT(now() - closed_at, GOODBYE_LIMIT_S) << "the goodbye was not taken at once";
    EXPECT_TRUE(guest_.wait_for_picture(shows_main_menu, END_S));
    EXPECT_NE(guest_.log_line_starting(MATCH_END), "");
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
