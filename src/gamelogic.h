// gamelogic.h: the menu and match loops and the logic step.
#ifndef KAVIX_GAMELOGIC_H
#define KAVIX_GAMELOGIC_H

#include "kavix.h"
#include "matchstate.h"

// Runs one menu screen: the chosen entry, or -1 when left.
int play_the_menu(Menu *m, int state);
// The match's frame loop, until Escape or the close button. Returns 3.
int play_the_game();
// Called by the match loops once per frame: fps holds the frames of the previous second.
void count_frame(int *last_second);
// Called at the end of a match's loop (the local one and the network one): the two sides' tallies
// for the game types that keep them.
void log_tallies();
// One logic step of 1 ms.
void update_game_logic();
// Called by recorded, replayed and online matches and the tests: one whole tick from a record.
void run_match_tick(const TickInput *in);

#endif
