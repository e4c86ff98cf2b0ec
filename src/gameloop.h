// gameloop.h: the menu and match loops, and the frames they count.
#ifndef KAVIX_GAMELOOP_H
#define KAVIX_GAMELOOP_H

#include "kavix.h"

// Called by the menu dispatchers: runs one menu screen; the chosen entry, or -1 when left.
int play_the_menu(Menu *m, int state);
// Called by new_game and play_replay: the match's frame loop, until Escape or the close button.
// Returns 3.
int play_the_game();
// Called by the match loops once per frame: fps holds the frames of the previous second.
void count_frame(int *last_second);
// Called at the end of a match's loop (the local one and the network one): the two sides' tallies
// for the game types that keep them.
void log_tallies();

#endif
