// matchscreen.h: the match screen and the high-score name entry.
#ifndef KAVIX_MATCHSCREEN_H
#define KAVIX_MATCHSCREEN_H

#include "kavix.h"

// The paused screen's help line, with room for the controllers' own button names.
constexpr int PAUSE_HELP_SIZE = 96;

// Called by draw in a match: the game screen, into buffer, with the pause notice while paused.
void draw_game();
// Called by draw during a name entry: the name-entry screen, into buffer.
void draw_name_input();
// Called by every other screen drawn into buffer: the next match frame clears the surface whole
// rather than erasing what the last one drew.
void forget_game_frame();

#endif
