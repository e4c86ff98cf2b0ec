// menuscreens.h: the menu screens, each drawn into buffer.
#ifndef KAVIX_MENUSCREENS_H
#define KAVIX_MENUSCREENS_H

#include "kavix.h"

// Called by draw_menu: the main menu screen, into buffer only (no surface chosen or shown).
void draw_main_menu(Menu *m);
// Called by draw_menu and by the key question, which draws over it: the option screen, into buffer.
void draw_option_menu(Menu *m);
// Called by draw_menu: the mode selector screen, into buffer.
void draw_mode_selector_menu(Menu *m);
// Called by draw_menu over any menu: a pad that came or went, above the entry's description, for
// a moment; nothing for an empty text.
void draw_pad_notice(const char *text);

#endif
