// netgame.cpp: the screens of a network game, its match loop over the network session, its end.
#include "netgame.h"

#include "draw.h"
#include "gamelogic.h"
#include "input.h"
#include "joystick.h"
#include "kavix.h"
#include "lanfind.h"
#include "matchsetup.h"
#include "matchstate.h"
#include "netsession.h"
#include "pause.h"
#include "portmap.h"
#include "replay.h"
#include "session.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

NetOverlay net_overlay = {NO, -1, "", ""};

namespace {

const char REPLAY_FOLDER[] = "replays";
const char GAME_OVER_LINE[] = "Network game over : on to the main menu";
const char ANY_KEY_HINT[] = "Press a key to go on to the main menu";
const char CANCEL_HINT[] = "Escape to cancel";
const char NO_CONNECTION[] = "The connection to the other game could not be made";
const char SILENT_NOTICE[] = "No input from the other player";
const char AGREED_RESULT[] = "The match ends at the last moment both games agree on";
const char MAY_DIFFER_LINE[] = "The two games may record different ends";
const char REMATCH_HINT[] = "Enter: play again - Escape: back to the menu";
const char REMATCH_WAIT[] = "Waiting for the other player's choice";
constexpr int FIRST_CONTROLLER = 0;       // the pad that steers the racket of this machine
constexpr unsigned SCREEN_REST_MS = 10;   // screens around the match redraw at a calm pace
constexpr unsigned PAUSED_FRAME_REST_MS = 20;
constexpr int64_t MS_PER_SECOND = 1000;
constexpr int MAX_SAME_SECOND = 99;       // matches ending within one second, numbered
constexpr int MAX_SHOWN_ADDRESSES = 6;
constexpr int MAX_LISTED_GAMES = 5;       // games of the local network on the join screen at once
constexpr int64_t STATUS_TICKS = 10 * TICKS_PER_SECOND; // a status line in the log every 10 s of play
constexpr int LINE_SIZE = 512;
constexpr int PATH_SIZE = 512;
constexpr mode_t FOLDER_MODE = 0755;

// The match being played, for the replay a lost display saves from another thread; the lock is
// held while the session changes it.
struct NetMatch;
NetMatch *match_in_progress = nullptr;
std::timed_mutex match_lock;
constexpr auto LAST_SAVE_WAIT = std::chrono::milliseconds(500);
constexpr int REASON_SIZE = 128;

int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A key seen going down since the last call; a key already down when watching starts is no press.
struct KeyEdge {
    bool was_down;
};

bool went_down(KeyEdge *e, bool down)
{
    bool pressed = down && !e->was_down;
    e->was_down = down;
    return pressed;
}

// ---------------------------------------------------------------------------
// Screens around the match
// ---------------------------------------------------------------------------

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

// A screen that says why there is no match, or how it ended, until the player has read it.
// A session given goes on being served meanwhile: what this game sent last (its checkpoint that
// disagreed) must still reach the other game, lost datagrams included.
void show_until_key(const char *heading, std::initializer_list<const char *> texts, NetSession *serve = nullptr)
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
            net_service(serve, now_ms());
        draw_info_screen(&s);
        rest(SCREEN_REST_MS);
    }
    clear_keybuf();
}

// The games found on the local network, as the join screen lists them: a window of them around
// the chosen one (-1: none chosen, the typed address counts).
struct FoundGames {
    LanGame games[LAN_MAX_GAMES];
    int nb_games;
    int chosen;
    char lines[MAX_LISTED_GAMES][LINE_SIZE];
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
        std::snprintf(f->lines[i - first], LINE_SIZE, "%s %s:%u - %s", i == f->chosen ? ">" : " ", g.address, g.port,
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

struct WaitScreen {
    char lines[INFO_MAX_LINES][LINE_SIZE];
    InfoScreen screen;
    char *mapping_line;   // hosting: where players on the internet join, redrawn as the router answers
};

// The line about the router, as it answers meanwhile.
void refresh_mapping_line(WaitScreen *w)
{
    if (w->mapping_line != nullptr)
        describe_port_mapping(portmap_status(), w->mapping_line, LINE_SIZE);
}

// The host's screen: its port, where players on the internet join, and the addresses the other
// player may type.
void describe_hosting(WaitScreen *w, int port)
{
    w->screen = {"Waiting for the other player", {}, 0};
    std::snprintf(w->lines[0], LINE_SIZE, "Port %d", port);
    add_line(&w->screen, w->lines[0], INFO_TEXT);
    w->mapping_line = w->lines[INFO_MAX_LINES - 1];
    refresh_mapping_line(w);
    add_line(&w->screen, w->mapping_line, INFO_TEXT);
    char addresses[MAX_SHOWN_ADDRESSES][NET_ADDRESS_SIZE];
    int n = machine_addresses(addresses, MAX_SHOWN_ADDRESSES);
    add_line(&w->screen, n > 0 ? "This machine's addresses :" : "This machine has no network address", INFO_TEXT);
    for (int i = 0; i < n; i++) {
        std::snprintf(w->lines[i + 1], LINE_SIZE, "%s", addresses[i]);
        add_line(&w->screen, w->lines[i + 1], INFO_TYPED);
    }
    add_line(&w->screen, CANCEL_HINT, INFO_HINT);
}

void describe_joining(WaitScreen *w, const char *host, int port)
{
    w->screen = {"Joining a network game", {}, 0};
    std::snprintf(w->lines[0], LINE_SIZE, "Connecting to %s:%d", host, port);
    add_line(&w->screen, w->lines[0], INFO_TEXT);
    add_line(&w->screen, CANCEL_HINT, INFO_HINT);
}

// The handshake, on the waiting screen: true once the match can start; false when the player
// cancelled or the other game refused (said on screen and in the log).
bool wait_for_start(NetSession *ns, WaitScreen *w)
{
    KeyEdge escape = {key[KEY_ESC] != 0};
    int refusals = 0;
    char refused[NET_MESSAGE_SIZE] = "";
    latch_controllers();
    for (;;) {
        net_service(ns, now_ms());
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

// ---------------------------------------------------------------------------
// The match
// ---------------------------------------------------------------------------

struct NetMatch {
    NetSession *ns;
    int seat;
    KeyEdge escape;
    bool end_asked;   // Escape pressed once: the match ends at the agreed tick
    bool left;        // left at once: second Escape, close button
    int last_second;
    int64_t next_status_tick;
    bool silent;      // the other side was silent at the last frame
    int rejoins;      // reconnections logged
    char replay_trouble[LINE_SIZE]; // why its replay could not be saved, said on the end screens
};

Level *level_of_id(int id)
{
    for (Level *l : {&l_classic, &l_hard, &l_unlimited})
        if (l->id == id)
            return l;
    return &l_classic;
}

// The Human vs Human match both games play; this machine's racket answers the single player's
// keys and the first pad, the other one only what comes over the network.
void set_up_match(NetMatch *m)
{
    const NetSetup *agreed = net_agreed_setup(m->ns);
    game.level = level_of_id(agreed->level);
    begin_deterministic_match(agreed->seed);
    init_new_game(GT_HUMAN_VS_HUMAN);
    m->seat = net_local_seat(m->ns);
    player[m->seat]->key_up = single_player.key_up;
    player[m->seat]->key_down = single_player.key_down;
    player[1 - m->seat]->key_up = player[1 - m->seat]->key_down = 0;
    game_state = GS_MATCH;
    std::fprintf(fp, "Network match started : %s, %s racket, level %s\n", m->seat == 0 ? "host" : "guest",
                 m->seat == 0 ? "left" : "right", game.level->name);
}

void leave_at_once(NetMatch *m)
{
    net_close(m->ns, true);
    m->left = true;
}

// Escape ends the match at a tick both games agree on; again, or with the other game silent,
// it leaves at once, as the close button does.
void watch_leave_keys(NetMatch *m)
{
    bool paused = net_state(m->ns) == NET_PAUSED;
    bool escape = went_down(&m->escape, key[KEY_ESC] != 0) || (paused && any_controller_pressed(PAD_B));
    if (close_state != 0 || (escape && (m->end_asked || net_peer_silent(m->ns)))) {
        leave_at_once(m);
    } else if (escape) {
        net_request_end(m->ns);
        m->end_asked = true;
    }
}

void watch_pause_keys(NetMatch *m)
{
    bool asked = pause_keys_pressed();
    if (any_controller_pressed(PAD_START))
        asked = !asked;
    if (!asked)
        return;
    if (net_state(m->ns) == NET_PAUSED)
        net_request_resume(m->ns);
    else
        net_request_pause(m->ns);
}

void show_session(const NetMatch *m)
{
    const NetSession *ns = m->ns;
    net_overlay.rtt_ms = net_rtt_ms(ns);
    const char *notice = "";
    net_overlay.detail[0] = '\0';
    int64_t left_ms = net_reconnect_left_ms(ns);
    if (left_ms >= 0) {
        // whole seconds left, rounded up: the countdown shows 30 at first and 1 last
        long seconds = static_cast<long>((left_ms + MS_PER_SECOND - 1) / MS_PER_SECOND);
        std::snprintf(net_overlay.detail, sizeof net_overlay.detail, "Reconnecting... %ld s - Escape to give up",
                      seconds);
    }
    if (net_peer_silent(ns))
        notice = SILENT_NOTICE;
    else if (net_waiting_for_peer(ns))
        notice = "Waiting for the other player";
    else if (m->end_asked)
        notice = "Ending the match - Escape again to leave at once";
    std::snprintf(net_overlay.notice, sizeof net_overlay.notice, "%s", notice);
    game_paused = net_state(ns) == NET_PAUSED ? YES : NO;
}

// Silences and reconnections, once each, for a bug report.
void log_connection_changes(NetMatch *m)
{
    bool silent = net_peer_silent(m->ns);
    if (silent && !m->silent)
        std::fprintf(fp, "%s\n", SILENT_NOTICE);
    m->silent = silent;
    for (; m->rejoins < m->ns->rejoins; m->rejoins++)
        std::fprintf(fp, "Reconnected to the other player\n");
}

// How the connection fares, for a bug report: at every STATUS_TICKS ticks of play.
void log_status_if_due(NetMatch *m)
{
    if (match_tick < m->next_status_tick)
        return;
    NetStats st;
    net_stats(m->ns, &st);
    std::fprintf(fp, "Network match : tick %" PRId64 ", round trip %d ms, %d rollbacks (longest %d ticks), %d messages dropped\n",
                 m->next_status_tick, net_rtt_ms(m->ns), st.rollbacks, st.worst_rollback_ticks, st.dropped_messages);
    m->next_status_tick += STATUS_TICKS;
}

void play_match_frame(NetMatch *m)
{
    int64_t now = now_ms();
    std::unique_lock<std::timed_mutex> hold(match_lock);
    net_service(m->ns, now);
    hold.unlock();
    poll_controllers();
    watch_leave_keys(m);
    if (m->left)
        return;
    watch_pause_keys(m);
    uint8_t dir = held_direction(player[m->seat], FIRST_CONTROLLER);
    // Ticks the session does not run (held at the window, slowed to let the other side catch up)
    // are not owed later.
    int due = std::min(game_time.exchange(0), NET_MAX_TICKS_PER_ADVANCE);
    hold.lock();
    if (net_state(m->ns) == NET_RUNNING)
        net_advance(m->ns, dir, due, now);
    hold.unlock();
    log_status_if_due(m);
    log_connection_changes(m);
    show_session(m);
    count_frame(&m->last_second);
    draw();
    if (game_paused == YES)
        rest(PAUSED_FRAME_REST_MS);
}

void play_match(NetMatch *m)
{
    set_up_match(m);
    begin_pause_watch_without_focus();
    controller_left_match(GT_HUMAN_VS_HUMAN); // pads pulled out before count for nothing
    net_overlay = {YES, -1, "", ""};
    current_score = 0;
    game_time = 0;
    while (!m->left && net_state(m->ns) != NET_ENDED)
        play_match_frame(m);
    end_pause_watch();
}

// ---------------------------------------------------------------------------
// The end
// ---------------------------------------------------------------------------

void make_replay_folder()
{
    if (mkdir(REPLAY_FOLDER, FOLDER_MODE) != 0 && errno != EEXIST)
        std::fprintf(fp, "Error : Unable to create the folder \"%s\" (%s)!\n", REPLAY_FOLDER, std::strerror(errno));
}

bool file_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// A rematch may end within the second of the match before it: its file takes the next free
// number ("-host-2.kvr") instead of the other one's place.
void fresh_net_file_path(const char *kind, time_t when, int seat, const char *extension, char *out, size_t size)
{
    net_file_path(REPLAY_FOLDER, kind, when, seat, extension, out, size);
    char stem[PATH_SIZE];
    net_file_path(REPLAY_FOLDER, kind, when, seat, "", stem, sizeof stem);
    for (int n = 2; file_exists(out) && n <= MAX_SAME_SECOND; n++)
        if (std::snprintf(out, size, "%s-%d%s", stem, n, extension) >= static_cast<int>(size))
            return;
}

void save_net_replay(NetMatch *m, time_t when)
{
    Replay r;
    if (!net_replay(m->ns, &r))
        return;
    char path[PATH_SIZE];
    fresh_net_file_path("net", when, m->seat, ".kvr", path, sizeof path);
    char reason[REASON_SIZE] = "";
    if (!save_replay(r, path, reason, sizeof reason)) {
        std::fprintf(fp, "Error : Unable to write \"%s\" (%s)!\n", path, reason);
        std::snprintf(m->replay_trouble, sizeof m->replay_trouble, "The replay could not be saved : %s", reason);
        return;
    }
    std::fprintf(fp, "Replay saved : %s\n", path);
    prune_net_replays(REPLAY_FOLDER, NET_REPLAYS_KEPT);
}

void save_desync_dump(const NetMatch *m, time_t when)
{
    char path[PATH_SIZE];
    fresh_net_file_path("desync", when, m->seat, ".state", path, sizeof path);
    if (net_write_desync_dump(m->ns, path))
        std::fprintf(fp, "Desync state saved : %s\n", path);
    else
        std::fprintf(fp, "Error : Unable to write \"%s\"!\n", path);
}

// The score both games stand at once the match is back at its end tick.
void describe_score(char *out, size_t size)
{
    std::snprintf(out, size, "Score : %d - %d", game_info.left_scored, game_info.right_scored);
}

// An end this game did not choose: what happened and the result that counts, until a key. The
// field is not drawn again, so going back to the end tick never shows as a jump.
void show_end(NetMatch *m, int reason, const char *message)
{
    char score[LINE_SIZE];
    describe_score(score, sizeof score);
    const char *heading = reason == NET_END_DESYNC ? "The two games disagree" : "Network match over";
    if (m->replay_trouble[0] != '\0')
        show_until_key(heading, {message, AGREED_RESULT, score, m->replay_trouble}, m->ns);
    else
        show_until_key(heading, {message, AGREED_RESULT, score}, m->ns);
}

// What every match's end logs, the replay both sides agree on, and why it ended when it was
// not Escape. The end to show, when there is one to show, is decided before the match is freed.
int end_match(NetMatch *m)
{
    std::unique_lock<std::timed_mutex> hold(match_lock);
    match_in_progress = nullptr;
    hold.unlock();
    time_t when = std::time(nullptr);
    int reason = net_end_reason(m->ns);
    std::string message = net_message(m->ns);
    log_tallies();
    log_match_end();
    make_replay_folder();
    save_net_replay(m, when);
    if (reason == NET_END_DESYNC)
        save_desync_dump(m, when);
    if (!message.empty())
        std::fprintf(fp, "%s\n", message.c_str());
    if (net_may_differ(m->ns))
        std::fprintf(fp, "%s\n", MAY_DIFFER_LINE);
    net_overlay = {NO, -1, "", ""};
    bool shown = reason == NET_END_DESYNC || reason == NET_END_LOST || reason == NET_END_GOODBYE;
    if (shown && close_state == 0)
        show_end(m, reason, message.c_str());
    end_deterministic_match();
    free_playing_vars();
    return reason;
}

// After an agreed end: play again, or back to the menu. True once both chose to play again
// and the next match began.
bool agree_on_rematch(NetSession *ns, const char *replay_trouble)
{
    InfoScreen s = {"Network match over", {}, 0};
    char score[LINE_SIZE];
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
        net_service(ns, now_ms());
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

// Hosting: the router asked to open the port, the local network's searches answered.
void open_to_others(uint16_t port)
{
    portmap_open(port);
    char name[LAN_NAME_SIZE];
    lanfind_local_name(name, sizeof name);
    lanfind_start_answering(port, name);
}

void close_to_others()
{
    lanfind_stop_answering();
    portmap_close();
}

// Hosting or joining: the session started, or the reason it could not be.
bool start_session(NetSession *ns, const CommandLine &cl, char *host, int *port)
{
    NetSetup setup = {game.level->id, SCREEN_W, SCREEN_H, std::random_device{}()};
    char error[NET_MESSAGE_SIZE] = "";
    bool hosting = cl.net_role == NET_ROLE_HOST;
    *port = cl.net_port == NET_PORT_DEFAULT ? NET_DEFAULT_PORT : cl.net_port;
    std::snprintf(host, CMD_HOST_SIZE, "%s", cl.net_host);
    if (!hosting && host[0] == '\0' && !ask_address(host, port)) {
        std::fprintf(fp, "Network game cancelled\n");
        return false;
    }
    if (*port == NET_PORT_DEFAULT)
        *port = NET_DEFAULT_PORT;
    uint16_t p = static_cast<uint16_t>(*port);
    bool started = hosting ? net_host(ns, p, &setup, error, sizeof error)
                           : net_join(ns, host, p, &setup, error, sizeof error);
    if (hosting && started) {
        std::fprintf(fp, "Hosting a network game on port %d\n", *port);
        open_to_others(p);
    } else if (!hosting) {
        std::fprintf(fp, "Joining the network game at %s:%d\n", host, *port);
    }
    if (!started) {
        std::fprintf(fp, "%s\n", error);
        show_until_key("No network game", {error});
    }
    return started;
}

} // namespace

void play_network_game(const CommandLine &cl)
{
    auto ns = std::make_unique<NetSession>();
    char host[CMD_HOST_SIZE];
    int port = NET_PORT_DEFAULT;
    Level *own_level = game.level;
    if (start_session(ns.get(), cl, host, &port)) {
        auto wait = std::make_unique<WaitScreen>();
        if (cl.net_role == NET_ROLE_HOST)
            describe_hosting(wait.get(), port);
        else
            describe_joining(wait.get(), host, port);
        bool playing = wait_for_start(ns.get(), wait.get());
        while (playing) {
            NetMatch m = {ns.get(), 0, {key[KEY_ESC] != 0}, false, false, 0, STATUS_TICKS, false, ns->rejoins, ""};
            std::unique_lock<std::timed_mutex> hold(match_lock);
            match_in_progress = &m;
            hold.unlock();
            play_match(&m);
            playing = end_match(&m) == NET_END_ESCAPE && close_state == 0 && agree_on_rematch(ns.get(), m.replay_trouble);
        }
        net_close(ns.get(), true);
    }
    if (cl.net_role == NET_ROLE_HOST)
        close_to_others();
    game.level = own_level; // the host's level was played, this game's stays chosen
    game_state = GS_NOTHING;
    std::fprintf(fp, "%s\n", GAME_OVER_LINE);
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

void save_network_replay_in_progress()
{
    std::unique_lock<std::timed_mutex> hold(match_lock, LAST_SAVE_WAIT);
    if (!hold.owns_lock() || match_in_progress == nullptr)
        return;
    net_end_here(match_in_progress->ns);
    log_match_end();
    make_replay_folder();
    save_net_replay(match_in_progress, std::time(nullptr));
    if (net_may_differ(match_in_progress->ns))
        std::fprintf(fp, "%s\n", MAY_DIFFER_LINE);
    match_in_progress = nullptr; // saved once
}

bool is_net_replay_name(const char *name)
{
    // "net-YYYYMMDD-HHMMSS-host.kvr" or "...-guest.kvr", as net_file_path makes them.
    const char digits[] = "net-########-######-";
    size_t n = sizeof digits - 1;
    if (std::strlen(name) <= n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (digits[i] == '#' ? (name[i] < '0' || name[i] > '9') : name[i] != digits[i])
            return false;
    return std::strcmp(name + n, "host.kvr") == 0 || std::strcmp(name + n, "guest.kvr") == 0;
}

void net_file_path(const char *folder, const char *kind, time_t when, int seat, const char *extension,
                   char *out, size_t size)
{
    tm local{};
    localtime_r(&when, &local);
    std::snprintf(out, size, "%s/%s-%04d%02d%02d-%02d%02d%02d-%s%s", folder, kind, local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  seat == 0 ? "host" : "guest", extension);
}

int prune_net_replays(const char *folder, int keep)
{
    DIR *dir = opendir(folder);
    if (!dir)
        return 0;
    std::vector<std::string> names;
    while (const dirent *e = readdir(dir)) {
        if (is_net_replay_name(e->d_name))
            names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    int removed = 0;
    for (size_t i = 0; i + static_cast<size_t>(keep) < names.size(); i++)
        if (std::remove((std::string(folder) + "/" + names[i]).c_str()) == 0)
            removed++;
    return removed;
}
