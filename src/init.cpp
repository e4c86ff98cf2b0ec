// init.cpp: the start-up chain, the menus it builds, and the release at the end.
#include "init.h"

#include "desktop.h"
#include "draw.h"
#include "gamedata.h"
#include "identity.h"
#include "joystick.h"
#include "keystart.h"
#include "levels.h"
#include "lostdisplay.h"
#include "settings.h"
#include "sounds.h"
#include "timer.h"
#include "video.h"
#include "xdesktop.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <thread>

FILE *fp = nullptr;
char kavix_error[KAVIX_ERROR_SIZE] = {};

Menu *main_menu = nullptr;
Menu *option_menu = nullptr;
Menu *mode_selector_menu = nullptr;

namespace {

const char WINDOW_TITLE[] = "Kavix v5.2";

// An X server that is busy or still starting can refuse a connection: the library is asked again.
constexpr int NB_LIBRARY_TRIES = 3;
constexpr int LIBRARY_RETRY_PAUSE_MS = 250;

// -- the log and the start-up failure reason -------------------------------------------

void set_error(const char *text) { std::snprintf(kavix_error, sizeof kavix_error, "%s", text); }

// -- the library ------------------------------------------------------------------------------

// The library says little when it cannot start: its own text is mostly empty, and the system's
// reason (a refused X connection, a refused authorisation) is left in errno.
bool install_library()
{
    for (int attempt = 1;; attempt++) {
        errno = 0;
        if (allegro_init() == 0)
            return true;
        int cause = errno;
        if (attempt == NB_LIBRARY_TRIES) {
            std::fprintf(fp, "Unable to initialise Allegro!\n");
            std::fprintf(fp, "Allegro error: \"%s\", system error %d (%s), after %d tries\n", allegro_error,
                         cause, std::strerror(cause), attempt);
            return false;
        }
        std::fprintf(stderr, "Kavix: Allegro did not start (\"%s\", system error %d: %s), trying again\n",
                     allegro_error, cause, std::strerror(cause));
        std::this_thread::sleep_for(std::chrono::milliseconds(LIBRARY_RETRY_PAUSE_MS));
    }
}

// What a player does not wait for follows the first frame: the keyboard, whose start reads the
// desktop's whole table of compose sequences (a key pressed before it waits in the X queue), and
// the properties task bars and switchers read, the full-colour icons above all (a third of a
// megabyte for the X server to take).
void finish_start_up()
{
    start_keyboard();
    set_desktop_properties(WINDOW_TITLE);
    x_lend_identity_to_fullscreen_window();
}

// -- menus --------------------------------------------------------------------------------

struct MenuRow {
    int align;
    const char *title;
    const char *description;
    int dy; // below the middle of the screen
};

const MenuRow MAIN_MENU_ROWS[] = {
    {ALIGN_CENTRE, "Human vs Computer", "You may as well play against a bloody brick wall!", 0},
    {ALIGN_CENTRE, "Human vs Human", "Let's start the duel boys!", 20},
    {ALIGN_CENTRE, "Computer vs Computer", "Admire their perfection!", 40},
    {ALIGN_CENTRE, "Two Humans vs Computer", "Even two players have no chance to win...", 60},
    {ALIGN_CENTRE, "Options", "Do you have something to fix?", 80},
    {ALIGN_CENTRE, "Quit", "See you later!", 100},
};

const MenuRow OPTION_MENU_ROWS[] = {
    {ALIGN_RIGHT, "Game mode", "Choose a game mode", -50},
    {ALIGN_RIGHT, "Single player", "Redefine single player's keys", 50},
    {ALIGN_RIGHT, "Left-hand player", "Redefine left-hand player's keys", 100},
    {ALIGN_RIGHT, "Right-hand player", "Redefine right-hand player's keys", 150},
    {ALIGN_CENTRE, "Return to main menu", "All set!", 200},
};

const MenuRow MODE_SELECTOR_ROWS[] = {
    {ALIGN_CENTRE, "Regular", "This is the easiest mode - not that easy though", 0},
    {ALIGN_CENTRE, "Hard", "'Hard' is an understatement", 30},
    {ALIGN_CENTRE, "! Unlimited Speed !", "It's your neck...", 60},
    {ALIGN_CENTRE, "Return to option menu", "Uh, I forgot what it was set to before...", 105},
};

bool build_menu(Menu **menu, const MenuRow *rows, int n)
{
    *menu = static_cast<Menu *>(std::calloc(1, sizeof(Menu)));
    if (!*menu) {
        std::fprintf(fp, "Not enough RAM to create a menu!\n");
        return false;
    }
    (*menu)->nb_items = n;
    (*menu)->selected = 0;
    (*menu)->items = static_cast<MenuItem *>(std::calloc(n, sizeof(MenuItem)));
    if (!(*menu)->items) {
        std::fprintf(fp, "Not enough RAM to create menu's elements!\n");
        return false;
    }
    for (int i = 0; i < n; i++) {
        MenuItem &item = (*menu)->items[i];
        item.align = rows[i].align;
        std::snprintf(item.title, sizeof item.title, "%s", rows[i].title);
        std::snprintf(item.description, sizeof item.description, "%s", rows[i].description);
        item.x = SCREEN_W / 2;
        item.y = SCREEN_H / 2 + rows[i].dy;
    }
    return true;
}

} // namespace

// -- the start-up chain ---------------------------------------------------------------------

int init_game()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    std::fprintf(fp, "Initialisation...\n");
    bool ready = run_allegro() == YES && load_game_data() == YES && create_menu() == YES;
    finish_warming_buffer();
    if (!ready)
        return NO;
    init_levels();
    load_options();
    std::fprintf(fp, "Game has been successfully initialized!\n");
    return YES;
}

int run_allegro()
{
    // The settings files and every text of the game are ASCII. Read as UTF-8, some bytes that are
    // not valid UTF-8 make the library's configuration reader loop for ever.
    set_uformat(U_ASCII);
    hold_stop_signals();
    if (!install_library()) {
        catch_stop_signals();
        std::snprintf(kavix_error, sizeof kavix_error, "Unable to initialise Allegro (%s)",
                      allegro_error[0] ? allegro_error : "is there a display?");
        return NO;
    }
    // The library's own signal and X error handlers end the game badly: the game's go in at once.
    end_on_lost_display();
    close_state = 0;
    catch_stop_signals();
    // The window exists from here on: a click on its close button during a slow start counts.
    set_close_button_callback(function_close_window);
    if (load_config_options() == NO)
        return NO;
    hold_input_events();
    init_joystick();
    init_timer();

    char title[64];
    std::snprintf(title, sizeof title, "%s", WINDOW_TITLE);
    std::fprintf(fp, "Allegro version : %s\n", ALLEGRO_VERSION_STR);
    set_window_title(title);

    if (init_video(draw_method, gfx_w, gfx_h, color_depth, WINDOWED) == NO)
        return NO;
    // Screens that stand still are not drawn again: a new mode or the focus back redraws them.
    invalidate_frame();
    set_display_switch_callback(SWITCH_IN, invalidate_frame);
    after_next_frame(finish_start_up);
    if (gfx_fullscreen == YES)
        enter_desktop_fullscreen();
    start_warming_buffer();
    if (sfx_on == YES)
        init_sound();
    return YES;
}

// -- menus --------------------------------------------------------------------------------

int create_menu()
{
    bool built = build_menu(&main_menu, MAIN_MENU_ROWS, static_cast<int>(std::size(MAIN_MENU_ROWS)));
    if (built) {
        std::fprintf(fp, "Main menu : OK\n");
        built = build_menu(&option_menu, OPTION_MENU_ROWS, static_cast<int>(std::size(OPTION_MENU_ROWS)));
    }
    if (built) {
        std::fprintf(fp, "Option menu : OK\n");
        built = build_menu(&mode_selector_menu, MODE_SELECTOR_ROWS,
                           static_cast<int>(std::size(MODE_SELECTOR_ROWS)));
    }
    if (!built) {
        set_error("Not enough memory to build the menus");
        return NO;
    }
    std::fprintf(fp, "Mode selector menu : OK\n");
    return YES;
}

void free_menu(Menu *m)
{
    if (!m)
        return;
    std::free(m->items);
    std::free(m);
}

// -- release ------------------------------------------------------------------------------

void free_vars()
{
    std::fprintf(fp, "Destroying game data...");
    unload_game_data();
    destroy_surfaces();
    free_levels();
    free_menu(option_menu);
    free_menu(main_menu);
    free_menu(mode_selector_menu);
    option_menu = main_menu = mode_selector_menu = nullptr;
    close_joystick();
    std::fprintf(fp, "Done!\n");
    if (fp != stderr)
        std::fclose(fp);
    fp = nullptr;
}
