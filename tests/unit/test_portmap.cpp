// test_portmap.cpp: the host's port mapping as the player and the log see it: the setting that
// turns it off, the router's internet address that the internet cannot reach, the router's
// refusals, and the waiting screen's and the log's lines for each outcome.
#include "kavix.h"
#include "portmap.h"
#include "settings.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <allegro.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Room for every screen and log line these tests expect; only the eight-byte buffer in
// AskingShowsItselfAndIdleShowsNothing is small enough to cut a line.
constexpr int LINE_SIZE = 256;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which
// TearDown then writes back as an empty config.ini.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts from a zeroed mapping so every field not set here is zero; both strings go through
// snprintf, which cuts them to their fields and always ends them.
PortMapping mapping(int state, int protocol, unsigned port, unsigned external_port, const char *ip,
                    const char *reason)
{
    PortMapping m{};
    m.state = state;
    m.protocol = protocol;
    // Ports are narrowed to 16 bits; every port used below fits, so none wraps.
    m.port = static_cast<uint16_t>(port);
    m.external_port = static_cast<uint16_t>(external_port);
    std::snprintf(m.external_ip, sizeof m.external_ip, "%s", ip);
    std::snprintf(m.reason, sizeof m.reason, "%s", reason);
    return m;
}

// One mapping with the exact screen line and log line it must give.
struct LinesCase {
    PortMapping m;
    const char *screen;
    const char *log;
};

// An open mapping shows the external address and port the router gave, and the log adds the local
// port and how it was opened; a failed one shows its reason with a capital letter, then either the
// port to open by hand or, for a private router address, that another router is in the way.
TEST(PortMapping, EachOutcomeHasItsScreenLineAndLogLine)
{
    const LinesCase cases[] = {
        {mapping(PORTMAP_OPEN, PORTMAP_UPNP, 27714, 27714, "81.19.70.1", ""), "On the internet : 81.19.70.1:27714",
         "Port mapping : UDP 27714 open at 81.19.70.1:27714 through UPnP"},
        // A router that gives another external port than asked: what it gave is shown.
        {mapping(PORTMAP_OPEN, PORTMAP_NATPMP, 27714, 40001, "81.19.70.1", ""), "On the internet : 81.19.70.1:40001",
         "Port mapping : UDP 27714 open at 81.19.70.1:40001 through NAT-PMP"},
        {mapping(PORTMAP_NONE, 0, 27714, 0, "", "no router answered"),
         "No router answered : open UDP port 27714 by hand", "Port mapping : none (no router answered)"},
        {mapping(PORTMAP_NONE, 0, 5000, 0, "", "the router refused: ConflictInMappingEntry"),
         "The router refused: ConflictInMappingEntry : open UDP port 5000 by hand",
         "Port mapping : none (the router refused: ConflictInMappingEntry)"},
        {mapping(PORTMAP_NONE, 0, 27714, 0, "", "the router's internet address is private"),
         "The router's internet address is private : another router is in the way",
         "Port mapping : none (the router's internet address is private)"},
    };
    for (const LinesCase &c : cases) {
        // The expected log line differs for each case, so it labels whichever one fails.
        SCOPED_TRACE(c.log);
        char screen[LINE_SIZE], log[LINE_SIZE];
        describe_port_mapping(c.m, screen, sizeof screen);
        port_mapping_log_line(c.m, log, sizeof log);
        EXPECT_STREQ(screen, c.screen);
        EXPECT_STREQ(log, c.log);
    }
}

TEST(PortMapping, AskingShowsItselfAndIdleShowsNothing)
{
    char line[LINE_SIZE];
    describe_port_mapping(mapping(PORTMAP_ASKING, 0, 27714, 0, "", ""), line, sizeof line);
    EXPECT_STREQ(line, "Asking the router to open UDP port 27714...");
    describe_port_mapping(mapping(PORTMAP_IDLE, 0, 27714, 0, "", ""), line, sizeof line);
    EXPECT_STREQ(line, "");
    // A line cut by a small buffer stays a string.
    char small[8];
    // An eight-byte buffer keeps the first seven characters, "On the ", plus the terminator.
    describe_port_mapping(mapping(PORTMAP_OPEN, PORTMAP_UPNP, 27714, 27714, "81.19.70.1", ""), small, sizeof small);
    EXPECT_STREQ(small, "On the ");
}

TEST(PortMapping, AddressesTheInternetCannotReach)
{
    const struct {
        const char *address;
        bool unreachable;
    } cases[] = {
        {"81.19.70.1", false},    {"8.8.8.8", false},       {"100.63.255.255", false}, {"100.128.0.1", false},
        {"172.15.0.1", false},    {"172.32.0.1", false},    {"192.169.0.1", false},    {"198.20.0.1", false},
        {"223.255.255.254", false},
        {"10.1.2.3", true},       {"100.64.0.1", true},     {"100.127.255.254", true}, {"172.16.0.1", true},
        {"172.31.255.1", true},   {"192.168.1.1", true},    {"169.254.3.4", true},     {"127.0.0.1", true},
        {"0.0.0.0", true},        {"198.18.0.1", true},     {"198.19.255.1", true},    {"192.0.2.1", true},
        {"198.51.100.7", true},   {"203.0.113.9", true},    {"224.0.0.1", true},       {"255.255.255.255", true},
        // What a router says about its address is not trusted to be an address.
        {"", true},               {"not an address", true}, {"81.19.70.1 ", true},     {"81.19.70", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_unreachable_ipv4(c.address), c.unreachable) << c.address;
}

// Known error codes give the router's own name for them, a code not in the table gives its number,
// as "error 999", and each negative code tried here gives the same nonsense reason.
TEST(PortMapping, RefusalsNameTheRoutersReason)
{
    const struct {
        int code;
        const char *reason;
    } cases[] = {
        {718, "the router refused: ConflictInMappingEntry"},
        {606, "the router refused: Action not authorized"},
        {728, "the router refused: NoPortMapsAvailable"},
        {-3, "the router answered nonsense"},
        {-4, "the router answered nonsense"},
        {-1, "the router answered nonsense"},
        {999, "the router refused: error 999"},
    };
    for (const auto &c : cases) {
        char reason[PORTMAP_REASON_SIZE];
        upnp_refusal(c.code, reason, sizeof reason);
        EXPECT_STREQ(reason, c.reason) << c.code;
    }
}

// [net] open_port, as the settings are read at start-up; 0 turns the asking off: the host then
// says so on its screen and in its log, and asks nobody.
class OpenPortSetting : public ::testing::Test {
protected:
    // Keeps config.ini and the flag to put back afterwards, and empties the log so each test sees
    // only its own lines.
    void SetUp() override
    {
        saved_config_ = read_file("config/config.ini");
        saved_flag_ = net_open_port;
        take_log();
    }
    void TearDown() override
    {
        set_config_file("config//game.ini"); // let go of the file before rewriting it
        // Truncating the file first means a case's [net] section cannot survive into later tests.
        std::ofstream("config/config.ini", std::ios::binary | std::ios::trunc) << saved_config_;
        net_open_port = saved_flag_;
        // Closes any mapping a test left open so the next test starts from idle.
        portmap_close();
    }
    std::string saved_config_;
    int saved_flag_ = YES;
};

// Each case carries a [gfx] method because load_config_options refuses a file without one; 0 and a
// non-number turn asking off, while a missing section, 1 or 2 leave it on.
TEST_F(OpenPortSetting, ReadWithTheOtherSettings)
{
    const struct {
        const char *net_section;
        int open_port;
    } cases[] = {
        {"", YES},
        {"[net]\nopen_port = 1\n", YES},
        {"[net]\nopen_port = 0\n", NO},
        {"[net]\nopen_port = 2\n", YES},
        {"[net]\nopen_port = nonsense\n", NO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.net_section);
        std::ofstream("config/config.ini", std::ios::binary | std::ios::trunc)
            << "[gfx]\nmethod = 1\n" << c.net_section;
        ASSERT_EQ(load_config_options(), YES);
        EXPECT_EQ(net_open_port, c.open_port);
    }
}

// With the setting off, portmap_open settles on none at once without waiting for a router, closing
// returns to idle, and the log gets exactly one line.
TEST_F(OpenPortSetting, TurnedOffAsksNobody)
{
    net_open_port = NO;
    portmap_open(27714);
    PortMapping m = portmap_status();
    EXPECT_EQ(m.state, PORTMAP_NONE);
    char line[LINE_SIZE];
    describe_port_mapping(m, line, sizeof line);
    EXPECT_STREQ(line, "Turned off in the settings : open UDP port 27714 by hand");
    portmap_close();
    EXPECT_EQ(portmap_status().state, PORTMAP_IDLE);
    EXPECT_EQ(take_log(), "Port mapping : none (turned off in the settings)\n");
}

} // namespace
