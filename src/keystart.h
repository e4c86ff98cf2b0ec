// keystart.h: the keyboard's late start, with the X server's events kept waiting until it runs.
#ifndef KAVIX_KEYSTART_H
#define KAVIX_KEYSTART_H

// Called by run_allegro before the window shows: the X server's events stay queued, in order,
// until start_keyboard. Nothing is held without the library's X connection.
void hold_input_events();

// Called after the first screen is up: starts the keyboard, then lets the library take the
// queued events, so that a key pressed on the first screen before this still counts.
void start_keyboard();

#endif
