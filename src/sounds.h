// sounds.h: sound output and every sound effect.
#ifndef KAVIX_SOUNDS_H
#define KAVIX_SOUNDS_H

#include "kavix.h"

// YES while ticks run for the second time (a replay's check, a rollback): their sounds were
// heard already, so play_sound stays silent; set by whoever re-runs them.
extern int sounds_held_back;

// Called once at start-up when sounds are on: installs the output or turns sounds off.
void init_sound();
// The one way to make a sound: plays a sample placed at horizontal screen position x.
void play_sound(SAMPLE *s, int x);
// The stereo pan play_sound gives to a source at x (0 left, 255 right).
int sound_pan(int x);

#endif
