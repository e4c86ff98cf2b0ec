// netgame.cpp: a network game from its start to the main menu: the session started, its match
// loop over the network session, each match's end with its replay, and the rematches.
#include "netgame.h"

#include "draw.h"
#include "gameloop.h"
#include "input.h"
#include "joystick.h"
#include "kavix.h"
#include "lanfind.h"
#include "matchsetup.h"
#include "matchstate.h"
#include "netreplay.h"
#include "netscreens.h"
#include "netsession.h"
#include "pause.h"
#include "portmap.h"
#include "replay.h"
#include "session.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

NetOverlay net_overlay = {NO, -1, "", ""};

namespace {

const char REPLAY_FOLDER[] = "replays";
const char GAME_OVER_LINE[] = "Network game over : on to the main menu";
const char SILENT_NOTICE[] = "No input from the other player";
const char MAY_DIFFER_LINE[] = "The two games may record different ends";
constexpr int FIRST_CONTROLLER = 0;       // the pad that steers the racket of this machine
constexpr unsigned PAUSED_FRAME_REST_MS = 20;
constexpr int64_t MS_PER_SECOND = 1000;
constexpr int MAX_SAME_SECOND = 99;       // matches ending within one second, numbered
constexpr int64_t STATUS_TICKS = 10 * TICKS_PER_SECOND; // a status line in the log every 10 s of play
constexpr int PATH_SIZE = 512;
constexpr mode_t FOLDER_MODE = 0755;

// The match being played, for the replay a lost display saves from another thread; the lock is
// held while the session changes it.
struct NetMatch;
NetMatch *match_in_progress = nullptr;
std::timed_mutex match_lock;
constexpr auto LAST_SAVE_WAIT = std::chrono::milliseconds(500);
constexpr int REASON_SIZE = 128;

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
    char replay_trouble[NET_LINE_SIZE]; // why its replay could not be saved, said on the end screens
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
    int64_t now = session_now_ms();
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
        show_end(m->ns, reason, message.c_str(), m->replay_trouble);
    end_deterministic_match();
    free_playing_vars();
    return reason;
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
        bool playing = wait_for_start(ns.get(), cl.net_role == NET_ROLE_HOST, host, port);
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
