// lostdisplay.h: the end of the game when its X server goes away.
#ifndef KAVIX_LOSTDISPLAY_H
#define KAVIX_LOSTDISPLAY_H

// Called by run_allegro right after the library started: a lost X connection then ends the
// process at once with status 1, after one log line.
void end_on_lost_display();

#endif
