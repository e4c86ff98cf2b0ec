// test_draw.cpp: the frame bracket, the game screen and the name-entry screen, read back from buffer.
#include "draw.h"
#include "frame.h"
#include "matchscreen.h"
#include "screen_probe.h"
#include "testenv.h"
#include "video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

using probe::Align;
using probe::Rgb;

namespace {

// The probe compares these as exact RGB triples, so each text check passes only when the text is
// drawn in exactly that colour.
const Rgb CYAN{150, 255, 255};
const Rgb LIGHT_BLUE{150, 200, 255};
const Rgb LAVENDER{200, 200, 255};
// NAME_CYAN differs from CYAN only in its red value, so a probe for one colour does not match text
// drawn in the other.
const Rgb NAME_CYAN{1, 255, 255};

// Row colours of the high-score tables, top to bottom: (r, g, g).
const Rgb ROW_COLOURS[NB_HIGH_SCORES] = {
    {254, 255, 255}, {231, 238, 238}, {208, 221, 221}, {185, 204, 204}, {162, 187, 187},
    {139, 170, 170}, {115, 153, 153}, {92, 136, 136},  {69, 119, 119},  {46, 102, 102},
};

FONT *heading() { return font_at(FONT_HEADING); }
FONT *text() { return font_at(FONT_TEXT); }

// These are integer halves of the screen size, so with an odd width or height the centre rounds
// down.
int mid_x() { return SCREEN_W / 2; }
int mid_y() { return SCREEN_H / 2; }

} // namespace

// ---------------------------------------------------------------------------
// Frame bracket
// ---------------------------------------------------------------------------

class FrameBracket : public ::testing::Test {
protected:
    // rotation() overwrites draw_method and current_page, and prepare_to_draw moves buffer, so all
    // three are saved here. Three 8x8 bitmaps are then installed as page1 to page3, which lets the
    // tests compare surface pointers without real video pages.
    void SetUp() override
    {
        saved_method = draw_method;
        saved_buffer = buffer;
        saved_page = current_page;
        for (BITMAP *&p : pages)
            p = create_bitmap(8, 8);
        page1 = pages[0];
        page2 = pages[1];
        page3 = pages[2];
    }
    // The globals are restored before the pages are destroyed. page1 to page3 are set to null so
    // nothing later reaches a destroyed bitmap through them.
    void TearDown() override
    {
        draw_method = saved_method;
        buffer = saved_buffer;
        current_page = saved_page;
        page1 = page2 = page3 = nullptr;
        for (BITMAP *p : pages)
            destroy_bitmap(p);
    }

    // The surfaces drawn on by consecutive frames, starting from current_page 0.
    std::vector<BITMAP *> rotation(int method, int frames)
    {
        // Resetting current_page to 0 makes every sequence start from the same page, so the
        // expected lists can be fixed.
        draw_method = method;
        current_page = 0;
        std::vector<BITMAP *> drawn;
        for (int i = 0; i < frames; i++) {
            prepare_to_draw();
            // The pointer is recorded after prepare_to_draw and before release_bitmap, so the list
            // holds the surface that this frame drew on.
            drawn.push_back(buffer);
            release_bitmap(buffer);
        }
        return drawn;
    }

    // pages owns the three test bitmaps; page1 to page3 only alias its entries.
    BITMAP *pages[3] = {};
    int saved_method = 0;
    BITMAP *saved_buffer = nullptr;
    int saved_page = 0;
};

TEST_F(FrameBracket, TripleBufferingCyclesFromPageTwo)
{
    // Starting from page 0, the first frame draws on page2, and the three pages then cycle. Six
    // frames cover two full cycles, so frame 4 is page2 again.
    std::vector<BITMAP *> want = {page2, page3, page1, page2, page3, page1};
    EXPECT_EQ(rotation(DM_TRIPLE_BUFFERING, 6), want);
}

TEST_F(FrameBracket, PageFlippingAlternatesFromPageTwo)
{
    // Page flipping uses only two pages: from page 0 the frames alternate page2, page1.
    std::vector<BITMAP *> want = {page2, page1, page2, page1};
    EXPECT_EQ(rotation(DM_PAGE_FLIPPING, 4), want);
}

TEST_F(FrameBracket, DoubleBufferingKeepsTheMemoryBitmap)
{
    std::vector<BITMAP *> want(3, saved_buffer);
    // buffer is pinned to the saved memory bitmap, so the expected list of three copies of
    // saved_buffer matches what double buffering should keep.
    buffer = saved_buffer;
    EXPECT_EQ(rotation(DM_DOUBLE_BUFFERING, 3), want);
    // No page is turned under double buffering, so current_page stays at 0.
    EXPECT_EQ(current_page, 0);
}

TEST(Screenshot, WrittenWhileF12IsHeld)
{
    // Any earlier screenshot is removed, so the first check sees only what this test's draws
    // write.
    std::filesystem::remove("Out.bmp");
    int saved_state = game_state;
    // game_state is saved and restored because other tests read it.
    game_state = GS_MAIN_MENU;
    draw_menu(main_menu);
    EXPECT_FALSE(std::filesystem::exists("Out.bmp"));
    key[KEY_F12] = 1;
    draw_menu(main_menu);
    // F12 is released before the check, so later draws in other tests do not also write a
    // screenshot.
    key[KEY_F12] = 0;
    EXPECT_TRUE(std::filesystem::exists("Out.bmp"));
    game_state = saved_state;
    std::filesystem::remove("Out.bmp");
}

// ---------------------------------------------------------------------------
// Game screen
// ---------------------------------------------------------------------------

class GameScreen : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Tests share these globals, so the match that play() started and the score it set are
        // cleared after each test.
        end_match();
        current_score = 0;
    }

    // The point tally is fixed at 2 - 1, won by the left side, so only the rally, the current
    // score and the table place vary between cases.
    void play(int type, int rally, int score_now, int place)
    {
        start_match(type);
        game_info.rally_score = rally;
        game_info.high_score_place = place;
        game_info.point_winner = SIDE_LEFT;
        game_info.left_scored = 2;
        game_info.right_scored = 1;
        current_score = score_now;
        draw_game();
    }

    // The CYAN heading 75 pixels above the centre stands for the whole result overlay in these
    // checks.
    bool shows_game_over()
    {
        return probe::shows_text(heading(), "Game Over", mid_x(), mid_y() - 75, Align::centre, CYAN);
    }
};

// Rally 12 with a current score of 3 shows the overlay, while a score of 4 hides it, so the
// cut-off lies between them. A table place of 2 hides it for Human vs Computer, but a place of 4
// does not hide it for Computer vs Computer.
TEST_F(GameScreen, ResultOverlayOnlyAtTheStartOfARallyAfterAPoint)
{
    struct Case {
        int type;
        int rally_score;
        int current_score;
        int high_score_place;
        bool shown;
    } cases[] = {
        {GT_HUMAN_VS_HUMAN, 0, 0, -1, false},          // no point played yet
        {GT_HUMAN_VS_HUMAN, 12, 3, -1, true},
        {GT_HUMAN_VS_HUMAN, 12, 4, -1, false},         // the new rally is under way
        {GT_COMPUTER_VS_COMPUTER, 5, 0, 4, true},      // the table place matters in type 3 only
        {GT_HUMAN_VS_COMPUTER, 12, 0, -1, true},
        {GT_HUMAN_VS_COMPUTER, 12, 0, 2, false},       // just entered into the table
        {GT_TWO_HUMANS_VS_COMPUTER, 7, 2, -1, true},
    };
    for (const Case &c : cases) {
        play(c.type, c.rally_score, c.current_score, c.high_score_place);
        EXPECT_EQ(shows_game_over(), c.shown)
            << "type " << c.type << ", rally " << c.rally_score << ", now " << c.current_score
            << ", place " << c.high_score_place;
    }
}

// Every case uses rally 12 and the 2 - 1 tally from play(). Each row lists which of four overlay
// lines that game type is expected to show.
TEST_F(GameScreen, OverlayLinesByGameType)
{
    struct Case {
        int type;
        bool you_scored, rally_in_middle, points_line, winners;
    } cases[] = {
        {GT_HUMAN_VS_HUMAN, true, false, true, true},
        {GT_COMPUTER_VS_COMPUTER, false, true, true, true},
        {GT_HUMAN_VS_COMPUTER, true, false, false, false},
        {GT_TWO_HUMANS_VS_COMPUTER, true, false, false, true},
    };
    for (const Case &c : cases) {
        play(c.type, 12, 0, -1);
        SCOPED_TRACE(c.type);
        EXPECT_EQ(probe::shows_text(text(), "You scored : 12", mid_x(), mid_y() - 25, Align::centre, CYAN),
                  c.you_scored);
        EXPECT_EQ(probe::shows_text(text(), "Score : 12", mid_x(), mid_y(), Align::centre, CYAN),
                  c.rally_in_middle);
        EXPECT_EQ(probe::shows_text(text(), "2 - 1", mid_x(), mid_y() + 20, Align::centre, LIGHT_BLUE),
                  c.points_line);
        // Only the left-hand winner text is probed, because play() always gives the point to
        // SIDE_LEFT.
        EXPECT_EQ(probe::shows_text(text(), "You won!", 25, mid_y(), Align::left, LIGHT_BLUE), c.winners);
    }
}

TEST_F(GameScreen, WinnerTextsSpeakToEachHalf)
{
    struct Case {
        int winner;
        const char *left;
        Rgb left_colour;
        const char *right;
        Rgb right_colour;
    } cases[] = {
        {SIDE_LEFT, "You won!", LIGHT_BLUE, "You lost!", CYAN},
        {SIDE_RIGHT, "You lost!", CYAN, "You won!", LIGHT_BLUE},
    };
    for (const Case &c : cases) {
        start_match(GT_HUMAN_VS_HUMAN);
        game_info.rally_score = 9;
        game_info.point_winner = c.winner;
        draw_game();
        SCOPED_TRACE(c.winner);
        EXPECT_TRUE(probe::shows_text(text(), c.left, 25, mid_y(), Align::left, c.left_colour));
        EXPECT_TRUE(probe::shows_text(text(), c.right, SCREEN_W - 25, mid_y(), Align::right,
                                      c.right_colour));
    }

    // With a point_winner of 0, neither side is named. The redraw, on the last case's match with
    // rally 9, must show neither text in either colour on either half.
    game_info.point_winner = 0;
    draw_game();
    for (const char *t : {"You won!", "You lost!"}) {
        for (Rgb colour : {LIGHT_BLUE, CYAN}) {
            EXPECT_FALSE(probe::shows_text(text(), t, 25, mid_y(), Align::left, colour));
            EXPECT_FALSE(probe::shows_text(text(), t, SCREEN_W - 25, mid_y(), Align::right, colour));
        }
    }
}

// player[0] gets 7 and player[1] gets 3. The line reads left score, then right score, so the
// expected order shows which side player 0 stands on for each type.
TEST_F(GameScreen, PlayersScoresLineShowsTheLeftHandPlayerFirst)
{
    struct Case {
        int type;
        const char *line;
    } cases[] = {
        {GT_HUMAN_VS_HUMAN, "3 - 7"},       // player 0 stands on the right
        {GT_COMPUTER_VS_COMPUTER, "7 - 3"}, // player 0 stands on the left
    };
    for (const Case &c : cases) {
        start_match(c.type);
        player[0]->score = 7;
        player[1]->score = 3;
        game_info.rally_score = 10;
        draw_game();
        // The players' line is centred 40 pixels below the middle, in LAVENDER.
        EXPECT_TRUE(probe::shows_text(text(), c.line, mid_x(), mid_y() + 40, Align::centre, LAVENDER))
            << c.type;
    }
}

TEST_F(GameScreen, HighScoreRowsFadeDownTheTable)
{
    ScoreEntry *table = game.level->scores;
    ASSERT_NE(table, nullptr);
    // The level's table is shared, so its rows are copied out here and put back by the std::copy
    // at the end.
    std::vector<ScoreEntry> saved(table, table + NB_HIGH_SCORES);
    const char *names[NB_HIGH_SCORES] = {"Ann", "Bob", "Cid", "Dee", "Eve",
                                         "Fay", "Gus", "Hal", "Ivy", "Jo"};
    for (int k = 0; k < NB_HIGH_SCORES; k++) {
        std::snprintf(table[k].name, sizeof table[k].name, "%s", names[k]);
        // The scores fall from 1000 in steps of 100, so row k holds 1000 - 100k; row 3, for
        // example, holds 700.
        table[k].score = static_cast<uint32_t>(1000 - 100 * k);
    }

    play(GT_HUMAN_VS_COMPUTER, 12, 0, -1);
    for (int k = 0; k < NB_HIGH_SCORES; k++) {
        // Rows are 20 pixels apart, starting at the screen middle. The name is right-aligned 10
        // pixels left of centre, and the score is left-aligned 10 pixels right of it, both in that
        // row's colour.
        int y = mid_y() + 20 * k;
        char score[16];
        std::snprintf(score, sizeof score, "%d", 1000 - 100 * k);
        EXPECT_TRUE(probe::shows_text(text(), names[k], mid_x() - 10, y, Align::right, ROW_COLOURS[k]))
            << "row " << k;
        EXPECT_TRUE(probe::shows_text(text(), score, mid_x() + 10, y, Align::left, ROW_COLOURS[k]))
            << "row " << k;
    }
    std::copy(saved.begin(), saved.end(), table);
}

TEST_F(GameScreen, LevelWithoutATableShowsNoRows)
{
    ScoreEntry *table = game.level->scores;
    game.level->scores = nullptr;
    play(GT_HUMAN_VS_COMPUTER, 12, 0, -1);
    // The table pointer is put back before the checks run, so a failing expectation cannot leave
    // the shared level without its table.
    game.level->scores = table;
    EXPECT_TRUE(shows_game_over());
    // The first row's band is scanned for the first row's colour; a count of 0 means no row was
    // drawn, while the Game Over heading still is.
    int row_area = probe::count_colour(0, mid_y(), SCREEN_W, mid_y() + 20, ROW_COLOURS[0]);
    EXPECT_EQ(row_area, 0);
}

TEST_F(GameScreen, FreeSparksAndFarStarsLeaveNoPixel)
{
    start_match(GT_COMPUTER_VS_COMPUTER);
    // Sparks are freed, balls are taken out of play and the rally is set to 0, so nothing that
    // moves should remain to light the central field.
    for (int i = 0; i < NB_SPARKS; i++)
        spark[i].alive = SPARK_FREE;
    for (int i = 0; i < stars.count; i++)
        stars.star[i] = {1e300, -1e300, i % 2 == 0 ? 0.0 : 1e-300};
    for (int i = 0; i < nb_max_balls; i++)
        ball[i]->in_play = NO;
    game_info.rally_score = 0;
    draw_game();
    // Only the rackets, the emblem and the live scores remain.
    int lit_in_the_field = probe::count_lit(SCREEN_W / 4, SCREEN_H / 4, 3 * SCREEN_W / 4, SCREEN_H);
    EXPECT_EQ(lit_in_the_field, 0);
}

// ---------------------------------------------------------------------------
// Name-entry screen
// ---------------------------------------------------------------------------

TEST(NameInputScreen, TypedTextStandsInTheNewRow)
{
    ScoreEntry *table = game.level->scores;
    ASSERT_NE(table, nullptr);
    std::vector<ScoreEntry> saved(table, table + NB_HIGH_SCORES);
    // Row 3 is emptied and given the score 4321 to stand for the new entry's row. The typed text
    // is expected to appear in it in place of a stored name.
    table[3].name[0] = '\0';
    table[3].score = 4321;
    char typed[SCORE_NAME_SIZE] = "Bob";
    char *saved_name = name;
    // The name global is pointed at a local buffer for this draw and restored at the end, so the
    // buffer never outlives the test while still in use.
    name = typed;
    game_info.high_score_place = 3;

    draw_name_input();

    // The rows step 20 pixels down from the middle, so row 3 lies at mid_y() + 60.
    int y = mid_y() + 60;
    EXPECT_TRUE(probe::shows_text(heading(), "Congratulations!", mid_x(), SCREEN_H / 6, Align::centre,
                                  NAME_CYAN));
    EXPECT_TRUE(probe::shows_text(heading(), "New Hiscore!", mid_x(), SCREEN_H / 4, Align::centre,
                                  NAME_CYAN));
    EXPECT_TRUE(probe::shows_text(text(), "Enter your name", mid_x(), SCREEN_H / 4 + 70, Align::centre,
                                  CYAN));
    // The typed name uses NAME_CYAN, while the score beside it keeps row 3's colour from the
    // table.
    EXPECT_TRUE(probe::shows_text(text(), "Bob", mid_x() - 10, y, Align::right, NAME_CYAN));
    EXPECT_TRUE(probe::shows_text(text(), "4321", mid_x() + 10, y, Align::left, ROW_COLOURS[3]));
    // Row 0 still shows its own stored name at the middle, so only the new row takes the typed
    // text.
    EXPECT_TRUE(probe::shows_text(text(), table[0].name, mid_x() - 10, mid_y(), Align::right,
                                  ROW_COLOURS[0]));

    name = saved_name;
    std::copy(saved.begin(), saved.end(), table);
}
