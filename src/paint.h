// paint.h: the colours and fonts every screen draws with, and doubles made pixels (inline: the
// match screen calls them for every star and spark of every frame).
#ifndef KAVIX_PAINT_H
#define KAVIX_PAINT_H

#include "kavix.h"

struct Rgb {
    int r, g, b;
};

constexpr Rgb CYAN{150, 255, 255};        // headings, credit line, live scores, "You lost!"
constexpr Rgb LIGHT_BLUE{150, 200, 255};  // subheadings, "You won!", the points line
constexpr Rgb LAVENDER{200, 200, 255};    // descriptions, option values, players' scores line
constexpr Rgb ENTRY_BLUE{64, 170, 255};   // menu entry titles
constexpr Rgb HIGHLIGHT_GREY{95, 95, 95}; // the box behind the highlighted title
constexpr Rgb NAME_CYAN{1, 255, 255};     // the name-entry headings and the name being typed
constexpr Rgb PAUSE_AMBER{255, 200, 60};  // "Paused": warm, where the stars are white and blue
constexpr Rgb PAUSE_CREAM{255, 240, 180}; // how to play on or leave
constexpr Rgb PAD_GREEN{150, 230, 150};   // a pad that came or went, over the menus
constexpr Rgb NET_GREEN{150, 230, 150};   // the round trip: quiet, apart from the scores' cyan

constexpr int NO_BACKGROUND = -1;

// Called by every screen: the colour in the screen's colour depth.
inline int colour_of(Rgb c) { return makecol(c.r, c.g, c.b); }

// Called by every screen: the fonts of the game data.
inline FONT *heading_font() { return font_at(FONT_HEADING); }
inline FONT *text_font() { return font_at(FONT_TEXT); }

// Doubles become pixels by truncation. Values far off the surface are pinned further off,
// where the library's clipping drops them, so no conversion can overflow.
constexpr double PIXEL_LIMIT = 1 << 20;

// Called wherever a position computed in doubles is drawn.
inline int to_pixel(double v)
{
    if (!(v > -PIXEL_LIMIT))
        return -static_cast<int>(PIXEL_LIMIT);
    if (!(v < PIXEL_LIMIT))
        return static_cast<int>(PIXEL_LIMIT);
    return static_cast<int>(v);
}

// A colour channel from a double, truncated and held to 0..255.
constexpr double CHANNEL_MAX = 255.0;

// Called by the star field.
inline int to_channel(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v > CHANNEL_MAX)
        return static_cast<int>(CHANNEL_MAX);
    return static_cast<int>(v);
}

#endif
