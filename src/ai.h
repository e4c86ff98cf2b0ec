// ai.h: the computer player.
#ifndef KAVIX_AI_H
#define KAVIX_AI_H

#include "kavix.h"

// Called by gere_input once per tick for every computer player.
void gere_input_ai(Player *p);
// The ball coming towards the player's edge, or null.
Ball *define_nearest_ball(const Player *p);
// Where the ball's centre will be when it reaches the racket's face.
int define_pos_y_ball(const Ball *b, const Player *p);
// Whether the racket must leave for the impact point y now. -1 or 0.
int time_to_move(const Player *p, const Ball *b, int y);
// Whether the racket can reach height t before the ball arrives. -1 or 0.
int is_able_to_join_point(const Player *p, const Ball *b, int t);
// The speed step of the drift back to the middle.
double adjust_center_speed(const Player *p);

#endif
