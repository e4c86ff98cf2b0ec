// test_window_identity.cpp: what current desktops read from the game's window: the icon in full
// colour at every size, the process and its machine, and the title in UTF-8, beside the class and
// the legacy icon, on the window of the display's own full screen as well; the start-up logs as
// before.
#include "harness.h"
#include "x11.h"

#include <unistd.h>

#include <algorithm>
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

class WindowIdentity : public GameTest {
protected:
    // The one window of the game on screen, found by its class.
    std::string visible_window()
    {
        std::string ids;
        EXPECT_TRUE(command_output("xdotool search --onlyvisible --classname '^kavix$'", &ids));
        EXPECT_EQ(ids.find('\n'), ids.size() - 1) << "one window on screen: " << ids;
        return ids.substr(0, ids.find('\n'));
    }

    // What a desktop reads off the window: class, legacy icon, title, process, machine, icon sizes.
    // The game gives the window these once its first frame is up, so they are waited for.
    void expect_identity(const std::string &window)
    {
        std::string props;
        ASSERT_TRUE(wait_for([&] {
            return command_output("xprop -len 100000000 -id " + window +
                                      " WM_CLASS WM_HINTS WM_NAME _NET_WM_NAME _NET_WM_PID WM_CLIENT_MACHINE"
                                      " _NET_WM_ICON",
                                  &props) &&
                   props.find("_NET_WM_ICON(CARDINAL) = ") != std::string::npos &&
                   props.find("_NET_WM_PID(CARDINAL) = ") != std::string::npos &&
                   props.find("_NET_WM_NAME(UTF8_STRING) = ") != std::string::npos;
        })) << props.substr(0, 2000);

        EXPECT_EQ(property_line(props, "WM_CLASS"), "WM_CLASS(STRING) = \"kavix\", \"Kavix\"");
        EXPECT_NE(props.find("bitmap id # to use for icon"), std::string::npos) << "the legacy icon stays";
        EXPECT_EQ(property_line(props, "WM_NAME"), "WM_NAME(STRING) = \"Kavix v5.2\"");
        EXPECT_EQ(property_line(props, "_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = \"Kavix v5.2\"");
        char host[HOST_NAME_MAX + 1] = "";
        ASSERT_EQ(gethostname(host, sizeof host), 0);
        EXPECT_EQ(property_line(props, "WM_CLIENT_MACHINE"),
                  "WM_CLIENT_MACHINE(STRING) = \"" + std::string(host) + "\"");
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
    }
};

TEST_F(WindowIdentity, CarriesTheFullColourIconTheProcessTheMachineAndTheUtf8Title)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    expect_identity(visible_window());

    press("Escape");
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_lines(), log_fresh_start("Regular", BINDINGS) + log_end());
}

// The display's own full screen is a window of the library's other than the one that opened
// named: the one on screen, covering it, is named and drawn like the game's window.
TEST_F(WindowIdentity, TheDisplaysOwnFullScreenCarriesItToo)
{
    set_ini("config/config.ini", "gfx", "windowed", 0);
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_window());
    ASSERT_TRUE(wait_for([this] {
        Lines log = log_lines();
        return std::find(log.begin(), log.end(), "Game has been successfully initialized!") != log.end();
    }));
    std::string window = visible_window();
    expect_identity(window);
    int w = 0, h = 0, screen_w = 0, screen_h = 0;
    ASSERT_TRUE(x_screen_size(&screen_w, &screen_h));
    EXPECT_TRUE(window_size(&w, &h) && w == screen_w && h == screen_h) << w << "*" << h << ": not the screen";

    // The library holds the keyboard in its full screen: a player's key reaches the game (events
    // sent to one window do not reach the library's inner one).
    ASSERT_TRUE(shell("xdotool keydown Escape"));
    EXPECT_TRUE(wait_for([this] { return game_ended(); })) << "Escape did not end the game";
    shell("xdotool keyup Escape");
    EXPECT_EQ(wait_for_exit(), 0);
    Lines log = log_lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "GFX Driver : X11 fullscreen (640*480*16)"), log.end());
}

} // namespace
} // namespace e2e
