// gamelogic.h: the logic step, and one tick of a match run from its input record.
#ifndef KAVIX_GAMELOGIC_H
#define KAVIX_GAMELOGIC_H

#include "kavix.h"
#include "matchstate.h"

// Called by each tick of an unrecorded match and by run_match_tick: one logic step of 1 ms.
void update_game_logic();
// Called by recorded, replayed and online matches and the tests: one whole tick from a record.
void run_match_tick(const TickInput *in);

#endif
