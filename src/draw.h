// draw.h: the frame bracket and every screen.
#ifndef KAVIX_DRAW_H
#define KAVIX_DRAW_H

#include "kavix.h"

// First call of every frame: picks the surface to draw on.
void prepare_to_draw();
// Last call of every frame: presents the surface.
void buffer_onto_screen();
// One frame of the match or of the name entry.
void draw();
// The game screen, into buffer.
void draw_game();
// One complete menu frame.
void draw_menu(Menu *m);
void draw_main_menu(Menu *m);
void draw_option_menu(Menu *m);
void draw_mode_selector_menu(Menu *m);
// The name-entry screen, into buffer.
void draw_name_input();

#endif
