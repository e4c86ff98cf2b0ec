// joystick.h: game controllers through SDL2's game-controller layer, loaded once a pad may be
// there: read once per tick, seated in the order they are plugged in, read in one standard layout.
#ifndef KAVIX_JOYSTICK_H
#define KAVIX_JOYSTICK_H

#include "kavix.h"

constexpr int NO_CONTROLLER = -1;
// Seats for pads: 0 and 1 steer rackets, the others still work the menus and the pause.
constexpr int NB_CONTROLLER_SEATS = 4;
// Left stick travel, 32768 each way: a push starts at a quarter of it and ends below a fifth.
constexpr int STICK_PUSH = 8192;
constexpr int STICK_RELEASE = 6554;

// What a pad can ask for. Up/Down/Left/Right come from the left stick and the d-pad; the
// triggers, the right stick and the other buttons mean nothing to the game.
enum PadInput { PAD_UP, PAD_DOWN, PAD_LEFT, PAD_RIGHT, PAD_A, PAD_B, PAD_START, NB_PAD_INPUTS };

// The notice over the menus when a pad comes or goes: how long it shows, and its longest text.
constexpr long PAD_NOTICE_MS = 2000;
constexpr int PAD_NOTICE_SIZE = 192;

extern int joystick_on; // flag: [joystick] enabled of config//config.ini
extern int rumble_on;   // flag: [joystick] rumble of config//config.ini

// Called by run_allegro right after the keyboard, while config//config.ini is the current
// configuration file: reads the [joystick] settings; when a pad may be there (a game device, a
// mappings file, SDL2 in the process already) loads SDL2, starts its controller layer and seats
// the pads plugged in, else watches for a device to do so. A failure is logged and the game plays
// on without controllers.
void init_joystick();
// Called by free_vars at the end: closes the pads and SDL's controller layer.
void close_joystick();
// Called once per tick by the loops that read pads, before their input step: SDL is started here
// when a device that may be a pad came; SDL reads the devices here, pads plugged in or pulled out are seated or dropped (one log line each), a device
// SDL cannot read is named in the log. While the window has not the focus no pad holds anything,
// and whatever a pad holds when it comes in or when the focus comes back counts once let go.
void poll_controllers();

// Called by the library's display-switch callbacks (installed by init_joystick) when the window
// loses or gets back the keyboard focus.
void controllers_follow_focus(bool has_focus);
// Called by gere_input: the seat of the pad that steers the human in seat `index` (the index in
// `player`) of a match of `type`, or NO_CONTROLLER.
int controller_of_seat(int type, int index);
// Called by the racket and menu steps: whether the pad in seat c holds Up (Down) at the last
// poll. A free seat holds nothing.
bool controller_up(int c);
bool controller_down(int c);
// Called by the menu, pause and name-entry steps: whether seat c holds `input` at the last poll.
bool controller_held(int c, int input);
// Called by the match loop: whether `input` went down on any pad at the last poll.
bool any_controller_pressed(int input);
// Called by the paused screen's help line: how many pads are seated.
int nb_controllers();
// Called by the ball-racket collision steps: a short, light rumble on the pad that steers the
// human whose racket hit the ball. None with [joystick] rumble = 0, in a replay, in ticks run a
// second time, in a network match, or for a racket no pad steers.
void rumble_racket_hit(const Racket *r);
// Called by the point's end with the side that won it: a longer rumble on the pads of the humans
// of the other side, under the same rules.
void rumble_point_lost(int winner);
// The words printed on a pad's buttons in the layout's positions: A (the bottom face button),
// B (the right one) and Start.
struct PadButtonNames {
    const char *a;
    const char *b;
    const char *start;
};
// Called by the help texts that name pad buttons: the names on the first seated pad, by SDL's
// controller type (Xbox, PlayStation, Nintendo), else the generic A, B and Start.
PadButtonNames controller_button_names();
// Called by controller_button_names and the tests: the names for one SDL controller type.
PadButtonNames button_names_of_type(int sdl_controller_type);
// Called by the menu frames: the notice of the last pad that came or went less than
// PAD_NOTICE_MS ago, e.g. "Controller 2 : NAME - right racket", naming what its seat steers in a
// match of `type` (0: no kind of match highlighted). False, with text empty, when there is none.
bool controller_notice(int type, char *text, int size);
// Called by the match loop once per tick: whether a pad that steered a human of a match of
// `type` was pulled out since the last call and its seat is still free (the removals are
// forgotten by the call).
bool controller_left_match(int type);

#endif
