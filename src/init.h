// init.h: the start-up chain, the menus it builds, and the release at the end.
#ifndef KAVIX_INIT_H
#define KAVIX_INIT_H

#include "kavix.h"

// Called by main once the log is open: the whole start-up chain. -1 success, 0 failure.
int init_game();
// Called by init_game: library, configuration, keyboard, timers, title, display, sound, close hook.
int run_allegro();

// Called by init_game: builds the three menus. -1 success, 0 failure.
int create_menu();
// Called by free_vars: releases one menu.
void free_menu(Menu *m);

// Called by main at the end: releases everything and closes the log.
void free_vars();

#endif
