// test_router.cpp: real games behind a real home router: the port the host asks for, what it
// shows and logs, the guest on the internet side joining the router's address, and the mapping
// given back however hosting ends.
#include "rig.h"

#include "../network/netharness.h"

#include <signal.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace {

using namespace net;
using namespace router;

constexpr double START_S = 40;     // a game up, its window shown, its first log lines written
constexpr double MAPPING_S = 20;   // the router asked: a few seconds, far more on a loaded machine
constexpr double END_S = 30;
constexpr double REFUSED_S = 40;   // the guest's ten seconds of knocking, on a loaded machine
constexpr int PORT = 27714;

const char GAME_OVER[] = "Network game over : on to the main menu";
const char HOST_STARTED[] = "Network match started : host, left racket, level Regular";
const char GUEST_STARTED[] = "Network match started : guest, right racket, level Regular";
const char MATCH_END[] = "Match end : ";
const char MAPPING[] = "Port mapping : ";

// How a case ends hosting.
enum class Ending {
    MATCH,       // the guest on the internet joins, plays, and ends the match with Escape
    ESCAPE,      // Escape on the waiting screen
    STOP_SIGNAL, // SIGTERM while waiting
    GUEST_FAILS, // the guest on the internet knocks in vain, then the host leaves with Escape
};

struct RouterCase {
    const char *name;
    const char *service;
    const char *wan;
    const char *mapping;   // the log line after "Port mapping : "; "*" stands for the protocol
    Ending ending;
};

std::ostream &operator<<(std::ostream &os, const RouterCase &c) { return os << c.name; }

std::string expected_mapping(const RouterCase &c, const std::string &router_address)
{
    std::string line = c.mapping;
    for (size_t at; (at = line.find("ROUTER")) != std::string::npos;)
        line.replace(at, 6, router_address);
    return MAPPING + line;
}

bool matches(const std::string &line, const std::string &pattern)
{
    size_t star = pattern.find('*');
    if (star == std::string::npos)
        return line == pattern;
    return line.rfind(pattern.substr(0, star), 0) == 0 &&
           (line.size() > star && (line.compare(star, std::string::npos, "UPnP") == 0 ||
                                   line.compare(star, std::string::npos, "NAT-PMP") == 0));
}

const RouterCase ROUTER_CASES[] = {
    {"UpnpGuestPlaysAMatch", UPNP_ONLY, PUBLIC_WAN, "UDP 27714 open at ROUTER:27714 through UPnP", Ending::MATCH},
    {"NatPmpEscapeGivesItBack", NATPMP_ONLY, PUBLIC_WAN, "UDP 27714 open at ROUTER:27714 through NAT-PMP",
     Ending::ESCAPE},
    {"BothOneMappingStopSignal", BOTH, PUBLIC_WAN, "UDP 27714 open at ROUTER:27714 through *", Ending::STOP_SIGNAL},
    {"NoServiceGuestFails", NO_SERVICE, PUBLIC_WAN, "none (no router answered)", Ending::GUEST_FAILS},
    {"PrivateRouterAddress", BOTH, PRIVATE_WAN, "none (the router's internet address is private)",
     Ending::GUEST_FAILS},
    // A router speaking nonsense, or going silent after discovery: a reason, and Escape still works.
    {"GarbageAnswers", GARBAGE, PUBLIC_WAN, "none (the router answered nonsense)", Ending::ESCAPE},
    {"SilentAfterDiscovery", SILENT, PUBLIC_WAN, "none (the router answered too slowly or with nonsense)",
     Ending::ESCAPE},
    // Escape while that router keeps the asking waiting: no outcome is logged for a hosting that
    // ended, and the game still quits at once from the main menu (nullptr: no mapping line).
    {"EscapeWhileAsking", SILENT, PUBLIC_WAN, nullptr, Ending::ESCAPE},
};

class MappingOutcome : public ::testing::TestWithParam<RouterCase> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(rig_.error(), "");
        ASSERT_TRUE(host_.ready()) << "the host's display or folder";
        ASSERT_TRUE(guest_.ready()) << "the guest's display or folder";
        host_.set_config("net", "open_port", "1");
        host_.set_network_namespace(rig_.ns("home1"));
        guest_.set_network_namespace(rig_.ns("net"));
    }

    // The host up in the home network; its one line about the router.
    std::string host_and_read_mapping()
    {
        host_.start({"--host", std::to_string(PORT)});
        EXPECT_TRUE(host_.wait_for_log_line("Hosting a network game on port " + std::to_string(PORT), START_S));
        EXPECT_TRUE(host_.wait_for_log_line_starting(MAPPING, MAPPING_S)) << rig_.daemon_log();
        return host_.log_line_starting(MAPPING);
    }

    void join_from_the_internet()
    {
        guest_.start({"--join", rig_.router_address() + ":" + std::to_string(PORT)});
    }

    void play_and_end_with_escape()
    {
        join_from_the_internet();
        ASSERT_TRUE(host_.wait_for_log_line(HOST_STARTED, START_S));
        ASSERT_TRUE(guest_.wait_for_log_line(GUEST_STARTED, START_S));
        ASSERT_TRUE(guest_.press_until_log_line("Escape", GAME_OVER, END_S));
        ASSERT_TRUE(host_.wait_for_log_line(GAME_OVER, END_S));
        std::string host_end = host_.log_line_starting(MATCH_END);
        EXPECT_NE(host_end, "");
        EXPECT_EQ(host_end, guest_.log_line_starting(MATCH_END));
    }

    void guest_knocks_in_vain()
    {
        join_from_the_internet();
        std::string refused = "No network game answered at " + rig_.router_address();
        EXPECT_TRUE(guest_.wait_for_log_line_starting(refused, REFUSED_S));
        EXPECT_FALSE(host_.has_log_line(HOST_STARTED));
        ASSERT_TRUE(host_.press_until_log_line("Escape", GAME_OVER, END_S));
    }

    Rig rig_{GetParam().service, GetParam().wan};
    Game host_{"host"};
    Game guest_{"guest"};
};

// The router's answer in the log; the mapping in the router's list while hosting; after hosting
// ends, however it ends, the "closed" line and no mapping left in the router.
TEST_P(MappingOutcome, IsShownLoggedAndGivenBack)
{
    const RouterCase &c = GetParam();
    if (c.mapping == nullptr) {
        host_.start({"--host", std::to_string(PORT)});
        ASSERT_TRUE(host_.wait_for_log_line("Hosting a network game on port " + std::to_string(PORT), START_S));
        ASSERT_TRUE(host_.press_until_log_line("Escape", GAME_OVER, END_S));
        ASSERT_TRUE(host_.wait_for_picture(shows_main_menu, END_S));
        host_.press("Escape");
        EXPECT_EQ(host_.wait_for_exit(END_S), 0);
        EXPECT_EQ(host_.log_line_starting(MAPPING), "");
        return;
    }
    std::string line = host_and_read_mapping();
    std::string expected = expected_mapping(c, rig_.router_address());
    ASSERT_TRUE(matches(line, expected)) << line << "\nexpected " << expected << "\n" << rig_.daemon_log();
    bool open = line.find(" open at ") != std::string::npos;
    if (open) {
        std::vector<int> ports = rig_.mapped_udp_ports();
        EXPECT_EQ(std::count(ports.begin(), ports.end(), PORT), 1) << "one mapping, from one protocol";
    } else {
        EXPECT_TRUE(rig_.mapped_udp_ports().empty());
    }

    switch (c.ending) {
    case Ending::MATCH: play_and_end_with_escape(); break;
    case Ending::ESCAPE: ASSERT_TRUE(host_.press_until_log_line("Escape", GAME_OVER, END_S)); break;
    case Ending::STOP_SIGNAL:
        host_.kill_now(SIGTERM);
        break;
    case Ending::GUEST_FAILS: guest_knocks_in_vain(); break;
    }

    std::string closed = std::string(MAPPING) + "UDP " + std::to_string(PORT) + " closed";
    EXPECT_EQ(host_.has_log_line(closed), open);
    EXPECT_TRUE(rig_.wait_for_mapping(PORT, false, END_S)) << "the mapping is still in the router";
    // Given back before the game moves on to the main menu.
    Lines log = host_.log_lines();
    auto closed_at = std::find(log.begin(), log.end(), closed);
    auto over_at = std::find(log.begin(), log.end(), GAME_OVER);
    if (open && c.ending != Ending::STOP_SIGNAL) {
        EXPECT_LT(closed_at - log.begin(), over_at - log.begin());
    }
}

INSTANTIATE_TEST_SUITE_P(Routers, MappingOutcome, ::testing::ValuesIn(ROUTER_CASES),
                         [](const ::testing::TestParamInfo<RouterCase> &info) { return info.param.name; });

} // namespace

namespace {

const char HOME3[] = "192.168.77.13";

// Games of the home network, with no router service: what they find and join among themselves.
class HomeNetwork : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(rig_.error(), ""); }

    // A game on that machine of the home network, its display and folder ready.
    Game &game_on(Game &g, const std::string &machine)
    {
        EXPECT_TRUE(g.ready());
        g.set_network_namespace(rig_.ns(machine));
        return g;
    }

    void host(Game &g)
    {
        g.start({"--host", std::to_string(PORT)});
        ASSERT_TRUE(g.wait_for_log_line("Hosting a network game on port " + std::to_string(PORT), START_S));
    }

    // Both matches begun, then ended with Escape on the guest's side at a tick both agree on.
    void play_to_an_agreed_end(Game &h, Game &guest)
    {
        ASSERT_TRUE(h.wait_for_log_line(HOST_STARTED, START_S));
        ASSERT_TRUE(guest.wait_for_log_line(GUEST_STARTED, START_S));
        ASSERT_TRUE(guest.press_until_log_line("Escape", GAME_OVER, END_S));
        ASSERT_TRUE(h.wait_for_log_line(GAME_OVER, END_S));
        EXPECT_NE(h.log_line_starting(MATCH_END), "");
        EXPECT_EQ(h.log_line_starting(MATCH_END), guest.log_line_starting(MATCH_END));
    }

    Rig rig_{NO_SERVICE, PUBLIC_WAN};
};

int lines_equal_to(const Lines &log, const std::string &line)
{
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

// Two hosts of the home network show on a third machine's join screen, each logged once however
// often it answers; the first of the list, chosen with Down and Enter, is joined and played.
TEST_F(HomeNetwork, TwoHostsAreListedOnAThirdMachineAndOneIsJoined)
{
    Game first{"first host"}, second{"second host"}, guest{"guest"};
    host(game_on(first, "home1"));
    host(game_on(second, "home2"));
    game_on(guest, "home3").start({"--join"});
    const std::string found[] = {"Found a network game at " + std::string(HOME1) + ":" + std::to_string(PORT),
                                 "Found a network game at " + std::string(HOME2) + ":" + std::to_string(PORT)};
    for (const std::string &line : found)
        ASSERT_TRUE(guest.wait_for_log_line(line, START_S)) << line;
    // Listed, then chosen: the list is in the order found.
    Lines log = guest.log_lines();
    auto first_found = std::find_first_of(log.begin(), log.end(), std::begin(found), std::end(found));
    ASSERT_NE(first_found, log.end());
    std::string chosen_address = first_found->substr(std::string("Found a network game at ").size());
    guest.press("Down");
    guest.press("Return");
    ASSERT_TRUE(guest.wait_for_log_line("Joining the network game at " + chosen_address, START_S));
    Game &joined = chosen_address.rfind(HOME1, 0) == 0 ? first : second;
    ASSERT_NO_FATAL_FAILURE(play_to_an_agreed_end(joined, guest));
    for (const std::string &line : found)
        EXPECT_EQ(lines_equal_to(guest.log_lines(), line), 1) << line;
    EXPECT_EQ(guest.log_line_starting("Found a network game at " + std::string(HOME3)), "")
        << "the guest hosts nothing";
}

// Every address the waiting screen lists is joinable: the home network's two addresses from
// another machine, and loopback from the same one, each answered from the address used.
TEST_F(HomeNetwork, EveryAddressOfAHostWithSeveralIsJoinable)
{
    const struct {
        const char *guest_machine;
        const char *address;
    } cases[] = {
        {"home2", HOME1},
        {"home2", HOME1_SECOND},
        {"home1", "127.0.0.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        Game h{"host"}, guest{"guest"};
        host(game_on(h, "home1"));
        game_on(guest, c.guest_machine).start({"--join", std::string(c.address) + ":" + std::to_string(PORT)});
        ASSERT_NO_FATAL_FAILURE(play_to_an_agreed_end(h, guest));
    }
}

} // namespace
