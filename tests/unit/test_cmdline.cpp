// test_cmdline.cpp: the command line's options, their FILE values and the mistakes refused.
#include "cmdline.h"
#include "netsession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Case {
    std::vector<const char *> args; // after the program's name
    int action;
    const char *record;
    const char *replay;
    const char *error;
};

// Builds a main-style argv with the program's name first and a null pointer after the last
// argument, so argc is args.size() after the insert: {"--help"} gives argc 2. argv takes char *,
// so the literals are cast, and the result is returned by value from one static CommandLine.
CommandLine parsed(std::vector<const char *> args)
{
    args.insert(args.begin(), "kavix");
    std::vector<char *> argv;
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    // One object is shared by every call, so each parse must set every field the tests read, or a
    // value from the previous row would show through.
    static CommandLine cl;
    parse_command_line(static_cast<int>(args.size()), argv.data(), &cl);
    return cl;
}

TEST(CommandLine, EachOptionAndEachMistake)
{
    // With KAVIX_START_DIR unset, a relative FILE is stored as typed, as the "a.kvr" and "b.kvr"
    // rows expect.
    unsetenv("KAVIX_START_DIR");
    // The rows show the precedence. --help wins over --scores, but any usage error wins over
    // --help, so "--help --bogus" ends in CMD_BAD_USAGE. A refused run still keeps the FILE values
    // it read, and a repeated option keeps the first value.
    const Case cases[] = {
        {{}, CMD_PLAY, "", "", ""},
        {{"--record", "a.kvr"}, CMD_PLAY, "a.kvr", "", ""},
        {{"--record=b.kvr"}, CMD_PLAY, "b.kvr", "", ""},
        {{"--replay", "/tmp/c.kvr"}, CMD_PLAY, "", "/tmp/c.kvr", ""},
        {{"--help"}, CMD_HELP, "", "", ""},
        {{"-h"}, CMD_HELP, "", "", ""},
        {{"--version"}, CMD_VERSION, "", "", ""},
        {{"--scores"}, CMD_SCORES, "", "", ""},
        {{"--scores", "--help"}, CMD_HELP, "", "", ""},
        {{"--bogus"}, CMD_BAD_USAGE, "", "", "unknown option '--bogus'"},
        {{"--help", "--bogus"}, CMD_BAD_USAGE, "", "", "unknown option '--bogus'"},
        {{"file.kvr"}, CMD_BAD_USAGE, "", "", "unexpected argument 'file.kvr'"},
        {{"--record"}, CMD_BAD_USAGE, "", "", "option '--record' needs a FILE"},
        {{"--replay="}, CMD_BAD_USAGE, "", "", "option '--replay' needs a FILE"},
        {{"--versions"}, CMD_BAD_USAGE, "", "", "unknown option '--versions'"},
        {{"--record", "a", "--replay", "b"}, CMD_BAD_USAGE, "a", "b",
         "options '--record' and '--replay' cannot be used together"},
        // Which of two files would be meant? The first one stays, and the run is refused.
        {{"--record", "a", "--record", "b"}, CMD_BAD_USAGE, "a", "", "option '--record' can be given only once"},
        {{"--record=a", "--record=a"}, CMD_BAD_USAGE, "a", "", "option '--record' can be given only once"},
        {{"--replay", "a", "--replay=b"}, CMD_BAD_USAGE, "", "a", "option '--replay' can be given only once"},
    };
    // SCOPED_TRACE adds the joined arguments to any failure, so the failing row can be found; the
    // row with no arguments shows as an empty string.
    for (const Case &c : cases) {
        std::string shown;
        for (const char *a : c.args)
            shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        CommandLine cl = parsed(c.args);
        EXPECT_EQ(cl.action, c.action);
        EXPECT_STREQ(cl.record, c.record);
        EXPECT_STREQ(cl.replay, c.replay);
        EXPECT_STREQ(cl.error, c.error);
    }
}

// The launcher changes folder: a relative FILE is taken from where the command was typed.
TEST(CommandLine, RelativeFilesAreTakenFromTheStartFolder)
{
    // The third argument, 1, overwrites any value already set. For example, "match.kvr" becomes
    // "/home/me/games/match.kvr", while "/abs/m.kvr" is already absolute and is kept as it is.
    setenv("KAVIX_START_DIR", "/home/me/games", 1);
    EXPECT_STREQ(parsed({"--record", "match.kvr"}).record, "/home/me/games/match.kvr");
    EXPECT_STREQ(parsed({"--replay=sub/m.kvr"}).replay, "/home/me/games/sub/m.kvr");
    EXPECT_STREQ(parsed({"--replay", "/abs/m.kvr"}).replay, "/abs/m.kvr");
    // Unset again, so tests run after this one see relative files kept as typed.
    unsetenv("KAVIX_START_DIR");
}

} // namespace

namespace {

struct NetCase {
    std::vector<const char *> args;
    int action;
    int role;
    const char *host;
    int port;
    const char *error;
};

TEST(CommandLine, HostAndJoinWithTheirAddressesAndMistakes)
{
    // A port must be plain decimal from 1 to 65535. "0", "65536", "12ab", an empty value and even
    // "0000027714", whose value is in range, are all refused. Without a value the port is
    // NET_PORT_DEFAULT, and a following option such as --help is not taken as a port. On refusal
    // the role stays set, and so does a host read before a bad port, as the "box:" rows show.
    const NetCase cases[] = {
        {{"--host"}, CMD_PLAY, NET_ROLE_HOST, "", NET_PORT_DEFAULT, ""},
        {{"--host", "27800"}, CMD_PLAY, NET_ROLE_HOST, "", 27800, ""},
        {{"--host=1"}, CMD_PLAY, NET_ROLE_HOST, "", 1, ""},
        {{"--host", "65535"}, CMD_PLAY, NET_ROLE_HOST, "", 65535, ""},
        {{"--host", "--help"}, CMD_HELP, NET_ROLE_HOST, "", NET_PORT_DEFAULT, ""},
        {{"--join"}, CMD_PLAY, NET_ROLE_JOIN, "", NET_PORT_DEFAULT, ""},
        {{"--join", "192.168.1.20"}, CMD_PLAY, NET_ROLE_JOIN, "192.168.1.20", NET_PORT_DEFAULT, ""},
        {{"--join", "my-box.lan:4000"}, CMD_PLAY, NET_ROLE_JOIN, "my-box.lan", 4000, ""},
        {{"--join=localhost:27714"}, CMD_PLAY, NET_ROLE_JOIN, "localhost", 27714, ""},
        {{"--host", "0"}, CMD_BAD_USAGE, NET_ROLE_HOST, "", NET_PORT_DEFAULT,
         "option '--host': bad port '0' (a number from 1 to 65535)"},
        {{"--host", "65536"}, CMD_BAD_USAGE, NET_ROLE_HOST, "", NET_PORT_DEFAULT,
         "option '--host': bad port '65536' (a number from 1 to 65535)"},
        {{"--host=12ab"}, CMD_BAD_USAGE, NET_ROLE_HOST, "", NET_PORT_DEFAULT,
         "option '--host': bad port '12ab' (a number from 1 to 65535)"},
        {{"--host", "0000027714"}, CMD_BAD_USAGE, NET_ROLE_HOST, "", NET_PORT_DEFAULT,
         "option '--host': bad port '0000027714' (a number from 1 to 65535)"},
        {{"--host="}, CMD_BAD_USAGE, NET_ROLE_HOST, "", NET_PORT_DEFAULT,
         "option '--host': bad port '' (a number from 1 to 65535)"},
        {{"--join", "box:"}, CMD_BAD_USAGE, NET_ROLE_JOIN, "box", NET_PORT_DEFAULT,
         "option '--join': bad port '' (a number from 1 to 65535)"},
        {{"--join", "box:-5"}, CMD_BAD_USAGE, NET_ROLE_JOIN, "box", NET_PORT_DEFAULT,
         "option '--join': bad port '-5' (a number from 1 to 65535)"},
        {{"--join", ":4000"}, CMD_BAD_USAGE, NET_ROLE_JOIN, "", NET_PORT_DEFAULT,
         "option '--join': bad address ':4000' (HOST or HOST:PORT)"},
        {{"--join", "::1"}, CMD_BAD_USAGE, NET_ROLE_JOIN, "", NET_PORT_DEFAULT,
         "option '--join': '::1' looks like an IPv6 address: only IPv4 addresses and names work"},
        {{"--join", "[fe80::1]:27714"}, CMD_BAD_USAGE, NET_ROLE_JOIN, "", NET_PORT_DEFAULT,
         "option '--join': '[fe80::1]:27714' looks like an IPv6 address: only IPv4 addresses and names work"},
        {{"--join", "my box"}, CMD_BAD_USAGE, NET_ROLE_JOIN, "", NET_PORT_DEFAULT,
         "option '--join': bad host 'my box' (an IPv4 address or a name)"},
        {{"--host", "--join"}, CMD_BAD_USAGE, NET_ROLE_JOIN, "", NET_PORT_DEFAULT,
         "options '--host' and '--join' can be given only once, and not together"},
        {{"--host", "27714", "27715"}, CMD_BAD_USAGE, NET_ROLE_HOST, "", 27714, "unexpected argument '27715'"},
        {{"--join", "box", "--record", "a.kvr"}, CMD_BAD_USAGE, NET_ROLE_JOIN, "box", NET_PORT_DEFAULT,
         "a network game saves its own replay: '--record' and '--replay' cannot be used with it"},
    };
    // The role is checked even for refused runs, where it must still name the option that was
    // read.
    for (const NetCase &c : cases) {
        std::string shown;
        for (const char *a : c.args)
            shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        CommandLine cl = parsed(c.args);
        EXPECT_EQ(cl.action, c.action);
        EXPECT_EQ(cl.net_role, c.role);
        EXPECT_STREQ(cl.net_host, c.host);
        EXPECT_EQ(cl.net_port, c.port);
        EXPECT_STREQ(cl.error, c.error);
    }
}

// The address entry reads what the player types with the same rules; a host name too long for
// the field is refused, never cut.
TEST(CommandLine, AddressTooLongForItsFieldIsRefused)
{
    // This is the longest host that fits: CMD_HOST_SIZE - 1 characters plus the terminating null.
    std::string longest(CMD_HOST_SIZE - 1, 'a');
    char host[CMD_HOST_SIZE];
    // Starts at -1, which no accepted port equals, so the check below proves the call wrote
    // NET_PORT_DEFAULT when no port is given.
    int port = -1;
    char error[CMD_ERROR_SIZE];
    EXPECT_TRUE(parse_net_address(longest.c_str(), host, sizeof host, &port, error, sizeof error));
    EXPECT_EQ(std::string(host), longest);
    EXPECT_EQ(port, NET_PORT_DEFAULT);
    // One character more than fits, with a port that would be accepted on its own, so the refusal
    // can only come from the host's length.
    EXPECT_FALSE(parse_net_address((longest + "a:80").c_str(), host, sizeof host, &port, error, sizeof error));
}

} // namespace

namespace {

// The help names the port the game really listens on by default.
TEST(CommandLine, HelpNamesTheDefaultPort)
{
    // open_memstream gathers print_usage's output in a buffer it allocates. text and size are only
    // up to date after fclose, and the buffer must then be released with free.
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    print_usage(out);
    std::fclose(out);
    std::string usage(text, size);
    std::free(text);
    EXPECT_NE(usage.find("--host [PORT]"), std::string::npos);
    EXPECT_NE(usage.find("--join [HOST[:PORT]]"), std::string::npos);
    // With a default of N, the help must contain both "(N when none is given)" and "at PORT (N)".
    EXPECT_NE(usage.find("(" + std::to_string(NET_DEFAULT_PORT) + " when none is given)"), std::string::npos);
    EXPECT_NE(usage.find("at PORT (" + std::to_string(NET_DEFAULT_PORT) + ")"), std::string::npos);
}

} // namespace
