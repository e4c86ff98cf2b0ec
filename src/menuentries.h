// menuentries.h: the entries of the three menus: their positions, and what each stands for (a
// kind of match, a key binding, a level).
#ifndef KAVIX_MENUENTRIES_H
#define KAVIX_MENUENTRIES_H

#include "kavix.h"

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

// What match_type_of_entry gives for an entry that starts no match.
constexpr int NO_MATCH = 0;

// Called by the main menu: the game type a main-menu entry starts, or NO_MATCH.
int match_type_of_entry(int entry);
// Called by the menu frames for the pads' notices: the game type of the main-menu entry the
// highlight stands on, or NO_MATCH when it stands on no kind of match.
int highlighted_match_type();
// Called by the option menu and its screen: the binding an option entry redefines, or null.
PlayerKeys *binding_of_option(int entry);
// Called by the mode selector: the level a mode-selector entry chooses, or null.
Level *level_of_entry(int entry);

#endif
