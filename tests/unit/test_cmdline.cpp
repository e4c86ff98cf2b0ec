// test_cmdline.cpp: the command line's options, their FILE values and the mistakes refused.
#include "cmdline.h"

#include <gtest/gtest.h>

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

CommandLine parsed(std::vector<const char *> args)
{
    args.insert(args.begin(), "kavix");
    std::vector<char *> argv;
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    static CommandLine cl;
    parse_command_line(static_cast<int>(args.size()), argv.data(), &cl);
    return cl;
}

TEST(CommandLine, EachOptionAndEachMistake)
{
    unsetenv("KAVIX_START_DIR");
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
    };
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
    setenv("KAVIX_START_DIR", "/home/me/games", 1);
    EXPECT_STREQ(parsed({"--record", "match.kvr"}).record, "/home/me/games/match.kvr");
    EXPECT_STREQ(parsed({"--replay=sub/m.kvr"}).replay, "/home/me/games/sub/m.kvr");
    EXPECT_STREQ(parsed({"--replay", "/abs/m.kvr"}).replay, "/abs/m.kvr");
    unsetenv("KAVIX_START_DIR");
}

} // namespace
