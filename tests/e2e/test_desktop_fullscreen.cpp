// test_desktop_fullscreen.cpp: F11 switches between the window and the desktop full screen, in
// the menu and in a running match; [gfx] fullscreen starts so; the window fits the monitor under
// the pointer on a screen of two monitors. Each test runs an X server of its own, sized for it.
#include "harness.h"
#include "x11.h"
#include "xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr char CONFIG[] = "config/config.ini";
constexpr int GAME_W = 640;
constexpr int GAME_H = 480;
constexpr int FULL_W = 1920;
constexpr int FULL_H = 1080;
constexpr int FULL_SCALE = 2; // 1280 x 960 is the largest whole enlargement within 1920 x 1080
constexpr int HUMAN_VS_HUMAN = 1;
constexpr int COMPUTER_VS_COMPUTER = 2;
constexpr Rgb PAUSED_INK = {255, 200, 60};
constexpr int PAUSED_PIXELS = 100; // "Paused" in the heading font has many more
constexpr Rgb BLACK = {0, 0, 0};
constexpr int MAP_ATTEMPTS = 10;
constexpr double MAP_TAKEN_SECONDS = 2;

// Pixels of `window` that differ from `frame` enlarged `scale` times with its top-left corner at
// (x0, y0), plus the pixels around it that are not black.
int mismatches(const Picture &window, const Picture &frame, int scale, int x0, int y0)
{
    int bad = 0;
    for (int y = 0; y < window.h; y++) {
        for (int x = 0; x < window.w; x++) {
            int fx = (x - x0) >= 0 ? (x - x0) / scale : -1;
            int fy = (y - y0) >= 0 ? (y - y0) / scale : -1;
            bool inside = fx >= 0 && fx < frame.w && fy >= 0 && fy < frame.h;
            Rgb wanted = inside ? frame.at(fx, fy) : BLACK;
            if (!(window.at(x, y) == wanted))
                bad++;
        }
    }
    return bad;
}

// A test with an X server of its own, which the harness and the game use while it runs.
class OwnScreen : public GameTest {
protected:
    void start_screens(const std::vector<std::string> &screen_args)
    {
        const char *suite = std::getenv("DISPLAY");
        suite_display_ = suite ? suite : "";
        ASSERT_TRUE(server_.start(screen_args)) << "Xvfb did not start";
        setenv("DISPLAY", server_.name().c_str(), 1);
        x_forget_display();
        GameTest::SetUp();
    }

    void SetUp() override {}

    // A small window manager that takes the EWMH full-screen state (openbox), on the test's server.
    void start_window_manager()
    {
        window_manager_ = fork();
        if (window_manager_ == 0) {
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
            execlp("openbox", "openbox", static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(window_manager_, 0);
        ASSERT_TRUE(wait_for([this] {
            std::string out;
            return command_output("xprop -root _NET_SUPPORTED", &out) &&
                   out.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
        })) << "openbox did not start (scripts/setup.sh test installs it)";
        ASSERT_TRUE(window_manager_maps()) << "openbox shows no window";
    }

    // Openbox announces itself before it takes map requests, and one that comes in between is lost:
    // a window mapped then never shows. A window of the test's, asked for again until it shows,
    // tells when openbox listens.
    bool window_manager_maps()
    {
        Display *d = XOpenDisplay(nullptr);
        if (!d)
            return false;
        Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
        bool shown = false;
        for (int attempt = 0; attempt < MAP_ATTEMPTS && !shown; attempt++) {
            XMapWindow(d, probe);
            XSync(d, False);
            shown = wait_for([d, probe] {
                XWindowAttributes a;
                return XGetWindowAttributes(d, probe, &a) && a.map_state == IsViewable;
            }, MAP_TAKEN_SECONDS);
        }
        XDestroyWindow(d, probe);
        XCloseDisplay(d);
        return shown;
    }

    void TearDown() override
    {
        GameTest::TearDown();
        if (window_manager_ > 0) {
            kill(window_manager_, SIGTERM);
            waitpid(window_manager_, nullptr, 0);
        }
        x_forget_display();
        if (!suite_display_.empty())
            setenv("DISPLAY", suite_display_.c_str(), 1);
        server_.stop();
    }

    void move_pointer(int x, int y)
    {
        Display *d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
        XSync(d, False);
        XCloseDisplay(d);
    }

    // The window at the game's own size, where the harness sees menus and matches; the log
    // tells when the game is up.
    void start_in_window()
    {
        set_ini(CONFIG, "gfx", "scale", 1);
        ASSERT_NO_FATAL_FAILURE(start_game());
        ASSERT_TRUE(wait_for_main_menu());
        if (focus_window_once_up_)
            focus_window();
    }

    bool focus_window_once_up_ = false;

    void wait_for_start_up()
    {
        ASSERT_TRUE(wait_for_window());
        ASSERT_TRUE(wait_for([this] {
            Lines log = log_lines();
            return std::find(log.begin(), log.end(), "Game has been successfully initialized!") != log.end();
        }));
    }

    // The window's _NET_WM_STATE as xprop prints it.
    bool window_state(std::string *state)
    {
        std::string id;
        return command_output("xdotool search --onlyvisible --name '^Kavix v5\\.2$' | head -n 1", &id) &&
               command_output("xprop -id " + id.substr(0, id.find('\n')) + " _NET_WM_STATE", state);
    }

    bool window_is(int w, int h)
    {
        int ww = 0, wh = 0;
        return window_size(&ww, &wh) && ww == w && wh == h;
    }

    // The window shows the game's own frame (as F12 saves it) enlarged and centred, black around.
    void expect_frame_shown(int window_w, int window_h, int scale)
    {
        Picture frame = take_screenshot();
        ASSERT_EQ(frame.w, GAME_W) << "F12 saves the frame at the game's own size";
        ASSERT_EQ(frame.h, GAME_H);
        int x0 = (window_w - GAME_W * scale) / 2;
        int y0 = (window_h - GAME_H * scale) / 2;
        EXPECT_TRUE(wait_for_picture([&](const Picture &p) {
            return p.w == window_w && p.h == window_h && mismatches(p, frame, scale, x0, y0) == 0;
        })) << "the frame at " << scale << "x, from " << x0 << "," << y0 << " in " << window_w << "*" << window_h;
    }

    bool switch_to(int w, int h, const std::string &what)
    {
        return press_until("F11", [this, w, h] { return window_is(w, h); }, what);
    }

    // The match goes on, not paused: a later frame differs from this one.
    void expect_match_moves()
    {
        Picture before = take_screenshot();
        ASSERT_TRUE(shows_match(before));
        EXPECT_TRUE(wait_for([&] {
            Picture later = take_screenshot();
            return shows_match(later) && later.count(PAUSED_INK) < PAUSED_PIXELS && later.px != before.px;
        })) << "the match stopped";
    }

    // A match of the main menu's entry, switched to the desktop full screen and back.
    void switch_during_match(int entry)
    {
        ASSERT_NO_FATAL_FAILURE(start_in_window());
        ASSERT_TRUE(press_steps(downs(main_menu_y, 0, entry)));
        ASSERT_TRUE(press_to_match("Return"));
        expect_match_moves();

        ASSERT_TRUE(switch_to(FULL_W, FULL_H, "the desktop full screen"));
        expect_match_moves();
        Picture shown = grab_window();
        int side = (FULL_W - GAME_W * FULL_SCALE) / 2;
        EXPECT_EQ(shown.count(BLACK, 0, 0, side, FULL_H), side * FULL_H) << "black beside the frame";
        ASSERT_TRUE(switch_to(GAME_W, GAME_H, "the window"));
        expect_match_moves();

        EXPECT_TRUE(press_menu("Escape", main_menu_y(entry)));
        EXPECT_TRUE(press_to_quit("Escape"));
        EXPECT_EQ(wait_for_exit(), 0);
    }

private:
    std::string suite_display_;
    Xvfb server_;
    pid_t window_manager_ = -1;
};

const std::vector<std::string> FULL_HD = {"-screen", "0", "1920x1080x24"};

TEST_F(OwnScreen, F11InTheMenuFillsTheMonitorAndGivesTheWindowBack)
{
    ASSERT_NO_FATAL_FAILURE(start_screens(FULL_HD));
    ASSERT_NO_FATAL_FAILURE(start_in_window());

    ASSERT_TRUE(switch_to(FULL_W, FULL_H, "the desktop full screen"));
    expect_frame_shown(FULL_W, FULL_H, FULL_SCALE);
    ASSERT_TRUE(switch_to(GAME_W, GAME_H, "the window"));
    expect_frame_shown(GAME_W, GAME_H, 1);

    EXPECT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    Lines log = after_start_up(log_lines());
    EXPECT_EQ(Lines(log.begin(), log.begin() + std::min<size_t>(2, log.size())),
              (Lines{"Desktop full screen : 1920*1080 at 0,0, frame at 2x", "Window : 640*480, frame at 1x"}));
}

// With a window manager the game asks it for the full-screen state, which it gives and takes back.
TEST_F(OwnScreen, AWindowManagerGivesTheFullScreenStateAndTakesItBack)
{
    ASSERT_NO_FATAL_FAILURE(start_screens(FULL_HD));
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    ASSERT_NO_FATAL_FAILURE(start_in_window());
    std::string state;

    ASSERT_TRUE(switch_to(FULL_W, FULL_H, "the desktop full screen"));
    expect_frame_shown(FULL_W, FULL_H, FULL_SCALE);
    EXPECT_TRUE(window_state(&state) && state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos) << state;
    ASSERT_TRUE(switch_to(GAME_W, GAME_H, "the window"));
    expect_frame_shown(GAME_W, GAME_H, 1);
    EXPECT_TRUE(window_state(&state) && state.find("_NET_WM_STATE_FULLSCREEN") == std::string::npos) << state;

    EXPECT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(OwnScreen, AComputerVsComputerMatchRunsOnThroughBothSwitches)
{
    ASSERT_NO_FATAL_FAILURE(start_screens(FULL_HD));
    switch_during_match(COMPUTER_VS_COMPUTER);
}

// The switch takes the focus away from the window for a moment: a match that pauses when the
// player leaves the window is not paused by it.
TEST_F(OwnScreen, AFocusedHumanMatchIsNotPausedByTheSwitches)
{
    ASSERT_NO_FATAL_FAILURE(start_screens(FULL_HD));
    focus_window_once_up_ = true;
    switch_during_match(HUMAN_VS_HUMAN);
}

TEST_F(OwnScreen, FullscreenSettingStartsInTheDesktopFullScreen)
{
    ASSERT_NO_FATAL_FAILURE(start_screens(FULL_HD));
    set_ini(CONFIG, "gfx", "scale", 1);
    set_ini(CONFIG, "gfx", "fullscreen", 1);
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up());
    EXPECT_TRUE(window_is(FULL_W, FULL_H));
    expect_frame_shown(FULL_W, FULL_H, FULL_SCALE);
    Lines log = log_lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Desktop full screen : 1920*1080 at 0,0, frame at 2x"), log.end());

    ASSERT_TRUE(switch_to(GAME_W, GAME_H, "the window"));
    EXPECT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
}

// A monitor smaller than the game: the switch is refused, the game stays in its window and goes on.
TEST_F(OwnScreen, ARefusedSwitchLeavesTheWindowWithOneLogLine)
{
    ASSERT_NO_FATAL_FAILURE(start_screens({"-screen", "0", "600x400x24"}));
    set_ini(CONFIG, "gfx", "scale", 1);
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up()); // a window larger than the screen cannot be grabbed
    const std::string refused = "Desktop full screen refused (a 600*400 monitor): the game stays as it was";
    ASSERT_TRUE(press_until("F11", [&] { return wait_for_log_line(refused, 0); }, "the refusal"));
    EXPECT_TRUE(window_is(GAME_W, GAME_H));
    EXPECT_TRUE(press_to_quit("Escape")) << "the game goes on and leaves as usual";
    EXPECT_EQ(wait_for_exit(), 0);
    Lines log = after_start_up(log_lines());
    EXPECT_EQ(std::count(log.begin(), log.end(), refused), 1);
}

struct MonitorCase {
    const char *name;
    const char *screens; // Xvfb's two screens, in order
    int pointer_x, pointer_y;
    int scale;           // [gfx] scale
    int window_w, window_h;
    const char *log;     // a line the log must hold, or ""
};
void PrintTo(const MonitorCase &c, std::ostream *os) { *os << c.name; }

class TwoMonitors : public OwnScreen, public ::testing::WithParamInterface<MonitorCase> {};

// Xvfb lays both screens from the same corner and keeps the pointer within the first: the large
// screen comes first when the pointer must reach past the panel.
TEST_P(TwoMonitors, TheWindowFitsTheMonitorUnderThePointer)
{
    const MonitorCase &c = GetParam();
    std::string screens = c.screens;
    std::string first = screens.substr(0, screens.find(' '));
    std::string second = screens.substr(screens.find(' ') + 1);
    ASSERT_NO_FATAL_FAILURE(start_screens({"+xinerama", "-screen", "0", first, "-screen", "1", second}));
    move_pointer(c.pointer_x, c.pointer_y);
    set_ini(CONFIG, "gfx", "scale", c.scale);
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up());
    EXPECT_TRUE(window_is(c.window_w, c.window_h));
    if (c.log[0] != '\0') {
        Lines log = log_lines();
        EXPECT_NE(std::find(log.begin(), log.end(), c.log), log.end()) << c.log;
    }
    EXPECT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Xinerama, TwoMonitors,
    ::testing::Values(
        MonitorCase{"FitOnThePanel", "1366x768x24 2560x1440x24", 100, 100, 0, 640, 480, ""},
        MonitorCase{"FitOnTheLargeMonitor", "2560x1440x24 1366x768x24", 2000, 1000, 0, 1280, 960,
                    "Window scale : 2x (1280*960)"},
        MonitorCase{"FitWhereBothShow", "2560x1440x24 1366x768x24", 100, 100, 0, 640, 480, ""},
        MonitorCase{"ScaleLoweredOnThePanel", "1366x768x24 2560x1440x24", 100, 100, 3, 640, 480,
                    "Window scale : 3x too big for a 1366*768 monitor, 1x used instead"},
        MonitorCase{"ScaleKeptOnTheLargeMonitor", "2560x1440x24 1366x768x24", 2000, 1000, 3, 1920, 1440,
                    "Window scale : 3x (1920*1440)"}),
    [](const ::testing::TestParamInfo<MonitorCase> &info) { return std::string(info.param.name); });

struct PlaceCase {
    const char *name;
    std::vector<std::string> screens; // Xvfb's
    bool window_manager;              // openbox runs
    int pointer_x, pointer_y;         // where the game starts
    int scale;                        // [gfx] scale
    int move_x, move_y;               // where the player moves the window
    int full_w, full_h, full_scale;   // the full screen that monitor gives
};
void PrintTo(const PlaceCase &c, std::ostream *os) { *os << c.name; }

class WindowPlace : public OwnScreen, public ::testing::WithParamInterface<PlaceCase> {};

// The player moved the window away from where it opened; after the full screen it stands there
// again, at its size, whether the window manager or the game itself places it.
TEST_P(WindowPlace, LeavingTheFullScreenPutsTheWindowBackWhereItStood)
{
    const PlaceCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_screens(c.screens));
    if (c.window_manager) {
        ASSERT_NO_FATAL_FAILURE(start_window_manager());
    }
    move_pointer(c.pointer_x, c.pointer_y);
    set_ini(CONFIG, "gfx", "scale", c.scale);
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up()); // the menu's place is known at 1x only
    int opened_x = 0, opened_y = 0, w = 0, h = 0;
    ASSERT_TRUE(window_place(&opened_x, &opened_y));
    ASSERT_TRUE(window_size(&w, &h));

    move_window(c.move_x, c.move_y);
    int x = opened_x, y = opened_y;
    ASSERT_TRUE(wait_for([&] { return window_place(&x, &y) && (x != opened_x || y != opened_y); }))
        << "the window did not move";
    ASSERT_TRUE(switch_to(c.full_w, c.full_h, "the desktop full screen"));
    ASSERT_TRUE(switch_to(w, h, "the window"));
    int back_x = -1, back_y = -1;
    EXPECT_TRUE(wait_for([&] { return window_place(&back_x, &back_y) && back_x == x && back_y == y; }))
        << "back at " << back_x << "," << back_y << ", not at " << x << "," << y << " (opened at " << opened_x
        << "," << opened_y << ")";

    EXPECT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    Lines log = after_start_up(log_lines());
    std::string full_screen = "Desktop full screen : " + std::to_string(c.full_w) + "*" + std::to_string(c.full_h) +
                              " at 0,0, frame at " + std::to_string(c.full_scale) + "x";
    EXPECT_NE(std::find(log.begin(), log.end(), full_screen), log.end()) << full_screen;
}

const std::vector<std::string> PANEL_AND_LARGE = {"+xinerama", "-screen", "0", "2560x1440x24", "-screen", "1",
                                                  "1366x768x24"};

// On two monitors the window stands where only the large one shows it (its centre is off the
// panel), so the full screen covers the large monitor at 3x and the window comes back at 2x.
INSTANTIATE_TEST_SUITE_P(
    Switch, WindowPlace,
    ::testing::Values(
        PlaceCase{"OpenboxOneMonitor", FULL_HD, true, 960, 540, 1, 50, 80, FULL_W, FULL_H, FULL_SCALE},
        PlaceCase{"NoWindowManagerLargeMonitor", PANEL_AND_LARGE, false, 2000, 1000, 2, 1200, 420, 2560, 1440, 3},
        PlaceCase{"OpenboxLargeMonitor", PANEL_AND_LARGE, true, 2000, 1000, 2, 1200, 420, 2560, 1440, 3}),
    [](const ::testing::TestParamInfo<PlaceCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
