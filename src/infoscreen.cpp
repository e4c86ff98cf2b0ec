// infoscreen.cpp: the network game's screens outside its match: a heading, then lines of text,
// each wrapped to the screen's width.
#include "infoscreen.h"

#include "matchscreen.h"
#include "paint.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int INFO_Y_SHARE = 6;         // an info screen's heading starts a sixth of the way down
constexpr int INFO_HEADING_GAP = 16;
constexpr int INFO_LINE_GAP = 6;
constexpr int INFO_MARGIN = 20;         // on each side of a wrapped line
constexpr int WRAP_SIZE = 256;          // longest line an info screen wraps; the rest is cut

int info_colour(int tone)
{
    if (tone == INFO_TYPED)
        return colour_of(NAME_CYAN);
    return colour_of(tone == INFO_HINT ? PAUSE_CREAM : LAVENDER);
}

// Text centred from y on, on as many lines as it needs; the y below it.
int draw_wrapped(FONT *f, const char *text, int y, int colour)
{
    char line[WRAP_SIZE];
    std::snprintf(line, sizeof line, "%s", text);
    int cut = split_point(f, line, SCREEN_W - 2 * INFO_MARGIN);
    if (cut < 0) {
        textout_centre_ex(buffer, f, line, SCREEN_W / 2, y, colour, NO_BACKGROUND);
        return y + text_height(f);
    }
    line[cut] = '\0';
    y = draw_wrapped(f, line, y, colour);
    return draw_wrapped(f, line + cut + 1, y, colour);
}

} // namespace

void draw_info_page(const InfoScreen *s)
{
    forget_game_frame();
    clear_bitmap(buffer);
    int y = draw_wrapped(heading_font(), s->heading, SCREEN_H / INFO_Y_SHARE, colour_of(CYAN)) + INFO_HEADING_GAP;
    for (int i = 0; i < s->nb_lines && i < INFO_MAX_LINES; i++)
        y = draw_wrapped(text_font(), s->lines[i].text, y, info_colour(s->lines[i].tone)) + INFO_LINE_GAP;
}

int split_point(FONT *f, const char *text, int width)
{
    if (text_length(f, text) <= width)
        return -1;
    // The space nearest the middle of the text's width.
    int middle = text_length(f, text) / 2;
    int best = -1;
    int best_distance = 0;
    char left[WRAP_SIZE];
    for (int i = 0; text[i] != '\0' && i < WRAP_SIZE - 1; i++) {
        if (text[i] != ' ')
            continue;
        std::snprintf(left, sizeof left, "%.*s", i, text);
        int distance = std::abs(text_length(f, left) - middle);
        if (best < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}
