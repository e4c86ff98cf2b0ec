// test_keystart.cpp: keys that reach the window before the keyboard has started wait for it, in
// their order, and none is taken while they wait.
#include "keystart.h"
#include "testenv.h"

// Google Test first: Xlib's macros (None, Bool) would rename its own names.
#include <gtest/gtest.h>

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>

#include <string>

namespace {

constexpr double WAIT_SECONDS = 10;

// A press and a release of each key, sent to the game's window from a connection of our own.
void send_keys(const std::string &chars)
{
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    for (char c : chars)
        for (int type : {KeyPress, KeyRelease}) {
            XKeyEvent e = {};
            e.type = type;
            e.display = d;
            e.window = _xwin.window;
            e.root = DefaultRootWindow(d);
            e.same_screen = True;
            e.keycode = XKeysymToKeycode(d, static_cast<KeySym>(c));
            XSendEvent(d, _xwin.window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                       reinterpret_cast<XEvent *>(&e));
        }
    XCloseDisplay(d); // flushes the events to the server
}

bool all_four_events_queued() { return XEventsQueued(_xwin.display, QueuedAfterReading) >= 4; }

TEST(KeyboardStart, KeysSentBeforeItWaitForItInTheirOrder)
{
    clear_keybuf();
    hold_input_events();
    ASSERT_NO_FATAL_FAILURE(send_keys("ab"));
    ASSERT_TRUE(wait_until(all_four_events_queued, WAIT_SECONDS)) << "the events were taken while held";
    _xwin_handle_input(); // what the library's event thread does at each of its ticks
    EXPECT_FALSE(keypressed());
    EXPECT_TRUE(all_four_events_queued());

    start_keyboard();
    ASSERT_TRUE(wait_until([] { return keypressed() != 0; }, WAIT_SECONDS)) << "the held keys never came";
    EXPECT_EQ(readkey() & 0xff, 'a');
    ASSERT_TRUE(wait_until([] { return keypressed() != 0; }, WAIT_SECONDS));
    EXPECT_EQ(readkey() & 0xff, 'b');
}

} // namespace
