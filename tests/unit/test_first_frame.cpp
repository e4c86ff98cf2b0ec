// test_first_frame.cpp: what the start-up leaves for after its first frame runs once, with that
// frame already on the screen.
#include "draw.h"
#include "frame.h"
#include "video.h"
#include "testenv.h"

#include <gtest/gtest.h>

namespace {

int nb_runs = 0;
unsigned frame_at_run = 0;
int nb_shown_pixels = 0; // drawn pixels the screen showed as the buffer held them
int nb_pixels_not_shown = 0;

void note_run()
{
    nb_runs++;
    frame_at_run = nb_frames_begun();
    nb_shown_pixels = nb_pixels_not_shown = 0;
    for (int y = 0; y < SCREEN_H; y++)
        for (int x = 0; x < SCREEN_W; x++) {
            int drawn = getpixel(buffer, x, y);
            if (getpixel(screen, x, y) != drawn)
                nb_pixels_not_shown++;
            else if (drawn != 0)
                nb_shown_pixels++;
        }
}

void draw_main_menu_frame()
{
    game_state = GS_MAIN_MENU;
    invalidate_frame();
    draw_menu(main_menu);
}

} // namespace

TEST(WorkAfterFrame, RunsOnceRightAfterTheNextFrameIsOnTheScreen)
{
    nb_runs = 0;
    after_next_frame(note_run);
    EXPECT_EQ(nb_runs, 0) << "ran before any frame";
    draw_main_menu_frame();
    ASSERT_EQ(nb_runs, 1);
    EXPECT_EQ(frame_at_run, nb_frames_begun()) << "ran after a later frame";
    EXPECT_GT(nb_shown_pixels, 0) << "the menu was not drawn";
    EXPECT_EQ(nb_pixels_not_shown, 0) << "the frame was not on the screen yet";
    draw_main_menu_frame();
    EXPECT_EQ(nb_runs, 1) << "ran again";
    game_state = GS_NOTHING;
}
