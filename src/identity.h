// identity.h: how the desktop knows the game's window: its class, its icon, its process and title.
#ifndef KAVIX_IDENTITY_H
#define KAVIX_IDENTITY_H

// Called by main before the library is installed, which is when the window is created and
// reads both.
void set_window_identity();
// Called by the start-up once the window shows its mode: the icon in full colour, the process
// and its machine, and the title in UTF-8, which current desktops read instead of the old hints.
void set_desktop_properties(const char *title);

#endif
