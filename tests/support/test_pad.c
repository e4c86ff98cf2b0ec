/* test_pad.c: virtual game controllers for the end-to-end tests, preloaded into the real game.
 *
 * The game reads its pads once per tick through SDL_GameControllerUpdate. This library, put in
 * the game's LD_PRELOAD by the tests, takes that call over: it first applies the next command
 * of the file named by KAVIX_TEST_PAD_COMMANDS (attaching, moving or detaching an SDL virtual
 * controller), then runs SDL's own update. One command a call: every state a test asks for lasts
 * at least one tick of the game, so a press and its release are both seen. Each command applied
 * is copied to the file's ".applied" companion, for the tests to wait on.
 *
 * What the game asks of the pads is noted too, one line each: "rumble PAD LOW HIGH" (the end of a
 * rumble, 0 0, left out) in the ".rumble" companion and "player PAD INDEX" in the ".player" one.
 *
 * Commands, one a line, pads numbered from 0 in the order they are attached:
 *   attach NAME          a virtual controller in the standard layout
 *   attach_holding BUTTON NAME  the same, plugged in with that button already down
 *   attach_as VENDOR PRODUCT NAME  the same, with USB ids (hexadecimal) that tell SDL its kind
 *   detach PAD
 *   axis PAD AXIS VALUE  SDL_GameControllerAxis, -32768 .. 32767
 *   button PAD BUTTON 0|1  SDL_GameControllerButton
 */
#define _GNU_SOURCE
#include <SDL2/SDL.h>

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MAX_PADS = 16, LINE_SIZE = 256 };

static long commands_read = 0; /* bytes of the command file taken so far */
/* The library's own handle on every pad it attached (SDL shares it with the game's, counting
 * the opens): values are set through it whether the game has opened the pad or not. */
static SDL_Joystick *pads[MAX_PADS];
/* The same pads read as controllers: where the layout's buttons and axes sit on each device,
 * which depends on the mapping SDL picked for its kind. */
static SDL_GameController *layouts[MAX_PADS];
static int nb_pads = 0;

static SDL_Joystick *pad_at(int pad) { return pad >= 0 && pad < nb_pads ? pads[pad] : NULL; }

/* One line in the command file's companion with that suffix. */
static void note(const char *suffix, const char *line)
{
    const char *file = getenv("KAVIX_TEST_PAD_COMMANDS");
    if (!file)
        return;
    char name[LINE_SIZE + 16];
    snprintf(name, sizeof name, "%s%s", file, suffix);
    FILE *out = fopen(name, "a");
    if (!out)
        return;
    fputs(line, out);
    fclose(out);
}

static int SDLCALL note_rumble(void *userdata, Uint16 low, Uint16 high)
{
    char line[LINE_SIZE];
    if (low == 0 && high == 0)
        return 0;
    snprintf(line, sizeof line, "rumble %d %u %u\n", (int)(intptr_t)userdata, (unsigned)low, (unsigned)high);
    note(".rumble", line);
    return 0;
}

static void SDLCALL note_player_index(void *userdata, int index)
{
    char line[LINE_SIZE];
    snprintf(line, sizeof line, "player %d %d\n", (int)(intptr_t)userdata, index);
    note(".player", line);
}

/* A button of the standard layout pressed or let go on the pad, wherever its mapping puts it. */
static void set_button(int pad, int button, int down)
{
    SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(layouts[pad], button);
    if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON)
        SDL_JoystickSetVirtualButton(pads[pad], bind.value.button, (Uint8)down);
    else if (bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS)
        SDL_JoystickSetVirtualAxis(pads[pad], bind.value.axis, down ? SDL_JOYSTICK_AXIS_MAX : 0);
    else
        SDL_JoystickSetVirtualButton(pads[pad], button, (Uint8)down);
}

static void set_axis(int pad, int axis, int value)
{
    SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(layouts[pad], axis);
    int device_axis = bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS ? bind.value.axis : axis;
    SDL_JoystickSetVirtualAxis(pads[pad], device_axis, (Sint16)value);
}

/* Attaches a pad; the button given (or -1: none) is down from its first read. */
static void attach(const char *name, int held_button, unsigned vendor, unsigned product)
{
    static char names[MAX_PADS][LINE_SIZE];
    if (nb_pads == MAX_PADS)
        return;
    snprintf(names[nb_pads], LINE_SIZE, "%s", name);
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = names[nb_pads];
    desc.vendor_id = (Uint16)vendor;
    desc.product_id = (Uint16)product;
    desc.userdata = (void *)(intptr_t)nb_pads;
    desc.Rumble = note_rumble;
    desc.SetPlayerIndex = note_player_index;
    int device = SDL_JoystickAttachVirtualEx(&desc);
    if (device < 0)
        return;
    pads[nb_pads] = SDL_JoystickOpen(device);
    layouts[nb_pads] = SDL_GameControllerOpen(device);
    if (!pads[nb_pads] || !layouts[nb_pads])
        return;
    if (held_button >= 0)
        set_button(nb_pads, held_button, 1);
    nb_pads++;
}

static void detach(int pad)
{
    SDL_Joystick *j = pad_at(pad);
    if (!j)
        return;
    SDL_JoystickID id = SDL_JoystickInstanceID(j);
    SDL_GameControllerClose(layouts[pad]);
    SDL_JoystickClose(j);
    pads[pad] = NULL;
    layouts[pad] = NULL;
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            SDL_JoystickDetachVirtual(i);
}

static void apply(const char *line)
{
    char word[LINE_SIZE];
    int pad = 0, what = 0, value = 0;
    unsigned vendor = 0, product = 0;
    if (sscanf(line, "attach_holding %d %255[^\n]", &what, word) == 2) {
        attach(word, what, 0, 0);
    } else if (sscanf(line, "attach_as %x %x %255[^\n]", &vendor, &product, word) == 3) {
        attach(word, -1, vendor, product);
    } else if (sscanf(line, "attach %255[^\n]", word) == 1) {
        attach(word, -1, 0, 0);
    } else if (sscanf(line, "detach %d", &pad) == 1) {
        detach(pad);
    } else if (sscanf(line, "axis %d %d %d", &pad, &what, &value) == 3) {
        if (pad_at(pad))
            set_axis(pad, what, value);
    } else if (sscanf(line, "button %d %d %d", &pad, &what, &value) == 3) {
        if (pad_at(pad))
            set_button(pad, what, value);
    }
}

/* The next whole line of the command file, if any. */
static int next_command(char *line)
{
    const char *file = getenv("KAVIX_TEST_PAD_COMMANDS");
    if (!file)
        return 0;
    FILE *in = fopen(file, "r");
    if (!in)
        return 0;
    int got = fseek(in, commands_read, SEEK_SET) == 0 && fgets(line, LINE_SIZE, in) &&
              strchr(line, '\n') != NULL;
    fclose(in);
    if (got)
        commands_read += (long)strlen(line);
    return got;
}

static void note_applied(const char *line) { note(".applied", line); }

void SDL_GameControllerUpdate(void)
{
    static void (*sdl_update)(void) = NULL;
    if (!sdl_update)
        *(void **)&sdl_update = dlsym(RTLD_NEXT, "SDL_GameControllerUpdate");
    char line[LINE_SIZE];
    if (next_command(line)) {
        apply(line);
        note_applied(line);
    }
    if (sdl_update)
        sdl_update();
}
