// menu.h: the menu dispatchers and the entries into a match: a new game, a replay played back.
#ifndef KAVIX_MENU_H
#define KAVIX_MENU_H

// Called by a main-menu choice: sets up, plays and tears down one match. Returns 1.
int new_game(int type);
// Called by main for --replay FILE once the game is up: plays it on the match screen, checking
// each recorded checksum as it comes. False, with kavix_error set and the reason logged, for a
// file that cannot be played or that stops agreeing with this game.
bool play_replay(const char *path);
// Called by main after start-up: the main menu, until the player leaves it.
void launch_menu();
// Called by the main menu's "Options": until its return entry, Escape or close.
void launch_option_menu();
// Called by the option menu's "Game mode": one choice of level, then back.
void launch_mode_selector_menu();

#endif
