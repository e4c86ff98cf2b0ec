// netharness.cpp: two games on displays of their own, the proxy between them, keys and logs.
#include "netharness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

// environment_with copies the test program's own variables from this list, because posix_spawnp
// and execve are given an explicit environment rather than inheriting it.
extern char **environ;

namespace net {

namespace {

// How long Proxy waits for each line it expects on the proxy's output: the "listening" line and
// the reply to each order.
constexpr double PROXY_REPLY_S = 10;
constexpr double WINDOW_WAIT_S = 20;
constexpr double POLL_S = 0.05;
constexpr int KEY_HOLD_MS = 120;    // a press long enough for the game's once-a-frame look
// A key pressed until the game shows its effect is let go after this at the latest (the menus
// repeat an arrow held for 400 ms); an effect still not shown this long after the press was lost.
constexpr double KEY_HOLD_CAP_S = 0.2;
// press_until keeps looking for the effect until this long after the key went down, then presses
// again.
constexpr double KEY_TAKEN_S = 5;
// Range of the random hold, in milliseconds, for each Up or Down press in start_moving.
constexpr int MOVE_MIN_MS = 80;
constexpr int MOVE_MAX_MS = 400;
constexpr int NOTICE_BAND_H = 24;   // the notice's text row, two thirds of the way down 480
constexpr int GAME_W = 640;
constexpr int GAME_H = 480;
constexpr e2e::Rgb NOTICE_INK = {255, 200, 60};

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// The pointers point into the strings' own buffers, so the vector passed in must outlive the
// result and stay unchanged; the final nullptr ends the list as exec and posix_spawn need.
std::vector<char *> c_strings(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The tests' environment, with these variables replaced or added ("NAME=value").
std::vector<std::string> environment_with(const Lines &changes)
{
    // A variable is dropped when its "NAME=" part matches a change; for example, the change
    // "DISPLAY=:7" drops the inherited DISPLAY and adds itself at the end. ASAN_OPTIONS is always
    // dropped and rebuilt below.
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string var = *e;
        bool replaced = var.rfind("ASAN_OPTIONS=", 0) == 0;
        for (const std::string &c : changes)
            replaced = replaced || var.rfind(c.substr(0, c.find('=') + 1), 0) == 0;
        if (!replaced)
            env.push_back(var);
    }
    const char *asan = std::getenv("ASAN_OPTIONS");
    // Any ASAN_OPTIONS already set are kept, with detect_leaks=0 appended after a colon; without
    // them the variable is just "ASAN_OPTIONS=detect_leaks=0".
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

// Runs a program quietly with this environment; its exit code, or -1.
int run(std::vector<std::string> args, std::vector<std::string> env)
{
    std::vector<char *> argv = c_strings(args);
    std::vector<char *> envp = c_strings(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a command prints, run with DISPLAY set to display.
std::string output_on(const std::string &display, const std::string &command)
{
    std::string out;
    e2e::command_output("DISPLAY=" + display + " " + command + " 2>/dev/null", &out);
    return out;
}

// One byte per read, so nothing after the newline is taken from the pipe and the next call still
// sees the following line. The 100 ms poll lets the deadline be checked. False on timeout, end of
// file or read error; characters read so far stay appended to *line.
bool read_line_within(int fd, double seconds, std::string *line)
{
    double deadline = now() + seconds;
    char c;
    while (now() < deadline) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        if (read(fd, &c, 1) != 1)
            return false;
        if (c == '\n')
            return true;
        *line += c;
    }
    return false;
}

// The process is reaped, so it leaves no zombie, and *pid becomes -1, so a second call does
// nothing.
void end_process(pid_t *pid, int sig)
{
    if (*pid <= 0)
        return;
    kill(*pid, sig);
    waitpid(*pid, nullptr, 0);
    *pid = -1;
}

} // namespace

// The steady clock is used, so changes to the wall clock do not move any deadline based on this
// value.
double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// -- Game -----------------------------------------------------------------------------------------

Game::Game(const std::string &role) : role_(role)
{
    // mkdtemp fills in the Xs in place; if it fails, the constructor returns with dir_ empty and
    // the setup below is skipped.
    char tmpl[] = "/tmp/kavix-net-XXXXXX";
    if (!mkdtemp(tmpl))
        return;
    dir_ = tmpl;
    // Each game gets its own copy of the config and data, plus a bin folder with a stub xmessage
    // that just exits 101. start puts that folder first on PATH, so a game that runs xmessage gets
    // the stub.
    std::string copy = "cp -r " KAVIX_SOURCE_DIR "/config " + dir_ + "/config && cp -r " KAVIX_DATA_DIR " " +
                       dir_ + "/data && mkdir " + dir_ + "/bin && printf '#!/bin/sh\\nexit 101\\n' > " + dir_ +
                       "/bin/xmessage && chmod 755 " + dir_ + "/bin/xmessage";
    std::string ignored;
    // Ready only when the copy succeeded and the game's own X server came up.
    ready_ = e2e::command_output(copy, &ignored) && x_.start();
    // A hosting game asks no router of the machine's own network; the router tests turn it on
    // inside their sealed one.
    if (ready_)
        set_config("net", "open_port", "0");
}

Game::~Game()
{
    // The mover thread sends keys to this display, so it is stopped before the game and the server
    // go away.
    stop_moving();
    end_process(&pid_, SIGKILL);
    x_.stop();
    // On a failed test the folder is kept and its path printed, so the log and config can be
    // examined.
    if (!dir_.empty() && !::testing::Test::HasFailure()) {
        std::string ignored;
        e2e::command_output("rm -rf " + dir_, &ignored);
    } else if (!dir_.empty()) {
        std::printf("[ kept    ] the %s's folder: %s\n", role_.c_str(), dir_.c_str());
    }
}

void Game::set_config(const std::string &section, const std::string &key, const std::string &value)
{
    // The key's line in the section is replaced; a key the section lacks is added under its header.
    std::istringstream in(read_file("config/config.ini"));
    std::string text;
    std::string current;
    bool done = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[')
            current = line;
        // A line belongs to the key when it starts with the key and the next non-space character
        // is '='. So for key open_port, "open_port = 1" and "open_port=1" match, but "open_ports =
        // 1" does not.
        bool ours = current == "[" + section + "]" && line.rfind(key, 0) == 0 &&
                    line.find_first_not_of(' ', key.size()) != std::string::npos &&
                    line[line.find_first_not_of(' ', key.size())] == '=';
        text += (ours ? key + " = " + value : line) + "\n";
        done = done || ours;
        // A missing key is written straight under the section header. If the section itself is
        // missing, the file is written back unchanged.
        if (!done && line == "[" + section + "]") {
            text += key + " = " + value + "\n";
            done = true;
        }
    }
    std::ofstream(dir_ + "/config/config.ini") << text;
}

// The log is removed first, so a wait for a log line cannot be satisfied by the previous run's
// line. window_ is cleared so find_window searches for the new game's window.
void Game::start(const Lines &args, const Lines &environment)
{
    // A game started again: nothing of the last one's log or window may answer for it.
    std::remove((dir_ + "/logfile.txt").c_str());
    window_.clear();
    Lines env = environment;
    env.push_back("DISPLAY=" + display());
    // environment_with puts these entries last and drops the inherited DISPLAY and PATH, so the
    // game uses this folder's bin and this game's display.
    env.push_back("PATH=" + dir_ + "/bin:/usr/local/bin:/usr/bin:/bin");
    std::vector<std::string> argv = {KAVIX_GAME};
    argv.insert(argv.end(), args.begin(), args.end());
    // Everything is built before fork, so the child only makes system calls before execve.
    std::vector<std::string> envs = environment_with(env);
    std::vector<char *> a = c_strings(argv);
    std::vector<char *> e = c_strings(envs);
    std::string out = dir_ + "/stdout.txt";
    std::string netns_path = netns_.empty() ? "" : "/run/netns/" + netns_;
    pid_ = fork();
    if (pid_ == 0) {
        // With a namespace name set, the child joins the network namespace under /run/netns before
        // it starts the game.
        if (!netns_path.empty()) {
            int ns = open(netns_path.c_str(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
                _exit(125);
        }
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0 || chdir(dir_.c_str()) != 0)
            _exit(126);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    window_.clear();
}

bool Game::running()
{
    if (pid_ <= 0)
        return false;
    // WNOHANG reaps a game that has already exited, without blocking; its exit status is discarded
    // and pid_ reset, so a later wait_for_exit cannot learn it.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void Game::kill_now(int sig) { end_process(&pid_, sig); }

// The signal is only sent, unlike kill_now, which also waits for the process and reaps it.
void Game::signal(int sig)
{
    if (pid_ > 0)
        kill(pid_, sig);
}

Lines Game::log_lines_starting(const std::string &prefix) const
{
    Lines found;
    for (const std::string &l : log_lines())
        if (l.rfind(prefix, 0) == 0)
            found.push_back(l);
    return found;
}

// The log is reread on every poll, so lines the game writes meanwhile are counted.
bool Game::wait_for_log_lines_starting(const std::string &prefix, size_t n, double seconds)
{
    double deadline = now() + seconds;
    while (log_lines_starting(prefix).size() < n) {
        if (now() > deadline)
            return false;
        sleep_s(POLL_S);
    }
    return true;
}

// Returns the exit code, or -1 for a game killed by a signal (recorded in exit_signal_) or for one
// that outlived the deadline and was then killed with SIGKILL.
int Game::wait_for_exit(double seconds)
{
    double deadline = now() + seconds;
    int status = 0;
    exit_signal_ = 0;
    while (pid_ > 0 && waitpid(pid_, &status, WNOHANG) != pid_) {
        if (now() > deadline) {
            end_process(&pid_, SIGKILL);
            return -1;
        }
        sleep_s(POLL_S);
    }
    pid_ = -1;
    exit_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A missing or unreadable file reads as an empty string, so a game that has not written its log
// yet has no lines.
std::string Game::read_file(const std::string &rel) const
{
    std::ifstream in(dir_ + "/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Lines Game::log_lines() const
{
    Lines lines;
    std::istringstream in(read_file("logfile.txt"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Game::has_log_line(const std::string &line) const
{
    for (const std::string &l : log_lines())
        if (l == line)
            return true;
    return false;
}

// The first matching line, or "" when there is none; wait_for_log_line_starting treats "" as not
// found.
std::string Game::log_line_starting(const std::string &prefix) const
{
    for (const std::string &l : log_lines())
        if (l.rfind(prefix, 0) == 0)
            return l;
    return "";
}

bool Game::wait_for_log_line(const std::string &line, double seconds)
{
    double deadline = now() + seconds;
    while (!has_log_line(line)) {
        if (now() > deadline)
            return false;
        sleep_s(POLL_S);
    }
    return true;
}

bool Game::wait_for_log_line_starting(const std::string &prefix, double seconds)
{
    double deadline = now() + seconds;
    while (log_line_starting(prefix).empty()) {
        if (now() > deadline)
            return false;
        sleep_s(POLL_S);
    }
    return true;
}

// Names come back as folder/name, in readdir's order. An empty prefix also matches "." and "..".
std::vector<std::string> Game::files(const std::string &folder, const std::string &prefix) const
{
    std::vector<std::string> names;
    DIR *d = opendir((dir_ + "/" + folder).c_str());
    if (!d)
        return names;
    while (dirent *e = readdir(d))
        if (std::string(e->d_name).rfind(prefix, 0) == 0)
            names.push_back(folder + "/" + e->d_name);
    closedir(d);
    return names;
}

// The window id is cached until start clears it. Only the first id xdotool prints is kept; a
// search that finds nothing is retried every 50 ms for up to 20 s.
bool Game::find_window()
{
    double deadline = now() + WINDOW_WAIT_S;
    while (window_.empty() && now() < deadline) {
        std::istringstream ids(output_on(display(), "xdotool search --name '^Kavix'"));
        ids >> window_;
        if (window_.empty())
            sleep_s(POLL_S);
    }
    return !window_.empty();
}

// xdotool runs through run, so its output is discarded and only its exit code comes back.
int Game::xdotool(const Lines &args) const
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, environment_with({"DISPLAY=" + display()}));
}

void Game::key_down(const std::string &keysym)
{
    if (find_window())
        xdotool({"keydown", "--window", window_, keysym});
}

void Game::key_up(const std::string &keysym)
{
    if (find_window())
        xdotool({"keyup", "--window", window_, keysym});
}

void Game::press(const std::string &keysym)
{
    key_down(keysym);
    std::this_thread::sleep_for(std::chrono::milliseconds(KEY_HOLD_MS));
    key_up(keysym);
}

// xdotool key takes keysym names, so '.', ':' and '-' are spelt out. Other characters, such as
// letters and digits, are their own keysyms.
void Game::type_text(const std::string &text)
{
    if (!find_window())
        return;
    for (char c : text) {
        std::string keysym = c == '.' ? "period" : c == ':' ? "colon" : c == '-' ? "minus" : std::string(1, c);
        xdotool({"key", "--window", window_, keysym});
    }
}

bool Game::press_until_log_line(const std::string &keysym, const std::string &line, double seconds)
{
    return press_until(keysym, [&] { return has_log_line(line); }, seconds);
}

// Each round holds the key for at most 0.2 s, below the menus' 400 ms repeat, so one press moves
// one entry. It then waits until 5 s after the key went down. With seconds = 12, there are at most
// three presses: at 0, 5 and 10 s.
bool Game::press_until(const std::string &keysym, const std::function<bool()> &state, double seconds)
{
    double deadline = now() + seconds;
    while (now() < deadline) {
        double down_at = now();
        key_down(keysym);
        bool taken = e2e::poll_until(state, std::min(down_at + KEY_HOLD_CAP_S, deadline) - now());
        key_up(keysym);
        if (taken || e2e::poll_until(state, std::min(down_at + KEY_TAKEN_S, deadline) - now()))
            return true;
    }
    return false;
}

bool Game::press_close_button()
{
    return run({KAVIX_CLOSE_WINDOW, "Kavix v5.2"}, environment_with({"DISPLAY=" + display()})) == 0;
}

// Grabbed by ImageMagick's import in a process of its own: a display that goes away fails the grab,
// never the test program (Xlib ends a process whose connection breaks).
Picture Game::grab()
{
    // Any failure yields a Picture with w 0, and every caller checks p.w > 0 before testing the
    // picture.
    Picture p;
    std::string ppm;
    if (!find_window() || !e2e::command_output("DISPLAY=" + display() + " import -window " + window_ +
                                                   " -depth 8 ppm:- 2>/dev/null", &ppm))
        return p;
    std::istringstream in(ppm);
    std::string magic;
    int max = 0;
    in >> magic >> p.w >> p.h >> max;
    in.get();
    size_t n = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
    // Only 8-bit binary PPM is accepted, and the header offset plus three bytes per pixel must fit
    // inside the data.
    if (magic != "P6" || max != 255 || p.w <= 0 || p.h <= 0 || ppm.size() < n * 3 ||
        static_cast<size_t>(in.tellg()) + n * 3 > ppm.size())
        return Picture{};
    const unsigned char *px = reinterpret_cast<const unsigned char *>(ppm.data()) + static_cast<size_t>(in.tellg());
    p.px.resize(n);
    for (size_t i = 0; i < n; i++)
        p.px[i] = {px[3 * i], px[3 * i + 1], px[3 * i + 2]};
    return p;
}

bool Game::press_until_picture(const std::string &keysym, bool (*test)(const Picture &), double seconds)
{
    return press_until(keysym, [&] {
        Picture p = grab();
        return p.w > 0 && test(p);
    }, seconds);
}

bool Game::wait_for_picture(bool (*test)(const Picture &), double seconds)
{
    double deadline = now() + seconds;
    while (now() < deadline) {
        Picture p = grab();
        if (p.w > 0 && test(p))
            return true;
        sleep_s(POLL_S);
    }
    return false;
}

// Calling this again before stop_moving would assign to a joinable std::thread, which calls
// std::terminate.
void Game::start_moving(unsigned seed)
{
    if (!find_window())
        return;
    moving_ = true;
    // The thread alternates Up and Down with random holds of 80 to 400 ms; the seed makes the
    // sequence of holds repeatable. stop_moving can take up to one hold plus an xdotool call to
    // return.
    mover_ = std::thread([this, seed] {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> hold(MOVE_MIN_MS, MOVE_MAX_MS);
        const char *keys[] = {"Up", "Down"};
        for (int k = 0; moving_; k ^= 1) {
            xdotool({"keydown", "--window", window_, keys[k]});
            std::this_thread::sleep_for(std::chrono::milliseconds(hold(rng)));
            xdotool({"keyup", "--window", window_, keys[k]});
        }
    });
}

void Game::stop_moving()
{
    moving_ = false;
    if (mover_.joinable())
        mover_.join();
}

// -- Proxy ----------------------------------------------------------------------------------------

bool Proxy::start(int host_port, int rtt_ms, int jitter_ms, double loss_percent, double dup_percent)
{
    stop();
    // An outage is cleared by the restart, so the first toggle_outage call cuts the link.
    cut_ = false;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // The delay is half the round trip, applied in each direction. For example, rtt_ms 100 gives
    // "--delay 50.000000", because std::to_string prints six decimals.
    std::vector<std::string> args = {KAVIX_UDP_PROXY, "--to", std::to_string(host_port),
                                     "--delay", std::to_string(rtt_ms / 2.0), "--jitter", std::to_string(jitter_ms),
                                     "--loss", std::to_string(loss_percent), "--dup", std::to_string(dup_percent)};
    std::vector<char *> argv = c_strings(args);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    out_fd_ = fds[0];
    std::string line;
    // The proxy's first line must be "listening N"; N is the port clients send to. A missing line,
    // another line, or a port of 0 or less counts as failure.
    if (pid_ < 0 || !read_line_within(out_fd_, PROXY_REPLY_S, &line) || line.rfind("listening ", 0) != 0)
        return false;
    port_ = std::atoi(line.c_str() + std::strlen("listening "));
    return port_ > 0;
}

ProxyCounts Proxy::stop()
{
    ProxyCounts c;
    if (pid_ <= 0)
        return c;
    // The proxy prints its counts after SIGTERM. Reading to end of file collects them all before
    // the process is reaped.
    kill(pid_, SIGTERM);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(out_fd_, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    close(out_fd_);
    out_fd_ = -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        long rd = 0, dd = 0;
        long long rb = 0, db = 0;
        char dir[8] = "";
        // "up" lines fill index 0 and every other direction fills index 1. Only the delivered
        // datagram and byte counts are kept; received counts are read and discarded.
        if (std::sscanf(line.c_str(), "%7s received %ld datagrams %lld bytes delivered %ld datagrams %lld bytes", dir,
                        &rd, &rb, &dd, &db) == 5) {
            int d = std::strcmp(dir, "up") == 0 ? 0 : 1;
            c.datagrams[d] = dd;
            c.bytes[d] = db;
        }
        std::sscanf(line.c_str(), "seconds %lf", &c.seconds);
    }
    return c;
}

bool Proxy::order(int sig, const std::string &done)
{
    if (pid_ <= 0 || kill(pid_, sig) != 0)
        return false;
    // Lines other than the expected reply are skipped. It gives up when any one line takes longer
    // than 10 s.
    for (;;) {
        std::string line;
        if (!read_line_within(out_fd_, PROXY_REPLY_S, &line))
            return false;
        if (line == done)
            return true;
    }
}

bool Proxy::toggle_outage()
{
    // cut_ is flipped first so the expected reply matches the new state: the first call waits for
    // "outage", the next for "back".
    cut_ = !cut_;
    return order(SIGUSR1, cut_ ? "outage" : "back");
}

bool Proxy::restart_client_side() { return order(SIGHUP, "client side restarted"); }
bool Proxy::replay_copies() { return order(SIGUSR2, "copies queued"); }

Proxy::~Proxy()
{
    if (pid_ > 0)
        stop();
}

// Binding port 0 on any address lets the kernel choose a free port. The socket is closed before
// returning, so the port is only free at that moment. 0 means the socket could not be made or
// bound.
int free_udp_port()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

bool shows_main_menu(const Picture &p) { return p.w > 0 && e2e::highlight_top(p) == e2e::main_menu_y(0); }

int notice_ink(const Picture &p)
{
    // y = 480 - 160 = 320, so the notice band covers rows 320 to 344 across the full 640 width.
    int y = GAME_H - GAME_H / 3;
    return p.count(NOTICE_INK, 0, y, GAME_W, y + NOTICE_BAND_H);
}

int countdown_ink(const Picture &p)
{
    // The countdown band starts where the notice band ends, covering rows 344 to 392.
    int y = GAME_H - GAME_H / 3 + NOTICE_BAND_H;
    return p.count(NOTICE_INK, 0, y, GAME_W, y + 2 * NOTICE_BAND_H);
}

} // namespace net

namespace net {

namespace {
// 480 / 6 = 80, so the band checked runs from row 80 to row 120.
constexpr int PAUSED_Y = 480 / 6;        // "Paused" stands a sixth of the way down
constexpr int PAUSED_BAND_H = 40;
constexpr int PAUSED_MIN_INK = 100;
constexpr int STRAY_INK = 20;
constexpr e2e::Rgb PAUSED_INK = {255, 200, 60};
} // namespace

bool shows_paused(const Picture &p)
{
    return p.w > 0 && p.count(PAUSED_INK, 0, PAUSED_Y, p.w, PAUSED_Y + PAUSED_BAND_H) >= PAUSED_MIN_INK;
}

// A count between 20 and 99 satisfies neither this nor shows_paused, so a screen in between counts
// as neither paused nor clear.
bool shows_no_pause(const Picture &p)
{
    return e2e::shows_match(p) && p.count(PAUSED_INK, 0, PAUSED_Y, p.w, PAUSED_Y + PAUSED_BAND_H) < STRAY_INK;
}

} // namespace net
