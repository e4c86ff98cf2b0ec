// keyhold.cpp: the X server's own view of the Pause key. The library flips key[KEY_PAUSE] on every
// press the server sends, and a held key's repeat sends a press every 20-500 ms depending on the
// desktop's setting; the server's key map shows the key down throughout a hold. Alone in this file
// with identity.cpp because xalleg.h brings Xlib's macros.
#include "keyhold.h"

#include <allegro.h>
#include <xalleg.h>
#include <X11/keysym.h>

namespace {

constexpr int BITS_PER_BYTE = 8;
constexpr int KEYMAP_BYTES = 32; // XQueryKeymap's bit array: one bit per key code

} // namespace

bool pause_key_held_on_server()
{
    // The library initialises Xlib for threads: one request from this thread is safe beside its own.
    Display *d = _xwin.display;
    if (!d)
        return false;
    static const int code = XKeysymToKeycode(d, XK_Pause);
    if (code <= 0)
        return false;
    char keys[KEYMAP_BYTES];
    XQueryKeymap(d, keys);
    return (keys[code / BITS_PER_BYTE] >> (code % BITS_PER_BYTE)) & 1;
}
