// test_window_identity.cpp: what current desktops read from the game's window: the icon in full
// colour at every size, the process and its machine, and the title in UTF-8, beside the class and
// the legacy icon; the start-up logs as before.
#include "harness.h"

#include <unistd.h>

#include <climits>
#include <sstream>
#include <string>

namespace e2e {
namespace {

const int NET_ICON_SIZES[] = {16, 32, 48, 64, 128, 256};
const Lines BINDINGS = {"Single player: UP, DOWN", "Left-hand player: W, S", "Right-hand player: UP, DOWN"};

// The line of xprop's output that starts with `name`, or "".
std::string property_line(const std::string &props, const std::string &name)
{
    std::istringstream in(props);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name, 0) == 0)
            return line;
    return "";
}

std::string link_target(const std::string &link)
{
    char target[PATH_MAX] = "";
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

class WindowIdentity : public GameTest {};

TEST_F(WindowIdentity, CarriesTheFullColourIconTheProcessTheMachineAndTheUtf8Title)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    std::string ids;
    ASSERT_TRUE(command_output("xdotool search --classname '^kavix$'", &ids));
    std::string window = ids.substr(0, ids.find('\n'));
    std::string props;
    ASSERT_TRUE(command_output("xprop -len 100000000 -id " + window +
                                   " WM_CLASS WM_HINTS _NET_WM_NAME _NET_WM_PID WM_CLIENT_MACHINE _NET_WM_ICON",
                               &props));

    EXPECT_EQ(property_line(props, "WM_CLASS"), "WM_CLASS(STRING) = \"kavix\", \"Kavix\"");
    EXPECT_NE(props.find("bitmap id # to use for icon"), std::string::npos) << "the legacy icon stays";
    EXPECT_EQ(property_line(props, "_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = \"Kavix v5.2\"");
    char host[HOST_NAME_MAX + 1] = "";
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    EXPECT_EQ(property_line(props, "WM_CLIENT_MACHINE"), "WM_CLIENT_MACHINE(STRING) = \"" + std::string(host) + "\"");
    std::string pid_line = property_line(props, "_NET_WM_PID(CARDINAL) = ");
    ASSERT_FALSE(pid_line.empty()) << props.substr(0, 2000);
    std::string pid = pid_line.substr(pid_line.find("= ") + 2);
    EXPECT_EQ(link_target("/proc/" + pid + "/exe"), KAVIX_GAME);
    EXPECT_EQ(link_target("/proc/" + pid + "/cwd") + "/", path("")) << "the game started in the scratch folder";

    std::string sizes, expected;
    for (size_t at = props.find("Icon ("); at != std::string::npos; at = props.find("Icon (", at + 1))
        sizes += props.substr(at, props.find(')', at) - at + 1) + " ";
    for (int s : NET_ICON_SIZES)
        expected += "Icon (" + std::to_string(s) + " x " + std::to_string(s) + ") ";
    EXPECT_EQ(sizes, expected);

    press("Escape");
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_lines(), log_fresh_start("Regular", BINDINGS) + log_end());
}

} // namespace
} // namespace e2e
