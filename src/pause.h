// pause.h: pausing a match by key, by another input source, and when the window loses the focus.
#ifndef KAVIX_PAUSE_H
#define KAVIX_PAUSE_H

#include "kavix.h"

// The Pause key flips key[KEY_PAUSE] on every press the X server sends, and a held key's repeat
// sends presses too, at whatever pace the desktop sets; the server itself shows the key down
// from the press to the release.
struct PauseKeyWatch {
    int last_state;    // key[KEY_PAUSE] as last seen
    bool watching;     // a counted press is not over: the server is asked once a frame
    bool seen_up;      // the server showed the key up since the counted press
    bool fresh_press;  // the server showed a new press whose flip has not come yet
    long up_since_ms;  // when the key was seen up
};

// Called by any input source (keys, controllers) during a match: pauses or resumes, one toggle a call.
void toggle_pause();
// Called by the match loop when it starts: not paused, keys as they stand, focus loss watched.
void begin_pause_watch();
// Called by the match loop when it ends: not paused, focus loss no longer watched.
void end_pause_watch();
// Called by the match loop once per frame: focus loss, Pause and P.
void gere_pause_keys();
// Called by the network match when it starts: as begin_pause_watch, but a focus loss pauses
// nothing (the other player would be stopped by this window's focus).
void begin_pause_watch_without_focus();
// Called by the network match once per frame, where a pause is agreed with the other game: whether
// Pause or P was pressed (a focus loss settled as gere_pause_keys does); it toggles nothing.
bool pause_keys_pressed();
// Whether P toggles the pause: it does unless a human of the match in progress plays with it.
bool p_key_pauses();
// Called once per frame with key[KEY_PAUSE], the server's view of the key (asked only while a
// press is being followed) and the time: whether the key was pressed. The first flip from rest is
// a press; then the flips of the key repeat count for nothing until the server shows the key let go
// and, for a flip the library delivers late, for a short while after; a new press the server shows
// meanwhile counts when its flip comes. So holding Pause toggles once at any repeat rate.
bool pause_key_pressed(PauseKeyWatch *w, int state, bool (*held_on_server)(), long now_ms);
// Called by the match loop when a pad that played in the match is pulled out: paused, whatever before.
void pause_match();
// Called by the paused screen: the help line naming the keys and buttons that work now.
void pause_help_line(char *text, int size);
// Called by the display when the window loses the keyboard focus.
void pause_on_focus_loss();
// Called by the full-screen switch around its change of the window, which takes the focus away
// for a moment: a focus loss meanwhile pauses nothing (the keys it lets go are still settled).
void hold_focus_pause(bool held);
// Called by the match loop after the high-score name entry: what the keys did meanwhile was typing,
// not a pause or a resume.
void forget_pause_keys();

#endif
