// timer.h: the millisecond and one-second callbacks, the close hook and the stop signals.
#ifndef KAVIX_TIMER_H
#define KAVIX_TIMER_H

// Called by run_allegro: installs the timers and resets the counters. Always -1.
int init_timer();
// Timer thread, every millisecond.
void game_timer();
// Timer thread, every second: the rally's second (none while paused) and the time played.
void game_sec_timer();
// Called by game_sec_timer with the steady clock in milliseconds: whether this call stands for a
// second of play. After a gap (the process stopped, the computer suspended) the library delivers
// the missed seconds in a burst of calls: the call after the gap and the burst earn nothing.
bool is_a_played_second(long long now_ms);
// Window close button.
void function_close_window();
// Called by run_allegro before the library starts: the stop signals wait, since the library's own
// handlers, installed as it starts, would shut it down half-started (SIGABRT, SIGSEGV). The
// library's threads keep them held for good.
void hold_stop_signals();
// Called by run_allegro right after the library started: Ctrl+C, kill and a closed terminal
// close the game like the close button; a signal held meanwhile arrives now.
void catch_stop_signals();
// Called by the frames when a frame is left out because the picture stands still: the
// millisecond timer slows down, for the ticks then only feed the menus' key reading.
void slow_ticks();
// Called by every frame drawn and by the match loop when it starts or resumes: one tick a
// millisecond again.
void full_ticks();
// Called by the name entry while it waits for a key: whether a stop signal arrived.
bool stop_requested();
// Called by main at a normal end: after a stop signal, the library is shut down and the process
// ends by that signal, as an interrupted program does.
void end_if_stopped();

#endif
