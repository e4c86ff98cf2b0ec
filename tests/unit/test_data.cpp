// test_data.cpp: the generated datafiles hold every catalogue object, of its Allegro type and
// of a size fit for its role.
#include "kavix.h"

#include <gtest/gtest.h>

namespace {

// A loaded datafile's array ends with an entry of type DAT_END. The count is the number of entries
// before it, so a file with no objects gives 0.
int count_objects(const DATAFILE *d)
{
    int n = 0;
    while (d[n].type != DAT_END)
        n++;
    return n;
}

// A pixel is transparent when it holds the bitmap's mask colour, so a masked corner shows the
// background.
bool is_masked(BITMAP *b, int x, int y) { return getpixel(b, x, y) == bitmap_mask_color(b); }

struct DatafileCase {
    const char *path;
    int nb_objects;
    int type;
};

TEST(Data, EveryIndexHoldsAnObjectOfItsCatalogueType)
{
    // Each file must hold exactly its catalogue's count of objects, all of one type. load_datafile
    // returns null when it cannot read the file, and ASSERT_NE then ends the test.
    const DatafileCase files[] = {
        {"data/sprites.dat", NB_SPRITES, DAT_BITMAP},
        {"data/sfx.dat", NB_SAMPLES, DAT_SAMPLE},
        {"data//fonts.dat", NB_FONTS, DAT_FONT},
    };
    for (const DatafileCase &f : files) {
        SCOPED_TRACE(f.path);
        DATAFILE *d = load_datafile(f.path);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(count_objects(d), f.nb_objects);
        for (int n = 0; n < f.nb_objects; n++)
            EXPECT_EQ(d[n].type, f.type) << "object " << n;
        unload_datafile(d);
    }
}

TEST(Data, BallsAreRoundSquaresOfOneSize)
{
    // Both balls must be squares of one size, from 12 to 16 pixels. Masked corners around a solid
    // centre give a round shape.
    BITMAP *ball = sprite_at(SPR_BALL), *fast = sprite_at(SPR_FAST_BALL);
    EXPECT_EQ(ball->w, ball->h);
    EXPECT_GE(ball->w, 12);
    EXPECT_LE(ball->w, 16);
    EXPECT_EQ(fast->w, ball->w);
    EXPECT_EQ(fast->h, ball->h);
    for (BITMAP *b : {ball, fast}) {
        EXPECT_TRUE(is_masked(b, 0, 0) && is_masked(b, b->w - 1, 0));
        EXPECT_TRUE(is_masked(b, 0, b->h - 1) && is_masked(b, b->w - 1, b->h - 1));
        EXPECT_FALSE(is_masked(b, b->w / 2, b->h / 2));
    }
}

struct RacketSetCase {
    const char *name;
    int bottom, body, top;
};

// The ends' width / 2 is the collision radius: they must be exactly as wide as the body,
// half discs whose outer corners show the background.
TEST(Data, RacketEndsAreHalfDiscsAsWideAsTheBody)
{
    // For example, a body 11 pixels wide needs ends 11 wide and 4 to 6 tall, since 11 / 2 is 5 in
    // integer division and EXPECT_NEAR allows 1 either way. The top end is checked at its upper
    // corners and the bottom end at its lower ones.
    const RacketSetCase sets[] = {
        {"left-hand", SPR_LEFT_BOTTOM, SPR_LEFT_BODY, SPR_LEFT_TOP},
        {"right-hand", SPR_RIGHT_BOTTOM, SPR_RIGHT_BODY, SPR_RIGHT_TOP},
        {"computer", SPR_CPU_BOTTOM, SPR_CPU_BODY, SPR_CPU_TOP},
    };
    for (const RacketSetCase &s : sets) {
        SCOPED_TRACE(s.name);
        BITMAP *body = sprite_at(s.body), *top = sprite_at(s.top), *bottom = sprite_at(s.bottom);
        EXPECT_GE(body->w, 10);
        EXPECT_LE(body->w, 12);
        EXPECT_GE(body->h, 60);
        EXPECT_LE(body->h, 80);
        for (BITMAP *end : {top, bottom}) {
            EXPECT_EQ(end->w, body->w);
            EXPECT_NEAR(end->h, body->w / 2, 1);
        }
        EXPECT_TRUE(is_masked(top, 0, 0) && is_masked(top, top->w - 1, 0));
        EXPECT_TRUE(is_masked(bottom, 0, bottom->h - 1) && is_masked(bottom, bottom->w - 1, bottom->h - 1));
    }
}

TEST(Data, EmblemsFitAtTheTopOfTheScreen)
{
    // Each emblem is at most 48 pixels tall, no wider than the screen, and transparent at its
    // top-left corner.
    for (int n : {SPR_EMBLEM_REGULAR, SPR_EMBLEM_HARD, SPR_EMBLEM_UNLIMITED}) {
        BITMAP *e = sprite_at(n);
        EXPECT_LE(e->h, 48) << "sprite " << n;
        EXPECT_LE(e->w, SCREEN_W) << "sprite " << n;
        EXPECT_TRUE(is_masked(e, 0, 0)) << "sprite " << n;
    }
}

struct SampleCase {
    int index;
    double max_seconds;
};

TEST(Data, SamplesAreShortSixteenBitSounds)
{
    // Indices such as SFX_FACE_HIT + 1 and SFX_CLICK + 4 reach the samples stored right after
    // those indices. Duration is len / freq, and the limit is strict: 11025 frames at 22050 Hz
    // last exactly 0.5 s and fail.
    const SampleCase samples[] = {
        {SFX_WALL, 0.5}, {SFX_POINT_LOST, 0.5}, {SFX_MENU_CONFIRM, 0.5}, {SFX_HIGH_SCORE, 1.5},
        {SFX_FACE_HIT, 0.5}, {SFX_FACE_HIT + 1, 0.5}, {SFX_END_HIT, 0.5},
        {SFX_CLICK, 0.5}, {SFX_CLICK + 1, 0.5}, {SFX_CLICK + 2, 0.5}, {SFX_CLICK + 3, 0.5}, {SFX_CLICK + 4, 0.5},
    };
    for (const SampleCase &c : samples) {
        const SAMPLE *s = sample_at(c.index);
        SCOPED_TRACE(c.index);
        EXPECT_EQ(s->bits, 16);
        EXPECT_EQ(s->stereo, 0);
        EXPECT_GT(s->len, 100u);
        EXPECT_LT(static_cast<double>(s->len) / s->freq, c.max_seconds);
    }
}

struct FontCase {
    int index;
    int min_height, max_height;
};

TEST(Data, FontsAreMonoAndCoverPrintableAscii)
{
    // Each printable ASCII character from 32 (space) to 126 must have a nonzero width, measured on
    // a one-character string ended by the null in text[1].
    const FontCase fonts[] = {{FONT_HEADING, 36, 48}, {FONT_TEXT, 12, 16}};
    for (const FontCase &c : fonts) {
        FONT *f = font_at(c.index);
        SCOPED_TRACE(c.index);
        EXPECT_GE(text_height(f), c.min_height);
        EXPECT_LE(text_height(f), c.max_height);
        EXPECT_TRUE(is_mono_font(f));
        for (int ch = 32; ch <= 126; ch++) {
            const char text[2] = {static_cast<char>(ch), 0};
            EXPECT_GT(text_length(f, text), 0) << "character " << ch;
        }
    }
}

} // namespace
