// timer.h: the millisecond and one-second callbacks and the close hook.
#ifndef KAVIX_TIMER_H
#define KAVIX_TIMER_H

// Called by run_allegro: installs the timers and resets the counters. Always -1.
int init_timer();
// Timer thread, every millisecond.
void game_timer();
// Timer thread, every second: the rally's second (none while paused) and the time played.
void game_sec_timer();
// Window close button.
void function_close_window();

#endif
