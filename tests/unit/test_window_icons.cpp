// test_window_icons.cpp: the icons the game compiles in: the legacy XPM in a few colours (the
// library allocates each one from the X server) and the full-colour icons laid out as
// _NET_WM_ICON wants them.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <vector>

namespace {

#include "kavix.xpm"
#include "kavix_icon_argb.h"

constexpr int MAX_XPM_COLOURS = 32;
constexpr unsigned ALPHA_SHIFT = 24;

TEST(WindowIcons, TheLegacyIconHasAFewColours)
{
    int w = 0, h = 0, nb_colours = 0, chars = 0;
    ASSERT_EQ(std::sscanf(kavix_xpm[0], "%d %d %d %d", &w, &h, &nb_colours, &chars), 4);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 48);
    EXPECT_LE(nb_colours, MAX_XPM_COLOURS + 1) << "transparent, then the painted colours";
    EXPECT_GE(nb_colours, 8) << "enough to shade the ball and the rackets";
}

TEST(WindowIcons, FullColourIconsComeAtEverySizeInNetWmIconLayout)
{
    std::vector<unsigned> words(std::begin(kavix_icon_argb), std::end(kavix_icon_argb));
    std::vector<unsigned> sizes;
    size_t at = 0;
    int nb_partly_transparent = 0;
    while (at + 2 <= words.size()) {
        unsigned w = words[at], h = words[at + 1];
        ASSERT_EQ(w, h);
        sizes.push_back(w);
        at += 2;
        ASSERT_LE(at + w * h, words.size());
        for (size_t i = at; i < at + w * h; i++) {
            unsigned alpha = words[i] >> ALPHA_SHIFT;
            nb_partly_transparent += alpha > 0 && alpha < 255;
        }
        at += w * h;
    }
    EXPECT_EQ(at, words.size());
    EXPECT_EQ(sizes, (std::vector<unsigned>{16, 32, 48, 64, 128, 256}));
    EXPECT_GT(nb_partly_transparent, 0) << "smooth edges, unlike the legacy icon";
}

} // namespace
