// test_game_frames.cpp: a match frame drawn after another on the same surface (which erases only
// what the previous one drew) is pixel for pixel the frame drawn on a cleared surface.
#include "frame.h"
#include "gamelogic.h"
#include "input.h"
#include "matchscreen.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using BitmapPtr = std::unique_ptr<BITMAP, void (*)(BITMAP *)>;

int differing_rows(BITMAP *a, BITMAP *b)
{
    size_t row_bytes = static_cast<size_t>(a->w) * ((bitmap_color_depth(a) + 7) / 8);
    int n = 0;
    for (int y = 0; y < a->h; y++)
        if (std::memcmp(a->line[y], b->line[y], row_bytes) != 0)
            n++;
    return n;
}

// Every stretch of a match: the first frame, rallies with sparks, the result overlay after a
// point, the pause notice coming and going.
TEST(GameFrames, EachFrameEqualsTheFrameOnACleanSurface)
{
    constexpr int FRAMES = 400;
    constexpr int TICKS_PER_FRAME = 37;
    std::srand(99);
    start_match(GT_COMPUTER_VS_COMPUTER);
    game_state = GS_MATCH;
    BitmapPtr drawn(create_bitmap(buffer->w, buffer->h), destroy_bitmap);
    ASSERT_TRUE(drawn);

    draw_game(); // outside the frame bracket: whatever was on the surface is cleared
    int wrong_frames = 0;
    for (int f = 0; f < FRAMES; f++) {
        if (f == 100)
            game_info.rally_score = 5; // the result overlay, until the score passes 3
        if (f == 150)
            current_score = 10;
        game_paused = (f >= 200 && f < 260) ? YES : NO;
        prepare_to_draw();
        draw_game();
        blit(buffer, drawn.get(), 0, 0, 0, 0, buffer->w, buffer->h);
        draw_game(); // not after prepare_to_draw: on a cleared surface
        if (int rows = differing_rows(drawn.get(), buffer)) {
            ADD_FAILURE() << "frame " << f << ": " << rows << " rows differ";
            wrong_frames++;
        }
        for (int t = 0; t < TICKS_PER_FRAME && game_paused != YES; t++) {
            gere_input();
            update_game_logic();
        }
    }
    EXPECT_EQ(wrong_frames, 0);
    game_paused = NO;
    game_info.rally_score = 0;
    current_score = 0;
    end_match();
    game_state = GS_NOTHING;
}

} // namespace
