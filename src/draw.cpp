// draw.cpp: the frame bracket, the game screen, the menu screens and the name-entry screen.
#include "draw.h"

#include "desktop.h"
#include "input.h"
#include "joystick.h"
#include "menu.h"
#include "matchstate.h"
#include "pause.h"
#include "timer.h"
#include "video.h"
#include "xdesktop.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

BITMAP *buffer = nullptr;
BITMAP *page1 = nullptr;
BITMAP *page2 = nullptr;
BITMAP *page3 = nullptr;
int current_page = 0;
int window_scale = 1;

namespace {

// ---------------------------------------------------------------------------
// Colours, fonts, pixels
// ---------------------------------------------------------------------------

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
constexpr int PAD_NOTICE_GAP = 24;        // between the pad notice and the entry's description
constexpr int NAME_CURSOR_DY = 1;         // the pad's cursor, below the name being typed
constexpr char NAME_CURSOR_SLOT = 'A';    // an empty name's cursor is as wide as its first letter

constexpr int NO_BACKGROUND = -1;

int colour_of(Rgb c) { return makecol(c.r, c.g, c.b); }

FONT *heading_font() { return font_at(FONT_HEADING); }
FONT *text_font() { return font_at(FONT_TEXT); }

// Doubles become pixels by truncation. Values far off the surface are pinned further off,
// where the library's clipping drops them, so no conversion can overflow.
constexpr double PIXEL_LIMIT = 1 << 20;

int to_pixel(double v)
{
    if (!(v > -PIXEL_LIMIT))
        return -static_cast<int>(PIXEL_LIMIT);
    if (!(v < PIXEL_LIMIT))
        return static_cast<int>(PIXEL_LIMIT);
    return static_cast<int>(v);
}

// A colour channel from a double, truncated and held to 0..255.
constexpr double CHANNEL_MAX = 255.0;

int to_channel(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v > CHANNEL_MAX)
        return static_cast<int>(CHANNEL_MAX);
    return static_cast<int>(v);
}

const char *const SCREENSHOT_FILE = "Out.bmp";

// Rewritten on every frame while F12 is held; a failed write is of no consequence.
void save_screenshot_if_asked()
{
    if (key[KEY_F12])
        save_bmp(SCREENSHOT_FILE, buffer, nullptr);
}

// ---------------------------------------------------------------------------
// High-score rows, shared by the game screen's overlay and the name entry
// ---------------------------------------------------------------------------

constexpr int ROW_SPACING = 20;
constexpr int ROW_GAP = 10;              // names end this far left of the middle, scores start as far right
constexpr int ROW_RED_BASE = 11;
constexpr float ROW_RED_STEP = 23.181818f;
constexpr int ROW_GREEN_BASE = 15;
constexpr int ROW_GREEN_STEP = 17;

// Rows fade from white to a dull blue-grey; the red step is a single-precision constant.
int row_colour(int k)
{
    int r = static_cast<int>((ROW_RED_BASE - k) * static_cast<double>(ROW_RED_STEP));
    int g = (ROW_GREEN_BASE - k) * ROW_GREEN_STEP;
    return makecol(r, g, g);
}

int row_y(int k) { return SCREEN_H / 2 + ROW_SPACING * k; }

void draw_score_rows(const ScoreEntry *table)
{
    if (!table)
        return;
    for (int k = 0; k < NB_HIGH_SCORES; k++) {
        int c = row_colour(k);
        textprintf_right_ex(buffer, text_font(), SCREEN_W / 2 - ROW_GAP, row_y(k), c,
                            NO_BACKGROUND, "%.*s", SCORE_NAME_SIZE, table[k].name);
        textprintf_ex(buffer, text_font(), SCREEN_W / 2 + ROW_GAP, row_y(k), c, NO_BACKGROUND,
                      "%u", static_cast<unsigned>(table[k].score));
    }
}

const ScoreEntry *current_table() { return game.level ? game.level->scores : nullptr; }

// ---------------------------------------------------------------------------
// Game screen
// ---------------------------------------------------------------------------

constexpr double STAR_FADE_BY_DEPTH = 0.25; // white part: 255 / (z / 4 + 1)
constexpr double STAR_BLUE_DEPTH = 6.0;     // blue part: 255 / (z / 6 + 1)
constexpr int LIVE_TEXT_Y = 5;

// Overlay lines, from the middle of the screen.
constexpr int GAME_OVER_DY = -75;
constexpr int YOU_SCORED_DY = -25;
constexpr int POINTS_LINE_DY = 20;
constexpr int PLAYER_SCORES_DY = 40;
constexpr int WINNER_MARGIN = 25;
constexpr int OVERLAY_LAST_SCORE = 3;  // shown while the new rally's score is at most this

// Which lines of the result overlay a game type shows.
struct OverlayLines {
    bool you_scored;   // "You scored : n"
    bool rally_score;  // "Score : n" in the middle
    bool tallies;      // points line and players' scores line
    bool high_scores;  // the current level's table
    bool winners;      // "You won!" / "You lost!" on the two halves
};

constexpr OverlayLines OVERLAY_BY_TYPE[] = {
    {false, false, false, false, false}, // no game type 0
    {true, false, true, false, true},    // Human vs Human
    {false, true, true, false, true},    // Computer vs Computer
    {true, false, false, true, false},   // Human vs Computer
    {true, false, false, false, true},   // Two Humans vs Computer
};
constexpr int NB_GAME_TYPES = sizeof OVERLAY_BY_TYPE / sizeof OVERLAY_BY_TYPE[0] - 1;

// ---------------------------------------------------------------------------
// What the last game frame drew
// ---------------------------------------------------------------------------

// A match frame drawn right after another on the same surface need not clear the whole surface:
// erasing what the previous one drew leaves the same black surface to draw on, at a fraction of
// the cost. Erasing more than was drawn is harmless, so text is traced as whole rows.
constexpr int MAX_TRACED_POINTS = NB_STARS + NB_SPARKS;
constexpr int MAX_TRACED_BOXES = 16;

struct TracedPoint {
    int x, y;
};

struct TracedBox {
    int x0, y0, x1, y1; // inclusive corners
};

struct GameFrameTrace {
    const BITMAP *surface; // where it was drawn; null when nothing usable was traced
    unsigned frame;        // frames_begun when it was drawn
    bool complete;         // every mark fitted
    int nb_points;
    TracedPoint points[MAX_TRACED_POINTS];
    int nb_boxes;
    TracedBox boxes[MAX_TRACED_BOXES];
};

GameFrameTrace last_game_frame = {};
unsigned frames_begun = 0; // counted by prepare_to_draw

void trace_point(int x, int y)
{
    GameFrameTrace &t = last_game_frame;
    if (t.nb_points < MAX_TRACED_POINTS)
        t.points[t.nb_points++] = {x, y};
    else
        t.complete = false;
}

void trace_box(int x, int y, int w, int h)
{
    GameFrameTrace &t = last_game_frame;
    if (t.nb_boxes < MAX_TRACED_BOXES)
        t.boxes[t.nb_boxes++] = {x, y, x + w - 1, y + h - 1};
    else
        t.complete = false;
}

void trace_rows(int y, int h) { trace_box(0, y, SCREEN_W, h); }

// Whether the surface holds exactly the game frame of the frame before, and nothing else.
bool holds_previous_game_frame()
{
    const GameFrameTrace &t = last_game_frame;
    return t.surface == buffer && t.complete && t.frame + 1 == frames_begun &&
           is_memory_bitmap(buffer);
}

// The surface made black: by erasing the previous game frame when it is all there is, else whole.
void clear_for_game_frame()
{
    GameFrameTrace &t = last_game_frame;
    if (holds_previous_game_frame()) {
        for (int i = 0; i < t.nb_points; i++)
            putpixel(buffer, t.points[i].x, t.points[i].y, 0);
        for (int i = 0; i < t.nb_boxes; i++)
            rectfill(buffer, t.boxes[i].x0, t.boxes[i].y0, t.boxes[i].x1, t.boxes[i].y1, 0);
    } else {
        clear_bitmap(buffer);
    }
    t = GameFrameTrace{nullptr, 0, true, 0, {}, 0, {}};
}

// Another screen drew on the surface: the next game frame clears it whole.
void forget_game_frame() { last_game_frame.surface = nullptr; }

void finish_game_frame_trace()
{
    last_game_frame.surface = buffer;
    last_game_frame.frame = frames_begun;
}

void draw_traced_sprite(BITMAP *sprite, int x, int y)
{
    draw_sprite(buffer, sprite, x, y);
    trace_box(x, y, sprite->w, sprite->h);
}

// Far stars dim and bluish, near ones white.
void draw_stars()
{
    for (int i = 0; i < stars.count; i++) {
        const Star &s = stars.star[i];
        if (s.z == 0.0)
            continue;
        int c = to_channel(CHANNEL_MAX / (STAR_FADE_BY_DEPTH * s.z + 1.0));
        int b = to_channel(CHANNEL_MAX / (s.z / STAR_BLUE_DEPTH + 1.0));
        int x = to_pixel(s.x / s.z + SCREEN_W / 2);
        int y = to_pixel(s.y / s.z + SCREEN_H / 2);
        putpixel(buffer, x, y, makecol(c, c, b));
        trace_point(x, y);
    }
}

void draw_balls()
{
    for (int i = 0; i < nb_max_balls; i++) {
        const Ball *b = ball[i];
        if (b->in_play == YES)
            draw_traced_sprite(b->sprite, to_pixel(b->x - b->sprite->w / 2),
                               to_pixel(b->y - b->sprite->h / 2));
    }
}

// The body centred on the racket's position, the rounded ends above and below it.
void draw_racket(const Racket *r)
{
    draw_traced_sprite(r->body, to_pixel(r->x - r->body->w / 2), to_pixel(r->y - r->body->h / 2));
    draw_traced_sprite(r->top_end, to_pixel(r->x - r->top_end->w / 2),
                       to_pixel(r->y - r->half_height - r->top_end->h + 1));
    draw_traced_sprite(r->bottom_end, to_pixel(r->x - r->bottom_end->w / 2),
                       to_pixel(r->y + r->half_height));
}

void draw_sparks()
{
    for (int i = 0; i < NB_SPARKS; i++) {
        const Spark &s = spark[i];
        if (s.alive == SPARK_ALIVE) {
            int x = to_pixel(s.x);
            int y = to_pixel(s.y);
            putpixel(buffer, x, y, s.color);
            trace_point(x, y);
        }
    }
}

void draw_emblem()
{
    BITMAP *emblem = game.level ? game.level->sprite : nullptr;
    if (emblem)
        draw_traced_sprite(emblem, SCREEN_W / 2 - emblem->w / 2, 0);
}

void draw_live_scores()
{
    int c = colour_of(CYAN);
    textprintf_centre_ex(buffer, text_font(), SCREEN_W / 3, LIVE_TEXT_Y, c, NO_BACKGROUND,
                         "Score : %d", current_score.load());
    textprintf_centre_ex(buffer, text_font(), (2 * SCREEN_W) / 3, LIVE_TEXT_Y, c, NO_BACKGROUND,
                         "FPS : %d", fps);
    trace_rows(LIVE_TEXT_Y, text_height(text_font()));
}

// Each half of the screen speaks to the side that stands there.
void draw_winner_texts()
{
    const char *left_text = "You won!";
    const char *right_text = "You lost!";
    Rgb left_colour = LIGHT_BLUE;
    Rgb right_colour = CYAN;
    if (game_info.point_winner == SIDE_RIGHT) {
        std::swap(left_text, right_text);
        std::swap(left_colour, right_colour);
    } else if (game_info.point_winner != SIDE_LEFT) {
        return;
    }
    int right_x = SCREEN_W - (text_length(text_font(), right_text) + WINNER_MARGIN);
    textout_ex(buffer, text_font(), left_text, WINNER_MARGIN, SCREEN_H / 2,
               colour_of(left_colour), NO_BACKGROUND);
    textout_ex(buffer, text_font(), right_text, right_x, SCREEN_H / 2, colour_of(right_colour),
               NO_BACKGROUND);
}

// The points won by each side, then the players' scores, the left-hand player first.
void draw_tallies()
{
    int mid_x = SCREEN_W / 2;
    int mid_y = SCREEN_H / 2;
    textprintf_centre_ex(buffer, text_font(), mid_x, mid_y + POINTS_LINE_DY, colour_of(LIGHT_BLUE),
                         NO_BACKGROUND, "%d - %d", game_info.left_scored, game_info.right_scored);
    const Player *left = player[0]->side == SIDE_LEFT ? player[0] : player[1];
    const Player *right = left == player[0] ? player[1] : player[0];
    textprintf_centre_ex(buffer, text_font(), mid_x, mid_y + PLAYER_SCORES_DY, colour_of(LAVENDER),
                         NO_BACKGROUND, "%d - %d", left->score, right->score);
}

bool overlay_is_due()
{
    if (game_info.rally_score == 0 || current_score > OVERLAY_LAST_SCORE)
        return false;
    if (game_type < 1 || game_type > NB_GAME_TYPES)
        return false;
    // A rally just entered into the table has had its own screen.
    return !(game_type == GT_HUMAN_VS_COMPUTER && game_info.high_score_place != -1);
}

void draw_result_overlay()
{
    const OverlayLines &lines = OVERLAY_BY_TYPE[game_type];
    int mid_x = SCREEN_W / 2;
    int mid_y = SCREEN_H / 2;
    trace_rows(mid_y + GAME_OVER_DY, SCREEN_H - (mid_y + GAME_OVER_DY)); // down to the table's end
    int c = colour_of(CYAN);
    textout_centre_ex(buffer, heading_font(), "Game Over", mid_x, mid_y + GAME_OVER_DY, c,
                      NO_BACKGROUND);
    if (lines.you_scored)
        textprintf_centre_ex(buffer, text_font(), mid_x, mid_y + YOU_SCORED_DY, c, NO_BACKGROUND,
                             "You scored : %d", game_info.rally_score);
    if (lines.rally_score)
        textprintf_centre_ex(buffer, text_font(), mid_x, mid_y, c, NO_BACKGROUND, "Score : %d",
                             game_info.rally_score);
    if (lines.tallies)
        draw_tallies();
    if (lines.high_scores)
        draw_score_rows(current_table());
    if (lines.winners)
        draw_winner_texts();
}

// Above the result overlay, below the live scores and the emblem.
constexpr int PAUSED_Y_SHARE = 6;  // "Paused" stands a sixth of the way down
constexpr int PAUSE_HELP_GAP = 8;  // between "Paused" and the line below it
constexpr int PAUSE_HELP_SIZE = 96;

void draw_paused_overlay()
{
    int mid_x = SCREEN_W / 2;
    int y = SCREEN_H / PAUSED_Y_SHARE;
    trace_rows(y, text_height(heading_font()) + PAUSE_HELP_GAP + text_height(text_font()));
    textout_centre_ex(buffer, heading_font(), "Paused", mid_x, y, colour_of(PAUSE_AMBER),
                      NO_BACKGROUND);
    y += text_height(heading_font()) + PAUSE_HELP_GAP;
    char help[PAUSE_HELP_SIZE];
    pause_help_line(help, sizeof help);
    textout_centre_ex(buffer, text_font(), help, mid_x, y, colour_of(PAUSE_CREAM), NO_BACKGROUND);
}

// ---------------------------------------------------------------------------
// Network games: the match's additions and the screens around it
// ---------------------------------------------------------------------------

constexpr Rgb NET_GREEN{150, 230, 150}; // the round trip: quiet, apart from the scores' cyan
constexpr int NET_MARGIN = 5;           // the round trip's distance from the corner
constexpr int NOTICE_Y_SHARE = 3;       // a notice stands a third of the way up from the bottom
constexpr int INFO_Y_SHARE = 6;         // an info screen's heading starts a sixth of the way down
constexpr int INFO_HEADING_GAP = 16;
constexpr int INFO_LINE_GAP = 6;
constexpr int INFO_MARGIN = 20;         // on each side of a wrapped line
constexpr int WRAP_SIZE = 256;          // longest line an info screen wraps; the rest is cut

// The bottom-left corner is free on the match screen: the scores and the emblem are at the top.
void draw_net_overlay()
{
    FONT *f = text_font();
    int h = text_height(f);
    int y = SCREEN_H - h - NET_MARGIN;
    if (net_overlay.rtt_ms >= 0)
        textprintf_ex(buffer, f, NET_MARGIN, y, colour_of(NET_GREEN), NO_BACKGROUND, "Round trip : %d ms",
                      net_overlay.rtt_ms);
    else
        textout_ex(buffer, f, "Round trip : -", NET_MARGIN, y, colour_of(NET_GREEN), NO_BACKGROUND);
    trace_rows(y, h);
    if (net_overlay.notice[0] == '\0')
        return;
    int notice_y = SCREEN_H - SCREEN_H / NOTICE_Y_SHARE;
    textout_centre_ex(buffer, f, net_overlay.notice, SCREEN_W / 2, notice_y, colour_of(PAUSE_AMBER), NO_BACKGROUND);
    trace_rows(notice_y, h);
    if (net_overlay.detail[0] == '\0')
        return;
    int detail_y = notice_y + h + INFO_LINE_GAP;
    textout_centre_ex(buffer, f, net_overlay.detail, SCREEN_W / 2, detail_y, colour_of(PAUSE_AMBER), NO_BACKGROUND);
    trace_rows(detail_y, h);
}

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

// ---------------------------------------------------------------------------
// Enlarging a frame by whole pixels
// ---------------------------------------------------------------------------

// One source row, each pixel repeated `scale` times across; Pixel is the storage of one pixel.
template <typename Pixel>
void widen_row(const Pixel *from, Pixel *to, int width, int scale)
{
    for (int x = 0; x < width; x++) {
        Pixel p = from[x];
        for (int k = 0; k < scale; k++)
            *to++ = p;
    }
}

#ifdef __SSE2__
constexpr uintptr_t SSE_ALIGNMENT = 16;

// An enlarged frame is several times larger than the processor's cache: stores that bypass it
// skip reading every line of the destination first. They need aligned addresses.
inline void store_pixels(__m128i *to, __m128i v, bool aligned)
{
    if (aligned)
        _mm_stream_si128(to, v);
    else
        _mm_storeu_si128(to, v);
}

bool is_sse_aligned(const void *p) { return (reinterpret_cast<uintptr_t>(p) & (SSE_ALIGNMENT - 1)) == 0; }
#endif

// The common doubling, four source pixels at a time where the processor has SSE2.
void double_row_32(const uint32_t *from, uint32_t *to, int width)
{
    int x = 0;
#ifdef __SSE2__
    bool aligned = is_sse_aligned(to);
    for (; x + 4 <= width; x += 4) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + x));
        store_pixels(reinterpret_cast<__m128i *>(to + 2 * x), _mm_unpacklo_epi32(p, p), aligned);
        store_pixels(reinterpret_cast<__m128i *>(to + 2 * x + 4), _mm_unpackhi_epi32(p, p), aligned);
    }
#endif
    widen_row(from + x, to + 2 * x, width - x, 2);
}

void double_row_16(const uint16_t *from, uint16_t *to, int width)
{
    int x = 0;
#ifdef __SSE2__
    bool aligned = is_sse_aligned(to);
    for (; x + 8 <= width; x += 8) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + x));
        store_pixels(reinterpret_cast<__m128i *>(to + 2 * x), _mm_unpacklo_epi16(p, p), aligned);
        store_pixels(reinterpret_cast<__m128i *>(to + 2 * x + 8), _mm_unpackhi_epi16(p, p), aligned);
    }
#endif
    widen_row(from + x, to + 2 * x, width - x, 2);
}

// Stores that bypass the cache are ordered before what follows (the X server reading the image).
void finish_stores()
{
#ifdef __SSE2__
    _mm_sfence();
#endif
}

struct Pixel24 {
    unsigned char c[3];
};

void widen_row_any(const void *from, void *to, int width, int scale, int bytes_per_pixel)
{
    if (bytes_per_pixel == 4 && scale == 2)
        double_row_32(static_cast<const uint32_t *>(from), static_cast<uint32_t *>(to), width);
    else if (bytes_per_pixel == 2 && scale == 2)
        double_row_16(static_cast<const uint16_t *>(from), static_cast<uint16_t *>(to), width);
    else if (bytes_per_pixel == 4)
        widen_row(static_cast<const uint32_t *>(from), static_cast<uint32_t *>(to), width, scale);
    else if (bytes_per_pixel == 2)
        widen_row(static_cast<const uint16_t *>(from), static_cast<uint16_t *>(to), width, scale);
    else if (bytes_per_pixel == 3)
        widen_row(static_cast<const Pixel24 *>(from), static_cast<Pixel24 *>(to), width, scale);
    else
        widen_row(static_cast<const uint8_t *>(from), static_cast<uint8_t *>(to), width, scale);
}

// The screen of an X window is the library's image of it in memory: a frame widened straight into
// its rows is written once, then shown in one request.
bool rows_reachable(BITMAP *from, BITMAP *to, int scale)
{
    return is_linear_bitmap(to) && bitmap_color_depth(from) == bitmap_color_depth(to) &&
           to->w >= from->w * scale && to->h >= from->h * scale &&
           (is_memory_bitmap(to) || (is_screen_bitmap(to) && !is_planar_bitmap(to)));
}

// Each row of `from` widened into the rows of its block: the doubling, the common case, widens it
// again for the second row, which costs less than reading the first back; larger scales copy
// the first row.
void widen_into_rows(BITMAP *from, BITMAP *to, int scale)
{
    int bytes_per_pixel = (bitmap_color_depth(from) + 7) / 8;
    size_t row_bytes = static_cast<size_t>(from->w) * scale * bytes_per_pixel;
    for (int y = 0; y < from->h; y++) {
        unsigned char *first = to->line[y * scale];
        widen_row_any(from->line[y], first, from->w, scale, bytes_per_pixel);
        for (int k = 1; k < scale; k++) {
            unsigned char *row = to->line[y * scale + k];
            if (scale == 2)
                widen_row_any(from->line[y], row, from->w, scale, bytes_per_pixel);
            else
                std::memcpy(row, first, row_bytes);
        }
    }
    finish_stores();
}

// ---------------------------------------------------------------------------
// Menu screens
// ---------------------------------------------------------------------------

const char *const CREDIT_LINE = "Kavix v5.2 - a game by the Kavix team";
constexpr int CREDIT_Y = 1;

struct ScreenTitles {
    const char *heading;
    int heading_dy;     // from the middle of the screen
    const char *subheading;
    int subheading_dy;
};

constexpr ScreenTitles MAIN_TITLES{"Kavix", -125, "Why not make the AI unbeatable?", -50};
constexpr ScreenTitles OPTION_TITLES{"Options", -125, "Redefine keyboard", 0};
constexpr ScreenTitles MODE_TITLES{"Game selector", -100, "Choose your game", -50};

constexpr int OPTION_VALUE_DX = 20;  // values start this far right of the middle
constexpr int KEY_NAME_DY = 10;      // up key name above the entry's line, down key name below

// The racket a key set drives, shown lying down beside the highlighted key entry.
struct RacketPreview {
    int entry;
    int body;
    int top_end;
    int bottom_end;
};

constexpr RacketPreview RACKET_PREVIEWS[] = {
    {OPTION_SINGLE_PLAYER, SPR_LEFT_BODY, SPR_LEFT_TOP, SPR_LEFT_BOTTOM},
    {OPTION_LEFT_PLAYER, SPR_LEFT_BODY, SPR_LEFT_TOP, SPR_LEFT_BOTTOM},
    {OPTION_RIGHT_PLAYER, SPR_RIGHT_BODY, SPR_RIGHT_TOP, SPR_RIGHT_BOTTOM},
};
constexpr int QUARTER_TURN = 64;             // the library's angle units: 256 a full turn
constexpr double PREVIEW_X_SHARE = 0.25 * 3.0; // three quarters across the screen

// The credit line, the heading and the subheading on a cleared surface.
void draw_screen_titles(const ScreenTitles &t)
{
    forget_game_frame();
    clear_bitmap(buffer);
    textout_centre_ex(buffer, font, CREDIT_LINE, SCREEN_W / 2, CREDIT_Y, colour_of(CYAN),
                      NO_BACKGROUND);
    textout_centre_ex(buffer, heading_font(), t.heading, SCREEN_W / 2,
                      SCREEN_H / 2 + t.heading_dy, colour_of(CYAN), NO_BACKGROUND);
    textout_centre_ex(buffer, text_font(), t.subheading, SCREEN_W / 2,
                      SCREEN_H / 2 + t.subheading_dy, colour_of(LIGHT_BLUE), NO_BACKGROUND);
}

void draw_title(const MenuItem &item, int background)
{
    int x = to_pixel(item.x);
    int y = to_pixel(item.y);
    int c = colour_of(ENTRY_BLUE);
    if (item.align == ALIGN_CENTRE)
        textout_centre_ex(buffer, text_font(), item.title, x, y, c, background);
    else if (item.align == ALIGN_RIGHT)
        textout_right_ex(buffer, text_font(), item.title, x, y, c, background);
    else if (item.align == ALIGN_LEFT)
        textout_ex(buffer, text_font(), item.title, x, y, c, background);
}

void draw_description(const MenuItem &item)
{
    textout_centre_ex(buffer, font, item.description, SCREEN_W / 2,
                      SCREEN_H - text_height(font) - 1, colour_of(LAVENDER), NO_BACKGROUND);
}

// The current setting beside an option entry: the level's name, or the two key names.
void draw_option_value(int entry, const MenuItem &item)
{
    int x = SCREEN_W / 2 + OPTION_VALUE_DX;
    int y = to_pixel(item.y);
    int c = colour_of(LAVENDER);
    if (entry == OPTION_GAME_MODE && game.level) {
        textprintf_ex(buffer, text_font(), x, y, c, NO_BACKGROUND, "%s", game.level->name);
        return;
    }
    const PlayerKeys *keys = binding_of_option(entry);
    if (!keys)
        return;
    textprintf_ex(buffer, text_font(), x, y - KEY_NAME_DY, c, NO_BACKGROUND, "%s",
                  key_name(keys->key_up));
    textprintf_ex(buffer, text_font(), x, y + KEY_NAME_DY, c, NO_BACKGROUND, "%s",
                  key_name(keys->key_down));
}

// Every entry's title; the highlighted one on the grey box, with its description at the bottom.
void draw_entries(const Menu *m, bool with_option_values)
{
    for (int j = 0; j < m->nb_items; j++) {
        const MenuItem &item = m->items[j];
        int background = NO_BACKGROUND;
        if (j == m->selected) {
            draw_description(item);
            background = colour_of(HIGHLIGHT_GREY);
        }
        draw_title(item, background);
        if (with_option_values)
            draw_option_value(j, item);
    }
}

const RacketPreview *racket_preview_of(int entry)
{
    for (const RacketPreview &p : RACKET_PREVIEWS)
        if (p.entry == entry)
            return &p;
    return nullptr;
}

// The highlighted key set's racket, lying down with its top end on the right.
void draw_racket_preview(const Menu *m)
{
    const RacketPreview *p = racket_preview_of(m->selected);
    if (!p)
        return;
    BITMAP *body = sprite_at(p->body);
    BITMAP *top = sprite_at(p->top_end);
    BITMAP *bottom = sprite_at(p->bottom_end);
    int x0 = static_cast<int>(SCREEN_W * PREVIEW_X_SHARE);
    double ys = m->items[m->selected].y;
    int ends_y = to_pixel(ys - top->h / 2 + top->w);
    fixed angle = itofix(QUARTER_TURN);
    rotate_sprite(buffer, body, x0, to_pixel(ys - body->h / 2 + body->w), angle);
    rotate_sprite(buffer, top, x0 + 1 + body->h / 2, ends_y, angle);
    rotate_sprite(buffer, bottom, x0 - 1 - body->h / 2, ends_y, angle);
}

bool is_level_entry(int entry) { return entry >= MODE_REGULAR && entry <= MODE_UNLIMITED; }

constexpr double LEFT_MARK_OFFSET = 1.5; // in mark widths, from the title's left end

// The level's emblem on both sides of its highlighted title, half a mark clear of it.
void draw_level_marks(const Menu *m)
{
    if (!is_level_entry(m->selected))
        return;
    const MenuItem &item = m->items[m->selected];
    BITMAP *mark = sprite_at(SPR_EMBLEM_REGULAR + m->selected - MODE_REGULAR);
    int tl = text_length(text_font(), item.title);
    int th = text_height(text_font());
    int y = to_pixel(item.y - (mark->h - th) / 2);
    draw_sprite(buffer, mark, to_pixel(tl / 2 + item.x + mark->w / 2), y);
    draw_sprite(buffer, mark, to_pixel(item.x - tl / 2 - LEFT_MARK_OFFSET * mark->w), y);
}

// ---------------------------------------------------------------------------
// Name entry
// ---------------------------------------------------------------------------

constexpr int ASK_NAME_DY = 70; // "Enter your name", below "New Hiscore!"

// ---------------------------------------------------------------------------
// Frames whose picture is on screen already
// ---------------------------------------------------------------------------

// A menu left alone, or a paused match, would draw the same picture over and over: such a frame
// is neither drawn nor sent to the X server. Those screens are drawn from a few values; the
// picture on screen is known by the values it was drawn from.
constexpr int NB_BOUND_SETS = 3;

struct MenuLook {
    const Menu *menu;
    int selected;
    const Level *level;                 // the option menu shows its name
    PlayerKeys bindings[NB_BOUND_SETS]; // and the key names
    char pad_notice[PAD_NOTICE_SIZE];   // a pad that came or went: empty with none
};

// A paused match runs no tick, so its world stands still; the checksum would show any change.
struct PausedLook {
    uint64_t world;
    int fps;
    int high_score_place;      // whether the result overlay shows (the rest is in the world)
    char help[PAUSE_HELP_SIZE]; // names the controllers plugged in
};

struct Look {
    bool known;                // false: the picture comes from something else
    int state;                 // game_state
    int width, height, scale;  // of the frame and of the window
    MenuLook menu;
    PausedLook paused;
};

// What the picture on screen was drawn from; forgotten as soon as any other frame begins.
Look shown = {};
// Set by invalidate_frame from any thread: the next frame is drawn whatever it looks like.
std::atomic<bool> frame_invalidated{false};

// A frame left out waits as its presentation would have: for the next retrace of the library's
// emulated 70 Hz one when frames wait for it, so that the loop keeps its pace (and the paused
// screen its frame rate) and reads the keys as often; else a millisecond, so that a loop
// without vsync does not spin. The retrace is foreseen from the last one a frame waited for,
// in one sleep instead of the library's millisecond polls.
constexpr long RETRACE_US = 1000000 / 70;
constexpr unsigned int UNSYNCED_FRAME_REST_MS = 1;
long last_retrace_us = 0; // steady clock, when a presented frame's wait for the retrace ended
// Set by the start-up: run once the next frame is on the screen, then forgotten.
void (*work_after_frame)() = nullptr;

Look screen_look(int state)
{
    Look l{};
    l.known = true;
    l.state = state;
    l.width = SCREEN_W;
    l.height = SCREEN_H;
    l.scale = window_scale;
    return l;
}

Look menu_look(const Menu *m)
{
    Look l = screen_look(game_state);
    l.menu = {m, m->selected, game.level, {single_player, left_player, right_player}, {}};
    controller_notice(highlighted_match_type(), l.menu.pad_notice, sizeof l.menu.pad_notice);
    return l;
}

// Only a paused match stands still; a running one, the name entry and the rest are always drawn.
Look match_look()
{
    // A paused network match still follows the other game (round trip, notices): always drawn.
    if (game_state != GS_MATCH || game_paused != YES || net_overlay.shown)
        return Look{};
    Look l = screen_look(game_state);
    l.paused.world = full_match_checksum();
    l.paused.fps = fps;
    l.paused.high_score_place = game_info.high_score_place;
    pause_help_line(l.paused.help, sizeof l.paused.help);
    return l;
}

bool same_keys(const PlayerKeys &a, const PlayerKeys &b)
{
    return a.key_up == b.key_up && a.key_down == b.key_down;
}

bool same_menu(const MenuLook &a, const MenuLook &b)
{
    for (int i = 0; i < NB_BOUND_SETS; i++)
        if (!same_keys(a.bindings[i], b.bindings[i]))
            return false;
    return a.menu == b.menu && a.selected == b.selected && a.level == b.level &&
           std::strcmp(a.pad_notice, b.pad_notice) == 0;
}

bool same_paused(const PausedLook &a, const PausedLook &b)
{
    return a.world == b.world && a.fps == b.fps && a.high_score_place == b.high_score_place &&
           std::strcmp(a.help, b.help) == 0;
}

bool same_look(const Look &a, const Look &b)
{
    return a.known && b.known && a.state == b.state && a.width == b.width && a.height == b.height &&
           a.scale == b.scale && same_menu(a.menu, b.menu) && same_paused(a.paused, b.paused);
}

// Whether the screen shows this look already. F12 held draws every frame, so that the
// screenshot is taken as before.
bool is_on_screen(const Look &l)
{
    follow_fullscreen_keys(); // a frame left out must still see F11
    bool invalidated = frame_invalidated.exchange(false);
    return !invalidated && !key[KEY_F12] && same_look(l, shown);
}

bool frames_wait_for_retrace()
{
    return draw_method != DM_DOUBLE_BUFFERING || ENABLE_VSYNC == YES;
}

long steady_us()
{
    using namespace std::chrono;
    return static_cast<long>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void rest_instead_of_frame()
{
    slow_ticks();
    if (!frames_wait_for_retrace()) {
        rest(UNSYNCED_FRAME_REST_MS);
        return;
    }
    long to_next = RETRACE_US - (steady_us() - last_retrace_us) % RETRACE_US;
    rest(static_cast<unsigned int>((to_next + 500) / 1000));
}

// Presents the frame drawn from `look`, and remembers it.
void present(const Look &look)
{
    save_screenshot_if_asked();
    buffer_onto_screen();
    if (frames_wait_for_retrace())
        last_retrace_us = steady_us();
    shown = look;
    if (void (*work)() = work_after_frame) {
        work_after_frame = nullptr;
        work();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Frame bracket
// ---------------------------------------------------------------------------

// The page drawn on is never the one presented last.
void prepare_to_draw()
{
    follow_fullscreen_keys();
    frames_begun++;
    shown.known = false;
    if (draw_method == DM_TRIPLE_BUFFERING) {
        // page2, page3, page1 in turn
        if (current_page == 0) {
            buffer = page2;
            current_page = 1;
        } else if (current_page == 1) {
            buffer = page3;
            current_page = 2;
        } else {
            buffer = page1;
            current_page = 0;
        }
        acquire_bitmap(buffer);
    } else if (draw_method == DM_PAGE_FLIPPING) {
        // page2, page1 in turn
        if (current_page == 2) {
            buffer = page1;
            current_page = 1;
        } else {
            buffer = page2;
            current_page = 2;
        }
        acquire_bitmap(buffer);
    }
}

void buffer_onto_screen()
{
    if (draw_method == DM_TRIPLE_BUFFERING) {
        release_bitmap(buffer);
        while (poll_scroll() != 0) {
            // an earlier page request is still pending
        }
        request_video_bitmap(buffer);
    } else if (draw_method == DM_PAGE_FLIPPING) {
        release_bitmap(buffer);
        show_video_bitmap(buffer);
    } else if (draw_method == DM_DOUBLE_BUFFERING) {
        // Nothing can tear on a window that showed nothing yet: the first frame goes at once.
        if (ENABLE_VSYNC == YES && frames_begun > 1)
            vsync();
        if (window_scale > 1)
            enlarge_frame(buffer, frame_target(), window_scale);
        else
            blit(buffer, frame_target(), 0, 0, 0, 0, SCREEN_W, SCREEN_H);
    }
}

void enlarge_frame(BITMAP *from, BITMAP *to, int scale)
{
    if (!rows_reachable(from, to, scale)) {
        // A surface of another kind: the library's general stretcher.
        stretch_blit(from, to, 0, 0, from->w, from->h, 0, 0, from->w * scale, from->h * scale);
        return;
    }
    if (is_memory_bitmap(to)) {
        widen_into_rows(from, to, scale);
        return;
    }
    // The library's own drawing onto the screen holds its lock, which its event thread takes to
    // repaint the window.
    acquire_bitmap(to);
    widen_into_rows(from, to, scale);
    x_show_screen_rect(to->x_ofs, to->y_ofs, from->w * scale, from->h * scale);
    release_bitmap(to);
}

void draw()
{
    Look look = match_look();
    if (is_on_screen(look)) {
        rest_instead_of_frame();
        return;
    }
    full_ticks();
    prepare_to_draw();
    if (game_state == GS_MATCH)
        draw_game();
    else if (game_state == GS_NAME_ENTRY)
        draw_name_input();
    present(look);
}

void invalidate_frame() { frame_invalidated = true; }

void after_next_frame(void (*work)()) { work_after_frame = work; }

unsigned nb_frames_begun() { return frames_begun; }

// ---------------------------------------------------------------------------
// Screens
// ---------------------------------------------------------------------------

void draw_game()
{
    clear_for_game_frame();
    draw_stars();
    draw_balls();
    for (int i = 0; i < nb_max_players; i++)
        draw_racket(player[i]->racket);
    draw_sparks();
    draw_emblem();
    draw_live_scores();
    if (overlay_is_due())
        draw_result_overlay();
    if (game_paused == YES)
        draw_paused_overlay();
    if (net_overlay.shown == YES)
        draw_net_overlay();
    finish_game_frame_trace();
}

// A pad that came or went, above the entry's description, for a moment.
void draw_pad_notice(const char *text)
{
    if (text[0] == '\0')
        return;
    int y = SCREEN_H - text_height(font) - 1 - PAD_NOTICE_GAP - text_height(text_font());
    textout_centre_ex(buffer, text_font(), text, SCREEN_W / 2, y, colour_of(PAD_GREEN), NO_BACKGROUND);
}

void draw_menu(Menu *m)
{
    Look look = menu_look(m);
    if (is_on_screen(look)) {
        rest_instead_of_frame();
        return;
    }
    full_ticks();
    prepare_to_draw();
    if (game_state == GS_MAIN_MENU)
        draw_main_menu(m);
    else if (game_state == GS_OPTION_MENU)
        draw_option_menu(m);
    else if (game_state == GS_MODE_SELECTOR)
        draw_mode_selector_menu(m);
    draw_pad_notice(look.menu.pad_notice);
    present(look);
}

void draw_main_menu(Menu *m)
{
    draw_screen_titles(MAIN_TITLES);
    draw_entries(m, false);
}

void draw_option_menu(Menu *m)
{
    draw_screen_titles(OPTION_TITLES);
    draw_racket_preview(m);
    draw_entries(m, true);
}

void draw_mode_selector_menu(Menu *m)
{
    draw_screen_titles(MODE_TITLES);
    draw_level_marks(m);
    draw_entries(m, false);
}

// Under the character a pad's next Up or Down changes (the last; with none, where the first will
// stand): a pad player cannot see it otherwise. The name ends at x.
void draw_pad_name_cursor(const char *typed, int x, int y)
{
    if (std::strcmp(typed, NAME_PROMPT) == 0)
        return; // the first push replaces the whole prompt
    size_t len = std::strlen(typed);
    char last[2] = {len > 0 ? typed[len - 1] : NAME_CURSOR_SLOT, '\0'};
    int w = text_length(text_font(), last);
    int cursor_y = y + text_height(text_font()) + NAME_CURSOR_DY;
    hline(buffer, x - w, cursor_y, x - 1, colour_of(NAME_CYAN));
}

void draw_name_input()
{
    int mid_x = SCREEN_W / 2;
    int place = game_info.high_score_place;
    forget_game_frame();
    clear_bitmap(buffer);
    textout_centre_ex(buffer, heading_font(), "Congratulations!", mid_x, SCREEN_H / 6,
                      colour_of(NAME_CYAN), NO_BACKGROUND);
    textout_centre_ex(buffer, heading_font(), "New Hiscore!", mid_x, SCREEN_H / 4,
                      colour_of(NAME_CYAN), NO_BACKGROUND);
    textout_centre_ex(buffer, text_font(), "Enter your name", mid_x, SCREEN_H / 4 + ASK_NAME_DY,
                      colour_of(CYAN), NO_BACKGROUND);
    // The text being typed stands in for the new row's still empty name.
    if (name) {
        textout_right_ex(buffer, text_font(), name, mid_x - ROW_GAP, row_y(place),
                         colour_of(NAME_CYAN), NO_BACKGROUND);
        if (nb_controllers() > 0)
            draw_pad_name_cursor(name, mid_x - ROW_GAP, row_y(place));
    }
    draw_score_rows(current_table());
}

void draw_info_screen(const InfoScreen *s)
{
    prepare_to_draw();
    forget_game_frame();
    clear_bitmap(buffer);
    int y = draw_wrapped(heading_font(), s->heading, SCREEN_H / INFO_Y_SHARE, colour_of(CYAN)) + INFO_HEADING_GAP;
    for (int i = 0; i < s->nb_lines && i < INFO_MAX_LINES; i++)
        y = draw_wrapped(text_font(), s->lines[i].text, y, info_colour(s->lines[i].tone)) + INFO_LINE_GAP;
    save_screenshot_if_asked();
    buffer_onto_screen();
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
