// init.h: the start-up chain and the release, the match set-up, the menus and the star field's
// creation.
#ifndef KAVIX_INIT_H
#define KAVIX_INIT_H

#include "kavix.h"

// Called by main once the log is open: the whole start-up chain. -1 success, 0 failure.
int init_game();
// Called by init_game: library, configuration, keyboard, timers, title, display, sound, close hook.
int run_allegro();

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

// Called by new_game after each match: releases the match's records.
void free_playing_vars();
// Called by main at the end: releases everything and closes the log.
void free_vars();

#endif
