// menuscreens.cpp: the main menu, the option menu and the mode selector, and the notice of a pad
// that came or went.
#include "menuscreens.h"

#include "keynames.h"
#include "matchscreen.h"
#include "menuentries.h"
#include "paint.h"

namespace {

const char *const CREDIT_LINE = "Kavix v5.2 - a game by the Kavix team";
constexpr int CREDIT_Y = 1;
constexpr int PAD_NOTICE_GAP = 24; // between the pad notice and the entry's description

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

} // namespace

void draw_pad_notice(const char *text)
{
    if (text[0] == '\0')
        return;
    int y = SCREEN_H - text_height(font) - 1 - PAD_NOTICE_GAP - text_height(text_font());
    textout_centre_ex(buffer, text_font(), text, SCREEN_W / 2, y, colour_of(PAD_GREEN), NO_BACKGROUND);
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
