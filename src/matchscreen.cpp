// matchscreen.cpp: the match screen (stars, balls, rackets, sparks, scores, the result, pause
// and network overlays) and the high-score name entry.
#include "matchscreen.h"

#include "frame.h"
#include "joystick.h"
#include "paint.h"
#include "pause.h"

#include <cstring>
#include <utility>

namespace {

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
    return t.surface == buffer && t.complete && t.frame + 1 == nb_frames_begun() &&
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

void finish_game_frame_trace()
{
    last_game_frame.surface = buffer;
    last_game_frame.frame = nb_frames_begun();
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
// Network matches: what they add to the match screen
// ---------------------------------------------------------------------------

constexpr int NET_MARGIN = 5;           // the round trip's distance from the corner
constexpr int NOTICE_Y_SHARE = 3;       // a notice stands a third of the way up from the bottom
constexpr int NOTICE_LINE_GAP = 6;      // between a notice and its detail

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
    int detail_y = notice_y + h + NOTICE_LINE_GAP;
    textout_centre_ex(buffer, f, net_overlay.detail, SCREEN_W / 2, detail_y, colour_of(PAUSE_AMBER), NO_BACKGROUND);
    trace_rows(detail_y, h);
}

// ---------------------------------------------------------------------------
// Name entry
// ---------------------------------------------------------------------------

constexpr int ASK_NAME_DY = 70;           // "Enter your name", below "New Hiscore!"
constexpr int NAME_CURSOR_DY = 1;         // the pad's cursor, below the name being typed
constexpr char NAME_CURSOR_SLOT = 'A';    // an empty name's cursor is as wide as its first letter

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

} // namespace

void forget_game_frame() { last_game_frame.surface = nullptr; }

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
