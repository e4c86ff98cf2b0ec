// joystick.cpp: game controllers through the library's joystick driver.
#include "joystick.h"

#include <algorithm>

int joystick_on = YES;
int pause_button = DEFAULT_PAUSE_BUTTON;

namespace {

const char SECTION[] = "joystick";
constexpr int Y_AXIS = 1;          // a stick's axes are x, then y
constexpr int AXES_OF_A_STICK = 2; // a lone axis (a throttle) has no y
constexpr int NB_SEATS = 3;

// Which controller steers each seat of `player`, by game type. Controller 0 goes with the single
// and the left-hand bindings, controller 1 with the right-hand binding.
constexpr int SEAT_CONTROLLERS[][NB_SEATS] = {
    {1, 0, NO_CONTROLLER},                         // Human vs Human: right edge, left edge
    {NO_CONTROLLER, NO_CONTROLLER, NO_CONTROLLER}, // Computer vs Computer
    {0, NO_CONTROLLER, NO_CONTROLLER},             // Human vs Computer
    {1, 0, NO_CONTROLLER},                         // Two Humans vs Computer: right-hand, left-hand
};

// The pause button's state at the last poll, per controller, and whether it went down then.
bool pause_was_down[MAX_JOYSTICKS] = {};
bool pause_press_pending = false;

bool is_present(int c) { return c >= 0 && c < std::min(num_joysticks, MAX_JOYSTICKS); }

// Whether the y axis of any stick of controller c is pushed up (or down) past the threshold.
bool holds_y(int c, bool up)
{
    if (!is_present(c))
        return false;
    const JOYSTICK_INFO &j = joy[c];
    for (int s = 0; s < std::min(j.num_sticks, MAX_JOYSTICK_STICKS); s++) {
        const JOYSTICK_STICK_INFO &stick = j.stick[s];
        if (stick.num_axis < AXES_OF_A_STICK)
            continue;
        const JOYSTICK_AXIS_INFO &y = stick.axis[Y_AXIS];
        if (up ? y.d1 : y.d2)
            return true;
    }
    return false;
}

bool any_holds_y(bool up)
{
    for (int c = 0; c < num_joysticks; c++)
        if (holds_y(c, up))
            return true;
    return false;
}

bool button_down(int c, int b)
{
    if (!is_present(c) || b < 0 || b >= std::min(joy[c].num_buttons, MAX_JOYSTICK_BUTTONS))
        return false;
    return joy[c].button[b].b != 0;
}

void note_pause_button()
{
    pause_press_pending = false;
    for (int c = 0; c < MAX_JOYSTICKS; c++) {
        bool down = button_down(c, pause_button);
        if (down && !pause_was_down[c])
            pause_press_pending = true;
        pause_was_down[c] = down;
    }
}

} // namespace

void init_joystick()
{
    joystick_on = get_config_int(SECTION, "enabled", 1) != 0 ? YES : NO;
    pause_button = get_config_int(SECTION, "pause_button", DEFAULT_PAUSE_BUTTON);
    if (joystick_on == NO)
        return;
    // With no device the driver still installs, finds nothing and leaves a text in
    // allegro_error: that is the usual case, not a failure, and the text must not surface later.
    if (install_joystick(JOY_TYPE_AUTODETECT) != 0 || num_joysticks == 0) {
        allegro_error[0] = '\0';
        return;
    }
    std::fprintf(fp, "Game controllers found : %d\n", num_joysticks);
}

void poll_controllers()
{
    if (num_joysticks > 0)
        poll_joystick();
    note_pause_button();
}

int controller_of_seat(int type, int index)
{
    if (type < GT_HUMAN_VS_HUMAN || type > GT_TWO_HUMANS_VS_COMPUTER || index < 0 || index >= NB_SEATS)
        return NO_CONTROLLER;
    return SEAT_CONTROLLERS[type - GT_HUMAN_VS_HUMAN][index];
}

bool controller_up(int c) { return holds_y(c, true); }

bool controller_down(int c) { return holds_y(c, false); }

bool any_controller_up() { return any_holds_y(true); }

bool any_controller_down() { return any_holds_y(false); }

bool any_controller_button(int b)
{
    for (int c = 0; c < num_joysticks; c++)
        if (button_down(c, b))
            return true;
    return false;
}

bool controller_pause_pressed()
{
    bool pressed = pause_press_pending;
    pause_press_pending = false;
    return pressed;
}
