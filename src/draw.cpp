// draw.cpp: the frames of the screens: one complete frame of the match, of a menu, of the key
// question or of an info screen, and the frames left out while the picture on screen stands still.
#include "draw.h"

#include "desktop.h"
#include "frame.h"
#include "joystick.h"
#include "matchscreen.h"
#include "matchstate.h"
#include "menuentries.h"
#include "menuscreens.h"
#include "pause.h"
#include "timer.h"
#include "video.h"

#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

const char *const SCREENSHOT_FILE = "Out.bmp";

// The key question's colour, over the option screen.
constexpr int PROMPT_RED = 150;
constexpr int PROMPT_GREEN = 255;
constexpr int PROMPT_BLUE = 255;

// Rewritten on every frame while F12 is held; a failed write is of no consequence.
void save_screenshot_if_asked()
{
    if (key[KEY_F12])
        save_bmp(SCREENSHOT_FILE, buffer, nullptr);
}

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

// What the picture on screen was drawn from, and the frame that presented it: once any other
// frame has begun (a key question, an info screen), the picture may be another.
Look shown = {};
unsigned shown_frame = 0;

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
    bool invalidated = consume_frame_invalidation();
    return !invalidated && !key[KEY_F12] && shown_frame == nb_frames_begun() && same_look(l, shown);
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

// Whatever screen comes first, the work waiting for it runs once it is up.
void run_work_after_frame()
{
    if (void (*work)() = work_after_frame) {
        work_after_frame = nullptr;
        work();
    }
}

// Presents the frame drawn from `look`, and remembers it.
void present(const Look &look)
{
    save_screenshot_if_asked();
    buffer_onto_screen();
    if (frames_wait_for_retrace())
        last_retrace_us = steady_us();
    shown = look;
    shown_frame = nb_frames_begun();
    run_work_after_frame();
}

} // namespace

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

void after_next_frame(void (*work)()) { work_after_frame = work; }

void draw_info_screen(const InfoScreen *s)
{
    prepare_to_draw();
    draw_info_page(s);
    save_screenshot_if_asked();
    buffer_onto_screen();
    run_work_after_frame();
}

void draw_key_question(const char *question)
{
    prepare_to_draw();
    clear_bitmap(buffer);
    draw_option_menu(option_menu);
    textout_centre_ex(buffer, font_at(FONT_TEXT), question, SCREEN_W / 2, SCREEN_H / 6,
                      makecol(PROMPT_RED, PROMPT_GREEN, PROMPT_BLUE), -1);
    buffer_onto_screen();
    run_work_after_frame();
}
