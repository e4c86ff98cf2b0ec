// lostdisplay.h: the end of the game when its X server goes away.
#ifndef KAVIX_LOSTDISPLAY_H
#define KAVIX_LOSTDISPLAY_H

// Called by run_allegro right after the library started: a lost X connection then ends the
// process at once with status 1, after the last saves and one log line.
void end_on_lost_display();

// Called by main before the game starts: save() runs, on whatever thread lost the display,
// before the process ends. The game must be gone within 2 s of its display: each save waits for
// its own lock half a second at most, and writes one small file.
void save_on_lost_display(void (*save)());
constexpr int MAX_LAST_SAVES = 4;

#endif
