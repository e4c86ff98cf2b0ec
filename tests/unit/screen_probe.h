// screen_probe.h: reading back what a screen drew into `buffer`, for the drawing tests.
#ifndef KAVIX_SCREEN_PROBE_H
#define KAVIX_SCREEN_PROBE_H

#include "kavix.h"

#include <memory>

namespace probe {

struct Rgb {
    int r, g, b;
};

inline bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The colour as the surface stores it, read back into its parts.
inline Rgb stored(Rgb c)
{
    int v = makecol(c.r, c.g, c.b);
    return {getr(v), getg(v), getb(v)};
}

inline Rgb at(int x, int y)
{
    int v = getpixel(buffer, x, y);
    return {getr(v), getg(v), getb(v)};
}

// Pixels of exactly that colour inside the rectangle [x0, x1) x [y0, y1), clipped to the surface.
inline int count_colour(int x0, int y0, int x1, int y1, Rgb c)
{
    Rgb want = stored(c);
    int n = 0;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < buffer->h; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < buffer->w; x++)
            if (at(x, y) == want)
                n++;
    return n;
}

// Pixels that are not black inside the rectangle, clipped to the surface.
inline int count_lit(int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < buffer->h; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < buffer->w; x++)
            if (getpixel(buffer, x, y) != 0)
                n++;
    return n;
}

enum class Align { left, centre, right };

// The left edge of a text placed at x with the given alignment.
inline int text_left(FONT *f, const char *text, int x, Align a)
{
    int len = text_length(f, text);
    if (a == Align::centre)
        return x - len / 2;
    if (a == Align::right)
        return x - len;
    return x;
}

using BitmapPtr = std::unique_ptr<BITMAP, void (*)(BITMAP *)>;

// The text drawn alone on black, at the same place, in the same colour (bg -1: no box).
inline BitmapPtr reference_text(FONT *f, const char *text, int x, int y, Align a, Rgb ink, int bg)
{
    BitmapPtr ref(create_bitmap(buffer->w, buffer->h), destroy_bitmap);
    clear_bitmap(ref.get());
    textout_ex(ref.get(), f, text, text_left(f, text, x, a), y, makecol(ink.r, ink.g, ink.b), bg);
    return ref;
}

// Whether every inked pixel of the text, placed so, is in buffer in that colour.
// With a box colour, the whole box must match too.
inline bool shows_text(FONT *f, const char *text, int x, int y, Align a, Rgb ink, int bg = -1)
{
    BitmapPtr ref = reference_text(f, text, x, y, a, ink, bg);
    int left = text_left(f, text, x, a);
    int right = left + text_length(f, text);
    int bottom = y + text_height(f);
    int nb_ink = 0;
    for (int py = y; py < bottom; py++) {
        for (int px = left; px < right; px++) {
            int want = getpixel(ref.get(), px, py);
            if (want == -1 || (want == 0 && bg == -1))
                continue;
            if (getpixel(buffer, px, py) != want)
                return false;
            nb_ink++;
        }
    }
    return nb_ink > 0;
}

// Whether every opaque pixel of the sprite is in buffer with its top-left corner at (x, y).
inline bool shows_sprite(BITMAP *s, int x, int y)
{
    int mask = bitmap_mask_color(s);
    int nb = 0;
    for (int j = 0; j < s->h; j++) {
        for (int i = 0; i < s->w; i++) {
            int v = getpixel(s, i, j);
            if (v == mask)
                continue;
            if (getpixel(buffer, x + i, y + j) != v)
                return false;
            nb++;
        }
    }
    return nb > 0;
}

} // namespace probe

#endif
