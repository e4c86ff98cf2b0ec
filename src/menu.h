// menu.h: the menu dispatchers, the match entry and the positions of the menu entries.
#ifndef KAVIX_MENU_H
#define KAVIX_MENU_H

// Entries of main_menu, by position.
constexpr int MAIN_HUMAN_VS_COMPUTER = 0;
constexpr int MAIN_HUMAN_VS_HUMAN = 1;
constexpr int MAIN_COMPUTER_VS_COMPUTER = 2;
constexpr int MAIN_TWO_HUMANS_VS_COMPUTER = 3;
constexpr int MAIN_OPTIONS = 4;
constexpr int MAIN_QUIT = 5;

// Entries of option_menu, by position.
constexpr int OPTION_GAME_MODE = 0;
constexpr int OPTION_SINGLE_PLAYER = 1;
constexpr int OPTION_LEFT_PLAYER = 2;
constexpr int OPTION_RIGHT_PLAYER = 3;
constexpr int OPTION_RETURN = 4;

// Entries of mode_selector_menu, by position: the three levels, then the way back.
constexpr int MODE_REGULAR = 0;
constexpr int MODE_HARD = 1;
constexpr int MODE_UNLIMITED = 2;
constexpr int MODE_RETURN = 3;

struct PlayerKeys;

// Called by a main-menu choice: sets up, plays and tears down one match. Returns 1.
int new_game(int type);
// Called by main after start-up: the main menu, until the player leaves it.
void launch_menu();
// Called by the main menu's "Options": until its return entry, Escape or close.
void launch_option_menu();
// Called by the option menu's "Game mode": one choice of level, then back.
void launch_mode_selector_menu();
// Called by the menu frames for the pads' notices: the game type of the main-menu entry the
// highlight stands on, or 0 when it stands on no kind of match.
int highlighted_match_type();
// Called by the option menu and its screen: the binding an option entry redefines, or null.
PlayerKeys *binding_of_option(int entry);

#endif
