// keystart.cpp: the keyboard starts once the first screen is up. Its start opens the X input
// method, which reads the locale's whole table of compose sequences: about a quarter of the wait
// for the window. Until then the library's event thread reads nothing, so that no key sent to the
// first screen is taken before the keyboard can count it. Alone in this file because xalleg.h
// brings Xlib's macros.
#include "keystart.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>

namespace {

void (*handler_before_hold)() = nullptr;
bool holding = false;

// Takes no event: Xlib keeps them queued for the library's own handler.
void leave_events_queued() {}

// The library's event thread calls the handler under the same lock.
void set_input_handler(void (*handler)())
{
    XLOCK();
    _xwin_input_handler = handler;
    XUNLOCK();
}

} // namespace

void hold_input_events()
{
    if (!_xwin.display || holding)
        return;
    handler_before_hold = _xwin_input_handler;
    set_input_handler(leave_events_queued);
    holding = true;
}

void start_keyboard()
{
    install_keyboard();
    if (!holding)
        return;
    set_input_handler(handler_before_hold);
    holding = false;
}
