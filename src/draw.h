// draw.h: the frame bracket and every screen.
#ifndef KAVIX_DRAW_H
#define KAVIX_DRAW_H

#include "kavix.h"

// Called first in every frame: picks the surface to draw on.
void prepare_to_draw();
// Called last in every frame: presents the surface.
void buffer_onto_screen();
// Called by buffer_onto_screen in an enlarged window: every pixel of `from` becomes a
// scale x scale block of `to` (the screen or a part of it, or a bitmap of the same colour depth),
// written straight into its rows.
void enlarge_frame(BITMAP *from, BITMAP *to, int scale);
// Called by the match loop and the name entry: one frame of the match or of the name entry. A
// paused match whose picture is on screen already is not drawn again: the call only waits as long
// as a frame would take.
void draw();
// Called wherever the picture may have to be drawn again for a reason the frames cannot see (a
// new screen mode, the focus back, another screen): the next frame is drawn and presented.
// Safe from any thread.
void invalidate_frame();
// Called by the start-up: `work` runs once, right after the next frame is on the screen (what a
// player does not wait for comes after the first picture).
void after_next_frame(void (*work)());
// Called by the tests: the frames begun so far (drawn, whether presented or not).
unsigned nb_frames_begun();
// Called by draw in a match: the game screen, into buffer, with the pause notice while paused.
void draw_game();
// Called by play_the_menu once per pass: one complete frame of the menu game_state names; when
// that picture is on screen already, it only waits as long as a frame would take.
void draw_menu(Menu *m);
// Called by draw_menu: the main menu screen, into buffer only (no surface chosen or shown).
void draw_main_menu(Menu *m);
// Called by draw_menu and by the key question, which draws over it: the option screen, into buffer.
void draw_option_menu(Menu *m);
// Called by draw_menu: the mode selector screen, into buffer.
void draw_mode_selector_menu(Menu *m);
// Called by draw during a name entry: the name-entry screen, into buffer.
void draw_name_input();

// A screen of a network game outside its match: a heading, then lines of text.
constexpr int INFO_MAX_LINES = 12;
constexpr int INFO_TEXT = 0;    // what the screen says
constexpr int INFO_TYPED = 1;   // what the player types
constexpr int INFO_HINT = 2;    // the keys that work
struct InfoLine {
    const char *text;
    int tone;                   // INFO_TEXT, INFO_TYPED or INFO_HINT
};
struct InfoScreen {
    const char *heading;
    InfoLine lines[INFO_MAX_LINES];
    int nb_lines;
};

// Called by the network game's screens once per frame: one complete frame of the screen. A
// heading too wide for the field goes on two lines; a line too wide wraps at its spaces.
void draw_info_screen(const InfoScreen *s);
// Called by draw_info_screen and the tests: where text, too wide for `width` pixels in font f,
// is best cut into two lines (the space nearest its middle), or -1 when it fits or has no space.
int split_point(FONT *f, const char *text, int width);

#endif
