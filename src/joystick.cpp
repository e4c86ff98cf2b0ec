// joystick.cpp: game controllers through SDL2's game-controller layer (no SDL window, video or
// sound: Allegro keeps those).
#include "joystick.h"

#include "padwatch.h"
#include "sdlcalls.h"
#include "sounds.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

int joystick_on = YES;
int rumble_on = YES;

namespace {

const char SECTION[] = "joystick";
constexpr int PAD_NAME_SIZE = 128;
constexpr int EVENTS_PER_READ = 16;
const char UNNAMED_PAD[] = "(unnamed)";
constexpr int GUID_TEXT_SIZE = 33; // 32 hexadecimal digits

// The mappings file: the community's database of every known pad is some 400 KB.
constexpr off_t MAPPINGS_MAX_BYTES = 4 * 1024 * 1024;
const char MAPPINGS_PLATFORM_FIELD[] = "platform:";
// Lines skipped beyond these are counted in one line, so that a wrong file cannot flood the log.
constexpr int MAPPINGS_MAX_LINE_NOTES = 10;

// The four directions of the left stick, in PadInput order.
constexpr int NB_DIRECTIONS = 4;
static_assert(PAD_UP == 0 && PAD_DOWN == 1 && PAD_LEFT == 2 && PAD_RIGHT == 3, "directions first");

// One seat: the pad in it and what it held at the last two polls.
struct PadSeat {
    SDL_GameController *pad; // null: the seat is free
    SDL_JoystickID id;
    char name[PAD_NAME_SIZE];
    bool held[NB_PAD_INPUTS];
    bool was_held[NB_PAD_INPUTS];
    bool stick[NB_DIRECTIONS]; // the left stick pushes that way (with hysteresis)
    // Inputs held when the pad came in, or when the window got the focus back, count for nothing
    // until all of them are let go: a pad lying on a button does not act by itself.
    bool waits_for_release;
};

PadSeat seats[NB_CONTROLLER_SEATS] = {};
bool sdl_started = false;
// SDL2 is not loaded yet: the device folders are watched for a pad.
bool watching = false;
bool following_focus = false;
constexpr int LOAD_ERROR_SIZE = 512;
// Seats whose pad was pulled out since the match loop last asked, one bit a seat.
unsigned removed_seats = 0;
// Pads are read whatever window has the focus: the game ignores them while it has not. Set by
// the library's display-switch callbacks on its X event thread. The window starts with it.
std::atomic<bool> focus_away{false};

// Which seat steers each seat of `player`, by game type. Seat 0 goes with the single and the
// left-hand bindings, seat 1 with the right-hand binding.
constexpr int NB_PLAYER_SEATS = 3;
constexpr int SEAT_CONTROLLERS[][NB_PLAYER_SEATS] = {
    {1, 0, NO_CONTROLLER},                         // Human vs Human: right edge, left edge
    {NO_CONTROLLER, NO_CONTROLLER, NO_CONTROLLER}, // Computer vs Computer
    {0, NO_CONTROLLER, NO_CONTROLLER},             // Human vs Computer
    {1, 0, NO_CONTROLLER},                         // Two Humans vs Computer: right-hand, left-hand
};

// A pad SDL cannot name still gets a line in the log.
void copy_name(char *to, const char *name)
{
    std::snprintf(to, PAD_NAME_SIZE, "%s", name ? name : UNNAMED_PAD);
}

// Rumbles: the motors' strengths (0-65535, low and high frequency) and how long they run.
struct Rumble {
    Uint16 low;
    Uint16 high;
    Uint32 ms;
};
constexpr Rumble HIT_RUMBLE = {0x3000, 0x5000, 90};
constexpr Rumble POINT_LOST_RUMBLE = {0xa000, 0x7000, 400};

// The words on the buttons, by SDL's controller type. SDL reads every pad by position (see
// init_joystick), so a Nintendo pad's bottom button, labelled B, is the layout's A.
struct TypeNames {
    SDL_GameControllerType type;
    PadButtonNames names;
};
constexpr PadButtonNames GENERIC_NAMES = {"A", "B", "Start"};
constexpr TypeNames TYPE_NAMES[] = {
    {SDL_CONTROLLER_TYPE_XBOX360, {"A", "B", "Start"}},
    {SDL_CONTROLLER_TYPE_XBOXONE, {"A", "B", "Menu"}},
    {SDL_CONTROLLER_TYPE_PS3, {"Cross", "Circle", "Start"}},
    {SDL_CONTROLLER_TYPE_PS4, {"Cross", "Circle", "Options"}},
    {SDL_CONTROLLER_TYPE_PS5, {"Cross", "Circle", "Options"}},
    {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, {"B", "A", "+"}},
    {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, {"B", "A", "+"}},
    {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT, {"B", "A", "-"}},
    {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT, {"B", "A", "+"}},
};

// What each seat of `player` steers, by game type, for the notices.
const char *const SEAT_ROLES[][NB_PLAYER_SEATS] = {
    {"right racket", "left racket", nullptr},                                   // Human vs Human
    {nullptr, nullptr, nullptr},                                                // Computer vs Computer
    {"left racket", nullptr, nullptr},                                          // Human vs Computer
    {"left racket, right-hand keys", "left racket, left-hand keys", nullptr},   // Two Humans vs Computer
};
const char MENUS_ONLY[] = "menus only";
const char UNPLUGGED[] = "unplugged";

// The last pad that came or went, for the notice over the menus.
struct PadNotice {
    bool any;
    int seat;
    bool came;
    long at_ms; // steady clock
    char name[PAD_NAME_SIZE];
};
PadNotice notice = {};

long steady_now_ms()
{
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void note_seat_change(int c, const char *name, bool came)
{
    notice.any = true;
    notice.seat = c;
    notice.came = came;
    notice.at_ms = steady_now_ms();
    copy_name(notice.name, name);
}

// What seat c steers in a match of `type`.
const char *seat_role(int type, int c)
{
    if (type < GT_HUMAN_VS_HUMAN || type > GT_TWO_HUMANS_VS_COMPUTER)
        return nullptr;
    for (int i = 0; i < NB_PLAYER_SEATS; i++)
        if (SEAT_CONTROLLERS[type - GT_HUMAN_VS_HUMAN][i] == c)
            return SEAT_ROLES[type - GT_HUMAN_VS_HUMAN][i];
    return MENUS_ONLY;
}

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

// A pad in the standard layout, device index `which`: seated in the first free seat.
void seat_pad(int which)
{
    SDL_JoystickID id = sdl.SDL_JoystickGetDeviceInstanceID(which);
    if (id < 0 || seat_of_instance(id) != NO_CONTROLLER)
        return; // gone already, or announced twice
    char name[PAD_NAME_SIZE];
    copy_name(name, sdl.SDL_GameControllerNameForIndex(which));
    int c = free_seat();
    if (c == NO_CONTROLLER) {
        std::fprintf(fp, "Game controller ignored, every seat is taken : %s\n", name);
        return;
    }
    SDL_GameController *pad = sdl.SDL_GameControllerOpen(which);
    if (!pad) {
        std::fprintf(fp, "Unable to open the game controller %s : %s\n", name, sdl.SDL_GetError());
        return;
    }
    seats[c] = PadSeat{};
    seats[c].pad = pad;
    seats[c].id = id;
    seats[c].waits_for_release = true;
    copy_name(seats[c].name, name);
    // The seat's number lights on pads that show one (from 0: the first light).
    sdl.SDL_GameControllerSetPlayerIndex(pad, c);
    note_seat_change(c, name, true);
    std::fprintf(fp, "Game controller connected : %s\n", name);
}

// A device SDL cannot read in the standard layout: the player learns how to teach it the pad.
void note_unknown_device(int which)
{
    if (sdl.SDL_IsGameController(which))
        return; // its controller event follows
    char name[PAD_NAME_SIZE];
    copy_name(name, sdl.SDL_JoystickNameForIndex(which));
    char guid[GUID_TEXT_SIZE];
    sdl.SDL_JoystickGetGUIDString(sdl.SDL_JoystickGetDeviceGUID(which), guid, sizeof guid);
    std::fprintf(fp, "Game controller not known to SDL : %s (GUID %s) : describe it in the file named by [joystick] mappings\n",
                 name, guid);
}

void unseat_pad(SDL_JoystickID id)
{
    int c = seat_of_instance(id);
    if (c == NO_CONTROLLER)
        return;
    std::fprintf(fp, "Game controller removed : %s\n", seats[c].name);
    note_seat_change(c, seats[c].name, false);
    sdl.SDL_GameControllerClose(seats[c].pad);
    seats[c] = PadSeat{};
    removed_seats |= 1u << c;
}

// Plugged in and pulled out since the last read; every other event is dropped, so that the
// queue never fills: the game reads the pads' state directly.
void take_device_events()
{
    SDL_Event events[EVENTS_PER_READ];
    int n;
    while ((n = sdl.SDL_PeepEvents(events, EVENTS_PER_READ, SDL_GETEVENT, SDL_JOYDEVICEADDED, SDL_JOYDEVICEADDED)) > 0)
        for (int i = 0; i < n; i++)
            note_unknown_device(events[i].jdevice.which);
    while ((n = sdl.SDL_PeepEvents(events, EVENTS_PER_READ, SDL_GETEVENT, SDL_CONTROLLERDEVICEADDED,
                               SDL_CONTROLLERDEVICEREMOVED)) > 0) {
        for (int i = 0; i < n; i++) {
            if (events[i].type == SDL_CONTROLLERDEVICEADDED)
                seat_pad(events[i].cdevice.which);
            else
                unseat_pad(events[i].cdevice.which);
        }
    }
    sdl.SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// A push counts from a quarter of the travel and lasts until the stick comes back within a
// fifth: a stick wobbling at the threshold pushes once.
bool stick_pushes(int value, int direction, bool was_pushed)
{
    int needed = was_pushed ? STICK_RELEASE : STICK_PUSH;
    return direction < 0 ? value <= -needed : value >= needed;
}

bool button(SDL_GameController *pad, SDL_GameControllerButton b)
{
    return sdl.SDL_GameControllerGetButton(pad, b) != 0;
}

// The left stick's four directions, each with its hysteresis.
void read_stick(PadSeat *s)
{
    int x = sdl.SDL_GameControllerGetAxis(s->pad, SDL_CONTROLLER_AXIS_LEFTX);
    int y = sdl.SDL_GameControllerGetAxis(s->pad, SDL_CONTROLLER_AXIS_LEFTY);
    s->stick[PAD_UP] = stick_pushes(y, -1, s->stick[PAD_UP]);
    s->stick[PAD_DOWN] = stick_pushes(y, 1, s->stick[PAD_DOWN]);
    s->stick[PAD_LEFT] = stick_pushes(x, -1, s->stick[PAD_LEFT]);
    s->stick[PAD_RIGHT] = stick_pushes(x, 1, s->stick[PAD_RIGHT]);
}

// What the pad holds now, in the game's terms, before the focus and the release rule.
void read_raw(PadSeat *s, bool *held)
{
    read_stick(s);
    held[PAD_UP] = s->stick[PAD_UP] || button(s->pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    held[PAD_DOWN] = s->stick[PAD_DOWN] || button(s->pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    held[PAD_LEFT] = s->stick[PAD_LEFT] || button(s->pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    held[PAD_RIGHT] = s->stick[PAD_RIGHT] || button(s->pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    held[PAD_A] = button(s->pad, SDL_CONTROLLER_BUTTON_A);
    held[PAD_B] = button(s->pad, SDL_CONTROLLER_BUTTON_B);
    held[PAD_START] = button(s->pad, SDL_CONTROLLER_BUTTON_START);
}

// What seat c holds now for the game: nothing while the window is in the background, nor from
// the moment it comes in or back until everything is let go.
void read_seat(PadSeat *s)
{
    std::copy(s->held, s->held + NB_PAD_INPUTS, s->was_held);
    bool raw[NB_PAD_INPUTS];
    read_raw(s, raw);
    if (focus_away)
        s->waits_for_release = true;
    else if (s->waits_for_release)
        s->waits_for_release = std::any_of(raw, raw + NB_PAD_INPUTS, [](bool h) { return h; });
    for (int i = 0; i < NB_PAD_INPUTS; i++)
        s->held[i] = raw[i] && !s->waits_for_release;
}

// Why a mappings file cannot be read, in the player's words, or null when it can: fills `text`.
const char *read_mappings_file(const char *file, std::string *text)
{
    int fd = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? "there is no such file" : std::strerror(errno);
    struct stat st;
    const char *problem = nullptr;
    if (fstat(fd, &st) != 0)
        problem = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        problem = "it is a folder, not a file";
    else if (!S_ISREG(st.st_mode))
        problem = "it is not an ordinary file";
    else if (st.st_size == 0)
        problem = "the file is empty";
    else if (st.st_size > MAPPINGS_MAX_BYTES)
        problem = "the file is larger than 4 MB";
    if (!problem) {
        text->resize(static_cast<size_t>(st.st_size));
        ssize_t got = read(fd, text->data(), text->size());
        if (got < 0)
            problem = std::strerror(errno);
        else
            text->resize(static_cast<size_t>(got));
    }
    close(fd);
    return problem;
}

// The value of the line's platform field, or why the line has none that can be read.
const char *line_platform(const std::string &line, std::string *platform)
{
    size_t at = line.find(MAPPINGS_PLATFORM_FIELD);
    if (at == std::string::npos)
        return "it has no platform: field (such as platform:Linux,)";
    at += sizeof MAPPINGS_PLATFORM_FIELD - 1;
    size_t comma = line.find(',', at);
    if (comma == std::string::npos)
        return "its platform: field does not end with a comma";
    *platform = line.substr(at, comma - at);
    return nullptr;
}

// Tells why a line was skipped, for the first few.
void note_skipped_line(const char *file, int line_number, const char *why, int *nb_noted)
{
    if ((*nb_noted)++ < MAPPINGS_MAX_LINE_NOTES)
        std::fprintf(fp, "Game controller mappings \"%s\", line %d skipped : %s\n", file, line_number, why);
}

// One line of the file: whether SDL took it. Blank lines, comments and lines for other
// systems are passed over quietly, as in the community's database.
bool take_mapping_line(const char *file, std::string line, int line_number, int *nb_noted)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#')
        return false;
    std::string platform;
    if (const char *why = line_platform(line, &platform)) {
        note_skipped_line(file, line_number, why, nb_noted);
        return false;
    }
    if (strcasecmp(platform.c_str(), sdl.SDL_GetPlatform()) != 0)
        return false;
    if (sdl.SDL_GameControllerAddMapping(line.c_str()) < 0) {
        std::string why = std::string("SDL refused it (") + sdl.SDL_GetError() + ")";
        note_skipped_line(file, line_number, why.c_str(), nb_noted);
        return false;
    }
    return true;
}

// Pads SDL does not know, from the optional [joystick] mappings file; loaded before SDL starts,
// so that such a pad already plugged in is seen at start-up. The file is read here rather than by
// SDL, which blocks on a pipe and skips a faulty line without a word.
void load_mappings(const char *file)
{
    if (!file || file[0] == '\0')
        return;
    std::string text;
    if (const char *problem = read_mappings_file(file, &text)) {
        std::fprintf(fp, "Unable to read the game controller mappings \"%s\" : %s\n", file, problem);
        return;
    }
    int taken = 0, nb_noted = 0, line_number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        taken += take_mapping_line(file, text.substr(start, end - start), ++line_number, &nb_noted);
        start = end + 1;
    }
    if (nb_noted > MAPPINGS_MAX_LINE_NOTES)
        std::fprintf(fp, "Game controller mappings \"%s\" : %d more lines skipped\n", file,
                     nb_noted - MAPPINGS_MAX_LINE_NOTES);
    std::fprintf(fp, "Game controller mappings : %d from \"%s\"\n", taken, file);
}

void lose_focus() { controllers_follow_focus(false); }
void regain_focus() { controllers_follow_focus(true); }

// SDL2 loaded and its controller layer started, with the pads the mappings file (none: null or
// empty) describes. A failure is logged and the game plays on without controllers.
bool start_sdl(const char *mappings)
{
    stop_watching_game_devices();
    watching = false;
    char why[LOAD_ERROR_SIZE];
    if (!load_sdl(why, sizeof why)) {
        std::fprintf(fp, "Game controllers unavailable : %s\n", why);
        return false;
    }
    // The game keeps its own handling of SIGINT and SIGTERM; there is no SDL window, so SDL
    // reads pads whichever window has the focus, and the game decides what counts.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Buttons by position, not by label: the bottom button chooses and the right one goes back
    // on every pad, Nintendo's included; the help texts name them by their labels.
    sdl.SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    load_mappings(mappings);
    if (sdl.SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(fp, "Game controllers unavailable : %s\n", sdl.SDL_GetError());
        return false;
    }
    sdl_started = true;
    return true;
}

void follow_focus()
{
    if (following_focus)
        return;
    focus_away = false;
    set_display_switch_callback(SWITCH_OUT, lose_focus);
    set_display_switch_callback(SWITCH_IN, regain_focus);
    following_focus = true;
}

} // namespace

void init_joystick()
{
    joystick_on = get_config_int(SECTION, "enabled", 1) != 0 ? YES : NO;
    rumble_on = get_config_int(SECTION, "rumble", 1) != 0 ? YES : NO;
    if (joystick_on == NO || sdl_started || watching)
        return;
    // The focus is followed from the start, so that a pad seen later is read by the same rule.
    follow_focus();
    // SDL2 and the libraries it brings cost a player without a pad much of the start-up and of
    // the memory: they wait for a device that may be a pad. A mappings file asks for pads by
    // name, and SDL2 already in the process costs nothing more.
    const char *mappings = get_config_string(SECTION, "mappings", "");
    bool now = (mappings && mappings[0] != '\0') || sdl_in_process() ||
               game_device_in(INPUT_DEVICE_DIR, HIDRAW_DEVICE_DIR);
    // A system that cannot tell when devices come gets SDL at once, which can.
    if (!now && watch_game_devices(INPUT_DEVICE_DIR, HIDRAW_DEVICE_DIR)) {
        watching = true;
        return;
    }
    if (start_sdl(mappings))
        poll_controllers();
}

void close_joystick()
{
    stop_watching_game_devices();
    watching = false;
    if (following_focus) {
        remove_display_switch_callback(lose_focus);
        remove_display_switch_callback(regain_focus);
        following_focus = false;
    }
    if (!sdl_started)
        return;
    for (PadSeat &s : seats) {
        if (s.pad)
            sdl.SDL_GameControllerClose(s.pad);
        s = PadSeat{};
    }
    sdl.SDL_Quit();
    sdl_started = false;
    removed_seats = 0;
    notice = PadNotice{};
}

void poll_controllers()
{
    if (watching && game_device_arrived())
        start_sdl(nullptr);
    if (!sdl_started)
        return;
    sdl.SDL_GameControllerUpdate();
    take_device_events();
    for (PadSeat &s : seats)
        if (s.pad)
            read_seat(&s);
}

void controllers_follow_focus(bool has_focus) { focus_away = !has_focus; }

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

// Rumbles belong to a match played now on this machine: not to a replay, ticks run again, a
// network match (whose ticks may be run again when the other side's inputs arrive) or a menu.
bool rumble_allowed()
{
    return sdl_started && rumble_on == YES && nb_controllers() > 0 && game_state == GS_MATCH &&
           match_mode != MATCH_REPLAYED && sounds_held_back != YES && net_overlay.shown != YES;
}

// The pad that steers human i of the match, if one is seated.
void rumble_player(int i, const Rumble &r)
{
    if (player[i] == nullptr || player[i]->control != CONTROL_HUMAN)
        return;
    int c = controller_of_seat(game_type, i);
    if (is_seated(c))
        sdl.SDL_GameControllerRumble(seats[c].pad, r.low, r.high, r.ms);
}

void rumble_racket_hit(const Racket *r)
{
    if (!rumble_allowed())
        return;
    for (int i = 0; i < nb_max_players; i++)
        if (player[i] != nullptr && player[i]->racket == r)
            rumble_player(i, HIT_RUMBLE);
}

void rumble_point_lost(int winner)
{
    if (!rumble_allowed())
        return;
    for (int i = 0; i < nb_max_players; i++)
        if (player[i] != nullptr && player[i]->side != winner)
            rumble_player(i, POINT_LOST_RUMBLE);
}

PadButtonNames button_names_of_type(int sdl_controller_type)
{
    for (const TypeNames &t : TYPE_NAMES)
        if (t.type == sdl_controller_type)
            return t.names;
    return GENERIC_NAMES;
}

PadButtonNames controller_button_names()
{
    for (const PadSeat &s : seats)
        if (s.pad)
            return button_names_of_type(sdl.SDL_GameControllerGetType(s.pad));
    return GENERIC_NAMES;
}

bool controller_notice(int type, char *text, int size)
{
    text[0] = '\0';
    if (!notice.any || steady_now_ms() - notice.at_ms >= PAD_NOTICE_MS)
        return false;
    const char *what = notice.came ? seat_role(type, notice.seat) : UNPLUGGED;
    if (what)
        std::snprintf(text, static_cast<size_t>(size), "Controller %d : %s - %s", notice.seat + 1, notice.name, what);
    else
        std::snprintf(text, static_cast<size_t>(size), "Controller %d : %s", notice.seat + 1, notice.name);
    return true;
}

bool controller_left_match(int type)
{
    bool left = false;
    for (int i = 0; i < NB_PLAYER_SEATS; i++) {
        // A pad swapped meanwhile (during the name entry) leaves the seat steered.
        int c = controller_of_seat(type, i);
        if (c != NO_CONTROLLER && (removed_seats & (1u << c)) != 0 && !is_seated(c))
            left = true;
    }
    removed_seats = 0;
    return left;
}
