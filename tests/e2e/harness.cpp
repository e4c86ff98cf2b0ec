// harness.cpp: the scratch directory, the game process, key presses, pictures and the expected log.
#include "harness.h"

#include "x11.h"

#include <allegro.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace e2e {
namespace {

constexpr char WINDOW_TITLE[] = "Kavix v5.2";
constexpr char WINDOW_NAME_PATTERN[] = "^Kavix v5\\.2$"; // for xdotool: the whole title
constexpr char FAKE_XMESSAGE_LOG[] = "xmessage.log";
constexpr char ARG_END = '\036';  // after each argument of a message box
constexpr char CALL_END = '\035'; // after each message box
constexpr char SCREENSHOT[] = "Out.bmp";

constexpr int GAME_H = 480;
constexpr int MAIN_MENU_DY[] = {0, 20, 40, 60, 80, 100};
constexpr int OPTION_MENU_DY[] = {-50, 50, 100, 150, 200};
constexpr int MODE_SELECTOR_DY[] = {0, 30, 60, 105};
constexpr int KEY_HOLD_MS = 80;           // several frames, even with the vertical sync
constexpr int KEY_GAP_MS = 80;            // a few frames with the key up: the menu latch lets go
constexpr int TYPE_GAP_MS = 150;          // the name entry redraws and empties its buffer per key
constexpr int SCREENSHOT_HOLD_MS = 300;
constexpr int SCREENSHOT_ATTEMPTS = 3;
constexpr int SETTLE_MS = 100;            // a menu that has drawn has also run a few ticks
constexpr int POLL_MS = 40;
constexpr int HIGHLIGHT_ROW_PIXELS = 20;  // the grey box of the shortest title, "Hard", is 28 wide
constexpr double WINDOW_TIMEOUT = 20;
constexpr char SMALL_DISK_OPTIONS[] = "size=256k,mode=0755";
constexpr size_t FILL_BLOCK = 4096;

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The environment of every program the harness starts: its own, with leak detection off for
// sanitized builds (the X libraries leak at exit), and optionally a folder first on PATH and a
// library preloaded (before the sanitizer runtime: on purpose).
std::vector<std::string> child_environment(const std::string &first_on_path, const std::string &preload = "")
{
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    std::string path_var = "PATH=/usr/local/bin:/usr/bin:/bin";
    for (char **e = environ; *e; e++) {
        std::string var = *e;
        if (var.rfind("ASAN_OPTIONS=", 0) == 0)
            asan = var + ":detect_leaks=0";
        else if (var.rfind("PATH=", 0) == 0)
            path_var = var;
        else
            env.push_back(var);
    }
    if (!first_on_path.empty())
        path_var = "PATH=" + first_on_path + ":" + path_var.substr(5);
    if (!preload.empty()) {
        env.push_back("LD_PRELOAD=" + preload);
        asan += ":verify_asan_link_order=0";
    }
    env.push_back(asan);
    env.push_back(path_var);
    return env;
}

std::vector<char *> c_strings(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Runs a program to its end. Its exit code (127 when it cannot be started); its output in *out.
int run_tool(std::vector<std::string> args, std::string *out = nullptr)
{
    std::vector<std::string> env = child_environment("");
    std::vector<char *> argv = c_strings(args);
    std::vector<char *> envp = c_strings(env);
    int fds[2];
    if (pipe(fds) != 0)
        return 127;
    pid_t pid = fork();
    if (pid == 0) {
        // Only the exit code and the output count; xdotool chatters on its error stream.
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(fds[1], STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 127;
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Holds a controller's state for a few frames, then lets it go for a few frames.
void hold_then_let_go(const FakeController *c, const std::function<bool(const FakeController &, bool held)> &send)
{
    if (!c)
        return;
    EXPECT_TRUE(send(*c, true));
    sleep_ms(KEY_HOLD_MS);
    send(*c, false); // a game that this made quit is no longer reading
    sleep_ms(KEY_GAP_MS);
}

// The game rewrites the screenshot at every frame while F12 is held, and a loaded machine may
// still be writing the last one: waits until the file is as long as its header says and has
// stopped changing.
void wait_for_whole_file(const std::string &bmp)
{
    constexpr int BMP_SIZE_OFFSET = 2; // little-endian total size after "BM"
    constexpr int STILL_MS = 100;
    double deadline = now() + WINDOW_TIMEOUT;
    off_t last_size = -1;
    while (now() < deadline) {
        struct stat st {};
        unsigned char header[BMP_SIZE_OFFSET + 4] = {};
        std::ifstream in(bmp, std::ios::binary);
        bool read = stat(bmp.c_str(), &st) == 0 && in.read(reinterpret_cast<char *>(header), sizeof header);
        const unsigned char *size = header + BMP_SIZE_OFFSET;
        off_t announced = size[0] | size[1] << 8 | size[2] << 16 | static_cast<off_t>(size[3]) << 24;
        if (read && st.st_size >= announced && st.st_size == last_size)
            return;
        last_size = read ? st.st_size : -1;
        sleep_ms(STILL_MS);
    }
}

bool run_shell(const std::string &command) { return run_tool({"sh", "-c", command}) == 0; }

std::string quoted(const std::string &s) { return "'" + s + "'"; }

Lines split(const std::string &text, char separator)
{
    Lines parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

Picture picture_of(BITMAP *b)
{
    Picture p;
    p.w = b->w;
    p.h = b->h;
    int depth = bitmap_color_depth(b);
    for (int y = 0; y < b->h; y++) {
        for (int x = 0; x < b->w; x++) {
            int c = getpixel(b, x, y);
            p.px.push_back(Rgb{getr_depth(depth, c), getg_depth(depth, c), getb_depth(depth, c)});
        }
    }
    return p;
}

bool is_seconds_line(const std::string &line, int max_seconds)
{
    for (int s = 0; s <= max_seconds; s++) {
        if (line == "This time, you've been playing during " + std::to_string(s) + " seconds!")
            return true;
    }
    return false;
}

// The first row holding a wide run of the highlight box's grey: the top of the highlighted title.
int highlight_top(const Picture &p)
{
    for (int y = 0; y < p.h; y++) {
        if (p.count(HIGHLIGHT_BOX, 0, y, p.w, y + 1) >= HIGHLIGHT_ROW_PIXELS)
            return y;
    }
    return -1;
}

} // namespace

// -- pictures, rows -------------------------------------------------------------------------------

bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::ostream &operator<<(std::ostream &os, Rgb c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

int Picture::count(Rgb c, int x0, int y0, int x1, int y1) const
{
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, h); y++) {
        for (int x = std::max(x0, 0); x < std::min(x1, w); x++)
            n += at(x, y) == c;
    }
    return n;
}

int ink_mismatches(const Picture &screen, int x, int y, const Picture &text, Rgb ink)
{
    int wrong = 0;
    for (int ty = 0; ty < text.h; ty++) {
        for (int tx = 0; tx < text.w; tx++) {
            int sx = x + tx;
            int sy = y + ty;
            bool on_screen = sx >= 0 && sy >= 0 && sx < screen.w && sy < screen.h && screen.at(sx, sy) == ink;
            wrong += on_screen != (text.at(tx, ty) == ink);
        }
    }
    return wrong;
}

bool operator==(const ScoreRow &a, const ScoreRow &b) { return a.score == b.score && a.name == b.name; }

std::ostream &operator<<(std::ostream &os, const ScoreRow &row)
{
    return os << "{" << row.score << ", \"" << row.name << "\"}";
}

int main_menu_y(int i) { return GAME_H / 2 + MAIN_MENU_DY[i]; }

int option_menu_y(int i) { return GAME_H / 2 + OPTION_MENU_DY[i]; }

int mode_selector_y(int i) { return GAME_H / 2 + MODE_SELECTOR_DY[i]; }

// -- the expected log -----------------------------------------------------------------------------

Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Lines log_opening() { return {"Kavix v5.2 (01/07/2004)", "Initialisation...", "Loading game configuration"}; }

Lines log_display()
{
    return {std::string("Allegro version : ") + ALLEGRO_VERSION_STR,
            "GFX Driver : X11 window (640*480*" + std::to_string(x_desktop_depth()) + ")",
            "Drawing mode : Double buffering", "VSync is activated"};
}

Lines log_sound() { return {"Digi Driver : ", "Midi Driver : "}; }

Lines log_data()
{
    return {"Opening the file : data//sprites.dat", "Opening the file : data//sfx.dat",
            "Opening the file : data//fonts.dat"};
}

Lines log_menus() { return {"Main menu : OK", "Option menu : OK", "Mode selector menu : OK"}; }

Lines log_no_score_files()
{
    Lines lines;
    for (const char *file : {"scores.sco", "scoresh.sco", "scoresu.sco"})
        lines = lines + Lines{"Unable to read the file \"" + std::string(file) + "\"!", "Creating an empty table...", "Done!"};
    return lines;
}

Lines log_options(const std::string &level, const Lines &bindings)
{
    return Lines{"Loading current mode...(" + level + ")", "Loading players configuration"} + bindings;
}

Lines log_fresh_start(const std::string &level, const Lines &bindings)
{
    return log_opening() + log_display() + log_sound() + log_data() + log_menus() + log_no_score_files() +
           log_options(level, bindings) + Lines{"Game has been successfully initialized!"};
}

const char SECONDS_LINE[] = "This time, you've been playing during <N> seconds!";

Lines log_end() { return {SECONDS_LINE, "Destroying game data...Done!"}; }

std::string error_box(const std::string &reason)
{
    return "Error : " + reason + ".\nEdit \"config.ini\" to solve the problem.\n";
}

Lines after_start_up(const Lines &log)
{
    for (size_t i = 0; i < log.size(); i++) {
        if (log[i] == "Game has been successfully initialized!")
            return Lines(log.begin() + static_cast<long>(i) + 1, log.end());
    }
    return log;
}

// -- the scratch directory ------------------------------------------------------------------------

void GameTest::SetUp()
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "no X display: run the end-to-end tests under xvfb-run -a -s \"-screen 0 1024x768x24\"";
    ASSERT_TRUE(x_display_available()) << "cannot open the X display " << std::getenv("DISPLAY");
    ASSERT_EQ(run_tool({"xdotool", "version"}), 0) << "xdotool is missing (scripts/setup.sh test installs it)";

    char tmpl[] = "/tmp/kavix-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    work_dir_ = dir_;
    ASSERT_TRUE(run_shell("cp -r " KAVIX_SOURCE_DIR "/config " + quoted(dir_ + "/config")));
    ASSERT_TRUE(run_shell("cp -r " KAVIX_DATA_DIR " " + quoted(dir_ + "/data")));
    for (const char *file : {"data/sprites.dat", "data/sfx.dat", "data/fonts.dat"})
        ASSERT_TRUE(exists(file)) << file << " is missing: build the kavix_data target";

    // A stand-in for xmessage, first on the game's PATH: it records the box and clicks OK (101).
    write_file("bin/xmessage", "#!/bin/sh\n"
                               "printf '%s\\036' \"$@\" >> " + quoted(path(FAKE_XMESSAGE_LOG)) + "\n"
                               "printf '\\035' >> " + quoted(path(FAKE_XMESSAGE_LOG)) + "\n"
                               "exit 101\n");
    ASSERT_EQ(chmod(path("bin/xmessage").c_str(), 0755), 0);
}

void GameTest::TearDown()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (small_disk_mounted_)
        umount2(path(SMALL_DISK).c_str(), MNT_DETACH);
    small_disk_mounted_ = false;
    for (FakeController &c : controllers_)
        remove_fake_controller(&c);
    controllers_.clear();
    if (dir_.empty())
        return;
    if (HasFailure()) {
        std::printf("Scratch directory kept: %s\n--- logfile.txt\n%s--- stderr\n%s", dir_.c_str(),
                    read_file("logfile.txt").c_str(), read_file("stderr.txt").c_str());
        return;
    }
    if (!std::getenv("KAVIX_KEEP_SCRATCH"))
        run_tool({"rm", "-rf", dir_});
}

std::string GameTest::path(const std::string &rel) const { return dir_ + "/" + rel; }

bool GameTest::exists(const std::string &rel) const { return access(path(rel).c_str(), F_OK) == 0; }

std::string GameTest::read_file(const std::string &rel) const
{
    std::ifstream in(path(rel), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void GameTest::write_file(const std::string &rel, const std::string &text) const
{
    std::string full = path(rel);
    std::string folder = full.substr(0, full.rfind('/'));
    run_tool({"mkdir", "-p", folder});
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << text;
}

void GameTest::remove_file(const std::string &rel) const { std::remove(path(rel).c_str()); }

void GameTest::copy_file(const std::string &from, const std::string &to) const { write_file(to, read_file(from)); }

void GameTest::set_ini(const std::string &rel, const char *section, const char *key, int value) const
{
    push_config_state();
    set_config_file(path(rel).c_str());
    set_config_int(section, key, value);
    flush_config_file();
    pop_config_state();
}

int GameTest::get_ini(const std::string &rel, const char *section, const char *key, int fallback) const
{
    push_config_state();
    set_config_file(path(rel).c_str());
    int value = get_config_int(section, key, fallback);
    pop_config_state();
    return value;
}

void GameTest::bind_keys(const char *section, int up, int down) const
{
    set_ini("config/options.ini", section, "key_up", up);
    set_ini("config/options.ini", section, "key_down", down);
}

bool GameTest::shell(const std::string &command) const { return run_shell("cd " + quoted(dir_) + " && " + command); }

void GameTest::work_on_small_disk()
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a full disk needs a tmpfs, which only root can mount: run as root, as CI does";
    std::string disk = path(SMALL_DISK);
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, SMALL_DISK_OPTIONS) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): no full-disk test";
    small_disk_mounted_ = true;
    ASSERT_TRUE(run_shell("cp -r " + quoted(path("config")) + " " + quoted(disk + "/config")));
    ASSERT_EQ(symlink("../data", (disk + "/data").c_str()), 0);
    ASSERT_EQ(symlink("../logfile.txt", (disk + "/logfile.txt").c_str()), 0);
    work_dir_ = disk;
}

void GameTest::fill_small_disk() const
{
    std::string filler = path(std::string(SMALL_DISK) + "/filler");
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    char block[FILL_BLOCK] = {};
    for (size_t n = sizeof block; n > 0;) {
        if (write(fd, block, n) < 0)
            n /= 2; // the last free bytes, down to a single one
    }
    close(fd);
    struct statvfs fs{};
    ASSERT_EQ(statvfs(path(SMALL_DISK).c_str(), &fs), 0);
    ASSERT_EQ(fs.f_bavail, 0u) << "the small disk is not full";
}

// -- the game process -----------------------------------------------------------------------------

void GameTest::start_game(const Lines &environment)
{
    ASSERT_EQ(pid_, -1) << "the game is already running";
    std::vector<std::string> args = {KAVIX_GAME};
    std::vector<std::string> env = child_environment(path("bin"), controllers_.empty() ? "" : KAVIX_FAKE_JOYSTICK);
    for (const FakeController &c : controllers_)
        env.push_back(fake_controller_variable(c));
    for (const std::string &var : environment) {
        std::string name = var.substr(0, var.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string &e) { return e.rfind(name, 0) == 0; }),
                  env.end());
        env.push_back(var);
    }
    std::vector<char *> argv = c_strings(args);
    std::vector<char *> envp = c_strings(env);
    std::string out = path("stdout.txt");
    std::string err = path("stderr.txt");

    started_at_ = now();
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        int in_fd = open("/dev/null", O_RDONLY);
        int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(work_dir_.c_str()) != 0)
            _exit(126);
        dup2(in_fd, STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    window_.clear();
}

int GameTest::wait_for_end(double seconds)
{
    if (pid_ <= 0) {
        ADD_FAILURE() << "the game is not running";
        return -1;
    }
    double deadline = now() + seconds;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
        if (now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            ADD_FAILURE() << "the game did not end within " << seconds << " s: killed";
            return -1;
        }
        sleep_ms(POLL_MS / 2);
    }
    pid_ = -1;
    window_.clear();
    return status;
}

int GameTest::wait_for_exit(double seconds)
{
    int status = wait_for_end(seconds);
    if (status < 0)
        return -1;
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the game died of signal " << WTERMSIG(status);
        return -1;
    }
    return WEXITSTATUS(status);
}

void GameTest::send_signal(int sig) const
{
    if (pid_ > 0)
        kill(pid_, sig);
}

int GameTest::wait_for_signal_end(double seconds)
{
    int status = wait_for_end(seconds);
    if (status < 0)
        return -1;
    if (!WIFSIGNALED(status)) {
        ADD_FAILURE() << "the game exited with code " << WEXITSTATUS(status) << " instead of dying of a signal";
        return -1;
    }
    return WTERMSIG(status);
}

bool GameTest::wait_for_window()
{
    double deadline = now() + WINDOW_TIMEOUT;
    while (window_.empty()) {
        siginfo_t info{};
        if (pid_ <= 0 || waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != 0) {
            ADD_FAILURE() << "the game ended before showing its window";
            return false;
        }
        if (now() > deadline) {
            ADD_FAILURE() << "no window named \"" << WINDOW_TITLE << "\" after " << WINDOW_TIMEOUT << " s";
            return false;
        }
        std::string ids;
        if (run_tool({"xdotool", "search", "--onlyvisible", "--name", WINDOW_NAME_PATTERN}, &ids) == 0)
            window_ = ids.substr(0, ids.find('\n'));
        else
            sleep_ms(POLL_MS);
    }
    return true;
}

bool GameTest::wait_for_main_menu()
{
    if (!wait_for_window())
        return false;
    if (!wait_for_highlight(main_menu_y(0), WINDOW_TIMEOUT)) {
        ADD_FAILURE() << "the main menu did not appear";
        return false;
    }
    sleep_ms(SETTLE_MS);
    return true;
}

bool GameTest::window_size(int *w, int *h)
{
    std::string info;
    if (run_tool({"xwininfo", "-id", window_}, &info) != 0)
        return false;
    size_t wp = info.find("Width:");
    size_t hp = info.find("Height:");
    if (wp == std::string::npos || hp == std::string::npos)
        return false;
    *w = std::atoi(info.c_str() + wp + std::strlen("Width:"));
    *h = std::atoi(info.c_str() + hp + std::strlen("Height:"));
    return true;
}

void GameTest::focus_window()
{
    EXPECT_EQ(run_tool({"xdotool", "windowfocus", "--sync", window_}), 0);
}

void GameTest::focus_desktop()
{
    EXPECT_EQ(run_tool({"xdotool", "windowfocus", x_root_window_id()}), 0);
}

// -- input ----------------------------------------------------------------------------------------

void GameTest::press(const char *keysym, int times)
{
    for (int i = 0; i < times; i++) {
        hold(keysym);
        sleep_ms(KEY_HOLD_MS);
        release(keysym);
        sleep_ms(KEY_GAP_MS);
    }
}

void GameTest::hold(const char *keysym)
{
    EXPECT_EQ(run_tool({"xdotool", "keydown", "--window", window_, keysym}), 0) << keysym;
}

// The key that makes the game quit finds no window to be released on: not an error.
void GameTest::release(const char *keysym) { run_tool({"xdotool", "keyup", "--window", window_, keysym}); }

void GameTest::type(const char *keysym)
{
    EXPECT_EQ(run_tool({"xdotool", "key", "--window", window_, keysym}), 0) << keysym;
    sleep_ms(TYPE_GAP_MS);
}

void GameTest::press_close_button()
{
    EXPECT_EQ(run_tool({KAVIX_CLOSE_WINDOW, WINDOW_TITLE}), 0) << "no window named \"" << WINDOW_TITLE << "\" to close";
}

// -- game controllers -----------------------------------------------------------------------------

void GameTest::plug_controllers(const std::vector<std::pair<int, int>> &layouts)
{
    for (const auto &[axes, buttons] : layouts) {
        FakeController c;
        ASSERT_TRUE(make_fake_controller(&c, dir_, static_cast<int>(controllers_.size()), axes, buttons));
        controllers_.push_back(c);
    }
}

FakeController *GameTest::controller(int i, double seconds, bool may_stay_closed)
{
    FakeController &c = controllers_.at(static_cast<size_t>(i));
    if (connect_fake_controller(&c, seconds))
        return &c;
    if (!may_stay_closed)
        ADD_FAILURE() << "the game did not open controller " << i << " within " << seconds << " s";
    return nullptr;
}

void GameTest::push_axis(int pad, int axis, int value)
{
    hold_then_let_go(controller(pad), [axis, value](const FakeController &c, bool held) {
        return send_axis(c, axis, held ? value : AXIS_CENTRE);
    });
}

void GameTest::press_button(int pad, int button)
{
    hold_then_let_go(controller(pad), [button](const FakeController &c, bool held) { return send_button(c, button, held); });
}

// -- pictures -------------------------------------------------------------------------------------

Picture GameTest::grab_window()
{
    Picture p;
    x_grab_window(window_, &p);
    return p;
}

bool GameTest::wait_for_picture(const std::function<bool(const Picture &)> &test, double seconds)
{
    double deadline = now() + seconds;
    do {
        Picture p = grab_window();
        if (p.w > 0 && test(p))
            return true;
        sleep_ms(POLL_MS);
    } while (now() < deadline);
    return false;
}

bool GameTest::wait_for_highlight(int y, double seconds)
{
    return wait_for_picture([y](const Picture &p) { return highlight_top(p) == y; }, seconds);
}

bool GameTest::wait_for_no_menu(double seconds)
{
    return wait_for_picture([](const Picture &p) { return highlight_top(p) < 0; }, seconds);
}

Picture GameTest::take_screenshot()
{
    // On a loaded machine the game may draw no frame while the key is held: hold it again.
    for (int attempt = 0; attempt < SCREENSHOT_ATTEMPTS; attempt++) {
        remove_file(SCREENSHOT);
        hold("F12");
        sleep_ms(SCREENSHOT_HOLD_MS);
        release("F12");
        sleep_ms(KEY_GAP_MS);
        if (exists(SCREENSHOT))
            break;
    }
    wait_for_whole_file(path(SCREENSHOT));
    Picture p;
    set_color_conversion(COLORCONV_NONE);
    BITMAP *b = load_bmp(path(SCREENSHOT).c_str(), nullptr);
    if (b) {
        p = picture_of(b);
        destroy_bitmap(b);
    }
    return p;
}

Picture GameTest::render_text(int font_index, const std::string &text, Rgb colour) const
{
    Picture p;
    set_color_depth(32);
    DATAFILE *fonts = load_datafile(path("data/fonts.dat").c_str());
    if (!fonts)
        return p;
    const FONT *f = static_cast<const FONT *>(fonts[font_index].dat);
    BITMAP *b = create_bitmap_ex(32, text_length(f, text.c_str()), text_height(f));
    clear_to_color(b, 0);
    textout_ex(b, f, text.c_str(), 0, 0, makecol32(colour.r, colour.g, colour.b), -1);
    p = picture_of(b);
    destroy_bitmap(b);
    unload_datafile(fonts);
    return p;
}

// -- what the game wrote --------------------------------------------------------------------------

Lines GameTest::log_lines() const
{
    int max_seconds = static_cast<int>(now() - started_at_) + 1;
    Lines lines = split(read_file("logfile.txt"), '\n');
    for (std::string &line : lines) {
        if (is_seconds_line(line, max_seconds))
            line = SECONDS_LINE;
    }
    return lines;
}

Lines GameTest::log_after_start_up() const { return after_start_up(log_lines()); }

Lines GameTest::message_boxes() const
{
    Lines texts;
    for (const std::string &call : split(read_file(FAKE_XMESSAGE_LOG), CALL_END)) {
        Lines args = split(call, ARG_END);
        texts.push_back(args.empty() ? "" : args.back());
    }
    return texts;
}

std::vector<ScoreRow> GameTest::read_score_file(const std::string &rel) const
{
    std::vector<ScoreRow> rows;
    packfile_password(KAVIX_SCORE_PASSWORD);
    PACKFILE *f = pack_fopen(path(rel).c_str(), "rp");
    if (f) {
        long count = pack_igetl(f);
        for (long i = 0; i < count && !pack_feof(f); i++) {
            uint32_t score = static_cast<uint32_t>(pack_igetl(f));
            char name[16] = {};
            if (pack_fread(name, sizeof name, f) != sizeof name)
                break;
            name[sizeof name - 1] = '\0';
            rows.push_back(ScoreRow{score, name});
        }
        pack_fclose(f);
    }
    packfile_password(nullptr);
    return rows;
}

void GameTest::write_score_file(const std::string &rel, const std::vector<ScoreRow> &rows) const
{
    packfile_password(KAVIX_SCORE_PASSWORD);
    PACKFILE *f = pack_fopen(path(rel).c_str(), "wp");
    ASSERT_NE(f, nullptr) << rel;
    pack_iputl(static_cast<long>(rows.size()), f);
    for (const ScoreRow &row : rows) {
        char name[16] = {};
        std::snprintf(name, sizeof name, "%s", row.name.c_str());
        pack_iputl(static_cast<long>(row.score), f);
        pack_fwrite(name, sizeof name, f);
    }
    pack_fclose(f);
    packfile_password(nullptr);
}

// -- Tools' output -------------------------------------------------------------------------------

bool command_output(const std::string &command, std::string *out)
{
    out->clear();
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out->append(chunk, n);
    return pclose(pipe) == 0;
}

} // namespace e2e
