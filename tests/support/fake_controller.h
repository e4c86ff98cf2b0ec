// fake_controller.h: the feeder side of a fake game controller. The game runs with the preloaded
// fake_joystick library, which sends the joystick driver's open of /dev/input/js<i> to a named
// pipe; a test makes that pipe, names it in the game's environment and writes the driver's
// js_event records into it.
#ifndef KAVIX_FAKE_CONTROLLER_H
#define KAVIX_FAKE_CONTROLLER_H

#include <string>

// Axis values as the device reports them: full scale is 32767 either way.
constexpr int AXIS_FULL = 32767;
constexpr int AXIS_CENTRE = 0;

struct FakeController {
    int index = 0;       // the driver's controller number (/dev/input/js<index>)
    int axes = 0;
    int buttons = 0;
    std::string pipe;    // path of the named pipe
    int fd = -1;         // our end, once the game has opened its end
};

// Makes the named pipe dir/js<index> for a controller with that many axes and buttons.
// False when the pipe cannot be made.
bool make_fake_controller(FakeController *c, const std::string &dir, int index, int axes, int buttons);
// The environment variable, "KAVIX_FAKE_JS<i>=...", that tells the preloaded library about it.
std::string fake_controller_variable(const FakeController &c);
// Opens our end of the pipe, waiting up to `seconds` for the game to open its end first.
// Ignores SIGPIPE from then on: a write after the game has ended fails instead.
bool connect_fake_controller(FakeController *c, double seconds);
// One event: an axis moved to value (-32767 .. 32767), a button pressed or let go.
bool send_axis(const FakeController &c, int axis, int value);
bool send_button(const FakeController &c, int button, bool down);
// Closes our end and removes the pipe.
void remove_fake_controller(FakeController *c);

#endif
