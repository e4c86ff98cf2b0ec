// lostdisplay.cpp: the end of the game when its X server goes away. Alone in this file because
// Xlib's header brings macros (None, Status, Window...) that break ordinary C++ code.
#include "lostdisplay.h"

#include "kavix.h"

#include <unistd.h>

#include <X11/Xlib.h>

namespace {

const char LOST_DISPLAY_LINE[] = "The X server is gone: the game ends\n";
constexpr int LOST_DISPLAY_STATUS = 1;

// Xlib's own handler calls exit(), whose handlers shut the library down while its input thread
// waits for the X lock: the process could hang for ever. Saves are atomic, so ending here, without
// the exit handlers, loses nothing. Only async-safe calls: any thread may be in here.
int end_at_once(Display *)
{
    if (fp) {
        ssize_t ignored = write(fileno(fp), LOST_DISPLAY_LINE, sizeof LOST_DISPLAY_LINE - 1);
        (void)ignored;
    }
    _exit(LOST_DISPLAY_STATUS);
}

} // namespace

void end_on_lost_display() { XSetIOErrorHandler(end_at_once); }
