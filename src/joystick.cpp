// joystick.cpp: game controllers through SDL2's game-controller layer (no SDL window, video or
// sound: Allegro keeps those).
#include "joystick.h"

#include <SDL2/SDL.h>

#include <algorithm>

int joystick_on = YES;

namespace {

const char SECTION[] = "joystick";
constexpr int PAD_NAME_SIZE = 128;
constexpr int EVENTS_PER_READ = 16;
const char UNNAMED_PAD[] = "(unnamed)";

// One seat: the pad in it and what it held at the last two polls.
struct PadSeat {
    SDL_GameController *pad; // null: the seat is free
    SDL_JoystickID id;
    char name[PAD_NAME_SIZE];
    bool held[NB_PAD_INPUTS];
    bool was_held[NB_PAD_INPUTS];
};

PadSeat seats[NB_CONTROLLER_SEATS] = {};
bool sdl_started = false;
// Seats whose pad was pulled out since the match loop last asked, one bit a seat.
unsigned removed_seats = 0;

// Which seat steers each seat of `player`, by game type. Seat 0 goes with the single and the
// left-hand bindings, seat 1 with the right-hand binding.
constexpr int NB_PLAYER_SEATS = 3;
constexpr int SEAT_CONTROLLERS[][NB_PLAYER_SEATS] = {
    {1, 0, NO_CONTROLLER},                         // Human vs Human: right edge, left edge
    {NO_CONTROLLER, NO_CONTROLLER, NO_CONTROLLER}, // Computer vs Computer
    {0, NO_CONTROLLER, NO_CONTROLLER},             // Human vs Computer
    {1, 0, NO_CONTROLLER},                         // Two Humans vs Computer: right-hand, left-hand
};

bool is_seated(int c) { return c >= 0 && c < NB_CONTROLLER_SEATS && seats[c].pad != nullptr; }

int seat_of_instance(SDL_JoystickID id)
{
    for (int c = 0; c < NB_CONTROLLER_SEATS; c++)
        if (seats[c].pad && seats[c].id == id)
            return c;
    return NO_CONTROLLER;
}

int free_seat()
{
    for (int c = 0; c < NB_CONTROLLER_SEATS; c++)
        if (!seats[c].pad)
            return c;
    return NO_CONTROLLER;
}

// A pad SDL cannot name still gets a line in the log.
void copy_name(char *to, const char *name)
{
    std::snprintf(to, PAD_NAME_SIZE, "%s", name ? name : UNNAMED_PAD);
}

// A pad in the standard layout, device index `which`: seated in the first free seat.
void seat_pad(int which)
{
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(which);
    if (id < 0 || seat_of_instance(id) != NO_CONTROLLER)
        return; // gone already, or announced twice
    char name[PAD_NAME_SIZE];
    copy_name(name, SDL_GameControllerNameForIndex(which));
    int c = free_seat();
    if (c == NO_CONTROLLER) {
        std::fprintf(fp, "Game controller ignored, every seat is taken : %s\n", name);
        return;
    }
    SDL_GameController *pad = SDL_GameControllerOpen(which);
    if (!pad) {
        std::fprintf(fp, "Unable to open the game controller %s : %s\n", name, SDL_GetError());
        return;
    }
    seats[c] = PadSeat{};
    seats[c].pad = pad;
    seats[c].id = id;
    copy_name(seats[c].name, name);
    std::fprintf(fp, "Game controller connected : %s\n", name);
}

void unseat_pad(SDL_JoystickID id)
{
    int c = seat_of_instance(id);
    if (c == NO_CONTROLLER)
        return;
    std::fprintf(fp, "Game controller removed : %s\n", seats[c].name);
    SDL_GameControllerClose(seats[c].pad);
    seats[c] = PadSeat{};
    removed_seats |= 1u << c;
}

// Plugged in and pulled out since the last read; every other event is dropped, so that the
// queue never fills: the game reads the pads' state directly.
void take_device_events()
{
    SDL_Event events[EVENTS_PER_READ];
    int n;
    while ((n = SDL_PeepEvents(events, EVENTS_PER_READ, SDL_GETEVENT, SDL_CONTROLLERDEVICEADDED,
                               SDL_CONTROLLERDEVICEREMOVED)) > 0) {
        for (int i = 0; i < n; i++) {
            if (events[i].type == SDL_CONTROLLERDEVICEADDED)
                seat_pad(events[i].cdevice.which);
            else
                unseat_pad(events[i].cdevice.which);
        }
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

bool stick_pushes(int value, int direction)
{
    return direction < 0 ? value <= -STICK_PUSH : value >= STICK_PUSH;
}

bool button(SDL_GameController *pad, SDL_GameControllerButton b)
{
    return SDL_GameControllerGetButton(pad, b) != 0;
}

// What seat c holds now, in the game's terms.
void read_seat(PadSeat *s)
{
    std::copy(s->held, s->held + NB_PAD_INPUTS, s->was_held);
    int x = SDL_GameControllerGetAxis(s->pad, SDL_CONTROLLER_AXIS_LEFTX);
    int y = SDL_GameControllerGetAxis(s->pad, SDL_CONTROLLER_AXIS_LEFTY);
    s->held[PAD_UP] = stick_pushes(y, -1) || button(s->pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    s->held[PAD_DOWN] = stick_pushes(y, 1) || button(s->pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    s->held[PAD_LEFT] = stick_pushes(x, -1) || button(s->pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    s->held[PAD_RIGHT] = stick_pushes(x, 1) || button(s->pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    s->held[PAD_A] = button(s->pad, SDL_CONTROLLER_BUTTON_A);
    s->held[PAD_B] = button(s->pad, SDL_CONTROLLER_BUTTON_B);
    s->held[PAD_START] = button(s->pad, SDL_CONTROLLER_BUTTON_START);
}

// Pads SDL does not know, from the optional [joystick] mappings file; loaded before SDL starts,
// so that such a pad already plugged in is seen at start-up.
void load_mappings()
{
    const char *file = get_config_string(SECTION, "mappings", "");
    if (!file || file[0] == '\0')
        return;
    int added = SDL_GameControllerAddMappingsFromFile(file);
    if (added < 0)
        std::fprintf(fp, "Unable to read the game controller mappings \"%s\" : %s\n", file, SDL_GetError());
    else
        std::fprintf(fp, "Game controller mappings : %d from \"%s\"\n", added, file);
}

} // namespace

void init_joystick()
{
    joystick_on = get_config_int(SECTION, "enabled", 1) != 0 ? YES : NO;
    if (joystick_on == NO || sdl_started)
        return;
    // The game keeps its own handling of SIGINT and SIGTERM; there is no SDL window, so pads
    // are read whichever window has the focus.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    load_mappings();
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(fp, "Game controllers unavailable : %s\n", SDL_GetError());
        return;
    }
    sdl_started = true;
    poll_controllers();
}

void close_joystick()
{
    if (!sdl_started)
        return;
    for (PadSeat &s : seats) {
        if (s.pad)
            SDL_GameControllerClose(s.pad);
        s = PadSeat{};
    }
    SDL_Quit();
    sdl_started = false;
    removed_seats = 0;
}

void poll_controllers()
{
    if (!sdl_started)
        return;
    SDL_GameControllerUpdate();
    take_device_events();
    for (PadSeat &s : seats)
        if (s.pad)
            read_seat(&s);
}

int controller_of_seat(int type, int index)
{
    if (type < GT_HUMAN_VS_HUMAN || type > GT_TWO_HUMANS_VS_COMPUTER || index < 0 || index >= NB_PLAYER_SEATS)
        return NO_CONTROLLER;
    return SEAT_CONTROLLERS[type - GT_HUMAN_VS_HUMAN][index];
}

bool controller_up(int c) { return controller_held(c, PAD_UP); }

bool controller_down(int c) { return controller_held(c, PAD_DOWN); }

bool controller_held(int c, int input)
{
    return is_seated(c) && input >= 0 && input < NB_PAD_INPUTS && seats[c].held[input];
}

bool any_controller_pressed(int input)
{
    for (int c = 0; c < NB_CONTROLLER_SEATS; c++)
        if (controller_held(c, input) && !seats[c].was_held[input])
            return true;
    return false;
}

int nb_controllers()
{
    int n = 0;
    for (int c = 0; c < NB_CONTROLLER_SEATS; c++)
        n += is_seated(c);
    return n;
}

bool controller_left_match(int type)
{
    bool left = false;
    for (int i = 0; i < NB_PLAYER_SEATS; i++) {
        int c = controller_of_seat(type, i);
        if (c != NO_CONTROLLER && (removed_seats & (1u << c)) != 0)
            left = true;
    }
    removed_seats = 0;
    return left;
}
