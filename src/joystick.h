// joystick.h: game controllers, through the library's joystick driver: installed at start-up,
// read once per tick, and turned into racket pushes, menu commands and the pause button.
#ifndef KAVIX_JOYSTICK_H
#define KAVIX_JOYSTICK_H

#include "kavix.h"

constexpr int NO_CONTROLLER = -1;
constexpr int DEFAULT_PAUSE_BUTTON = 7; // Start on the common layouts
constexpr int MENU_CHOOSE_BUTTON = 0;   // like Enter
constexpr int MENU_BACK_BUTTON = 1;     // like Escape

extern int joystick_on;   // flag: [joystick] enabled of config//config.ini
extern int pause_button;  // [joystick] pause_button; outside 0-31 no button pauses

// Called by run_allegro right after the keyboard, while config//config.ini is the current
// configuration file: reads the [joystick] settings and installs the driver.
void init_joystick();
// Called by the match and menu loops once per tick, before the input step: the driver reads
// the devices only here.
void poll_controllers();

// Called by gere_input: the controller that steers the human in seat `index` (the index in
// `player`) of a match of `type`, or NO_CONTROLLER.
int controller_of_seat(int type, int index);
// Called by the keyboard step: whether controller c holds the Y axis of any of its sticks up
// (down) past the driver's digital threshold. A controller that is not there holds nothing.
bool controller_up(int c);
bool controller_down(int c);
// Called by the menu navigation: the same on any controller.
bool any_controller_up();
bool any_controller_down();
// Called by the menu navigation: whether button b is down on any controller.
bool any_controller_button(int b);
// Called by the match loop once per tick, after poll_controllers: true on the one tick at which
// the pause button goes down on a controller, so that a held button toggles the pause once.
bool controller_pause_pressed();

#endif
