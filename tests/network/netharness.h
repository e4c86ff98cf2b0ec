// netharness.h: two real games on two X displays of their own, joined through the UDP proxy:
// their processes, scratch folders, logs, windows and keys, and the proxy's byte counts.
#ifndef KAVIX_NET_HARNESS_H
#define KAVIX_NET_HARNESS_H

#include "../e2e/harness.h"
#include "../e2e/xvfb.h"

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace net {

using e2e::Lines;
using e2e::Picture;

// Monotonic seconds.
double now();

// One game: its display, its scratch folder (config/ from the sources, data/ from the build),
// its process and window.
class Game {
public:
    explicit Game(const std::string &role);
    ~Game();
    bool ready() const { return ready_; }
    const std::string &dir() const { return dir_; }
    const std::string &display() const { return x_.name(); }

    // Sets a key of config/config.ini before the start ("gfx", "gfx_w", "800").
    void set_config(const std::string &section, const std::string &key, const std::string &value);
    void start(const Lines &args, const Lines &environment = {});
    // The network namespace (`ip netns` name) the next start runs in; "" for the machine's own.
    void set_network_namespace(const std::string &name) { netns_ = name; }
    bool running();
    void kill_now(int sig);
    // Sends a signal and goes on (SIGSTOP, SIGCONT, or SIGTERM before wait_for_exit).
    void signal(int sig);
    // Log lines that start with prefix, in order.
    Lines log_lines_starting(const std::string &prefix) const;
    // Waits until at least n log lines start with prefix.
    bool wait_for_log_lines_starting(const std::string &prefix, size_t n, double seconds);
    // Waits for the end; its exit code, or -1 (killed after `seconds`, or ended by a signal).
    int wait_for_exit(double seconds);
    // After wait_for_exit: the signal that ended the game, 0 for none.
    int exit_signal() const { return exit_signal_; }

    Lines log_lines() const;
    bool has_log_line(const std::string &line) const;
    // The first log line that starts with prefix, or "".
    std::string log_line_starting(const std::string &prefix) const;
    bool wait_for_log_line(const std::string &line, double seconds);
    bool wait_for_log_line_starting(const std::string &prefix, double seconds);
    std::string read_file(const std::string &rel) const;
    // Files of a folder of the scratch directory whose names start with prefix.
    std::vector<std::string> files(const std::string &folder, const std::string &prefix) const;

    // Key presses on the game's window (found on first use).
    void key_down(const std::string &keysym);
    void key_up(const std::string &keysym);
    void press(const std::string &keysym);
    // Types text into the game's key buffer, one quick key event a character (digits, letters,
    // '.', ':' and '-').
    void type_text(const std::string &text);
    // Presses the key until the log shows the line, each time held until the line shows or for a
    // fifth of a second at most, then let go, and pressed again only when the line has not come
    // within a few seconds; whether it came within `seconds`.
    bool press_until_log_line(const std::string &keysym, const std::string &line, double seconds);
    // The window manager's close button; whether a window was there to close.
    bool press_close_button();
    // The same, until the window passes the test.
    bool press_until_picture(const std::string &keysym, bool (*test)(const Picture &), double seconds);
    // Ends the game's X server under it, as when a display goes away.
    void lose_display() { x_.stop(); }
    // The window now; an empty picture when it cannot be grabbed.
    Picture grab();
    bool wait_for_picture(bool (*test)(const Picture &), double seconds);

    // Moves the racket all the time: Up and Down held in turn, for 80 to 400 ms each, on a
    // thread of its own until stop_moving.
    void start_moving(unsigned seed);
    void stop_moving();

private:
    // Presses the key, as above, until state() holds.
    bool press_until(const std::string &keysym, const std::function<bool()> &state, double seconds);
    bool find_window();
    int xdotool(const Lines &args) const;

    std::string role_;
    e2e::Xvfb x_;
    std::string dir_;
    bool ready_ = false;
    pid_t pid_ = -1;
    std::string window_;
    std::string netns_;
    std::thread mover_;
    std::atomic<bool> moving_{false};
    int exit_signal_ = 0;
};

// The proxy between two games: the guest joins 127.0.0.1:port(), the host listens on host_port.
struct ProxyCounts {
    long datagrams[2] = {0, 0};       // delivered, up (guest to host) and down
    long long bytes[2] = {0, 0};      // UDP payload delivered
    double seconds = 0;
};

class Proxy {
public:
    bool start(int host_port, int rtt_ms, int jitter_ms, double loss_percent, double dup_percent);
    // Stops it and reads its counts.
    ProxyCounts stop();
    // An outage begins (or ends), the client side restarts, or recent datagrams are copied to the
    // host: true once the proxy says it did.
    bool toggle_outage();
    bool restart_client_side();
    bool replay_copies();
    ~Proxy();
    int port() const { return port_; }

private:
    bool order(int sig, const std::string &done);
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int port_ = 0;
    bool cut_ = false;
};

// A UDP port nobody uses now, for the host to listen on.
int free_udp_port();

// Whether the picture shows the main menu with its first entry highlighted.
bool shows_main_menu(const Picture &p);
// Pixels of the network notices' colour in the notice band of the match screen.
int notice_ink(const Picture &p);
// Pixels of that colour under the notice's row: the reconnection's countdown.
int countdown_ink(const Picture &p);
// Whether the match screen shows "Paused" (its amber ink where the heading stands).
bool shows_paused(const Picture &p);
// Whether it shows no pause: next to none of that ink there (a spark may pass).
bool shows_no_pause(const Picture &p);

} // namespace net

#endif
