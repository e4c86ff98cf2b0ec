// pause.h: pausing a match by key, by another input source, and when the window loses the focus.
#ifndef KAVIX_PAUSE_H
#define KAVIX_PAUSE_H

#include "kavix.h"

// The Pause key flips key[KEY_PAUSE] on every press and again on every key repeat while held.
struct PauseKeyWatch {
    int last_state;     // key[KEY_PAUSE] as last seen
    long last_flip_ms;  // when it last changed
    long pending_ms;    // a change still waiting to show it was no key repeat, or NO_PENDING_FLIP
};
constexpr long NO_PENDING_FLIP = -1;

// Called by any input source (keys, controllers) during a match: pauses or resumes, one toggle a call.
void toggle_pause();
// Called by the match loop when it starts: not paused, keys as they stand, focus loss watched.
void begin_pause_watch();
// Called by the match loop when it ends: not paused, focus loss no longer watched.
void end_pause_watch();
// Called by the match loop once per frame: focus loss, Pause and P.
void gere_pause_keys();
// Whether P toggles the pause: it does unless a human of the match in progress plays with it.
bool p_key_pauses();
// Called once per frame with key[KEY_PAUSE] and the time: whether the key was pressed. A held
// key's repeat flips the state many times in quick succession; only a lone change counts, once
// it has stood alone for a short while, so that holding Pause toggles once.
bool pause_key_pressed(PauseKeyWatch *w, int state, long now_ms);
// Called by the match loop when a pad that played in the match is pulled out: paused, whatever before.
void pause_match();
// Called by the paused screen: the help line naming the keys and buttons that work now.
void pause_help_line(char *text, int size);
// Called by the display when the window loses the keyboard focus.
void pause_on_focus_loss();

#endif
