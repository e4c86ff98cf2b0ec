// netscreens.cpp: the screens around a network match: the join screen (an address typed, or a
// game of the local network chosen), the waiting screen, the end screens and the rematch choice.
#include "netscreens.h"

#include "draw.h"
#include "input.h"
#include "joystick.h"
#include "kavix.h"
#include "lanfind.h"
#include "portmap.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char ANY_KEY_HINT[] = "Press a key to go on to the main menu";
const char CANCEL_HINT[] = "Escape to cancel";
const char NO_CONNECTION[] = "The connection to the other game could not be made";
const char AGREED_RESULT[] = "The match ends at the last moment both games agree on";
const char REMATCH_HINT[] = "Enter: play again - Escape: back to the menu";
const char REMATCH_WAIT[] = "Waiting for the other player's choice";
constexpr unsigned SCREEN_REST_MS = 10;   // screens around the match redraw at a calm pace
constexpr int MAX_SHOWN_ADDRESSES = 6;
constexpr int MAX_LISTED_GAMES = 5;       // games of the local network on the join screen at once

void add_line(InfoScreen *s, const char *text, int tone)
{
    if (s->nb_lines < INFO_MAX_LINES)
        s->lines[s->nb_lines++] = {text, tone};
}

// The hint stays last.
void add_line_above_hint(InfoScreen *s, const char *text, int tone)
{
    if (s->nb_lines == 0 || s->nb_lines >= INFO_MAX_LINES)
        return add_line(s, text, tone);
    s->lines[s->nb_lines] = s->lines[s->nb_lines - 1];
    s->lines[s->nb_lines - 1] = {text, tone};
    s->nb_lines++;
}

// The keyboard as a screen last saw it: a key held when the screen came counts only once let go
// and pressed again, so that a racket key held at the end of a match does not skip its message.
struct KeyWatch {
    bool down[KEY_MAX];
};

void watch_keys(KeyWatch *w)
{
    for (int k = 0; k < KEY_MAX; k++)
        w->down[k] = key[k] != 0;
}

// A key pressed (Pause aside: it toggles), a pad's A, B or Start, or the close button.
bool key_or_button_pressed(KeyWatch *w)
{
    bool pressed = false;
    for (int k = 0; k < KEY_MAX; k++) {
        bool down = key[k] != 0;
        if (down && !w->down[k] && k != KEY_PAUSE)
            pressed = true;
        w->down[k] = down;
    }
    poll_controllers();
    for (int input : {PAD_A, PAD_B, PAD_START})
        pressed = pressed || any_controller_pressed(input);
    return pressed || close_state != 0;
}

// The games found on the local network, as the join screen lists them: a window of them around
// the chosen one (-1: none chosen, the typed address counts).
struct FoundGames {
    LanGame games[LAN_MAX_GAMES];
    int nb_games;
    int chosen;
    char lines[MAX_LISTED_GAMES][NET_LINE_SIZE];
};

void list_found_games(FoundGames *f, InfoScreen *s)
{
    f->nb_games = lanfind_games(f->games, LAN_MAX_GAMES);
    f->chosen = std::min(f->chosen, f->nb_games - 1);
    if (f->nb_games == 0) {
        add_line(s, "Looking for games on this network...", INFO_HINT);
        return;
    }
    add_line(s, "Games on this network (Up and Down to choose one) :", INFO_TEXT);
    int first = std::clamp(f->chosen - MAX_LISTED_GAMES / 2, 0, std::max(0, f->nb_games - MAX_LISTED_GAMES));
    for (int i = first; i < f->nb_games && i < first + MAX_LISTED_GAMES; i++) {
        LanGame g = f->games[i]; // a copy: the line is written into the same record
        std::snprintf(f->lines[i - first], NET_LINE_SIZE, "%s %s:%u - %s", i == f->chosen ? ">" : " ", g.address, g.port,
                      g.name);
        add_line(s, f->lines[i - first], i == f->chosen ? INFO_TYPED : INFO_TEXT);
    }
}

// Up and Down move the choice through the list; Up from the first one goes back to typing, and
// typing drops the choice. False for any other key.
bool choose_found_game(FoundGames *f, int key_value)
{
    int scancode = key_value >> 8;
    if (scancode == KEY_DOWN && f->nb_games > 0)
        f->chosen = std::min(f->chosen + 1, f->nb_games - 1);
    else if (scancode == KEY_UP)
        f->chosen = std::max(f->chosen - 1, -1);
    else
        return false;
    return true;
}

// The join screen's state: what is typed, the last error, the games found.
struct JoinEntry {
    char typed[NET_TYPED_SIZE];
    char error[CMD_ERROR_SIZE];
    FoundGames found;
};

// One key of the join screen: a choice in the list, Enter on the chosen game, or the typed address.
int apply_join_key(JoinEntry *e, int key_value, char *host, int *port)
{
    if (choose_found_game(&e->found, key_value))
        return ADDRESS_TYPING;
    int scancode = key_value >> 8;
    bool enter = scancode == KEY_ENTER || scancode == KEY_ENTER_PAD;
    if (enter && e->found.chosen >= 0) {
        const LanGame &g = e->found.games[e->found.chosen];
        std::snprintf(host, CMD_HOST_SIZE, "%s", g.address);
        *port = g.port;
        return ADDRESS_DONE;
    }
    e->found.chosen = -1;
    int result = apply_address_key(e->typed, sizeof e->typed, key_value);
    e->error[0] = '\0';
    if (result == ADDRESS_DONE && !parse_net_address(e->typed, host, CMD_HOST_SIZE, port, e->error, sizeof e->error))
        return ADDRESS_TYPING;
    return result;
}

void draw_join_screen(JoinEntry *e)
{
    char shown[NET_TYPED_SIZE + 1];
    std::snprintf(shown, sizeof shown, "%s_", e->typed);
    InfoScreen s = {"Join a network game", {}, 0};
    list_found_games(&e->found, &s);
    add_line(&s, "The other player's address (HOST or HOST:PORT)", INFO_TEXT);
    add_line(&s, shown, INFO_TYPED);
    if (e->error[0] != '\0')
        add_line(&s, e->error, INFO_TEXT);
    add_line(&s, "Enter to join - Escape to cancel", INFO_HINT);
    draw_info_screen(&s);
}

struct WaitScreen {
    char lines[INFO_MAX_LINES][NET_LINE_SIZE];
    InfoScreen screen;
    char *mapping_line;   // hosting: where players on the internet join, redrawn as the router answers
};

// The line about the router, as it answers meanwhile.
void refresh_mapping_line(WaitScreen *w)
{
    if (w->mapping_line != nullptr)
        describe_port_mapping(portmap_status(), w->mapping_line, NET_LINE_SIZE);
}

// The host's screen: its port, where players on the internet join, and the addresses the other
// player may type.
void describe_hosting(WaitScreen *w, int port)
{
    w->screen = {"Waiting for the other player", {}, 0};
    std::snprintf(w->lines[0], NET_LINE_SIZE, "Port %d", port);
    add_line(&w->screen, w->lines[0], INFO_TEXT);
    w->mapping_line = w->lines[INFO_MAX_LINES - 1];
    refresh_mapping_line(w);
    add_line(&w->screen, w->mapping_line, INFO_TEXT);
    char addresses[MAX_SHOWN_ADDRESSES][NET_ADDRESS_SIZE];
    int n = machine_addresses(addresses, MAX_SHOWN_ADDRESSES);
    add_line(&w->screen, n > 0 ? "This machine's addresses :" : "This machine has no network address", INFO_TEXT);
    for (int i = 0; i < n; i++) {
        std::snprintf(w->lines[i + 1], NET_LINE_SIZE, "%s", addresses[i]);
        add_line(&w->screen, w->lines[i + 1], INFO_TYPED);
    }
    add_line(&w->screen, CANCEL_HINT, INFO_HINT);
}

void describe_joining(WaitScreen *w, const char *host, int port)
{
    w->screen = {"Joining a network game", {}, 0};
    std::snprintf(w->lines[0], NET_LINE_SIZE, "Connecting to %s:%d", host, port);
    add_line(&w->screen, w->lines[0], INFO_TEXT);
    add_line(&w->screen, CANCEL_HINT, INFO_HINT);
}

// The handshake, on the waiting screen: true once the match can start; false when the player
// cancelled or the other game refused (said on screen and in the log).
bool wait_on_screen(NetSession *ns, WaitScreen *w)
{
    KeyEdge escape = {key[KEY_ESC] != 0};
    int refusals = 0;
    char refused[NET_MESSAGE_SIZE] = "";
    latch_controllers();
    for (;;) {
        net_service(ns, session_now_ms());
        int state = net_state(ns);
        if (ns->refusals != refusals) {
            // a game that cannot play here was turned away; the host waits on for the right one
            refusals = ns->refusals;
            std::snprintf(refused, sizeof refused, "%s", net_message(ns));
            std::fprintf(fp, "%s\n", refused);
            if (refusals == 1)
                add_line_above_hint(&w->screen, refused, INFO_TEXT);
        }
        if (state == NET_RUNNING || state == NET_PAUSED)
            return true;
        if (state == NET_REFUSED || state == NET_ENDED || state == NET_IDLE) {
            const char *why = net_message(ns)[0] != '\0' ? net_message(ns) : NO_CONNECTION;
            std::fprintf(fp, "%s\n", why);
            show_until_key("No network game", {why});
            net_close(ns, true);
            return false;
        }
        poll_controllers();
        if (went_down(&escape, key[KEY_ESC] != 0) || any_controller_pressed(PAD_B) || close_state != 0) {
            net_close(ns, true);
            std::fprintf(fp, "Network game cancelled\n");
            return false;
        }
        refresh_mapping_line(w);
        draw_info_screen(&w->screen);
        rest(SCREEN_REST_MS);
    }
}

// The score both games stand at once the match is back at its end tick.
void describe_score(char *out, size_t size)
{
    std::snprintf(out, size, "Score : %d - %d", game_info.left_scored, game_info.right_scored);
}

} // namespace

// A screen that says why there is no match, or how it ended, until the player has read it.
// A session given goes on being served meanwhile: what this game sent last (its checkpoint that
// disagreed) must still reach the other game, lost datagrams included.
void show_until_key(const char *heading, std::initializer_list<const char *> texts, NetSession *serve)
{
    InfoScreen s = {heading, {}, 0};
    for (const char *text : texts)
        add_line(&s, text, INFO_TEXT);
    add_line(&s, ANY_KEY_HINT, INFO_HINT);
    KeyWatch keys;
    watch_keys(&keys);
    latch_controllers();
    while (!key_or_button_pressed(&keys)) {
        if (serve != nullptr)
            net_service(serve, session_now_ms());
        draw_info_screen(&s);
        rest(SCREEN_REST_MS);
    }
    clear_keybuf();
}

// The host's address as the player types it or chooses it among the games found on the local
// network; false when they leave (Escape, close button).
bool ask_address(char *host, int *port)
{
    auto entry = std::make_unique<JoinEntry>();
    entry->found.chosen = -1;
    clear_keybuf();
    lanfind_start_searching();
    int result = ADDRESS_TYPING;
    while (result == ADDRESS_TYPING) {
        draw_join_screen(entry.get());
        if (close_state != 0)
            result = ADDRESS_CANCEL;
        else if (keypressed())
            result = apply_join_key(entry.get(), readkey(), host, port);
        else
            rest(SCREEN_REST_MS);
    }
    lanfind_stop_searching();
    return result == ADDRESS_DONE;
}

int64_t session_now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool went_down(KeyEdge *e, bool down)
{
    bool pressed = down && !e->was_down;
    e->was_down = down;
    return pressed;
}

bool wait_for_start(NetSession *ns, bool hosting, const char *host, int port)
{
    auto wait = std::make_unique<WaitScreen>();
    if (hosting)
        describe_hosting(wait.get(), port);
    else
        describe_joining(wait.get(), host, port);
    return wait_on_screen(ns, wait.get());
}

// An end this game did not choose: what happened and the result that counts, until a key. The
// field is not drawn again, so going back to the end tick never shows as a jump.
void show_end(NetSession *ns, int reason, const char *message, const char *replay_trouble)
{
    char score[NET_LINE_SIZE];
    describe_score(score, sizeof score);
    const char *heading = reason == NET_END_DESYNC ? "The two games disagree" : "Network match over";
    if (replay_trouble[0] != '\0')
        show_until_key(heading, {message, AGREED_RESULT, score, replay_trouble}, ns);
    else
        show_until_key(heading, {message, AGREED_RESULT, score}, ns);
}

// After an agreed end: play again, or back to the menu. True once both chose to play again
// and the next match began.
bool agree_on_rematch(NetSession *ns, const char *replay_trouble)
{
    InfoScreen s = {"Network match over", {}, 0};
    char score[NET_LINE_SIZE];
    describe_score(score, sizeof score);
    add_line(&s, score, INFO_TEXT);
    if (replay_trouble[0] != '\0')
        add_line(&s, replay_trouble, INFO_TEXT);
    add_line(&s, REMATCH_HINT, INFO_HINT);
    KeyEdge enter = {key[KEY_ENTER] != 0 || key[KEY_ENTER_PAD] != 0};
    KeyEdge escape = {key[KEY_ESC] != 0};
    latch_controllers();
    clear_keybuf();
    for (;;) {
        net_service(ns, session_now_ms());
        if (net_state(ns) == NET_RUNNING)
            return true;
        if (net_rematch(ns) == REMATCH_DECLINED)
            return false;
        poll_controllers();
        bool again = went_down(&enter, key[KEY_ENTER] != 0 || key[KEY_ENTER_PAD] != 0) ||
                     any_controller_pressed(PAD_START);
        bool menu = went_down(&escape, key[KEY_ESC] != 0) || any_controller_pressed(PAD_B) || close_state != 0;
        if (menu || (again && net_rematch(ns) == REMATCH_UNDECIDED)) {
            net_choose_rematch(ns, !menu);
            if (!menu) {
                std::fprintf(fp, "Play again : waiting for the other player\n");
                s.lines[s.nb_lines - 1] = {REMATCH_WAIT, INFO_HINT};
            }
        }
        draw_info_screen(&s);
        rest(SCREEN_REST_MS);
    }
}

int apply_address_key(char *text, size_t size, int key_value)
{
    int scancode = key_value >> 8;
    int c = key_value & 0xff;
    size_t len = std::strlen(text);
    if (scancode == KEY_ESC)
        return ADDRESS_CANCEL;
    if (scancode == KEY_ENTER || scancode == KEY_ENTER_PAD)
        return len > 0 ? ADDRESS_DONE : ADDRESS_TYPING;
    if (scancode == KEY_BACKSPACE) {
        if (len > 0)
            text[len - 1] = '\0';
    } else if (c > ' ' && c < 0x7f && len + 1 < size) {
        text[len] = static_cast<char>(c);
        text[len + 1] = '\0';
    }
    return ADDRESS_TYPING;
}

int machine_addresses(char (*out)[NET_ADDRESS_SIZE], int max)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    int n = 0;
    // Addresses another machine can reach first, then the loopback ones.
    for (bool loopback : {false, true}) {
        for (const ifaddrs *a = list; a != nullptr && n < max; a = a->ifa_next) {
            if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
                continue;
            if (((a->ifa_flags & IFF_LOOPBACK) != 0) != loopback)
                continue;
            const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, out[n], NET_ADDRESS_SIZE) != nullptr)
                n++;
        }
    }
    freeifaddrs(list);
    return n;
}
