// draw.h: the frames of the screens: each call draws and presents one complete frame, or leaves
// it out while the picture on screen stands still.
#ifndef KAVIX_DRAW_H
#define KAVIX_DRAW_H

#include "infoscreen.h"
#include "kavix.h"

// Called by the match loop and the name entry: one frame of the match or of the name entry. A
// paused match whose picture is on screen already is not drawn again: the call only waits as long
// as a frame would take.
void draw();
// Called by play_the_menu once per pass: one complete frame of the menu game_state names; when
// that picture is on screen already, it only waits as long as a frame would take.
void draw_menu(Menu *m);
// Called by the network game's screens once per frame: one complete frame of the screen. A
// heading too wide for the field goes on two lines; a line too wide wraps at its spaces.
void draw_info_screen(const InfoScreen *s);
// Called by set_player_keys before each key it waits for: one frame of the option screen with the
// question over it.
void draw_key_question(const char *question);
// Called by the start-up: `work` runs once, right after the next frame is on the screen (what a
// player does not wait for comes after the first picture).
void after_next_frame(void (*work)());

#endif
