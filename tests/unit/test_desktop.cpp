// test_desktop.cpp: the monitor the game stands on, the scale of the desktop full screen and of a
// window set by hand on a screen of several monitors, the frame's place in the full screen, and
// whether the window's place still shows when it comes back.
#include "desktop.h"
#include "monitors.h"
#include "testenv.h"
#include "video.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// A laptop panel with a larger monitor on its right, the monitor primary.
const MonitorList SIDE_BY_SIDE = {2, {{0, 312, 1366, 768, false}, {1366, 0, 2560, 1440, true}}};
// Two heads from the same corner (Xvfb +xinerama; a cloned output).
const MonitorList OVERLAPPING = {2, {{0, 0, 2560, 1440, true}, {0, 0, 1366, 768, false}}};
// What XRandR tells of that Xvfb: its first screen only.
const MonitorList FIRST_SCREEN_ONLY = {1, {{0, 0, 2560, 1440, true}}};
const MonitorList NONE = {0, {}};

TEST(Desktop, PicksTheMonitorUnderThePointElseThePrimaryOne)
{
    struct Case {
        const char *what;
        const MonitorList *list;
        int px, py;
        int picked;
    } cases[] = {
        {"on the panel", &SIDE_BY_SIDE, 100, 500, 0},
        {"on the monitor", &SIDE_BY_SIDE, 2000, 100, 1},
        {"the panel's last pixel", &SIDE_BY_SIDE, 1365, 1079, 0},
        {"the monitor's first pixel", &SIDE_BY_SIDE, 1366, 1079, 1},
        {"above the panel: nowhere, the primary", &SIDE_BY_SIDE, 100, 100, 1},
        {"off the screen: the primary", &SIDE_BY_SIDE, -5, -5, 1},
        {"on both heads: the smaller", &OVERLAPPING, 100, 100, 1},
        {"on the large head only", &OVERLAPPING, 2000, 1000, 0},
        {"no primary: the first", &FIRST_SCREEN_ONLY, 9999, 9999, 0},
        {"no monitor", &NONE, 0, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pick_monitor(*c.list, c.px, c.py), c.picked);
    }
}

TEST(Desktop, TrustsTheSourceThatKnowsTheMostMonitors)
{
    struct Case {
        const char *what;
        MonitorList lists[2]; // XRandR, Xinerama
        int px, py;
        int list;
        int w; // of the monitor chosen
    } cases[] = {
        {"Xvfb +xinerama, pointer on both heads", {FIRST_SCREEN_ONLY, OVERLAPPING}, 100, 100, 1, 1366},
        {"Xvfb +xinerama, pointer on the large head", {FIRST_SCREEN_ONLY, OVERLAPPING}, 2000, 1000, 1, 2560},
        {"a desktop where both agree: XRandR", {SIDE_BY_SIDE, SIDE_BY_SIDE}, 2000, 100, 0, 2560},
        {"no XRandR monitors", {NONE, SIDE_BY_SIDE}, 100, 500, 1, 1366},
        {"no Xinerama", {SIDE_BY_SIDE, NONE}, 100, 500, 0, 1366},
        {"nothing known", {NONE, NONE}, 0, 0, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MonitorRect chosen = {0, 0, 0, 0, false};
        EXPECT_EQ(richest_list(c.lists, static_cast<int>(std::size(c.lists))), c.list);
        EXPECT_EQ(choose_monitor(c.lists, static_cast<int>(std::size(c.lists)), c.px, c.py, &chosen), c.list);
        EXPECT_EQ(chosen.w, c.w);
    }
}

// The window comes back from the full screen where it stood unless no monitor shows that place
// any more: one pixel on a monitor is enough, for a window the player pushed half off the desktop.
TEST(Desktop, AWindowsPlaceCountsAsShownWhileAnyOfItIsOnAMonitor)
{
    struct Case {
        const char *what;
        const MonitorList *list;
        MonitorRect place;
        bool shown;
    } cases[] = {
        {"on the panel", &SIDE_BY_SIDE, {50, 400, 640, 480, false}, true},
        {"across both monitors", &SIDE_BY_SIDE, {1000, 300, 640, 480, false}, true},
        {"above the panel, on the monitor's side", &SIDE_BY_SIDE, {1300, 0, 640, 480, false}, true},
        {"in the corner above the panel, on neither", &SIDE_BY_SIDE, {0, 0, 640, 312, false}, false},
        {"its last pixel on the panel's first", &SIDE_BY_SIDE, {-639, -167, 640, 480, false}, true},
        {"just left of the panel", &SIDE_BY_SIDE, {-640, 400, 640, 480, false}, false},
        {"right of the monitor, which was unplugged", &SIDE_BY_SIDE, {3926, 100, 640, 480, false}, false},
        {"below everything", &SIDE_BY_SIDE, {100, 1440, 640, 480, false}, false},
        {"on the large head only", &OVERLAPPING, {1500, 900, 640, 480, false}, true},
        {"nothing known: trusted", &NONE, {-5000, -5000, 640, 480, false}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shows_on_a_monitor(*c.list, c.place), c.shown);
    }
}

TEST(Desktop, FullScreenTakesTheLargestWholeScaleAndCentresTheFrame)
{
    struct Case {
        int w, h, area_w, area_h;
        int scale;
        int x, y; // the enlarged frame's top-left corner
    } cases[] = {
        {640, 480, 1920, 1080, 2, 320, 60},
        {640, 480, 1366, 768, 1, 363, 144},
        {640, 480, 2560, 1440, 3, 320, 0},
        {640, 480, 3840, 2160, 4, 640, 120},
        {640, 480, 1280, 960, 2, 0, 0},   // exactly twice
        {640, 480, 1279, 960, 1, 319, 240},
        {640, 480, 640, 480, 1, 0, 0},
        {640, 480, 600, 480, 0, 0, 0},    // smaller than the frame: refused
        {320, 200, 1920, 1080, 5, 160, 40},
        {0, 0, 1920, 1080, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " on " << c.area_w << "x" << c.area_h);
        int scale = largest_scale_within(c.w, c.h, c.area_w, c.area_h);
        EXPECT_EQ(scale, c.scale);
        if (scale > 0) {
            EXPECT_EQ(centred_offset(c.w * scale, c.area_w), c.x);
            EXPECT_EQ(centred_offset(c.h * scale, c.area_h), c.y);
        }
    }
}

TEST(Desktop, AScaleSetByHandIsLoweredToFitTheMonitorWithALogLine)
{
    struct Case {
        int scale, monitor_w, monitor_h, taken;
        const char *log;
    } cases[] = {
        {2, 2560, 1440, 2, ""},
        {3, 2560, 1440, 3, ""},
        {4, 2560, 1440, 3, "Window scale : 4x too big for a 2560*1440 monitor, 3x used instead\n"},
        {2, 1366, 768, 1, "Window scale : 2x too big for a 1366*768 monitor, 1x used instead\n"},
        {1, 1366, 768, 1, ""},
        {2, 600, 400, 1, "Window scale : 2x too big for a 600*400 monitor, 1x used instead\n"},
    };
    take_log();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << "x on " << c.monitor_w << "x" << c.monitor_h);
        EXPECT_EQ(scale_for_monitor(c.scale, 640, 480, c.monitor_w, c.monitor_h), c.taken);
        EXPECT_EQ(take_log(), c.log);
    }
}

} // namespace
