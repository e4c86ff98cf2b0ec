// test_idle_frames.cpp: a screen that stands still is drawn once, and a change is drawn at once.
#include "frame.h"
#include "gameloop.h"
#include "loop_driver.h"
#include "pause.h"
#include "screen_probe.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr int IDLE_TICKS = 30;
constexpr int PAUSED_PASSES = 10;
constexpr auto WAIT_LIMIT = std::chrono::seconds(20);
const probe::Rgb GREY{95, 95, 95};

void give_ticks(LoopDriver &driver, int n)
{
    for (int i = 0; i < n; i++)
        if (!driver.tick())
            return;
}

// Passes of the match loop: each adds to current_fps, which the seconds timer sets back to 0.
bool wait_for_passes(int n)
{
    auto give_up = std::chrono::steady_clock::now() + WAIT_LIMIT;
    int last = current_fps;
    for (int seen = 0; seen < n;) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        int now = __atomic_load_n(&current_fps, __ATOMIC_RELAXED);
        if (now != last) {
            seen++;
            last = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Grey of the highlight box in the rows of a main-menu entry.
int grey_in_rows_of(int entry)
{
    int y = static_cast<int>(main_menu->items[entry].y);
    return probe::count_colour(0, y, SCREEN_W, y + text_height(font_at(FONT_TEXT)), GREY);
}

class IdleFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        release_all_keys();
        saved_selected_ = main_menu->selected;
    }
    void TearDown() override
    {
        end_pause_watch();
        end_match();
        main_menu->selected = saved_selected_;
        release_all_keys();
        close_state = 0;
        game_time = 0;
        game_state = GS_NOTHING;
    }
    int saved_selected_ = 0;
};

} // namespace

TEST_F(IdleFrames, AMenuLeftAloneIsDrawnOnceAndAMoveAtOnce)
{
    main_menu->selected = 0;
    unsigned first = 0, at_rest = 0, moved = 0;
    LoopDriver driver;
    driver.run([] { return play_the_menu(main_menu, GS_MAIN_MENU); },
               [&] {
                   if (!driver.entered())
                       return;
                   give_ticks(driver, 2); // the screen's first frame is drawn by now
                   first = nb_frames_begun();
                   give_ticks(driver, IDLE_TICKS);
                   at_rest = nb_frames_begun();
                   key[KEY_DOWN] = 1;
                   give_ticks(driver, 2); // the move's frame is drawn by now
                   moved = nb_frames_begun();
                   close_state = YES;
                   driver.wait_for_return();
               });
    ASSERT_FALSE(driver.forced);
    EXPECT_EQ(at_rest, first) << "the unchanged menu was drawn again";
    EXPECT_EQ(moved, at_rest + 1) << "one frame for the move";
    EXPECT_EQ(main_menu->selected, 1);
    EXPECT_GT(grey_in_rows_of(1), 0) << "the frame shows the new highlight";
    EXPECT_EQ(grey_in_rows_of(0), 0);
}

TEST_F(IdleFrames, EachNewMenuScreenIsDrawnEvenIfItLooksTheSame)
{
    unsigned before = nb_frames_begun();
    close_state = YES; // each screen draws nothing more: only invalidated frames could be drawn
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(play_the_menu(main_menu, GS_MAIN_MENU), -1);
    EXPECT_EQ(nb_frames_begun(), before) << "a closed screen leaves before its first frame";
    close_state = 0;

    for (int i = 0; i < 2; i++) {
        LoopDriver driver;
        driver.run([] { return play_the_menu(main_menu, GS_MAIN_MENU); },
                   [&] {
                       if (!driver.entered())
                           return;
                       give_ticks(driver, 2);
                       close_state = YES;
                       driver.wait_for_return();
                   });
        ASSERT_FALSE(driver.forced);
    }
    EXPECT_EQ(nb_frames_begun(), before + 2) << "each entry into the screen shows it";
}

TEST_F(IdleFrames, APausedMatchIsDrawnOnceUntilItMovesAgain)
{
    start_match(GT_COMPUTER_VS_COMPUTER);
    game_state = GS_MATCH;
    unsigned at_pause = 0, after_passes = 0, resumed = 0;
    bool passed = false;
    LoopDriver driver;
    driver.run(play_the_game, [&] {
        if (!driver.entered())
            return;
        give_ticks(driver, 3);
        toggle_pause();
        passed = wait_for_passes(2); // the paused notice is drawn on the first
        at_pause = nb_frames_begun();
        passed = passed && wait_for_passes(PAUSED_PASSES);
        after_passes = nb_frames_begun();
        toggle_pause();
        give_ticks(driver, 3);
        resumed = nb_frames_begun();
        key[KEY_ESC] = 1;
        driver.wait_for_return();
    });
    ASSERT_FALSE(driver.forced);
    ASSERT_TRUE(passed) << "the paused loop did not go round";
    // The frame rate shown may change once a second: at most one more frame for it.
    EXPECT_LE(after_passes, at_pause + 1) << "the unchanged paused match was drawn again";
    EXPECT_GE(resumed, after_passes + 2) << "a running match is drawn every pass";
}
