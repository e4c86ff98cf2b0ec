// kavix.h: the records of a match, the shared globals and the game data catalogue.
#ifndef KAVIX_H
#define KAVIX_H

#include <allegro.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Conventions shared by every module
// ---------------------------------------------------------------------------

// A flag holds -1 for true and 0 for false; start-up steps answer the same way.
constexpr int YES = -1;
constexpr int NO = 0;

// Sides of the field, and the two ends of a racket.
constexpr int SIDE_LEFT = -1;
constexpr int SIDE_RIGHT = 1;
constexpr int END_TOP = -1;
constexpr int END_BOTTOM = 1;

// game_state: the screen in force.
constexpr int GS_NOTHING = 0;
constexpr int GS_MAIN_MENU = 1;
constexpr int GS_MATCH = 2;
constexpr int GS_NAME_ENTRY = 3;
constexpr int GS_OPTION_MENU = 4;
constexpr int GS_MODE_SELECTOR = 5;

// game_type: the kind of match.
constexpr int GT_HUMAN_VS_HUMAN = 1;
constexpr int GT_COMPUTER_VS_COMPUTER = 2;
constexpr int GT_HUMAN_VS_COMPUTER = 3;
constexpr int GT_TWO_HUMANS_VS_COMPUTER = 4;

// Player.control
constexpr int CONTROL_HUMAN = 1;
constexpr int CONTROL_COMPUTER = 2;

// ---------------------------------------------------------------------------
// Game data catalogue: every object is reached by its fixed index
// ---------------------------------------------------------------------------

constexpr int SPR_BALL = 0;
constexpr int SPR_FAST_BALL = 2;
constexpr int SPR_EMBLEM_REGULAR = 3;
constexpr int SPR_EMBLEM_HARD = 4;
constexpr int SPR_EMBLEM_UNLIMITED = 5;
constexpr int SPR_LEFT_BOTTOM = 7;   // left-hand set: bottom end, body, top end
constexpr int SPR_LEFT_BODY = 8;
constexpr int SPR_LEFT_TOP = 9;
constexpr int SPR_RIGHT_BOTTOM = 10; // right-hand set
constexpr int SPR_RIGHT_BODY = 11;
constexpr int SPR_RIGHT_TOP = 12;
constexpr int SPR_CPU_BOTTOM = 13;   // computer's (default) set
constexpr int SPR_CPU_BODY = 14;
constexpr int SPR_CPU_TOP = 15;
constexpr int NB_SPRITES = 16;

constexpr int SFX_WALL = 0;
constexpr int SFX_POINT_LOST = 2;
constexpr int SFX_MENU_CONFIRM = 3;
constexpr int SFX_HIGH_SCORE = 4;
constexpr int SFX_FACE_HIT = 5;      // 5 or 6
constexpr int NB_FACE_HITS = 2;
constexpr int SFX_END_HIT = 7;
constexpr int SFX_CLICK = 10;        // 10 to 14
constexpr int NB_CLICKS = 5;
constexpr int NB_SAMPLES = 15;

constexpr int FONT_HEADING = 0;
constexpr int FONT_TEXT = 1;
constexpr int NB_FONTS = 2;

// Loaded and released by the gamedata module.
extern DATAFILE *data_sprite;
extern DATAFILE *data_sfx;
extern DATAFILE *data_fonts;

inline BITMAP *sprite_at(int n) { return static_cast<BITMAP *>(data_sprite[n].dat); }
inline SAMPLE *sample_at(int n) { return static_cast<SAMPLE *>(data_sfx[n].dat); }
inline FONT *font_at(int n) { return static_cast<FONT *>(data_fonts[n].dat); }

// ---------------------------------------------------------------------------
// init: log, start-up failure reason
// ---------------------------------------------------------------------------

constexpr int KAVIX_ERROR_SIZE = 256;

extern FILE *fp;                          // logfile.txt (standard error when it cannot be created)
extern char kavix_error[KAVIX_ERROR_SIZE]; // reason of a start-up failure

// ---------------------------------------------------------------------------
// settings: read from config//config.ini
// ---------------------------------------------------------------------------

extern int draw_method;   // 1 double buffering, 2 page flipping, 3 triple buffering
extern int gfx_w;
extern int gfx_h;
extern int color_depth;
extern int WINDOWED;      // flag
extern int ENABLE_VSYNC;  // flag
extern int sfx_on;        // flag
extern int reverse_stereo; // flag
extern int sfx_volume;    // 0-255 on the library's scale, passed on unchanged
extern int gfx_scale;     // [gfx] scale as read: 0 fits the desktop, 1 to 4 whole-pixel enlargements
extern int gfx_fullscreen; // [gfx] fullscreen as read: YES starts in the desktop full screen

// ---------------------------------------------------------------------------
// timer: counters shared with the timer thread and the close hook
// ---------------------------------------------------------------------------

extern std::atomic<int> game_time;           // pending 1 ms logic ticks
extern std::atomic<int> current_score;       // score of the rally in progress
extern std::atomic<int> current_sec_counter; // whole seconds since the timers started
extern std::atomic<int> close_state;         // -1 once the close button was pressed

// ---------------------------------------------------------------------------
// video: the drawing surfaces and the window's scale
// ---------------------------------------------------------------------------

extern BITMAP *buffer;    // the surface every frame is drawn into
extern BITMAP *page1;
extern BITMAP *page2;
extern BITMAP *page3;
extern int current_page;

// A window enlarged by a whole scale shows every frame of the game's own size scale times larger.
// SCREEN_W and SCREEN_H stay the game's own size, in which everything is drawn and computed.
// Set by init_video and by open_window_mode only.
extern int window_scale;  // 1: the window is the game's own size
// The desktop full screen is larger than the enlarged frame it centres: the window's spare pixels
// across and down (0 in a window).
extern int frame_spare_w;
extern int frame_spare_h;
#undef SCREEN_W
#undef SCREEN_H
#define SCREEN_W (gfx_driver ? (gfx_driver->w - frame_spare_w) / window_scale : 0)
#define SCREEN_H (gfx_driver ? (gfx_driver->h - frame_spare_h) / window_scale : 0)

// ---------------------------------------------------------------------------
// monitors: the monitors of the desktop, as the X server reports them
// ---------------------------------------------------------------------------

// A monitor's place on the X screen.
struct MonitorRect {
    int x, y, w, h;
    bool primary;
};

// The monitors one source (XRandR, Xinerama) reports.
constexpr int MAX_MONITORS = 16;
struct MonitorList {
    int count;
    MonitorRect monitor[MAX_MONITORS];
};

// ---------------------------------------------------------------------------
// The world records of a match
// ---------------------------------------------------------------------------

struct Ball {
    int in_play;        // flag: moved, drawn and collides
    BITMAP *sprite;     // its size is the ball's size
    double x, y;        // centre
    double vx, vy;      // pixels per tick
    int next_side;      // side whose rackets may hit it next
};

struct Racket {
    int end_radius;     // width of top_end / 2
    int half_height;    // (body height + 1) / 2
    BITMAP *body;
    BITMAP *top_end;
    BITMAP *bottom_end;
    double x, y;        // centre of the body
    double vx, vy;
    int held;           // flag: pushed during this tick (no friction)
    int target_set;     // computer player: flag, a target was chosen
    double target_y;    // computer player: where the centre heads for
};

struct Player {
    int side;
    int control;        // CONTROL_HUMAN or CONTROL_COMPUTER
    Racket *racket;     // owned
    int score;          // sum of the rally scores of the points its side won
    int key_up;         // scancodes, humans only
    int key_down;
};

constexpr int SPARK_KIND_RACKET = 0;
constexpr int SPARK_KIND_WALL = 1;
constexpr double SPARK_ALIVE = -1.0;
constexpr double SPARK_FREE = 0.0;

struct Spark {
    double vx, vy;
    int color;          // makecol value, faded every tick
    double x, y;
    double life_max;    // ticks
    double life;        // ticks left
    double alive;       // SPARK_ALIVE or SPARK_FREE
    int kind;           // SPARK_KIND_RACKET or SPARK_KIND_WALL
};

struct Star {
    double x, y, z;     // x, y relative to the screen centre before projection; z depth
};

struct StarField {
    int count;
    Star *star;         // owned
    double speed;       // depth lost per tick
};

struct GameInfo {
    int point_winner;
    int left_scored;
    int right_scored;
    int rally_score;
    int high_score_place;
};

constexpr int NB_SPARKS = 150;
constexpr int NB_STARS = 300;

extern int game_type;
extern Ball **ball;
extern int nb_max_balls;
extern int nb_current_balls;
extern Player **player;
extern int nb_max_players;
extern Spark *spark;      // NB_SPARKS slots
extern StarField stars;
extern GameInfo game_info;
// pause: YES while the match in progress is paused; toggle it with toggle_pause (pause.h).
extern std::atomic<int> game_paused;

// ---------------------------------------------------------------------------
// session: how the match in progress is played
// ---------------------------------------------------------------------------

// match_mode values
constexpr int MATCH_LOCAL = 0;     // unrecorded: seeded once at start-up, seconds from the timer
constexpr int MATCH_RECORDED = 1;  // its own seed, seconds in ticks, every input kept
constexpr int MATCH_REPLAYED = 2;  // seed and inputs from a replay file

extern int match_mode;

// ---------------------------------------------------------------------------
// gamelogic and gameloop: the screen in force, frame counting
// ---------------------------------------------------------------------------

extern int game_state;
extern int fps;           // frames drawn during the previous second
extern int current_fps;   // frames drawn since the second counter last changed

// ---------------------------------------------------------------------------
// Difficulty levels and high scores
// ---------------------------------------------------------------------------

constexpr int NB_HIGH_SCORES = 10;
constexpr int SCORE_NAME_SIZE = 16;

struct ScoreEntry {
    uint32_t score;
    char name[SCORE_NAME_SIZE];
};

struct Level {
    int id;             // 1 Regular, 2 Hard, 3 Unlimited speed
    double max_vx;      // limits of the ball's speed; 0 means no limit
    double max_vy;
    double min_vx;
    double min_vy;
    char name[128];
    char score_file[256];
    int nb_scores;      // entries announced in and written to the score file
    ScoreEntry *scores; // NB_HIGH_SCORES entries, or null when none could be made
    BITMAP *sprite;     // emblem
};

struct Game {
    Level *level;       // the current level
};

extern Level l_classic;
extern Level l_hard;
extern Level l_unlimited;
extern Game game;

extern char *name;        // the name being typed after a new high score
// What the name entry shows until the first key or push.
constexpr const char NAME_PROMPT[] = "Your name?";

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

constexpr int ALIGN_CENTRE = 0;
constexpr int ALIGN_RIGHT = 1;
constexpr int ALIGN_LEFT = -1;

struct MenuItem {
    int align;
    char title[255];
    char description[256];
    double x;           // anchor of the title
    double y;           // top of the title's line
};

struct Menu {
    int nb_items;
    MenuItem *items;    // owned
    int selected;       // highlighted entry
};

extern Menu *main_menu;
extern Menu *option_menu;
extern Menu *mode_selector_menu;
extern int key_pressed;   // menu key latch

// ---------------------------------------------------------------------------
// netgame: what a network match adds to the game screen
// ---------------------------------------------------------------------------

constexpr int NET_NOTICE_SIZE = 160;

struct NetOverlay {
    int shown;                    // flag: a network match is on screen
    int rtt_ms;                   // round trip to the other game, or -1 before it is measured
    char notice[NET_NOTICE_SIZE]; // over the match ("No input from the other player"...), or empty
    char detail[NET_NOTICE_SIZE]; // under the notice (the reconnection's countdown), or empty
};

extern NetOverlay net_overlay;

// ---------------------------------------------------------------------------
// portmap: the host's port opened in the home router
// ---------------------------------------------------------------------------

extern int net_open_port;   // flag: [net] open_port, whether a hosting game asks the router

// ---------------------------------------------------------------------------
// Key bindings
// ---------------------------------------------------------------------------

struct PlayerKeys {
    int key_up;         // scancode; 0 means no key
    int key_down;
};

extern PlayerKeys single_player;
extern PlayerKeys left_player;
extern PlayerKeys right_player;

#endif
