// test_x_server_gone.cpp: the X server dies under the game, in the main menu, in a match, in a key
// question and in the name entry: the game always ends at once with status 1 and one log line.
// Each run has an X server of its own, started and killed by the test.
#include "harness.h"
#include "xvfb.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {
namespace {

constexpr int NB_RUNS = 10;
constexpr double STATE_TIMEOUT = 30;
constexpr double POINT_TIMEOUT = 90;       // the human may return the ball a few times
constexpr double GONE_EXIT_SECONDS = 2;    // the game ends this soon after its server dies
constexpr int POLL_MS = 50;
constexpr double STEP_TIMEOUT = 5; // a key press whose effect has not shown by then was lost
constexpr int NB_PRESS_TRIES = 3;
constexpr int KEY_HOLD_MS = 80;            // several frames, as the harness holds keys
constexpr int GAME_W = 640;
constexpr int GAME_H = 480;
constexpr int NAME_ENTRY_HEADING_PIXELS = 200;
constexpr int OPTIONS_ENTRY = 4;
constexpr int SINGLE_PLAYER_ENTRY = 1;
constexpr Rgb PROMPT = {150, 255, 255};
const char GONE_LINE[] = "The X server is gone: the game ends";
const char MATCH_END[] = "Match end : tick ";
constexpr double PLAYBACK_TIMEOUT = 120; // the seconds recorded, played again in real time

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The game's area of the screen (its window sits at 0, 0), read through a connection of its own
// that is closed before the server may die.
Picture grab_game_area(const Xvfb &s)
{
    Picture p;
    Display *d = XOpenDisplay(s.name().c_str());
    if (!d)
        return p;
    XImage *image = XGetImage(d, DefaultRootWindow(d), 0, 0, GAME_W, GAME_H, AllPlanes, ZPixmap);
    if (image) {
        p.w = GAME_W;
        p.h = GAME_H;
        p.px.reserve(static_cast<size_t>(GAME_W) * GAME_H);
        for (int y = 0; y < GAME_H; y++)
            for (int x = 0; x < GAME_W; x++) {
                unsigned long v = XGetPixel(image, x, y);
                p.px.push_back(Rgb{static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
                                   static_cast<int>(v & 0xff)});
            }
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return p;
}

class XServerGone : public GameTest {
protected:
    void TearDown() override
    {
        server_.kill_as_crash();
        GameTest::TearDown();
    }

    bool wait_for_state(const std::function<bool(const Picture &)> &test, double seconds = STATE_TIMEOUT)
    {
        for (double deadline = now() + seconds; now() < deadline; sleep_ms(POLL_MS)) {
            Picture p = grab_game_area(server_);
            if (p.w > 0 && test(p))
                return true;
        }
        return false;
    }

    bool wait_for_highlight_at(int y)
    {
        return wait_for_state([y](const Picture &p) { return highlight_top(p) == y; });
    }

    // xdotool on the test's own server, to the game's window.
    void key(const char *action, const char *keysym)
    {
        std::string command = "DISPLAY=" + server_.name() + " xdotool search --onlyvisible --name " +
                              "'^Kavix v5\\.2$' " + action + " --window %1 " + keysym;
        EXPECT_TRUE(shell(command)) << command;
    }

    void press_key(const char *keysym)
    {
        key("keydown", keysym);
        sleep_ms(KEY_HOLD_MS);
        key("keyup", keysym);
        sleep_ms(KEY_HOLD_MS);
    }

    // Presses a key until the screen shows its effect: a press lost on a loaded machine is repeated.
    bool press_until(const char *keysym, const std::function<bool(const Picture &)> &shown)
    {
        for (int i = 0; i < NB_PRESS_TRIES; i++) {
            press_key(keysym);
            if (wait_for_state(shown, STEP_TIMEOUT))
                return true;
        }
        return false;
    }

    // Moves the highlight down one entry at a time; a press lost on a loaded machine is repeated.
    bool step_down(int (*y_of)(int), int to)
    {
        for (int at = 0, tries = 0; at < to; tries++) {
            if (tries > 3 * to)
                return false;
            press_key("Down");
            if (wait_for_state([&](const Picture &p) { return highlight_top(p) == y_of(at + 1); }, STEP_TIMEOUT))
                at++;
        }
        return true;
    }

    // One run: a fresh server, the game brought to a state by `reach`, the server killed.
    void run_until_gone(const std::function<void()> &reach)
    {
        ASSERT_TRUE(server_.start()) << "Xvfb did not start";
        ASSERT_NO_FATAL_FAILURE(start_game({"DISPLAY=" + server_.name()}));
        ASSERT_TRUE(wait_for_highlight_at(main_menu_y(0))) << "no main menu";
        ASSERT_NO_FATAL_FAILURE(reach());
        server_.kill_as_crash();
        EXPECT_EQ(wait_for_exit(GONE_EXIT_SECONDS), 1);
        Lines log = log_lines();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), GONE_LINE);
    }

    void run_ten_times(const std::function<void()> &reach)
    {
        for (int run = 0; run < NB_RUNS && !HasFailure(); run++) {
            SCOPED_TRACE("run " + std::to_string(run));
            run_until_gone(reach);
        }
    }

    Xvfb server_;
};

TEST_F(XServerGone, InTheMainMenu)
{
    run_ten_times([] {});
}

TEST_F(XServerGone, InAMatch)
{
    run_ten_times([this] {
        ASSERT_TRUE(press_until("Return", [](const Picture &p) { return highlight_top(p) < 0; })); // Human vs Computer
    });
}

TEST_F(XServerGone, InAKeyQuestion)
{
    run_ten_times([this] {
        ASSERT_TRUE(step_down(main_menu_y, OPTIONS_ENTRY));
        ASSERT_TRUE(press_until("Return", [](const Picture &p) { return highlight_top(p) == option_menu_y(0); }));
        ASSERT_TRUE(step_down(option_menu_y, SINGLE_PLAYER_ENTRY));
        ASSERT_TRUE(press_until("Return", [](const Picture &p) { return p.count(PROMPT) > 0; }));
    });
}

TEST_F(XServerGone, InTheNameEntry)
{
    // The shipped options give the single player the arrow keys.
    run_ten_times([this] {
        ASSERT_TRUE(press_until("Return", [](const Picture &p) { return highlight_top(p) < 0; })); // Human vs Computer
        key("keydown", "Up"); // the racket leaves the ball's way
        bool shown = wait_for_state(
            [](const Picture &p) { return p.count(NAME_ENTRY_HEADING) >= NAME_ENTRY_HEADING_PIXELS; }, POINT_TIMEOUT);
        key("keyup", "Up");
        ASSERT_TRUE(shown) << "no name entry";
    });
}

// With --record, the match recorded so far is saved before the game ends, and played back on the
// suite's own display it ends on the same tick with the same checksum.
TEST_F(XServerGone, InARecordedMatchTheRecordingIsSaved)
{
    ASSERT_TRUE(server_.start()) << "Xvfb did not start";
    ASSERT_NO_FATAL_FAILURE(start_game_with_args({"--record", "gone.kvr"}, {"DISPLAY=" + server_.name()}));
    ASSERT_TRUE(wait_for_highlight_at(main_menu_y(0))) << "no main menu";
    ASSERT_TRUE(press_until("Return", [](const Picture &p) { return highlight_top(p) < 0; })); // Human vs Computer
    Picture first = grab_game_area(server_);
    ASSERT_TRUE(wait_for_state([&](const Picture &p) { return p.px != first.px; })) << "the match did not move";
    server_.kill_as_crash();
    EXPECT_EQ(wait_for_exit(GONE_EXIT_SECONDS), 1);
    Lines log = log_lines();
    ASSERT_GE(log.size(), 3u);
    const std::string match_end = log[log.size() - 3];
    EXPECT_EQ(match_end.rfind(MATCH_END, 0), 0u) << match_end;
    EXPECT_EQ(log[log.size() - 2], "Replay saved : gone.kvr");
    EXPECT_EQ(log.back(), GONE_LINE);

    ASSERT_NO_FATAL_FAILURE(start_game_with_args({"--replay", "gone.kvr"}));
    EXPECT_EQ(wait_for_exit(PLAYBACK_TIMEOUT), 0);
    Lines played = log_lines();
    EXPECT_EQ(std::count(played.begin(), played.end(), match_end), 1) << "the playback ends elsewhere";
    EXPECT_EQ(message_boxes(), Lines{});
}

} // namespace
} // namespace e2e
