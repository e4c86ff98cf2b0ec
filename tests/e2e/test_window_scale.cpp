// test_window_scale.cpp: a window enlarged by a whole scale, and one fitted to the desktop; the
// game inside still runs, logs and saves its screenshots at its own size.
#include "harness.h"
#include "x11.h"

#include <allegro.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace e2e {
namespace {

constexpr char CONFIG[] = "config/config.ini";
constexpr int GAME_W = 640;
constexpr int GAME_H = 480;
constexpr int START_UP_TIMEOUT_S = 20;
constexpr int LOG_POLL_MS = 100;

const Lines BINDINGS = {"Single player: UP, DOWN", "Left-hand player: W, S", "Right-hand player: UP, DOWN"};

struct ScaleCase {
    const char *name;
    int method;
    int scale;          // as configured
    const char *method_line; // logged when the method gives way to double buffering, or ""
};
void PrintTo(const ScaleCase &c, std::ostream *os) { *os << c.name; }

// The shipped settings and bindings, but for the scale (and the method).
class WindowScale : public GameTest {
protected:
    // A window larger than the screen cannot be grabbed: the log tells when the menu is up.
    bool wait_for_start_up()
    {
        if (!wait_for_window())
            return false;
        return wait_for_log([](const Lines &log) {
            return std::find(log.begin(), log.end(), "Game has been successfully initialized!") != log.end();
        });
    }

    template <typename Test>
    bool wait_for_log(Test test)
    {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(START_UP_TIMEOUT_S);
        while (!test(log_lines())) {
            if (std::chrono::steady_clock::now() > give_up)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(LOG_POLL_MS));
        }
        return true;
    }

    // The whole start-up log with the scale line after the driver line, and the method's line.
    static Lines start_up_log(int scale, const char *method_line)
    {
        Lines log = log_fresh_start("Regular", BINDINGS);
        auto driver = std::find_if(log.begin(), log.end(),
                                   [](const std::string &l) { return l.rfind("GFX Driver", 0) == 0; });
        Lines extra;
        if (scale != 1)
            extra.push_back("Window scale : " + std::to_string(scale) + "x (" + std::to_string(GAME_W * scale) +
                            "*" + std::to_string(GAME_H * scale) + ")");
        if (method_line[0] != '\0')
            extra.push_back(method_line);
        log.insert(driver + 1, extra.begin(), extra.end());
        return log;
    }

    void run_and_check(int scale_in_force, const char *method_line)
    {
        ASSERT_NO_FATAL_FAILURE(start_game());
        ASSERT_TRUE(wait_for_start_up());
        int w = 0, h = 0;
        ASSERT_TRUE(window_size(&w, &h));
        EXPECT_EQ(w, GAME_W * scale_in_force);
        EXPECT_EQ(h, GAME_H * scale_in_force);

        Picture shot = take_screenshot(); // the main menu
        EXPECT_EQ(shot.w, GAME_W);
        EXPECT_EQ(shot.h, GAME_H);
        EXPECT_GT(shot.count(HIGHLIGHT_BOX), 0) << "the menu, drawn at the game's own size";

        EXPECT_TRUE(press_to_quit("Escape"));
        EXPECT_EQ(wait_for_exit(), 0);
        EXPECT_EQ(log_lines(), start_up_log(scale_in_force, method_line) + log_end());
    }
};

class FixedScale : public WindowScale, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(FixedScale, EnlargesTheWindowAndKeepsTheGameSize)
{
    const ScaleCase &c = GetParam();
    set_ini(CONFIG, "gfx", "method", c.method);
    set_ini(CONFIG, "gfx", "scale", c.scale);
    run_and_check(c.scale, c.method_line);
}

INSTANTIATE_TEST_SUITE_P(
    Each, FixedScale,
    ::testing::Values(ScaleCase{"DoubleBuffering", 1, 2, ""},
                      ScaleCase{"PageFlipping", 2, 2, "Page flipping is not used in a scaled window: double buffering instead"},
                      ScaleCase{"TripleBuffering", 3, 3, "Triple buffering is not used in a scaled window: double buffering instead"}),
    [](const ::testing::TestParamInfo<ScaleCase> &info) { return std::string(info.param.name); });

// The shipped setting: the largest whole scale within 90% of this display's screen.
TEST_F(WindowScale, FitPicksTheLargestScaleForTheScreen)
{
    int screen_w = 0, screen_h = 0;
    ASSERT_TRUE(x_screen_size(&screen_w, &screen_h));
    int expected = 1;
    for (int s = 2; s <= 4; s++)
        if (GAME_W * s * 10 <= screen_w * 9 && GAME_H * s * 10 <= screen_h * 9)
            expected = s;
    set_ini(CONFIG, "gfx", "scale", 0);
    run_and_check(expected, "");
}

} // namespace
} // namespace e2e
