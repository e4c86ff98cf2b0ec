// lostdisplay.cpp: the end of the game when its X server goes away. Alone in this file because
// Xlib's header brings macros (None, Status, Window...) that break ordinary C++ code.
#include "lostdisplay.h"

#include "kavix.h"

#include <atomic>

#include <unistd.h>

#include <X11/Xlib.h>

namespace {

const char LOST_DISPLAY_LINE[] = "The X server is gone: the game ends\n";
constexpr int LOST_DISPLAY_STATUS = 1;

std::atomic<void (*)()> last_saves[MAX_LAST_SAVES];
std::atomic<int> nb_last_saves{0};
std::atomic<bool> ending{false};

// Xlib's own handler calls exit(), whose handlers shut the library down while its input thread
// waits for the X lock: the process could hang for ever. Saves are atomic, so ending here, without
// the exit handlers, loses nothing. The last saves take only their own locks, which no thread
// holds across a call to the X server; the rest is async-safe: any thread may be in here.
int end_at_once(Display *)
{
    // Both the main thread and the input thread may find the server gone: the first one ends it.
    if (ending.exchange(true))
        for (;;)
            pause();
    for (int i = 0; i < nb_last_saves; i++)
        if (void (*save)() = last_saves[i])
            save();
    if (fp) {
        std::fflush(fp);
        ssize_t ignored = write(fileno(fp), LOST_DISPLAY_LINE, sizeof LOST_DISPLAY_LINE - 1);
        (void)ignored;
    }
    _exit(LOST_DISPLAY_STATUS);
}

} // namespace

void end_on_lost_display() { XSetIOErrorHandler(end_at_once); }

void save_on_lost_display(void (*save)())
{
    int n = nb_last_saves;
    if (n >= MAX_LAST_SAVES)
        return;
    last_saves[n] = save;
    nb_last_saves = n + 1;
}
