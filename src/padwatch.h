// padwatch.h: whether a game controller may be plugged in, told without SDL from the input
// devices the player may read, at start-up and whenever the device folders change.
#ifndef KAVIX_PADWATCH_H
#define KAVIX_PADWATCH_H

#include <bitset>

// Where the system puts input devices: event* and js* in the first, hidraw* in the second.
constexpr char INPUT_DEVICE_DIR[] = "/dev/input";
constexpr char HIDRAW_DEVICE_DIR[] = "/dev";

// What an input device reports (Linux evdev): its key and button codes, and its absolute axes.
constexpr int NB_INPUT_KEY_CODES = 0x300;
constexpr int NB_INPUT_AXIS_CODES = 0x40;
struct InputCaps {
    std::bitset<NB_INPUT_KEY_CODES> keys;
    std::bitset<NB_INPUT_AXIS_CODES> axes;
};

// Called by game_device_in and the tests: whether a device with these capabilities may be a game
// controller (joystick or gamepad buttons, or a stick's two axes on a device that is neither a
// pointer nor a touch surface).
bool looks_like_game_device(const InputCaps &caps);
// Called by init_joystick (with INPUT_DEVICE_DIR and HIDRAW_DEVICE_DIR) and the tests: whether a
// device the game may read there may be a game controller.
bool game_device_in(const char *input_dir, const char *hidraw_dir);
// Called by init_joystick when SDL stays unloaded: watches both folders for devices coming or
// becoming readable. False when the system cannot watch them.
bool watch_game_devices(const char *input_dir, const char *hidraw_dir);
// Called once per tick while SDL stays unloaded: whether a device that may be a game controller
// is there after a change of the folders since the last call. One read when nothing changed.
bool game_device_arrived();
// Called by close_joystick and when SDL starts: stops watching.
void stop_watching_game_devices();

#endif
