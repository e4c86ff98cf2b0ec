// fonts.cpp: renders our glyph strokes as the heading font (thick round pen) and the text font
// (one pixel per grid unit), each into the 8-bit glyph grid that Allegro's dat tool imports.
#include "gen_data.h"
#include "glyphs.h"
#include "image.h"
#include "kavix.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The glyph grid of the dat tool: boxes outlined by index 255, transparent index 0, one ink.
constexpr unsigned char GRID_LINE = 255;
constexpr unsigned char PAPER = 0;
constexpr unsigned char INK = 1;
constexpr int GLYPHS_PER_ROW = 16;

// Heading font: grid units of HEADING_UNIT pixels, a round pen of HEADING_PEN radius.
constexpr double HEADING_UNIT = 3.3;
constexpr double HEADING_PEN = 2.7;
constexpr double HEADING_DOT = 1.25;     // a lone dot is this much fatter than a stroke
constexpr double HEADING_SLANT = 0.12;   // x shift per unit of height: a slight italic
constexpr int HEADING_TOP = 2;           // blank rows above the capitals
constexpr int HEADING_BOTTOM = 1;
constexpr int HEADING_GAP = 3;           // blank columns after each glyph
constexpr int HEADING_SAMPLES = 4;       // points per pixel side for coverage

// Text font: one pixel per grid unit.
constexpr int TEXT_TOP = 1;
constexpr int TEXT_BOTTOM = 1;
constexpr int TEXT_GAP = 1;
constexpr int TEXT_EMBOLDEN = 1;  // every ink pixel is repeated this many times to its right

struct GlyphBitmap {
    int w = 0;
    int h = 0;
    std::vector<unsigned char> ink;  // w * h, 1 where inked
};

GlyphBitmap blank_glyph(int w, int h)
{
    GlyphBitmap g;
    g.w = w;
    g.h = h;
    g.ink.assign(static_cast<size_t>(w) * h, 0);
    return g;
}

// ---------------------------------------------------------------------------
// Heading font
// ---------------------------------------------------------------------------

int heading_height()
{
    return static_cast<int>(std::ceil(HEADING_TOP + 2 * HEADING_PEN + GRID_DESCENT * HEADING_UNIT)) +
           HEADING_BOTTOM;
}

// Where a grid point lands in the glyph box: slanted about the baseline.
void heading_point(GridPoint p, double *x, double *y)
{
    const double left = HEADING_PEN + HEADING_SLANT * (GRID_DESCENT - GRID_BASELINE) * HEADING_UNIT;
    *x = left + p.x * HEADING_UNIT + HEADING_SLANT * (GRID_BASELINE - p.y) * HEADING_UNIT;
    *y = HEADING_TOP + HEADING_PEN + p.y * HEADING_UNIT;
}

double heading_distance(const GlyphShape &shape, double px, double py)
{
    double best = 1e9;
    for (const Stroke &s : shape.strokes) {
        double ax, ay;
        heading_point(s[0], &ax, &ay);
        if (s.size() == 1) {
            best = std::min(best, std::hypot(px - ax, py - ay) / HEADING_DOT);
            continue;
        }
        for (size_t i = 1; i < s.size(); i++) {
            double bx, by;
            heading_point(s[i], &bx, &by);
            best = std::min(best, segment_distance(px, py, ax, ay, bx, by));
            ax = bx;
            ay = by;
        }
    }
    return best;
}

GlyphBitmap render_heading_glyph(const GlyphShape &shape)
{
    const double ink_right = HEADING_PEN * 2 + shape.right * HEADING_UNIT +
                             HEADING_SLANT * GRID_DESCENT * HEADING_UNIT;
    GlyphBitmap g = blank_glyph(static_cast<int>(std::ceil(ink_right)) + HEADING_GAP, heading_height());
    const int per_pixel = HEADING_SAMPLES * HEADING_SAMPLES;
    for (int y = 0; y < g.h; y++)
        for (int x = 0; x < g.w; x++) {
            int hits = 0;
            for (int s = 0; s < per_pixel; s++) {
                const double px = x + (s % HEADING_SAMPLES + 0.5) / HEADING_SAMPLES;
                const double py = y + (s / HEADING_SAMPLES + 0.5) / HEADING_SAMPLES;
                if (heading_distance(shape, px, py) <= HEADING_PEN)
                    hits++;
            }
            g.ink[y * g.w + x] = 2 * hits >= per_pixel;
        }
    return g;
}

// ---------------------------------------------------------------------------
// Text font
// ---------------------------------------------------------------------------

int text_height() { return TEXT_TOP + GRID_DESCENT + 1 + TEXT_BOTTOM; }

// numerator / n rounded to the nearest integer, a tie going towards `centre`,
// so that mirrored strokes (V, v, X) come out mirrored.
int round_toward(int numerator, int n, double centre)
{
    const int floor_q = numerator >= 0 ? numerator / n : -((-numerator + n - 1) / n);
    const int rest2 = 2 * (numerator - floor_q * n);
    if (rest2 < n)
        return floor_q;
    if (rest2 > n)
        return floor_q + 1;
    return floor_q + 0.5 < centre ? floor_q + 1 : floor_q;
}

void plot_text_segment(GlyphBitmap *g, GridPoint a, GridPoint b, double centre_x)
{
    const double centre_y = (GRID_CAP_TOP + GRID_BASELINE) / 2.0;
    const int dx = b.x - a.x, dy = b.y - a.y;
    const int n = std::max({std::abs(dx), std::abs(dy), 1});
    for (int i = 0; i <= n; i++) {
        const int x = round_toward(a.x * n + dx * i, n, centre_x);
        const int y = round_toward(a.y * n + dy * i, n, centre_y);
        for (int k = 0; k <= TEXT_EMBOLDEN; k++)
            g->ink[(y + TEXT_TOP) * g->w + x + k] = 1;
    }
}

GlyphBitmap render_text_glyph(const GlyphShape &shape)
{
    GlyphBitmap g = blank_glyph(shape.right + 1 + TEXT_EMBOLDEN + TEXT_GAP, text_height());
    const double centre_x = shape.right / 2.0;
    for (const Stroke &s : shape.strokes)
        for (size_t i = 0; i < s.size(); i++)
            plot_text_segment(&g, s[i], s[i + 1 < s.size() ? i + 1 : i], centre_x);
    return g;
}

// ---------------------------------------------------------------------------
// The glyph grid
// ---------------------------------------------------------------------------

IndexedImage make_glyph_grid(const std::vector<GlyphBitmap> &glyphs)
{
    const int h = glyphs[0].h;
    const int nb_rows = (static_cast<int>(glyphs.size()) + GLYPHS_PER_ROW - 1) / GLYPHS_PER_ROW;
    int widest = 0;
    for (size_t first = 0; first < glyphs.size(); first += GLYPHS_PER_ROW) {
        int row_w = 1;
        for (size_t i = first; i < std::min(glyphs.size(), first + GLYPHS_PER_ROW); i++)
            row_w += glyphs[i].w + 1;
        widest = std::max(widest, row_w);
    }
    IndexedImage img;
    img.w = widest;
    img.h = nb_rows * (h + 1) + 1;
    img.index.assign(static_cast<size_t>(img.w) * img.h, GRID_LINE);
    img.palette.assign(256 * 3, 0);
    for (int c = 0; c < 3; c++) {
        img.palette[INK * 3 + c] = 255;
        img.palette[GRID_LINE * 3 + c] = c < 2 ? 255 : 0;
    }
    // boxes share their outlines: each glyph's right edge is the next one's left edge
    for (size_t i = 0; i < glyphs.size(); i++) {
        const int row = static_cast<int>(i) / GLYPHS_PER_ROW;
        int x0 = 1;
        for (size_t j = i - i % GLYPHS_PER_ROW; j < i; j++)
            x0 += glyphs[j].w + 1;
        const int y0 = row * (h + 1) + 1;
        const GlyphBitmap &g = glyphs[i];
        for (int y = 0; y < g.h; y++)
            for (int x = 0; x < g.w; x++)
                img.index[(y0 + y) * img.w + x0 + x] = g.ink[y * g.w + x] ? INK : PAPER;
    }
    return img;
}

template <typename Render>
bool write_font(const std::string &path, Render render)
{
    std::vector<GlyphBitmap> glyphs;
    for (int c = FIRST_CHAR; c <= LAST_CHAR; c++)
        glyphs.push_back(render(glyph_shape(c)));
    return write_bmp8(path, make_glyph_grid(glyphs));
}

} // namespace

bool make_fonts(const std::string &dir)
{
    return write_font(dir + "/" + numbered_name("font", FONT_HEADING, ".bmp"), render_heading_glyph) &&
           write_font(dir + "/" + numbered_name("font", FONT_TEXT, ".bmp"), render_text_glyph);
}
