// moves.h: ball, racket and spark motion, collisions and the star field.
#ifndef KAVIX_MOVES_H
#define KAVIX_MOVES_H

#include "kavix.h"

// Called by update_game_logic for every ball in play.
void move_ball(Ball *b);
// Called after every racket bounce: holds the ball within the current level's limits.
void limit_ball_speed(Ball *b);
// Called by update_game_logic for every racket.
void move_racket(Racket *r);
// Rectangle overlap of two sprites placed at integer top-left corners. -1 or 0.
int detect_collision(BITMAP *a, int ax, int ay, BITMAP *b, int bx, int by);
// Euclidean distance between two points.
double distance(double x1, double y1, double x2, double y2);
// Whether the ball touches the racket's end (END_TOP or END_BOTTOM). -1 or 0.
int detect_extrem_collision(const Ball *b, const Racket *r, int end);
// Bounce off the racket's face.
void gere_ball_racket_collision(Ball *b, Racket *r);
// Bounce off one of the racket's rounded ends.
void gere_ball_racket_extrem_collision(Ball *b, Racket *r, int end);
// A burst of sparks of the given kind, from a wall (no racket) or a racket hit.
void throw_sparks(int kind, const Racket *r, const Ball *b);
// Starts one spark in slot i.
void add_random_spark(int i, const Racket *r, const Ball *b, int kind);
// Called by update_game_logic for every live spark.
void move_spark(Spark *s);
// Called by initialize_stars and the star-field step: puts a star at a new random place.
void place_star(Star *s);
// Called by update_game_logic: one tick of the star field, then its new speed.
void move_stars();
// Truncates toward zero like a cast, but saturates out-of-range values (NaN gives 0).
int truncate_to_int(double v);

#endif
