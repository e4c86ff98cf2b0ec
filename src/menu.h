// menu.h: the menu dispatchers and the match entry.
#ifndef KAVIX_MENU_H
#define KAVIX_MENU_H

// Called by a main-menu choice: sets up, plays and tears down one match. Returns 1.
int new_game(int type);
// Called by main after start-up: the main menu, until the player leaves it.
void launch_menu();
// Called by the main menu's "Options": until its return entry, Escape or close.
void launch_option_menu();
// Called by the option menu's "Game mode": one choice of level, then back.
void launch_mode_selector_menu();

#endif
