// infoscreen.h: the network game's screens outside its match.
#ifndef KAVIX_INFOSCREEN_H
#define KAVIX_INFOSCREEN_H

#include "kavix.h"

// A screen of a network game outside its match: a heading, then lines of text.
constexpr int INFO_MAX_LINES = 12;
constexpr int INFO_TEXT = 0;    // what the screen says
constexpr int INFO_TYPED = 1;   // what the player types
constexpr int INFO_HINT = 2;    // the keys that work
struct InfoLine {
    const char *text;
    int tone;                   // INFO_TEXT, INFO_TYPED or INFO_HINT
};
struct InfoScreen {
    const char *heading;
    InfoLine lines[INFO_MAX_LINES];
    int nb_lines;
};

// Called by draw_info_screen: the screen, into buffer. A heading too wide for the field goes on
// two lines; a line too wide wraps at its spaces.
void draw_info_page(const InfoScreen *s);
// Called by draw_info_page and the tests: where text, too wide for `width` pixels in font f,
// is best cut into two lines (the space nearest its middle), or -1 when it fits or has no space.
int split_point(FONT *f, const char *text, int width);

#endif
