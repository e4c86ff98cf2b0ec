// frame.h: the frame bracket: the surface each frame is drawn on, and its way onto the screen.
#ifndef KAVIX_FRAME_H
#define KAVIX_FRAME_H

#include "kavix.h"

// Called first in every frame: picks the surface to draw on.
void prepare_to_draw();
// Called last in every frame: presents the surface.
void buffer_onto_screen();
// Called by buffer_onto_screen in an enlarged window: every pixel of `from` becomes a
// scale x scale block of `to` (the screen or a part of it, or a bitmap of the same colour depth),
// written straight into its rows.
void enlarge_frame(BITMAP *from, BITMAP *to, int scale);
// Called by the match screen and the tests: the frames begun so far (drawn, whether presented or not).
unsigned nb_frames_begun();

#endif
