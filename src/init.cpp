// init.cpp: the start-up chain and the release, the match set-up, the menus and the star
// field's creation.
#include "init.h"

#include "desktop.h"
#include "draw.h"
#include "gamedata.h"
#include "identity.h"
#include "joystick.h"
#include "levels.h"
#include "lostdisplay.h"
#include "moves.h"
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

int game_type = 0;
Ball **ball = nullptr;
int nb_max_balls = 0;
int nb_current_balls = 0;
Player **player = nullptr;
int nb_max_players = 0;
Spark *spark = nullptr;
StarField stars = {};
GameInfo game_info = {};

Menu *main_menu = nullptr;
Menu *option_menu = nullptr;
Menu *mode_selector_menu = nullptr;

namespace {

const char WINDOW_TITLE[] = "Kavix v5.2";
const char GAME_FILE[] = "config//game.ini";

// An X server that is busy or still starting can refuse a connection: the library is asked again.
constexpr int NB_LIBRARY_TRIES = 3;
constexpr int LIBRARY_RETRY_PAUSE_MS = 250;

constexpr int PLAYERS_WITH_TWO_HUMANS = 3;
constexpr int PLAYERS_OTHERWISE = 2;

constexpr double SERVE_X = 60.0;
constexpr double SERVE_VX = 0.25;
constexpr double SERVE_VY = 0.025;
constexpr int RACKET_EDGE_GAP = 10;
constexpr double STAR_START_SPEED = 0.01;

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

// The properties task bars and switchers read, the full-colour icons above all (a third of a
// megabyte for the X server to take): a player waits for none of them, so they follow the first
// frame.
void finish_window_identity()
{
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

// -- match set-up -------------------------------------------------------------------------

// A small fixed-size record of a match could not be allocated: nothing sensible is left to do.
[[noreturn]] void out_of_memory()
{
    std::fprintf(fp, "MEM ERROR");
    std::fflush(fp);
    std::exit(1);
}

void *allocate(size_t count, size_t size)
{
    void *p = std::calloc(count, size);
    if (!p)
        out_of_memory();
    return p;
}

struct SpriteSet {
    int body, top_end, bottom_end;
};

const SpriteSet LEFT_HAND_SET = {SPR_LEFT_BODY, SPR_LEFT_TOP, SPR_LEFT_BOTTOM};
const SpriteSet RIGHT_HAND_SET = {SPR_RIGHT_BODY, SPR_RIGHT_TOP, SPR_RIGHT_BOTTOM};
const SpriteSet DEFAULT_SET = {SPR_CPU_BODY, SPR_CPU_TOP, SPR_CPU_BOTTOM};

struct RosterSeat {
    int control;
    int side;
    const PlayerKeys *keys; // humans only
    const SpriteSet *set;
};

struct Roster {
    const char *log_name;
    int nb_players;
    RosterSeat seats[PLAYERS_WITH_TWO_HUMANS];
};

const Roster ROSTERS[] = {
    {"Human vs Human\n", PLAYERS_OTHERWISE,
     {{CONTROL_HUMAN, SIDE_RIGHT, &right_player, &RIGHT_HAND_SET},
      {CONTROL_HUMAN, SIDE_LEFT, &left_player, &LEFT_HAND_SET}}},
    {"Computer vs Computer\n", PLAYERS_OTHERWISE,
     {{CONTROL_COMPUTER, SIDE_LEFT, nullptr, &LEFT_HAND_SET},
      {CONTROL_COMPUTER, SIDE_RIGHT, nullptr, &RIGHT_HAND_SET}}},
    {"Human vs Computer\n", PLAYERS_OTHERWISE,
     {{CONTROL_HUMAN, SIDE_LEFT, &single_player, &LEFT_HAND_SET},
      {CONTROL_COMPUTER, SIDE_RIGHT, nullptr, &DEFAULT_SET}}},
    {"Two Humans vs Computer\n", PLAYERS_WITH_TWO_HUMANS,
     {{CONTROL_HUMAN, SIDE_LEFT, &right_player, &RIGHT_HAND_SET},
      {CONTROL_HUMAN, SIDE_LEFT, &left_player, &LEFT_HAND_SET},
      {CONTROL_COMPUTER, SIDE_RIGHT, nullptr, &DEFAULT_SET}}},
};

const Roster *roster_of(int type)
{
    if (type < GT_HUMAN_VS_HUMAN || type > GT_TWO_HUMANS_VS_COMPUTER)
        return nullptr;
    return &ROSTERS[type - GT_HUMAN_VS_HUMAN];
}

void give_sprite_set(Racket *r, const SpriteSet &set)
{
    r->body = sprite_at(set.body);
    r->top_end = sprite_at(set.top_end);
    r->bottom_end = sprite_at(set.bottom_end);
}

void allocate_balls()
{
    ball = static_cast<Ball **>(allocate(nb_max_balls, sizeof(Ball *)));
    for (int i = 0; i < nb_max_balls; i++) {
        ball[i] = static_cast<Ball *>(allocate(1, sizeof(Ball)));
        ball[i]->sprite = sprite_at(SPR_BALL);
        ball[i]->in_play = NO;
    }
}

void allocate_players()
{
    player = static_cast<Player **>(allocate(nb_max_players, sizeof(Player *)));
    for (int i = 0; i < nb_max_players; i++) {
        player[i] = static_cast<Player *>(allocate(1, sizeof(Player)));
        player[i]->racket = static_cast<Racket *>(allocate(1, sizeof(Racket)));
        give_sprite_set(player[i]->racket, DEFAULT_SET);
    }
}

void allocate_sparks()
{
    spark = static_cast<Spark *>(allocate(NB_SPARKS, sizeof(Spark)));
    for (int i = 0; i < NB_SPARKS; i++)
        spark[i].alive = SPARK_FREE;
}

void seat_players(const Roster *roster)
{
    for (int i = 0; i < nb_max_players; i++) {
        Player *p = player[i];
        p->score = 0;
        if (!roster)
            continue;
        const RosterSeat &seat = roster->seats[i];
        p->control = seat.control;
        p->side = seat.side;
        if (seat.keys) {
            p->key_up = seat.keys->key_up;
            p->key_down = seat.keys->key_down;
        }
        if (seat.set != &DEFAULT_SET)
            give_sprite_set(p->racket, *seat.set);
    }
}

} // namespace

// -- the start-up chain ---------------------------------------------------------------------

int init_game()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    std::fprintf(fp, "Initialisation...\n");
    if (run_allegro() == NO)
        return NO;
    if (load_game_data() == NO)
        return NO;
    if (create_menu() == NO)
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
    install_keyboard();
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
    after_next_frame(finish_window_identity);
    if (gfx_fullscreen == YES)
        enter_desktop_fullscreen();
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

// -- a match ------------------------------------------------------------------------------

int init_new_game(int type)
{
    const Roster *roster = roster_of(type);
    std::fprintf(fp, "New game initialisation...\n");
    std::fprintf(fp, "Game type : %s", roster ? roster->log_name : "");

    // The match file is read for compatibility; a match is always played with one ball.
    select_settings_file(GAME_FILE);
    get_config_int("main", "nb_max_balls", 1);
    nb_max_balls = 1;
    nb_max_players = type == GT_TWO_HUMANS_VS_COMPUTER ? PLAYERS_WITH_TWO_HUMANS : PLAYERS_OTHERWISE;

    allocate_balls();
    allocate_players();
    for (int i = 0; i < nb_max_balls; i++)
        init_new_ball(ball[i]);
    nb_current_balls = nb_max_balls;
    allocate_sparks();
    game_type = type;
    seat_players(roster);

    game_info.point_winner = 0;
    game_info.rally_score = 0;
    game_info.left_scored = 0;
    game_info.right_scored = 0;

    for (int i = 0; i < nb_max_players; i++)
        init_new_racket(player[i]->racket, player[i]);
    stars = initialize_stars();
    return YES;
}

void init_new_ball(Ball *b)
{
    b->vx = SERVE_VX;
    b->vy = SERVE_VY;
    b->x = SERVE_X;
    b->y = SCREEN_H / 2;
    b->next_side = SIDE_RIGHT;
    b->in_play = YES;
}

void init_new_racket(Racket *r, Player *p)
{
    r->vx = 0.0;
    r->vy = 0.0;
    int half_body = r->body->w / 2;
    if (p->side == SIDE_LEFT)
        r->x = half_body + RACKET_EDGE_GAP;
    else if (p->side == SIDE_RIGHT)
        r->x = SCREEN_W - (half_body + RACKET_EDGE_GAP);
    r->end_radius = r->top_end->w / 2;
    r->half_height = (r->body->h + 1) / 2;
    r->y = SCREEN_H / 2;
    r->target_set = NO;
}

StarField initialize_stars()
{
    StarField field;
    field.count = NB_STARS;
    field.star = static_cast<Star *>(std::malloc(sizeof(Star) * NB_STARS));
    if (!field.star)
        out_of_memory();
    for (int i = 0; i < NB_STARS; i++)
        place_star(&field.star[i]);
    field.speed = STAR_START_SPEED;
    return field;
}

// -- release ------------------------------------------------------------------------------

void free_playing_vars()
{
    for (int i = 0; i < nb_max_balls; i++)
        std::free(ball[i]);
    std::free(ball);
    ball = nullptr;
    for (int i = 0; i < nb_max_players; i++) {
        std::free(player[i]->racket);
        std::free(player[i]);
    }
    std::free(player);
    player = nullptr;
    std::free(stars.star);
    stars.star = nullptr;
    std::free(spark);
    spark = nullptr;
}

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
