// keyhold.h: whether the X server holds a key down, which its key repeat does not disturb.
#ifndef KAVIX_KEYHOLD_H
#define KAVIX_KEYHOLD_H

// Called by the pause watch while the Pause key may be held: whether the server has it down now.
// False when the display cannot be asked (no X display), so that every flip counts as a press.
bool pause_key_held_on_server();

#endif
