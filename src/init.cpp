// init.cpp: the start-up chain and the release, the settings, the video set-up, the game
// data, the match set-up, the menus, the options, the levels and the star field's creation.
#include "init.h"

#include "datacheck.h"
#include "desktop.h"
#include "draw.h"
#include "hscore.h"
#include "identity.h"
#include "moves.h"
#include "input.h"
#include "joystick.h"
#include "lostdisplay.h"
#include "safesave.h"
#include "sounds.h"
#include "timer.h"
#include "xdesktop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <thread>

FILE *fp = nullptr;
char kavix_error[KAVIX_ERROR_SIZE] = {};

int draw_method = 0;
int gfx_w = 0;
int gfx_h = 0;
int color_depth = 0;
int WINDOWED = NO;
int ENABLE_VSYNC = NO;
int gfx_scale = 1;

DATAFILE *data_sprite = nullptr;
DATAFILE *data_sfx = nullptr;
DATAFILE *data_fonts = nullptr;

int game_type = 0;
Ball **ball = nullptr;
int nb_max_balls = 0;
int nb_current_balls = 0;
Player **player = nullptr;
int nb_max_players = 0;
Spark *spark = nullptr;
StarField stars = {};
GameInfo game_info = {};

Level l_classic = {};
Level l_hard = {};
Level l_unlimited = {};
Game game = {};

Menu *main_menu = nullptr;
Menu *option_menu = nullptr;
Menu *mode_selector_menu = nullptr;

PlayerKeys single_player = {};
PlayerKeys left_player = {};
PlayerKeys right_player = {};

namespace {

const char WINDOW_TITLE[] = "Kavix v5.2";
const char CONFIG_FILE[] = "config//config.ini";
const char GAME_FILE[] = "config//game.ini";
const char OPTIONS_FILE[] = "config//options.ini";
const char OPTIONS_DIR[] = "config";

// Settings files are a few hundred bytes: anything past this is not one (a device, a huge file).
constexpr size_t MAX_SETTINGS_BYTES = 1 << 20;
constexpr size_t MAX_DATAFILE_BYTES = size_t(256) << 20; // the shipped ones hold a few hundred KB

constexpr int MIN_DESKTOP_DEPTH = 16;
// The largest screen side: the biggest frame buffer X servers set up, and small enough that the
// library's sizes in bytes (width x height x 4) stay inside an int.
constexpr int MAX_SCREEN_SIDE = 16384;
// An X server that is busy or still starting can refuse a connection: the library is asked again.
constexpr int NB_LIBRARY_TRIES = 3;
constexpr int LIBRARY_RETRY_PAUSE_MS = 250;
constexpr int DAMAGE_REASON_SIZE = 96; // what is wrong with a datafile, for the log and the box

constexpr int DEFAULT_DIFFICULTY = 1;
constexpr int PLAYERS_WITH_TWO_HUMANS = 3;
constexpr int PLAYERS_OTHERWISE = 2;

constexpr double SERVE_X = 60.0;
constexpr double SERVE_VX = 0.25;
constexpr double SERVE_VY = 0.025;
constexpr int RACKET_EDGE_GAP = 10;
constexpr double STAR_START_SPEED = 0.01;

// -- the log and the start-up failure reason -------------------------------------------

void set_error(const char *text) { std::snprintf(kavix_error, sizeof kavix_error, "%s", text); }

// -- game data ---------------------------------------------------------------------------

// What a datafile must hold: the type the game reads at each catalogue index.
struct DataCheck {
    const char *load_path;   // as handed to the library
    const char *shown_path;  // as the log and the messages spell it
    int type;
    const char *type_name;
    const int *indices;
    int nb_indices;
};

const int SPRITE_INDICES[] = {SPR_BALL, SPR_FAST_BALL, SPR_EMBLEM_REGULAR, SPR_EMBLEM_HARD,
                              SPR_EMBLEM_UNLIMITED, SPR_LEFT_BOTTOM, SPR_LEFT_BODY, SPR_LEFT_TOP,
                              SPR_RIGHT_BOTTOM, SPR_RIGHT_BODY, SPR_RIGHT_TOP, SPR_CPU_BOTTOM,
                              SPR_CPU_BODY, SPR_CPU_TOP};
const int SAMPLE_INDICES[] = {SFX_WALL, SFX_POINT_LOST, SFX_MENU_CONFIRM, SFX_HIGH_SCORE,
                              SFX_FACE_HIT, SFX_FACE_HIT + 1, SFX_END_HIT, SFX_CLICK,
                              SFX_CLICK + 1, SFX_CLICK + 2, SFX_CLICK + 3, SFX_CLICK + 4};
const int FONT_INDICES[] = {FONT_HEADING, FONT_TEXT};

const DataCheck SPRITES = {"data/sprites.dat", "data//sprites.dat", DAT_BITMAP, "bitmap",
                           SPRITE_INDICES, static_cast<int>(std::size(SPRITE_INDICES))};
const DataCheck SAMPLES = {"data/sfx.dat", "data//sfx.dat", DAT_SAMPLE, "sample",
                           SAMPLE_INDICES, static_cast<int>(std::size(SAMPLE_INDICES))};
const DataCheck FONTS = {"data//fonts.dat", "data//fonts.dat", DAT_FONT, "font",
                         FONT_INDICES, static_cast<int>(std::size(FONT_INDICES))};

int count_objects(const DATAFILE *d)
{
    int n = 0;
    while (d[n].type != DAT_END)
        n++;
    return n;
}

void report_damaged(const DataCheck &check, const char *reason)
{
    std::fprintf(fp, "Damaged file: %s (%s)\n", check.shown_path, reason);
    std::snprintf(kavix_error, sizeof kavix_error, "The file \"%s\" is damaged: %s", check.shown_path, reason);
}

// A datafile that lacks an object the game reads, or holds one of the wrong type, is refused
// at start-up rather than crashing the first time that object is drawn or played.
bool check_datafile(const DATAFILE *d, const DataCheck &check)
{
    int count = count_objects(d);
    int needed = check.indices[check.nb_indices - 1] + 1;
    if (count < needed) {
        std::fprintf(fp, "Damaged file: %s (%d objects, %d needed)\n", check.shown_path, count, needed);
        std::snprintf(kavix_error, sizeof kavix_error,
                      "The file \"%s\" holds too few objects (%d, at least %d needed)",
                      check.shown_path, count, needed);
        return false;
    }
    for (int i = 0; i < check.nb_indices; i++) {
        int index = check.indices[i];
        if (d[index].type == check.type && d[index].dat != nullptr)
            continue;
        char reason[DAMAGE_REASON_SIZE];
        std::snprintf(reason, sizeof reason, "object %d is not a %s", index, check.type_name);
        report_damaged(check, reason);
        return false;
    }
    return true;
}

// The largest sprite side the game draws: the racket preview lays a racket across the menu, and
// a bigger sprite would be placed off the screen's left edge, where the library's drawing fails.
constexpr int MAX_SPRITE_SIDE = 256;

// A picture larger than the game can draw is refused at start-up like a damaged one.
bool sprites_fit(const DATAFILE *d, const DataCheck &check)
{
    for (int i = 0; i < check.nb_indices; i++) {
        const BITMAP *b = static_cast<const BITMAP *>(d[check.indices[i]].dat);
        if (b->w <= MAX_SPRITE_SIDE && b->h <= MAX_SPRITE_SIDE)
            continue;
        char reason[DAMAGE_REASON_SIZE];
        std::snprintf(reason, sizeof reason, "object %d is %d*%d pixels, at most %d a side", check.indices[i],
                      b->w, b->h, MAX_SPRITE_SIDE);
        report_damaged(check, reason);
        return false;
    }
    return true;
}

void report_missing(const DataCheck &check)
{
    std::fprintf(fp, "Unable to find the file: %s\n", check.shown_path);
    std::snprintf(kavix_error, sizeof kavix_error, "Unable to find \"%s\" !", check.shown_path);
}

DATAFILE *load_checked(const DataCheck &check)
{
    // A pipe or a device would block the reading or never end: only a regular file is read.
    if (!is_small_regular_file(check.load_path, MAX_DATAFILE_BYTES)) {
        report_missing(check);
        return nullptr;
    }
    // The library reads a cut or damaged file past its end: its structure is checked first.
    char reason[DAMAGE_REASON_SIZE];
    if (check_datafile_structure(check.load_path, reason, sizeof reason) == NO) {
        report_damaged(check, reason);
        return nullptr;
    }
    DATAFILE *d = load_datafile(check.load_path);
    if (!d) {
        report_missing(check);
        return nullptr;
    }
    if (!check_datafile(d, check) || (check.type == DAT_BITMAP && !sprites_fit(d, check))) {
        unload_datafile(d);
        return nullptr;
    }
    std::fprintf(fp, "Opening the file : %s\n", check.shown_path);
    return d;
}

// -- video ---------------------------------------------------------------------------------

// Creates n video pages of screen size; on a shortage releases them all and says so.
bool create_video_pages(BITMAP **pages[], int n)
{
    bool complete = true;
    for (int i = 0; i < n; i++) {
        *pages[i] = create_video_bitmap(SCREEN_W, SCREEN_H);
        complete = complete && *pages[i] != nullptr;
    }
    if (complete)
        return true;
    for (int i = 0; i < n; i++) {
        if (*pages[i])
            destroy_bitmap(*pages[i]);
        *pages[i] = nullptr;
    }
    return false;
}

void settle_page_method()
{
    if (draw_method == DM_TRIPLE_BUFFERING) {
        BITMAP **pages[] = {&page1, &page2, &page3};
        if (create_video_pages(pages, 3)) {
            std::fprintf(fp, "Drawing mode : Triple buffering\n");
        } else {
            std::fprintf(fp, "Not enough memory to create three video pages!\n");
            draw_method = DM_DOUBLE_BUFFERING;
        }
    }
    if (draw_method == DM_PAGE_FLIPPING) {
        BITMAP **pages[] = {&page1, &page2};
        if (create_video_pages(pages, 2)) {
            std::fprintf(fp, "Drawing mode : Page flipping\n");
        } else {
            std::fprintf(fp, "Not enough memory to enable page flipping!\n");
            draw_method = DM_DOUBLE_BUFFERING;
        }
    }
}

bool create_double_buffer()
{
    buffer = create_bitmap(SCREEN_W, SCREEN_H);
    if (!buffer) {
        std::fprintf(fp, "Not enough memory for the drawing buffer!\n");
        set_error("Not enough memory for the drawing buffer");
        return false;
    }
    std::fprintf(fp, "Drawing mode : Double buffering\n");
    std::fprintf(fp, ENABLE_VSYNC == YES ? "VSync is activated\n" : "VSync is NOT activated\n");
    return true;
}

// A scaled window shows the frame from memory; the video pages of the other methods cannot be
// enlarged on their way to the screen.
void settle_scaled_method(int *method)
{
    if (window_scale == 1 || *method == DM_DOUBLE_BUFFERING)
        return;
    std::fprintf(fp, "%s is not used in a scaled window: double buffering instead\n",
                 *method == DM_TRIPLE_BUFFERING ? "Triple buffering" : "Page flipping");
    *method = DM_DOUBLE_BUFFERING;
}

// The mode, in a window enlarged by window_scale; a window too big for the library falls back
// to the game's own size.
bool open_gfx_mode(int card, int width, int height)
{
    if (window_scale > 1) {
        if (set_gfx_mode(card, width * window_scale, height * window_scale, 0, 0) == 0)
            return true;
        std::fprintf(fp, "Window scale : %dx refused (%s), 1x used instead\n", window_scale,
                     allegro_error);
        window_scale = 1;
    }
    return set_gfx_mode(card, width, height, 0, 0) == 0;
}

void destroy_surfaces()
{
    if (draw_method == DM_DOUBLE_BUFFERING) {
        destroy_bitmap(buffer);
    } else if (draw_method == DM_TRIPLE_BUFFERING) {
        destroy_bitmap(page1);
        destroy_bitmap(page2);
        destroy_bitmap(page3);
    } else if (draw_method == DM_PAGE_FLIPPING) {
        destroy_bitmap(page1);
        destroy_bitmap(page2);
    }
    buffer = page1 = page2 = page3 = nullptr;
    release_frame_target();
}

// A size the library cannot take is refused before it reaches the library, as a refused mode is.
bool screen_size_refused(int width, int height)
{
    if (width >= 1 && width <= MAX_SCREEN_SIDE && height >= 1 && height <= MAX_SCREEN_SIDE)
        return false;
    std::snprintf(kavix_error, sizeof kavix_error, "Screen size %d*%d refused: width and height go from 1 to %d",
                  width, height, MAX_SCREEN_SIDE);
    return true;
}

// The library's reader wraps a number beyond an int (4294967936 reads as 640): such a number is
// kept beyond every valid value instead, so that the checks refuse it. Otherwise read as the
// library reads: base 0, the fallback for a missing or empty value.
int config_int_unwrapped(const char *section, const char *key, int fallback)
{
    const char *text = get_config_string(section, key, nullptr);
    if (!text || !*text)
        return fallback;
    long long value = std::strtoll(text, nullptr, 0);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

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

// -- levels -------------------------------------------------------------------------------

void fill_level(Level *l, int id, double max_vx, double max_vy, double min_vx, const char *level_name,
                const char *score_file, int emblem)
{
    l->id = id;
    l->max_vx = max_vx;
    l->max_vy = max_vy;
    l->min_vx = min_vx;
    l->min_vy = 0;
    std::snprintf(l->name, sizeof l->name, "%s", level_name);
    std::snprintf(l->score_file, sizeof l->score_file, "%s", score_file);
    l->nb_scores = NB_HIGH_SCORES;
    l->scores = nullptr;
    l->sprite = data_sprite ? sprite_at(emblem) : nullptr; // no data for --scores
}

Level *level_by_id(int id)
{
    if (id == l_hard.id)
        return &l_hard;
    if (id == l_unlimited.id)
        return &l_unlimited;
    return &l_classic;
}

// -- options ------------------------------------------------------------------------------

// Codes outside the key-name table would read outside the key state: they mean no key.
int valid_key_code(int code) { return code >= 0 && code <= KEY_MAX ? code : 0; }

void read_keys(PlayerKeys *keys, const char *section)
{
    keys->key_up = valid_key_code(get_config_int(section, "key_up", 0));
    keys->key_down = valid_key_code(get_config_int(section, "key_down", 0));
}

void write_keys(const PlayerKeys *keys, const char *section)
{
    set_config_int(section, "key_up", keys->key_up);
    set_config_int(section, "key_down", keys->key_down);
}

// A settings file the library may read: a regular file of sensible size. Anything else (a pipe,
// a device, a huge file) reads as empty, as a missing file does, and is never opened.
void select_settings_file(const char *path)
{
    if (is_small_regular_file(path, MAX_SETTINGS_BYTES))
        set_config_file(path);
    else
        set_config_data("", 0);
}

// The library rewrites the options in memory, from the file's own text, so that what it writes
// can be put on disk whole or not at all. A file that is not a regular one starts empty: its
// save is then refused.
bool open_options_in_memory(MemoryFile *m)
{
    if (!open_memory_file(m))
        return false;
    std::string old;
    read_regular_file(OPTIONS_FILE, MAX_SETTINGS_BYTES, &old);
    std::FILE *copy = std::fopen(m->path, "wb");
    bool copied = copy && std::fwrite(old.data(), 1, old.size(), copy) == old.size();
    copied = copy && std::fclose(copy) == 0 && copied;
    if (!copied)
        close_memory_file(m);
    return copied;
}

// The options as this copy last read or wrote them: a value that differs on disk now was
// changed by another copy of the game in the same folder.
struct SavedOptions {
    int difficulty;
    PlayerKeys single, left, right;
};
SavedOptions saved_options = {};

struct KeySection {
    const char *name;
    PlayerKeys *keys;
    PlayerKeys *saved;
};
const KeySection KEY_SECTIONS[] = {{"single", &single_player, &saved_options.single},
                                   {"left", &left_player, &saved_options.left},
                                   {"right", &right_player, &saved_options.right}};

void remember_saved_options()
{
    saved_options.difficulty = game.level->id;
    for (const KeySection &k : KEY_SECTIONS)
        *k.saved = *k.keys;
}

// A value this copy left alone takes what another copy saved meanwhile (read from the current
// configuration: the file just re-read).
void take_other_key(int *mine, int saved, const char *section, const char *key)
{
    if (*mine != saved || !get_config_string(section, key, nullptr))
        return;
    *mine = valid_key_code(get_config_int(section, key, 0));
}

void take_other_copies_changes()
{
    if (game.level->id == saved_options.difficulty && get_config_string("game", "difficulty", nullptr))
        game.level = level_by_id(get_config_int("game", "difficulty", DEFAULT_DIFFICULTY));
    for (const KeySection &k : KEY_SECTIONS) {
        take_other_key(&k.keys->key_up, k.saved->key_up, k.name, "key_up");
        take_other_key(&k.keys->key_down, k.saved->key_down, k.name, "key_down");
    }
}

bool replace_options_file(const MemoryFile *m)
{
    std::string text;
    SafeSave save;
    if (!begin_safe_save(&save, OPTIONS_FILE)) {
        std::fprintf(fp, "Error : Unable to create \"%s\"!\n", OPTIONS_FILE);
        return false;
    }
    bool written = read_memory_file(m, &text) && !text.empty();
    if (!written)
        abandon_safe_save(&save);
    if (!written || !finish_safe_save(&save, text)) {
        std::fprintf(fp, "Error : Unable to write \"%s\"!\n", OPTIONS_FILE);
        return false;
    }
    return true;
}

void log_keys(const char *who, const PlayerKeys *keys)
{
    std::fprintf(fp, "%s: %s, %s\n", who, key_name(keys->key_up), key_name(keys->key_down));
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

int load_config_options()
{
    select_settings_file(CONFIG_FILE);
    std::fprintf(fp, "Loading game configuration\n");
    draw_method = get_config_int("gfx", "method", 0);
    if (draw_method == 0) {
        std::fprintf(fp, "Config.ini : file corrupted! \n");
        set_error("The file \"config//config.ini\" is corrupted!");
        return NO;
    }
    if (draw_method < DM_DOUBLE_BUFFERING || draw_method > DM_TRIPLE_BUFFERING) {
        std::fprintf(fp, "Config.ini : unknown drawing method %d, double buffering used instead\n",
                     draw_method);
        draw_method = DM_DOUBLE_BUFFERING;
    }
    gfx_w = config_int_unwrapped("gfx", "gfx_w", 640);
    gfx_h = config_int_unwrapped("gfx", "gfx_h", 480);
    color_depth = get_config_int("gfx", "depth", 16);
    WINDOWED = get_config_int("gfx", "windowed", 0) != 0 ? YES : NO;
    ENABLE_VSYNC = get_config_int("gfx", "enable_vsync", 0) != 0 ? YES : NO;
    sfx_on = get_config_int("sfx", "sounds", 1) == 1 ? YES : NO;
    reverse_stereo = get_config_int("sfx", "reverse", 0) == 1 ? YES : NO;
    sfx_volume = get_config_int("sfx", "sfx_volume", 200);
    gfx_scale = checked_scale_setting(config_int_unwrapped("gfx", "scale", 1));
    gfx_fullscreen = get_config_int("gfx", "fullscreen", 0) != 0 ? YES : NO;
    net_open_port = get_config_int("net", "open_port", 1) != 0 ? YES : NO;
    return YES;
}

int checked_scale_setting(int value)
{
    if (value >= FIT_WINDOW_SCALE && value <= MAX_WINDOW_SCALE)
        return value;
    std::fprintf(fp, "Config.ini : unknown window scale %d, 1 used instead\n", value);
    return 1;
}

int fit_window_scale(int width, int height, int desktop_w, int desktop_h)
{
    int scale = 1;
    if (width <= 0 || height <= 0 || desktop_w <= 0 || desktop_h <= 0)
        return scale;
    // The window may take DESKTOP_SHARE tenths of the desktop's width and height.
    while (scale < MAX_WINDOW_SCALE &&
           static_cast<long>(width) * (scale + 1) * 10 <= static_cast<long>(desktop_w) * DESKTOP_SHARE &&
           static_cast<long>(height) * (scale + 1) * 10 <= static_cast<long>(desktop_h) * DESKTOP_SHARE)
        scale++;
    return scale;
}

int window_scale_in_force(int setting, int windowed, int width, int height)
{
    if (windowed != YES)
        return 1;
    MonitorRect m;
    int nb_monitors = 0;
    bool measured = measure_monitor(false, &m, &nb_monitors);
    if (setting != FIT_WINDOW_SCALE)
        return measured && nb_monitors > 1 ? scale_for_monitor(setting, width, height, m.w, m.h) : setting;
    if (!measured) {
        m = {0, 0, 0, 0, true};
        if (get_desktop_resolution(&m.w, &m.h) != 0)
            return 1;
    }
    return fit_window_scale(width, height, m.w, m.h);
}

int scale_for_monitor(int scale, int width, int height, int monitor_w, int monitor_h)
{
    int fitting = largest_scale_within(width, height, monitor_w, monitor_h);
    if (fitting < 1)
        fitting = 1;
    if (scale <= fitting)
        return scale;
    std::fprintf(fp, "Window scale : %dx too big for a %d*%d monitor, %dx used instead\n", scale, monitor_w,
                 monitor_h, fitting);
    return fitting;
}

int drawable_scale(int scale, int width, int height)
{
    while (scale > 1 && (static_cast<long>(width) * scale > MAX_SCREEN_SIDE ||
                         static_cast<long>(height) * scale > MAX_SCREEN_SIDE))
        scale--;
    return scale;
}

int init_video(int method, int width, int height, int depth, int windowed)
{
    int card = GFX_AUTODETECT_FULLSCREEN;
    if (windowed == YES) {
        card = GFX_AUTODETECT_WINDOWED;
        depth = desktop_color_depth();
        if (depth < MIN_DESKTOP_DEPTH) {
            depth = MIN_DESKTOP_DEPTH;
            std::fprintf(fp, "You shouldn't play with a 8bpp desktop window!\n");
        }
    }
    if (screen_size_refused(width, height))
        return NO;
    set_color_depth(depth);
    window_scale = window_scale_in_force(gfx_scale, windowed, width, height);
    int drawable = drawable_scale(window_scale, width, height);
    if (drawable != window_scale) {
        std::fprintf(fp, "Window scale : %dx too big for a %d*%d screen, %dx used instead\n", window_scale,
                     width, height, drawable);
        window_scale = drawable;
    }
    if (!open_gfx_mode(card, width, height)) {
        std::snprintf(kavix_error, sizeof kavix_error, "%s", allegro_error);
        return NO;
    }
    std::fprintf(fp, "GFX Driver : %s (%d*%d*%d)\n", gfx_driver->name, SCREEN_W, SCREEN_H, depth);
    if (window_scale > 1)
        std::fprintf(fp, "Window scale : %dx (%d*%d)\n", window_scale, gfx_driver->w, gfx_driver->h);
    remember_window_mode(width, height, window_scale);
    settle_scaled_method(&method);

    if (method == DM_TRIPLE_BUFFERING)
        enable_triple_buffer();
    bool triple_offered = (gfx_capabilities & GFX_CAN_TRIPLE_BUFFER) != 0;
    draw_method = (method == DM_TRIPLE_BUFFERING && !triple_offered) ? DM_DOUBLE_BUFFERING : method;
    settle_page_method();
    if (draw_method == DM_DOUBLE_BUFFERING && !create_double_buffer())
        return NO;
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
    set_desktop_properties(title);
    x_lend_identity_to_fullscreen_window();
    if (gfx_fullscreen == YES)
        enter_desktop_fullscreen();
    if (sfx_on == YES)
        init_sound();
    return YES;
}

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

int load_game_data()
{
    data_sprite = load_checked(SPRITES);
    if (!data_sprite)
        return NO;
    data_sfx = load_checked(SAMPLES);
    if (!data_sfx)
        return NO;
    data_fonts = load_checked(FONTS);
    if (!data_fonts)
        return NO;
    return YES;
}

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

void init_levels()
{
    define_levels();

    packfile_password(score_file_password());
    for (Level *l : {&l_classic, &l_hard, &l_unlimited})
        remove_stale_saves(l->score_file);
    for (Level *l : {&l_classic, &l_hard, &l_unlimited})
        l->scores = load_scores(l->score_file, &l->nb_scores);
    packfile_password(nullptr);
}

void define_levels()
{
    fill_level(&l_classic, 1, 0.75, 0.75, 0.17, "Regular", "scores.sco", SPR_EMBLEM_REGULAR);
    fill_level(&l_hard, 2, 1.25, 1.1, 0.18, "Hard", "scoresh.sco", SPR_EMBLEM_HARD);
    fill_level(&l_unlimited, 3, 0, 0, 0.25, "! Unlimited speed !", "scoresu.sco", SPR_EMBLEM_UNLIMITED);
    game.level = &l_classic;
}

void load_options()
{
    remove_stale_saves(OPTIONS_FILE);
    select_settings_file(OPTIONS_FILE);
    std::fprintf(fp, "Loading current mode...");
    game.level = level_by_id(get_config_int("game", "difficulty", DEFAULT_DIFFICULTY));
    std::fprintf(fp, "(%s)\n", game.level->name);

    std::fprintf(fp, "Loading players configuration\n");
    read_keys(&single_player, "single");
    read_keys(&left_player, "left");
    read_keys(&right_player, "right");
    log_keys("Single player", &single_player);
    log_keys("Left-hand player", &left_player);
    log_keys("Right-hand player", &right_player);
    remember_saved_options();
}

void save_options()
{
    // The library writes a configuration file only when another is selected or at exit, and
    // never into a missing folder: make sure both happen now.
    std::error_code ignored;
    std::filesystem::create_directories(OPTIONS_DIR, ignored);
    // Another copy of the game may save its options at the same time: one after the other, each
    // from the file as the other left it.
    int lock = lock_saves_of(OPTIONS_FILE);
    // Without a memory file the library writes the file itself, as it always did.
    MemoryFile m;
    bool in_memory = open_options_in_memory(&m);
    if (in_memory)
        set_config_file(m.path);
    else
        select_settings_file(OPTIONS_FILE);
    take_other_copies_changes();

    std::fprintf(fp, "Saving current game mode\n");
    set_config_int("game", "difficulty", game.level->id);
    std::fprintf(fp, "Saving players configuration\n");
    write_keys(&single_player, "single");
    write_keys(&left_player, "left");
    write_keys(&right_player, "right");
    flush_config_file();
    if (in_memory) {
        if (replace_options_file(&m))
            remember_saved_options();
        select_settings_file(OPTIONS_FILE);
        close_memory_file(&m);
    }
    unlock_saves(lock);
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
    for (DATAFILE *d : {data_sprite, data_sfx, data_fonts})
        if (d)
            unload_datafile(d);
    data_sprite = data_sfx = data_fonts = nullptr;
    destroy_surfaces();
    for (Level *l : {&l_classic, &l_hard, &l_unlimited}) {
        std::free(l->scores);
        l->scores = nullptr;
    }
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
