// test_window_scale.cpp: the window scale setting, the rule that fits the window to the desktop,
// and the whole-pixel enlargement of a frame.
#include "frame.h"
#include "settings.h"
#include "testenv.h"
#include "video.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(WindowScale, FitTakesTheLargestWholeScaleInNinetyPercentOfTheDesktop)
{
    struct Case {
        int w, h, desktop_w, desktop_h, scale;
    } cases[] = {
        {640, 480, 1366, 768, 1},  // 960 high is more than 691
        {640, 480, 1920, 1080, 2}, // 960 <= 972
        {640, 480, 3840, 2160, 4}, // 1920 <= 1944, and 4 is the largest scale offered
        {640, 480, 800, 600, 1},
        {640, 480, 0, 0, 1},       // desktop size unknown
        {640, 480, -1, -1, 1},
        {640, 480, 600, 400, 1},   // too small even for 1: still 1
        {320, 240, 1024, 768, 2},  // 720 high is more than 691
        {800, 600, 1920, 1200, 1}, // 1600 wide fits, 1200 high does not
        {640, 480, 2560, 1440, 2}, // 1440 high is more than 1296
        {640, 480, 1422, 1067, 1}, // 1280 is more than 1279.8
        {640, 480, 1423, 1067, 2}, // 1280 <= 1280.7
        {640, 480, 1440, 1080, 2}, // exactly 90% both ways
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " on " << c.desktop_w << "x" << c.desktop_h);
        EXPECT_EQ(fit_window_scale(c.w, c.h, c.desktop_w, c.desktop_h), c.scale);
    }
}

TEST(WindowScale, SettingOutsideZeroToFourIsOneWithALogLine)
{
    struct Case {
        int value;
        int taken;
        const char *log;
    } cases[] = {
        {0, 0, ""},
        {1, 1, ""},
        {2, 2, ""},
        {4, 4, ""},
        {5, 1, "Config.ini : unknown window scale 5, 1 used instead\n"},
        {-1, 1, "Config.ini : unknown window scale -1, 1 used instead\n"},
        {100, 1, "Config.ini : unknown window scale 100, 1 used instead\n"},
    };
    take_log();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(checked_scale_setting(c.value), c.taken);
        EXPECT_EQ(take_log(), c.log);
    }
}

TEST(WindowScale, InForceOnlyInAWindow)
{
    int desktop_w = 0, desktop_h = 0;
    ASSERT_EQ(get_desktop_resolution(&desktop_w, &desktop_h), 0);
    EXPECT_EQ(window_scale_in_force(3, NO, 640, 480), 1);
    EXPECT_EQ(window_scale_in_force(FIT_WINDOW_SCALE, NO, 640, 480), 1);
    EXPECT_EQ(window_scale_in_force(3, YES, 640, 480), 3);
    EXPECT_EQ(window_scale_in_force(1, YES, 640, 480), 1);
    EXPECT_EQ(window_scale_in_force(FIT_WINDOW_SCALE, YES, 640, 480),
              fit_window_scale(640, 480, desktop_w, desktop_h));
}

using BitmapPtr = std::unique_ptr<BITMAP, void (*)(BITMAP *)>;

// A value for every pixel that differs from its neighbours, within what the depth can hold.
int pattern(int x, int y, int depth)
{
    unsigned v = static_cast<unsigned>(x * 2654435761u) ^ static_cast<unsigned>(y * 40503u + 7u);
    unsigned bits = depth == 32 ? 0xffffffffu : (1u << depth) - 1u;
    return static_cast<int>(v & bits);
}

TEST(WindowScale, EveryPixelFillsItsWholeBlock)
{
    constexpr int W = 13;
    constexpr int H = 37; // more rows than one band of the enlarger
    for (int depth : {8, 15, 16, 24, 32}) {
        for (int scale : {2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << depth << " bpp, scale " << scale);
            BitmapPtr from(create_bitmap_ex(depth, W, H), destroy_bitmap);
            BitmapPtr to(create_bitmap_ex(depth, W * scale, H * scale), destroy_bitmap);
            ASSERT_TRUE(from && to);
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    putpixel(from.get(), x, y, pattern(x, y, depth));
            clear_bitmap(to.get());

            enlarge_frame(from.get(), to.get(), scale);

            int wrong = 0;
            for (int y = 0; y < H * scale; y++)
                for (int x = 0; x < W * scale; x++)
                    if (getpixel(to.get(), x, y) != getpixel(from.get(), x / scale, y / scale))
                        wrong++;
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A window the library cannot open (a side beyond 16384) has its scale lowered, to 1 if need be.
TEST(WindowScale, DrawableScaleKeepsTheWindowWithinTheLargestSide)
{
    struct Case {
        int scale, w, h, drawable;
    };
    const Case cases[] = {{2, 640, 480, 2},     {4, 640, 480, 4},   {2, 16384, 16384, 1}, {4, 8192, 8192, 2},
                          {4, 16384, 2, 1},     {4, 4096, 4096, 4}, {4, 4097, 100, 3},    {3, 100, 5462, 2},
                          {1, 16384, 16384, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(drawable_scale(c.scale, c.w, c.h), c.drawable) << c.scale << "x " << c.w << "*" << c.h;
}

} // namespace
