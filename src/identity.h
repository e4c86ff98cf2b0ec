// identity.h: how the desktop knows the game's window: its class and its icon.
#ifndef KAVIX_IDENTITY_H
#define KAVIX_IDENTITY_H

// Called by main before the library is installed, which is when the window is created and
// reads both.
void set_window_identity();

#endif
