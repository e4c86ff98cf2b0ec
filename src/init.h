// init.h: the start-up chain and the release, settings, video, data, match set-up,
// menus, options, levels and the star field's creation.
#ifndef KAVIX_INIT_H
#define KAVIX_INIT_H

#include "kavix.h"

// Called by main once the log is open: the whole start-up chain. -1 success, 0 failure.
int init_game();
// Called by init_game: library, configuration, keyboard, timers, title, display, sound, close hook.
int run_allegro();
// Called by run_allegro: reads config//config.ini into the display and sound settings.
int load_config_options();
// [gfx] scale: 0 fits the window to the desktop, 1 to 4 enlarge it by that whole scale.
constexpr int FIT_WINDOW_SCALE = 0;
constexpr int MAX_WINDOW_SCALE = 4;
constexpr int DESKTOP_SHARE = 9; // tenths of the desktop a fitted window may take each way
// Called by load_config_options: the scale setting, or 1 (logged) for a value out of range.
int checked_scale_setting(int value);
// The largest whole scale, 1 to MAX_WINDOW_SCALE, whose window fits the desktop's share; 1 for
// an unknown desktop size (0 or less).
int fit_window_scale(int width, int height, int desktop_w, int desktop_h);
// Called by init_video: the scale in force; always 1 in full screen. The monitor measured is the
// one under the pointer (else the primary one) of the X screen.
int window_scale_in_force(int setting, int windowed, int width, int height);
// Called by window_scale_in_force when the screen has several monitors: a scale set by hand,
// lowered (logged) to the largest whole scale whose window fits the monitor, 1 at least.
int scale_for_monitor(int scale, int width, int height, int monitor_w, int monitor_h);
// Called by init_video: the scale, lowered (to 1 if need be) until the window's sides stay within
// what X servers and the library's sizes take.
int drawable_scale(int scale, int width, int height);
// Called by run_allegro: opens the graphics mode and the surfaces of the drawing method.
int init_video(int method, int width, int height, int depth, int windowed);
// Called by init_game: loads and checks the three datafiles.
int load_game_data();

// Called by new_game: builds every record of a fresh match of the given type.
int init_new_game(int type);
// Called by init_new_game and after every point: serves the ball from the left.
void init_new_ball(Ball *b);
// Called by init_new_game: places a racket at its player's edge.
void init_new_racket(Racket *r, Player *p);
// Called by init_new_game: a new star field of NB_STARS stars.
StarField initialize_stars();

// Called by init_game: builds the three menus. -1 success, 0 failure.
int create_menu();
// Called by free_vars: releases one menu.
void free_menu(Menu *m);

// Called by init_game after init_levels: current level and key bindings.
void load_options();
// Called after every change of a binding or of the level.
void save_options();
// Called by init_game: the three levels and their high-score tables.
void init_levels();
// Called by init_levels and --scores: the three levels' settings, names and score files, no table.
void define_levels();

// Called by new_game after each match: releases the match's records.
void free_playing_vars();
// Called by main at the end: releases everything and closes the log.
void free_vars();

#endif
