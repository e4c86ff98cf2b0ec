// gamedata.h: the three datafiles of sprites, sounds and fonts.
#ifndef KAVIX_GAMEDATA_H
#define KAVIX_GAMEDATA_H

#include "kavix.h"

// Called by init_game: loads and checks the three datafiles.
int load_game_data();
// Called by free_vars: releases the datafiles loaded.
void unload_game_data();

#endif
