// matchsetup.h: the records of a new match, built for its type, and released after it.
#ifndef KAVIX_MATCHSETUP_H
#define KAVIX_MATCHSETUP_H

#include "kavix.h"

// Called by new_game: builds every record of a fresh match of the given type.
int init_new_game(int type);
// Called by init_new_game and after every point: serves the ball from the left.
void init_new_ball(Ball *b);
// Called by init_new_game: places a racket at its player's edge.
void init_new_racket(Racket *r, Player *p);
// Called by init_new_game: a new star field of NB_STARS stars.
StarField initialize_stars();

// Called by new_game after each match: releases the match's records.
void free_playing_vars();

#endif
