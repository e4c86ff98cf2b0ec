// levels.h: the three difficulty levels and their high-score tables.
#ifndef KAVIX_LEVELS_H
#define KAVIX_LEVELS_H

#include "kavix.h"

// Called by init_game: the three levels and their high-score tables.
void init_levels();
// Called by init_levels and --scores: the three levels' settings, names and score files, no table.
void define_levels();
// Called when the options are read: the level of that id, Regular for an unknown one.
Level *level_by_id(int id);
// Called by free_vars: releases the three high-score tables.
void free_levels();

#endif
