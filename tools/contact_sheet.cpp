// contact_sheet.cpp: draws every sprite of the game data (labelled with its index), the racket
// sets assembled as in a match, both fonts in the game's colours and the desktop icon at every
// size, into one BMP picture.
#include "icon.h"
#include "kavix.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

constexpr int SHEET_W = 960;
constexpr int MAX_SHEET_H = 2000;
constexpr int MARGIN = 16;
constexpr int CELL_GAP = 18;
constexpr int LABEL_GAP = 6;
constexpr int SECTION_GAP = 22;

int heading_colour() { return makecol(150, 255, 255); }
int text_colour() { return makecol(64, 170, 255); }
int label_colour() { return makecol(150, 150, 150); }

// Draws sprite n enlarged `zoom` times with its index (and zoom) underneath; returns the x after it.
int draw_labelled_sprite(BITMAP *sheet, int n, int x, int y, int zoom = 1)
{
    BITMAP *s = sprite_at(n);
    const int w = s->w * zoom, h = s->h * zoom;
    stretch_sprite(sheet, s, x, y, w, h);
    char label[32];
    if (zoom == 1)
        std::snprintf(label, sizeof label, "%d", n);
    else
        std::snprintf(label, sizeof label, "%d x%d", n, zoom);
    textout_centre_ex(sheet, font, label, x + w / 2, y + h + LABEL_GAP, label_colour(), -1);
    return x + std::max(w, text_length(font, label)) + CELL_GAP;
}

// A racket standing as a match draws it, centred at (x, y), with its sprite numbers beneath.
void draw_racket(BITMAP *sheet, int bottom, int body, int top, int x, int y)
{
    BITMAP *b = sprite_at(body), *t = sprite_at(top), *e = sprite_at(bottom);
    const int half_height = (b->h + 1) / 2;
    draw_sprite(sheet, b, x - b->w / 2, y - b->h / 2);
    draw_sprite(sheet, t, x - t->w / 2, y - half_height - t->h + 1);
    draw_sprite(sheet, e, x - e->w / 2, y + half_height);
    textprintf_centre_ex(sheet, font, x, y + half_height + e->h + LABEL_GAP, label_colour(), -1,
                         "%d-%d", bottom, top);
}

// Sprites first to last in one row, labelled; returns the y below the row.
int draw_sprite_row(BITMAP *sheet, int first, int last, int y, int *x)
{
    int tallest = 0;
    for (int n = first; n <= last; n++) {
        *x = draw_labelled_sprite(sheet, n, *x, y);
        tallest = std::max(tallest, sprite_at(n)->h);
    }
    return y + tallest + LABEL_GAP + text_height(font);
}

// Row one: sprites 0 to 6, then the emblems enlarged; row two: the racket sprites, the three sets
// standing as in a match, then the balls enlarged.
int draw_sprites(BITMAP *sheet, int y)
{
    constexpr int EMBLEM_ZOOM = 2;
    constexpr int BALL_ZOOM = 4;
    int x = MARGIN;
    int below = draw_sprite_row(sheet, SPR_BALL, SPR_LEFT_BOTTOM - 1, y, &x);
    x += CELL_GAP;
    for (int n : {SPR_EMBLEM_REGULAR, SPR_EMBLEM_HARD, SPR_EMBLEM_UNLIMITED}) {
        x = draw_labelled_sprite(sheet, n, x, y, EMBLEM_ZOOM);
        below = std::max(below, y + sprite_at(n)->h * EMBLEM_ZOOM + LABEL_GAP + text_height(font));
    }
    y = below + SECTION_GAP;

    x = MARGIN;
    const int racket_top = y;
    below = draw_sprite_row(sheet, SPR_LEFT_BOTTOM, SPR_CPU_TOP, y, &x);
    const int sets[][3] = {{SPR_LEFT_BOTTOM, SPR_LEFT_BODY, SPR_LEFT_TOP},
                           {SPR_RIGHT_BOTTOM, SPR_RIGHT_BODY, SPR_RIGHT_TOP},
                           {SPR_CPU_BOTTOM, SPR_CPU_BODY, SPR_CPU_TOP}};
    const int racket_y = racket_top + sprite_at(SPR_LEFT_TOP)->h + sprite_at(SPR_LEFT_BODY)->h / 2;
    for (const auto &set : sets) {
        x += text_length(font, "00-00") + CELL_GAP;
        draw_racket(sheet, set[0], set[1], set[2], x, racket_y);
    }
    x += text_length(font, "00-00") + CELL_GAP;
    for (int n : {SPR_BALL, SPR_FAST_BALL})
        x = draw_labelled_sprite(sheet, n, x, racket_top, BALL_ZOOM);
    return std::max(below, racket_y + sprite_at(SPR_LEFT_BODY)->h / 2 + sprite_at(SPR_LEFT_BOTTOM)->h +
                               LABEL_GAP + text_height(font));
}

// Every printable character, a line per 32 codes as in the ASCII table; returns the y below.
int draw_charset(BITMAP *sheet, FONT *f, int colour, int y)
{
    constexpr int CODES_PER_LINE = 32;
    int x = MARGIN;
    for (int c = ' '; c <= '~'; c++) {
        if (c > ' ' && c % CODES_PER_LINE == 0) {
            x = MARGIN;
            y += text_height(f);
        }
        const char text[2] = {static_cast<char>(c), 0};
        textout_ex(sheet, f, text, x, y, colour, -1);
        x += text_length(f, text);
    }
    return y + text_height(f);
}

int draw_fonts(BITMAP *sheet, int y)
{
    FONT *heading = font_at(FONT_HEADING), *text = font_at(FONT_TEXT);
    textout_ex(sheet, heading, "Kavix  Game Over  New Hiscore!", MARGIN, y, heading_colour(), -1);
    y = draw_charset(sheet, heading, heading_colour(), y + text_height(heading) + LABEL_GAP);
    y += SECTION_GAP;
    textout_ex(sheet, text, "Why not make the AI unbeatable?   Score : 1234   FPS : 998   You won!",
               MARGIN, y, makecol(150, 200, 255), -1);
    y += text_height(text) + LABEL_GAP;
    textout_ex(sheet, text, "Single player  Left-hand player  Right-hand player  Return to main menu",
               MARGIN, y, text_colour(), makecol(95, 95, 95));
    y += text_height(text) + LABEL_GAP;
    return draw_charset(sheet, text, text_colour(), y);
}

// A picture with transparency laid over a grey backdrop.
void draw_rgba(BITMAP *sheet, const RgbaImage &icon, int x, int y, int backdrop)
{
    for (int j = 0; j < icon.h; j++)
        for (int i = 0; i < icon.w; i++) {
            const unsigned char *px = &icon.rgba[(static_cast<size_t>(j) * icon.w + i) * 4];
            const int a = px[3];
            auto over = [a, backdrop](int c) { return (c * a + backdrop * (255 - a)) / 255; };
            putpixel(sheet, x + i, y + j, makecol(over(px[0]), over(px[1]), over(px[2])));
        }
}

// The icon at every size, side by side on a light backdrop that shows its transparent corners,
// then the window's few-colour icon; returns the y below.
int draw_icons(BITMAP *sheet, int y)
{
    constexpr int BACKDROP = 200;
    int x = MARGIN;
    for (int size : ICON_SIZES) {
        draw_rgba(sheet, draw_icon(size), x, y, BACKDROP);
        char label[16];
        std::snprintf(label, sizeof label, "%d px", size);
        textout_centre_ex(sheet, font, label, x + size / 2, y + size + LABEL_GAP, label_colour(), -1);
        x += size + CELL_GAP;
    }
    draw_rgba(sheet, draw_window_icon(), x, y, BACKDROP);
    textout_centre_ex(sheet, font, "window", x + WINDOW_ICON_SIZE / 2, y + WINDOW_ICON_SIZE + LABEL_GAP,
                      label_colour(), -1);
    return y + ICON_SIZES[std::size(ICON_SIZES) - 1] + LABEL_GAP + text_height(font);
}

DATAFILE *load_or_die(const std::string &path)
{
    DATAFILE *d = load_datafile(path.c_str());
    if (!d) {
        std::fprintf(stderr, "contact_sheet: cannot load %s\n", path.c_str());
        std::exit(1);
    }
    return d;
}

} // namespace

// The game's globals that sprite_at and font_at read.
DATAFILE *data_sprite = nullptr;
DATAFILE *data_sfx = nullptr;
DATAFILE *data_fonts = nullptr;

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: contact_sheet DATA_FOLDER OUTPUT.bmp\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);
    const std::string dir = argv[1];
    data_sprite = load_or_die(dir + "/sprites.dat");
    data_fonts = load_or_die(dir + "/fonts.dat");

    BITMAP *sheet = create_bitmap(SHEET_W, MAX_SHEET_H);
    clear_to_color(sheet, makecol(0, 0, 0));
    int y = draw_sprites(sheet, MARGIN) + SECTION_GAP;
    y = draw_fonts(sheet, y) + SECTION_GAP;
    y = draw_icons(sheet, y) + MARGIN;

    BITMAP *cropped = create_sub_bitmap(sheet, 0, 0, SHEET_W, std::min(y, MAX_SHEET_H));
    const int failed = save_bmp(argv[2], cropped, nullptr);
    destroy_bitmap(cropped);
    destroy_bitmap(sheet);
    unload_datafile(data_fonts);
    unload_datafile(data_sprite);
    return failed ? 1 : 0;
}
