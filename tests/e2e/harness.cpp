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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// child_environment copies the harness's own environment from here.
extern char **environ;

namespace e2e {
namespace {

constexpr char WINDOW_TITLE[] = "Kavix v5.2";
constexpr char WINDOW_NAME_PATTERN[] = "^Kavix v5\\.2$"; // for xdotool: the whole title
// The xmessage script written in SetUp appends to this file in the scratch directory, and
// message_boxes reads it back.
constexpr char FAKE_XMESSAGE_LOG[] = "xmessage.log";
constexpr char ARG_END = '\036';  // after each argument of a message box
constexpr char CALL_END = '\035'; // after each message box
// take_screenshot deletes this file first, so its reappearance shows F12 was taken.
constexpr char SCREENSHOT[] = "Out.bmp";

// Menu rows are offsets from half the height: main_menu_y(2) is 480 / 2 + 40 = 280.
constexpr int GAME_H = 480;
constexpr int MAIN_MENU_DY[] = {0, 20, 40, 60, 80, 100};
constexpr int OPTION_MENU_DY[] = {-50, 50, 100, 150, 200};
constexpr int MODE_SELECTOR_DY[] = {0, 30, 60, 105};
// The game reads the keys once per frame, and its menus act on a key only after a frame that saw
// no key at all. Frames take 15 ms on average; with two CPU burners beside the game on a 2-core
// machine already busy (load average 11), the longest measured took 72 ms, and with more load
// (load average 18) a few took 100-300 ms and one 1.4 s. So a key whose effect cannot be watched
// is held for a few long frames, and a key is let go at least KEY_GAP_MS before the next goes down,
// or as long as the game took to show the last key's effect, if longer (up to KEY_GAP_MAX_MS).
constexpr int KEY_HOLD_MS = 250;
constexpr int KEY_GAP_MS = 150;
constexpr int KEY_GAP_MAX_MS = 1000;
// A step's arrow key is let go after this at the latest, whether or not the game has shown its
// effect yet: the menus repeat an arrow held for 400 ms, and the hold the game sees may be longer
// than the harness's by the delay of the release. Other keys are held until their effect shows.
constexpr double KEY_HOLD_CAP_SECONDS = 0.2;
// Only these keys have their hold cut short at KEY_HOLD_CAP_SECONDS by press_until.
constexpr const char *REPEATING_KEYS[] = {"Up", "Down"};
// A key whose effect has still not shown this long after it went down was lost (the game's menus
// saw it with the one before, or it came and went between two looks): pressed again, a few times.
constexpr double INPUT_TAKEN_SECONDS = 5;
constexpr int INPUT_ATTEMPTS = 5;
constexpr int POLL_MS = 40;
constexpr int HIGHLIGHT_ROW_PIXELS = 20;  // the grey box of the shortest title, "Hard", is 28 wide
// shows_match needs at least one pixel of this colour in the top band to call the screen a match.
constexpr Rgb SCORES_INK = {150, 255, 255};
constexpr int SCORES_BAND_H = 40;         // the scores' line at the top of the game screen
constexpr int FRAME_RATE_FROM_X = 320;    // the frame rate, on its right half: it counts on
// Also the limit for the main menu's highlight and for a whole screenshot to settle.
constexpr double WINDOW_TIMEOUT = 20;
// A busy X server may refuse a connection for a moment.
constexpr double X_OPEN_SECONDS = 5;
constexpr int X_OPEN_RETRY_MS = 100;
// 256 KiB, so fill_small_disk fills it with a few dozen blocks.
constexpr char SMALL_DISK_OPTIONS[] = "size=256k,mode=0755";
constexpr size_t FILL_BLOCK = 4096;

// Monotonic, so no deadline moves when the wall clock is set.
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
    // Used when the harness has no ASAN_OPTIONS; an inherited value gets detect_leaks=0 appended
    // instead.
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    // Used only when the harness's environment has no PATH.
    std::string path_var = "PATH=/usr/local/bin:/usr/bin:/bin";
    for (char **e = environ; *e; e++) {
        std::string var = *e;
        // rfind(prefix, 0) == 0 tests that the variable starts with the prefix.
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
    // ASAN_OPTIONS and PATH go in last, once each, after every other inherited variable.
    env.push_back(asan);
    env.push_back(path_var);
    return env;
}

// The pointers point into the strings' own buffers: `strings` must outlive the result and not
// change. The nullptr ends the list as exec expects.
std::vector<char *> c_strings(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Reads until end of file or an error, then closes fd.
std::string read_all(int fd)
{
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Runs a program to its end once. Its exit code (127 when it cannot be started); its output in
// *out and its error stream in *err.
int run_tool_once(std::vector<std::string> &args, std::string *out, std::string *err)
{
    // Tools get no extra folder on PATH and no preloaded library.
    std::vector<std::string> env = child_environment("");
    std::vector<char *> argv = c_strings(args);
    std::vector<char *> envp = c_strings(env);
    int out_fds[2];
    int err_fds[2];
    if (pipe(out_fds) != 0)
        return 127;
    if (pipe(err_fds) != 0) {
        close(out_fds[0]);
        close(out_fds[1]);
        return 127;
    }
    pid_t pid = fork();
    // The child keeps only the two redirected streams: every copy of a write end must close before
    // read_all sees end of file.
    if (pid == 0) {
        dup2(out_fds[1], STDOUT_FILENO);
        dup2(err_fds[1], STDERR_FILENO);
        for (int fd : {out_fds[0], out_fds[1], err_fds[0], err_fds[1]})
            close(fd);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Without closing its own write ends, the parent's reads would never end.
    close(out_fds[1]);
    close(err_fds[1]);
    // The tools say little on their error stream: it cannot fill its pipe while the output is read.
    *out = read_all(out_fds[0]);
    *err = read_all(err_fds[0]);
    int status = 0;
    // A failed fork also ends here: both pipes read empty at once and 127 is returned.
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 127;
    // A tool killed by a signal gives 128 plus the signal, as a shell reports it: SIGKILL gives
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// xdotool, xset and xwininfo all say "... open display ..." when the X server refused them.
bool display_refused(const std::string &err) { return err.find("open display") != std::string::npos; }

// Runs a program to its end, again for a few seconds while the X server refuses it. Its exit code
// (127 when it cannot be started); its output in *out.
int run_tool(std::vector<std::string> args, std::string *out = nullptr)
{
    double deadline = now() + X_OPEN_SECONDS;
    std::string text;
    std::string err;
    int code = run_tool_once(args, &text, &err);
    // Only a refused display is retried; any other failure returns its code at once.
    while (code != 0 && display_refused(err) && now() < deadline) {
        sleep_ms(X_OPEN_RETRY_MS);
        code = run_tool_once(args, &text, &err);
    }
    if (out)
        *out = text;
    return code;
}

// The total size a BMP file announces in its header, or -1 when it is too short to say.
long bmp_announced_size(const std::string &bytes)
{
    // Offset 2 starts the 4-byte little-endian size.
    constexpr size_t BMP_SIZE_OFFSET = 2; // little-endian total size after "BM"
    if (bytes.size() < BMP_SIZE_OFFSET + 4)
        return -1;
    const unsigned char *size = reinterpret_cast<const unsigned char *>(bytes.data()) + BMP_SIZE_OFFSET;
    // size[3] is widened before its shift into bit 24. Bytes 36 10 0E 00 (hex) give 0x0E1036 =
    // 921654, which is 640 * 480 * 3 + 54.
    return size[0] | size[1] << 8 | size[2] << 16 | static_cast<long>(size[3]) << 24;
}

// Same size and modification time to the nanosecond; a rewrite within the same nanosecond and size
// would look unchanged.
bool same_version(const struct stat &a, const struct stat &b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The game rewrites the screenshot at every frame until it sees F12 let go: the bytes of one
// whole version of the file, read while it did not change; empty when none came within the time.
std::string read_whole_screenshot(const std::string &bmp)
{
    // A read counts only when the file's size and time match before and after reading it, and its
    // length equals the size its header announces; either check alone can pass on a half-written
    // file.
    double deadline = now() + WINDOW_TIMEOUT;
    while (now() < deadline) {
        struct stat before {};
        struct stat after {};
        std::string bytes;
        // When the file is not there yet, bytes stays empty and the second stat cannot match, so
        // the loop waits.
        if (stat(bmp.c_str(), &before) == 0) {
            std::ifstream in(bmp, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        bool unchanged = stat(bmp.c_str(), &after) == 0 && same_version(before, after);
        if (unchanged && static_cast<long>(bytes.size()) == bmp_announced_size(bytes))
            return bytes;
        sleep_ms(POLL_MS);
    }
    return "";
}

// Goes through run_tool, so a shell command is retried too while the display refuses it.
bool run_shell(const std::string &command) { return run_tool({"sh", "-c", command}) == 0; }

// Where a game without a window stands, for the failure message: the windows of its name that
// exist, mapped or not, and what each of its threads waits on.
std::string where_the_game_stands(pid_t pid)
{
    std::ostringstream out;
    std::string ids;
    run_tool({"xdotool", "search", "--name", WINDOW_NAME_PATTERN}, &ids);
    std::istringstream list(ids);
    std::string id, info;
    out << "windows of that name:";
    while (std::getline(list, id)) {
        run_tool({"xwininfo", "-id", id}, &info);
        // Keeps "Map State: ..." up to the end of that line of xwininfo's output.
        size_t state = info.find("Map State: ");
        if (state != std::string::npos)
            id += " (" + info.substr(state, info.find('\n', state) - state) + ")";
        out << " " << id;
    }
    out << "\nthreads of the game:";
    // With an error_code, a game whose /proc entry is already gone gives an empty loop instead of
    // an exception.
    std::error_code gone;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        std::ifstream comm(task.path() / "comm"), wchan(task.path() / "wchan"), stat(task.path() / "stat");
        std::string name, waits, fields;
        std::getline(comm, name);
        std::getline(wchan, waits);
        std::getline(stat, fields);
        // The command name in /proc/<pid>/task/<tid>/stat sits in parentheses and may hold spaces,
        // so the state letter is read after the last ") ".
        size_t state = fields.rfind(") ");
        out << "\n  " << task.path().filename().string() << " " << name << " state "
            << (state == std::string::npos ? "?" : fields.substr(state + 2, 1)) << " waits in " << waits;
    }
    // Where each thread stands in the code, when the debugger is at hand (the test set-up installs it).
    std::string stacks;
    // timeout stops a gdb that hangs; its output is added only when it exits with 0.
    if (run_tool({"timeout", "60", "gdb", "-batch", "-p", std::to_string(pid), "-ex", "thread apply all bt"},
                 &stacks) == 0)
        out << "\n" << stacks;
    return out.str();
}

// The first window id of xdotool's list that is not `other` (the copy set aside); "" when none.
std::string first_window_but(const std::string &ids, const std::string &other)
{
    // A blank id is skipped along with `other`.
    std::istringstream list(ids);
    std::string id;
    while (std::getline(list, id))
        if (!id.empty() && id != other)
            return id;
    return "";
}

// Wraps s in single quotes for sh.
std::string quoted(const std::string &s) { return "'" + s + "'"; }

// Empty parts between two separators are kept, but a trailing one is not: "a\n\nb\n" split on '\n'
// gives {"a", "", "b"}.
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

// Row by row from the top; each pixel goes through the bitmap's own depth into 8-bit red, green
// and blue.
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

// Tries every whole number of seconds from 0 to max_seconds, so a number outside that range leaves
// the line as it was.
bool is_seconds_line(const std::string &line, int max_seconds)
{
    for (int s = 0; s <= max_seconds; s++) {
        if (line == "This time, you've been playing during " + std::to_string(s) + " seconds!")
            return true;
    }
    return false;
}

// Whether two match pictures differ anywhere but in the frame rate, which counts on regardless.
bool match_moved(const Picture &a, const Picture &b)
{
    // Pictures of different sizes count as not moved.
    if (a.w != b.w || a.h != b.h)
        return false;
    for (int y = 0; y < a.h; y++) {
        for (int x = 0; x < a.w; x++) {
            // The region left out is the top SCORES_BAND_H rows from x 320 rightwards.
            bool frame_rate = y < SCORES_BAND_H && x >= FRAME_RATE_FROM_X;
            if (!frame_rate && !(a.at(x, y) == b.at(x, y)))
                return true;
        }
    }
    return false;
}

} // namespace

// -- pictures, rows -------------------------------------------------------------------------------

bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::ostream &operator<<(std::ostream &os, Rgb c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Counts over the half-open box [x0, x1) × [y0, y1), clipped to the picture: count(c, 0, y, w, y +
// 1) counts one row.
int Picture::count(Rgb c, int x0, int y0, int x1, int y1) const
{
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, h); y++) {
        for (int x = std::max(x0, 0); x < std::min(x1, w); x++)
            n += at(x, y) == c;
    }
    return n;
}

// Lays text's box at (x, y) on the screen and counts pixels where one is ink and the other is not:
// missing ink and stray ink both count. Screen pixels outside the picture count as no ink.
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

// The first row holding a wide run of the highlight box's grey: the top of the highlighted title.
int highlight_top(const Picture &p)
{
    for (int y = 0; y < p.h; y++) {
        if (p.count(HIGHLIGHT_BOX, 0, y, p.w, y + 1) >= HIGHLIGHT_ROW_PIXELS)
            return y;
    }
    return -1;
}

// Unlike ink_mismatches, extra ink on the screen is not counted: only ink of the text that the
// screen lacks.
int missing_ink(const Picture &screen, int x, int y, const Picture &text, Rgb ink)
{
    int missing = 0;
    for (int ty = 0; ty < text.h; ty++) {
        for (int tx = 0; tx < text.w; tx++) {
            int sx = x + tx;
            int sy = y + ty;
            bool on_screen = sx >= 0 && sy >= 0 && sx < screen.w && sy < screen.h && screen.at(sx, sy) == ink;
            missing += text.at(tx, ty) == ink && !on_screen;
        }
    }
    return missing;
}

// A match is a picture with no highlighted menu row and some score ink in the top band; an empty
// grab (w 0) is never one.
bool shows_match(const Picture &p)
{
    return p.w > 0 && highlight_top(p) < 0 && p.count(SCORES_INK, 0, 0, p.w, SCORES_BAND_H) > 0;
}

bool operator==(const ScoreRow &a, const ScoreRow &b) { return a.score == b.score && a.name == b.name; }

std::ostream &operator<<(std::ostream &os, const ScoreRow &row)
{
    return os << "{" << row.score << ", \"" << row.name << "\"}";
}

// i indexes MAIN_MENU_DY; only 0 to 5 exist.
int main_menu_y(int i) { return GAME_H / 2 + MAIN_MENU_DY[i]; }

int option_menu_y(int i) { return GAME_H / 2 + OPTION_MENU_DY[i]; }

int mode_selector_y(int i) { return GAME_H / 2 + MODE_SELECTOR_DY[i]; }

// `a` is taken by value and returned with b appended, so chains such as downs(...) + ups(...)
// build a fresh list.
std::vector<MenuStep> operator+(std::vector<MenuStep> a, const std::vector<MenuStep> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One Down per row passed, each expecting the highlight on the next row: downs(main_menu_y, 0, 2)
// gives Down to 260, then Down to 280. Nothing when to <= from.
std::vector<MenuStep> downs(int (*menu_y)(int), int from, int to)
{
    std::vector<MenuStep> steps;
    for (int i = from + 1; i <= to; i++)
        steps.push_back(MenuStep{"Down", menu_y(i)});
    return steps;
}

// The mirror of downs: ups(main_menu_y, 2, 0) gives Up to 260, then Up to 240.
std::vector<MenuStep> ups(int (*menu_y)(int), int from, int to)
{
    std::vector<MenuStep> steps;
    for (int i = from - 1; i >= to; i--)
        steps.push_back(MenuStep{"Up", menu_y(i)});
    return steps;
}

// -- the expected log -----------------------------------------------------------------------------

Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Lines log_opening() { return {"Kavix v5.2 (01/07/2004)", "Initialisation...", "Loading game configuration"}; }

Lines log_display()
{
    // The colour depth is the X desktop's, as the game inherits it.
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

// Three lines for each of the three score files, nine in all, in this file order.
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
    // The whole start-up of a game with no score files, in the order the game logs it.
    return log_opening() + log_display() + log_sound() + log_data() + log_menus() + log_no_score_files() +
           log_options(level, bindings) + Lines{"Game has been successfully initialized!"};
}

// log_lines puts this text in place of the real seconds line, so expected logs need no count of
// seconds.
const char SECONDS_LINE[] = "This time, you've been playing during <N> seconds!";

Lines log_end() { return {SECONDS_LINE, "Destroying game data...Done!"}; }

std::string error_box(const std::string &reason)
{
    return "Error : " + reason + ".\nEdit \"config.ini\" to solve the problem.\n";
}

// The lines after the success line; the whole log when that line is absent.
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
    // Each check ends SetUp early, with a failure that says what to install or how to run.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "no X display: run the end-to-end tests under xvfb-run -a -s \"-screen 0 1024x768x24\"";
    ASSERT_TRUE(x_display_available()) << "cannot open the X display " << std::getenv("DISPLAY");
    ASSERT_EQ(run_tool({"xdotool", "version"}), 0) << "xdotool is missing (scripts/setup.sh test installs it)";

    // mkdtemp fills in the XXXXXX and creates the folder; dir_ stays empty when it fails, which
    // TearDown checks.
    char tmpl[] = "/tmp/kavix-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The game starts in the scratch directory itself until work_on_small_disk moves it.
    work_dir_ = dir_;
    ASSERT_TRUE(run_shell("cp -r " KAVIX_SOURCE_DIR "/config " + quoted(dir_ + "/config")));
    ASSERT_TRUE(run_shell("cp -r " KAVIX_DATA_DIR " " + quoted(dir_ + "/data")));
    // Checked in the scratch copy: the files must have been built before the tests run.
    for (const char *file : {"data/sprites.dat", "data/sfx.dat", "data/fonts.dat"})
        ASSERT_TRUE(exists(file)) << file << " is missing: build the kavix_data target";

    // A stand-in for xmessage, first on the game's PATH: it records the box and clicks OK (101).
    write_file("bin/xmessage", "#!/bin/sh\n"
                               "printf '%s\\036' \"$@\" >> " + quoted(path(FAKE_XMESSAGE_LOG)) + "\n"
                               "printf '\\035' >> " + quoted(path(FAKE_XMESSAGE_LOG)) + "\n"
                               "exit 101\n");
    // The script must be executable for the game to find it on PATH.
    ASSERT_EQ(chmod(path("bin/xmessage").c_str(), 0755), 0);
}

void GameTest::TearDown()
{
    // The copy set aside is killed too; waitpid reaps each one so no process outlives the test.
    if (aside_pid_ > 0) {
        kill(aside_pid_, SIGKILL);
        waitpid(aside_pid_, nullptr, 0);
        aside_pid_ = -1;
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // A lazy unmount, which succeeds even while something still uses the disk.
    if (small_disk_mounted_)
        umount2(path(SMALL_DISK).c_str(), MNT_DETACH);
    small_disk_mounted_ = false;
    // An empty dir_ means SetUp stopped before making the folder: nothing to keep or delete.
    if (dir_.empty())
        return;
    // A failed test keeps its folder and prints the game's log and error stream.
    if (HasFailure()) {
        std::printf("Scratch directory kept: %s\n--- logfile.txt\n%s--- stderr\n%s", dir_.c_str(),
                    read_file("logfile.txt").c_str(), read_file("stderr.txt").c_str());
        return;
    }
    // With KAVIX_KEEP_SCRATCH set, a passing test keeps its folder too.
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

// Creates the parent folder first; the file is replaced whole.
void GameTest::write_file(const std::string &rel, const std::string &text) const
{
    std::string full = path(rel);
    std::string folder = full.substr(0, full.rfind('/'));
    run_tool({"mkdir", "-p", folder});
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << text;
}

// A missing file is not an error.
void GameTest::remove_file(const std::string &rel) const { std::remove(path(rel).c_str()); }

void GameTest::copy_file(const std::string &from, const std::string &to) const { write_file(to, read_file(from)); }

// Allegro has one current config file, so the previous one is pushed and popped around the write;
// flush_config_file puts the value on disk before the game reads it.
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

// Runs the command from inside the scratch directory.
bool GameTest::shell(const std::string &command) const { return run_shell("cd " + quoted(dir_) + " && " + command); }

// The game then runs on a 256 KiB tmpfs holding its own config copy. data and logfile.txt are
// symlinks back to the scratch directory, so log_lines still reads the log at its usual path.
// Skipped when not root or the mount fails.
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

// Writes zero blocks until nothing fits. A failed write halves the block, so the loop ends only
// after a 1-byte write fails: 4096, 2048, ... 1, then 0.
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
    // statvfs must then report no free blocks for unprivileged use.
    ASSERT_EQ(fs.f_bavail, 0u) << "the small disk is not full";
}

// -- the game process -----------------------------------------------------------------------------

void GameTest::start_game(const Lines &environment)
{
    // Only one game runs at a time; set_copy_aside frees the slot for a second one.
    ASSERT_EQ(pid_, -1) << "the game is already running";
    std::vector<std::string> args = {KAVIX_GAME};
    args.insert(args.end(), game_args_.begin(), game_args_.end());
    std::vector<std::string> env = child_environment(path("bin"), preload_);
    // Each NAME=value replaces any inherited variable of that name. The prefix keeps its '=', so
    // FOO= does not remove FOOBAR.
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

    // log_lines bounds the seconds it accepts by the time since this moment.
    started_at_ = now();
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        // stdout and stderr are appended to, so they gather the output of every start in this
        // test.
        int in_fd = open("/dev/null", O_RDONLY);
        int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Exit code 126 tells a failed set-up in the child from 127, a failed exec.
        if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(work_dir_.c_str()) != 0)
            _exit(126);
        dup2(in_fd, STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        // KAVIX_GAME is run by its path, with no PATH search.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The previous window id is forgotten, so wait_for_window looks for the new one.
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
    // WNOHANG returns 0 while the game runs; the loop checks every 20 ms.
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
        if (now() > deadline) {
            // The game's state is collected before the kill, while there is still something to
            // look at.
            std::string stands = where_the_game_stands(pid_);
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            ADD_FAILURE() << "the game did not end within " << seconds << " s: killed\n" << stands;
            return -1;
        }
        sleep_ms(POLL_MS / 2);
    }
    // The child has been reaped, so the harness no longer owns a game.
    pid_ = -1;
    window_.clear();
    return status;
}

int GameTest::wait_for_exit(double seconds)
{
    int status = wait_for_end(seconds);
    if (status < 0)
        return -1;
    // Death by signal is a failure here; wait_for_signal_end expects one instead.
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

bool GameTest::game_ended() const
{
    siginfo_t info{};
    // WNOWAIT leaves the finished child unreaped for wait_for_end. si_pid stays 0 while it runs,
    // and a failing waitid also counts as ended.
    return pid_ <= 0 || waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

bool GameTest::wait_for_window()
{
    double deadline = now() + WINDOW_TIMEOUT;
    while (window_.empty()) {
        if (game_ended()) {
            ADD_FAILURE() << "the game ended before showing its window";
            return false;
        }
        if (now() > deadline) {
            Lines log = log_lines();
            ADD_FAILURE() << "no window named \"" << WINDOW_TITLE << "\" after " << WINDOW_TIMEOUT
                          << " s; the log ends with \"" << (log.empty() ? "" : log.back()) << "\"\n"
                          << where_the_game_stands(pid_);
            return false;
        }
        std::string ids;
        // Only mapped windows count; the copy set aside is skipped so its window is never taken
        // for the new one.
        if (run_tool({"xdotool", "search", "--onlyvisible", "--name", WINDOW_NAME_PATTERN}, &ids) == 0)
            window_ = first_window_but(ids, aside_window_);
        if (window_.empty())
            sleep_ms(POLL_MS);
    }
    return true;
}

bool GameTest::wait_for_main_menu()
{
    if (!wait_for_window())
        return false;
    // The main menu counts as shown once its first row is highlighted.
    if (!wait_for_highlight(main_menu_y(0), WINDOW_TIMEOUT)) {
        ADD_FAILURE() << "the main menu did not appear";
        return false;
    }
    return true;
}

bool GameTest::window_size(int *w, int *h)
{
    std::string info;
    if (run_tool({"xwininfo", "-id", window_}, &info) != 0)
        return false;
    // atoi skips the blanks after each label; both labels must be present.
    size_t wp = info.find("Width:");
    size_t hp = info.find("Height:");
    if (wp == std::string::npos || hp == std::string::npos)
        return false;
    *w = std::atoi(info.c_str() + wp + std::strlen("Width:"));
    *h = std::atoi(info.c_str() + hp + std::strlen("Height:"));
    return true;
}

bool GameTest::window_place(int *x, int *y)
{
    std::string info;
    if (run_tool({"xwininfo", "-id", window_}, &info) != 0)
        return false;
    const char x_label[] = "Absolute upper-left X:";
    const char y_label[] = "Absolute upper-left Y:";
    size_t xp = info.find(x_label);
    size_t yp = info.find(y_label);
    if (xp == std::string::npos || yp == std::string::npos)
        return false;
    *x = std::atoi(info.c_str() + xp + std::strlen(x_label));
    *y = std::atoi(info.c_str() + yp + std::strlen(y_label));
    return true;
}

void GameTest::move_window(int x, int y)
{
    EXPECT_EQ(run_tool({"xdotool", "windowmove", window_, std::to_string(x), std::to_string(y)}), 0);
}

// --sync waits until the window has the focus.
void GameTest::focus_window()
{
    EXPECT_EQ(run_tool({"xdotool", "windowfocus", "--sync", window_}), 0);
}

void GameTest::focus_desktop()
{
    // Focus goes to the root window, away from the game.
    EXPECT_EQ(run_tool({"xdotool", "windowfocus", x_root_window_id()}), 0);
}

// -- input ----------------------------------------------------------------------------------------

void GameTest::press(const char *keysym, int times)
{
    // Each press is held KEY_HOLD_MS whatever the game shows; release then starts the gap before
    // the next key.
    for (int i = 0; i < times; i++) {
        hold(keysym);
        sleep_ms(KEY_HOLD_MS);
        release(keysym);
    }
}

void GameTest::let_go_after_taking(double seconds)
{
    // The gap is clamped to [0.15 s, 1 s]: an effect seen after 0.05 s gives 0.15 s, after 0.4 s
    // gives 0.4 s, after 3 s gives 1 s.
    double gap = std::min(std::max(seconds, KEY_GAP_MS / 1000.0), KEY_GAP_MAX_MS / 1000.0);
    keys_up_until_ = now() + gap;
}

void GameTest::wait_for_key_gap() const
{
    double left = keys_up_until_ - now();
    // One millisecond more, as the cast rounds down.
    if (left > 0)
        sleep_ms(static_cast<int>(left * 1000) + 1);
}

bool GameTest::hold_until(const std::function<void(bool down)> &set, const std::function<bool()> &state,
                          const std::string &what, double hold_cap)
{
    // Each attempt holds the key until the state shows or hold_cap passes, lets it go, then goes
    // on looking until INPUT_TAKEN_SECONDS after it went down. The gap before the next key follows
    // from how long that took.
    for (int attempt = 0; attempt < INPUT_ATTEMPTS; attempt++) {
        wait_for_key_gap();
        double down_at = now();
        set(true);
        // With no time left, poll_until still checks the state once.
        bool taken = poll_until(state, down_at + hold_cap - now());
        set(false);
        taken = taken || poll_until(state, down_at + INPUT_TAKEN_SECONDS - now());
        let_go_after_taking(now() - down_at);
        if (taken)
            return true;
        std::printf("[ AGAIN    ] %s: not there after %g s\n", what.c_str(), INPUT_TAKEN_SECONDS);
    }
    ADD_FAILURE() << what << ": not there after " << INPUT_ATTEMPTS << " presses, each waited for "
                  << INPUT_TAKEN_SECONDS << " s";
    return false;
}

bool GameTest::press_until(const char *keysym, const std::function<bool()> &state, const std::string &what)
{
    bool repeats = std::any_of(std::begin(REPEATING_KEYS), std::end(REPEATING_KEYS),
                               [keysym](const char *k) { return std::strcmp(k, keysym) == 0; });
    return hold_until([this, keysym](bool down) { down ? hold(keysym) : release(keysym); }, state,
                      std::string(keysym) + " pressed, waiting for " + what,
                      repeats ? KEY_HOLD_CAP_SECONDS : INPUT_TAKEN_SECONDS);
}

bool GameTest::press_menu(const char *keysym, int y)
{
    // Taken once the highlight's top row is exactly y.
    return press_until(keysym, shows([y](const Picture &p) { return highlight_top(p) == y; }),
                       "the menu highlight at y " + std::to_string(y));
}

bool GameTest::press_to_match(const char *keysym) { return press_until(keysym, shows(shows_match), "a match"); }

bool GameTest::press_steps(const std::vector<MenuStep> &steps)
{
    for (const MenuStep &step : steps) {
        // MATCH_SHOWN in then_y asks for a match on screen instead of a menu row.
        bool taken = step.then_y == MATCH_SHOWN ? press_to_match(step.keysym) : press_menu(step.keysym, step.then_y);
        if (!taken)
            return false;
    }
    return true;
}

bool GameTest::press_to_quit(const char *keysym)
{
    // For the key that quits, the game's end is the effect looked for.
    return press_until(keysym, [this] { return game_ended(); }, "the game to end");
}

bool GameTest::type_until(const char *keysym, const std::function<bool()> &state, const std::string &what)
{
    // The name entry empties its key buffer right after it has drawn: the next key waits a gap.
    for (int attempt = 0; attempt < INPUT_ATTEMPTS; attempt++) {
        wait_for_key_gap();
        double down_at = now();
        // xdotool key sends the press and the release at once, so no hold cap applies.
        EXPECT_EQ(run_tool({"xdotool", "key", "--window", window_, keysym}), 0) << keysym;
        bool taken = wait_for(state, INPUT_TAKEN_SECONDS);
        let_go_after_taking(now() - down_at);
        if (taken)
            return true;
        std::printf("[ AGAIN    ] %s typed, waiting for %s: not there after %g s\n", keysym, what.c_str(),
                    INPUT_TAKEN_SECONDS);
    }
    ADD_FAILURE() << keysym << " typed " << INPUT_ATTEMPTS << " times, waiting for " << what << ": not there";
    return false;
}

std::function<bool()> GameTest::shows(const std::function<bool(const Picture &)> &test)
{
    // The window is grabbed anew at each look; an empty grab counts as not shown.
    return [this, test] {
        Picture p = grab_window();
        return p.w > 0 && test(p);
    };
}

bool GameTest::wait_for(const std::function<bool()> &state, double seconds) { return poll_until(state, seconds); }

bool GameTest::wait_for_log_line(const std::string &line, double seconds)
{
    // `line` is taken by reference, which stays valid as long as wait_for runs.
    return wait_for([this, &line] {
        Lines log = log_after_start_up();
        return std::find(log.begin(), log.end(), line) != log.end();
    }, seconds);
}

void GameTest::hold(const char *keysym)
{
    wait_for_key_gap();
    bool sent = run_tool({"xdotool", "keydown", "--window", window_, keysym}) == 0;
    // The game's state is added only when sending failed and the game is still running.
    EXPECT_TRUE(sent) << keysym << (sent || game_ended() ? "" : " (the game runs on)\n" + where_the_game_stands(pid_));
}

// The key that makes the game quit finds no window to be released on: not an error.
void GameTest::release(const char *keysym)
{
    // Its result is ignored, and the gap starts either way.
    run_tool({"xdotool", "keyup", "--window", window_, keysym});
    keys_up_until_ = now() + KEY_GAP_MS / 1000.0;
}

void GameTest::type(const char *keysym)
{
    wait_for_key_gap();
    EXPECT_EQ(run_tool({"xdotool", "key", "--window", window_, keysym}), 0) << keysym;
    // The name entry redraws and empties its buffer after each key.
    keys_up_until_ = now() + KEY_GAP_MS / 1000.0;
}

void GameTest::press_close_button()
{
    // Closes by title through the close_window tool, which takes the first window of that name it
    // finds.
    EXPECT_EQ(run_tool({KAVIX_CLOSE_WINDOW, WINDOW_TITLE}), 0) << "no window named \"" << WINDOW_TITLE << "\" to close";
}

// -- pictures -------------------------------------------------------------------------------------

Picture GameTest::grab_window()
{
    Picture p;
    // Callers treat a picture with w 0 as no picture.
    x_grab_window(window_, &p);
    return p;
}

bool GameTest::wait_for_picture(const std::function<bool(const Picture &)> &test, double seconds)
{
    double deadline = now() + seconds;
    // Looks at least once, even with no time given.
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

bool GameTest::wait_for_match(double seconds) { return wait_for_picture(shows_match, seconds); }

bool GameTest::wait_for_match_to_move(double seconds)
{
    // The picture to compare against is taken once, at the call.
    Picture first = grab_window();
    return wait_for_picture([&first](const Picture &p) { return match_moved(first, p); }, seconds);
}

Picture GameTest::take_screenshot()
{
    constexpr char WHOLE_COPY[] = "Out.whole.bmp";
    remove_file(SCREENSHOT);
    // F12 is pressed again until the file exists; the game keeps rewriting it, so a whole version
    // is copied out before loading.
    EXPECT_TRUE(press_until("F12", [this] { return exists(SCREENSHOT); }, std::string("a new ") + SCREENSHOT));
    write_file(WHOLE_COPY, read_whole_screenshot(path(SCREENSHOT)));
    Picture p;
    // No colour conversion: the bitmap keeps the depth the file has, and picture_of reads it
    // through that depth.
    set_color_conversion(COLORCONV_NONE);
    BITMAP *b = load_bmp(path(WHOLE_COPY).c_str(), nullptr);
    // A file that will not load gives an empty picture.
    if (b) {
        p = picture_of(b);
        destroy_bitmap(b);
    }
    remove_file(WHOLE_COPY);
    return p;
}

Picture GameTest::render_text(int font_index, const std::string &text, Rgb colour) const
{
    Picture p;
    // A 32-bit bitmap on black: ink is exactly `colour`, and the -1 background leaves the black
    // behind the glyphs. No fonts file gives an empty picture.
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
    // Elapsed seconds plus one: 7.3 s since start accepts 0 to 8 seconds.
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
    // For each recorded box, its last argument is taken as the text.
    for (const std::string &call : split(read_file(FAKE_XMESSAGE_LOG), CALL_END)) {
        Lines args = split(call, ARG_END);
        texts.push_back(args.empty() ? "" : args.back());
    }
    return texts;
}

std::vector<ScoreRow> GameTest::read_score_file(const std::string &rel) const
{
    std::vector<ScoreRow> rows;
    // The password holds for every packfile Allegro opens, so it is cleared once the file is read.
    packfile_password(KAVIX_SCORE_PASSWORD);
    PACKFILE *f = pack_fopen(path(rel).c_str(), "rp");
    if (f) {
        // A count first, then per row a 4-byte score and a 16-byte name; reading stops early at
        // end of file or a short name.
        long count = pack_igetl(f);
        for (long i = 0; i < count && !pack_feof(f); i++) {
            uint32_t score = static_cast<uint32_t>(pack_igetl(f));
            char name[16] = {};
            if (pack_fread(name, sizeof name, f) != sizeof name)
                break;
            // The last byte is forced to 0, so even a full 16-byte name ends.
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
        // Names longer than 15 characters are cut; the rest of the field stays zero.
        std::snprintf(name, sizeof name, "%s", row.name.c_str());
        pack_iputl(static_cast<long>(row.score), f);
        pack_fwrite(name, sizeof name, f);
    }
    pack_fclose(f);
    packfile_password(nullptr);
}

// -- Two copies of the game in one folder ----------------------------------------------------------

void GameTest::set_copy_aside()
{
    ASSERT_EQ(aside_pid_, -1) << "a copy is already set aside";
    // Since aside_pid_ was -1, pid_ becomes -1 and start_game may start a second copy.
    std::swap(pid_, aside_pid_);
    std::swap(window_, aside_window_);
    std::swap(started_at_, aside_started_at_);
}

void GameTest::switch_copy()
{
    std::swap(pid_, aside_pid_);
    std::swap(window_, aside_window_);
    std::swap(started_at_, aside_started_at_);
    // Raised only when the copy now in front has a window.
    if (!window_.empty()) {
        EXPECT_EQ(run_tool({"xdotool", "windowraise", window_}), 0);
    }
}

// -- the command line --------------------------------------------------------------------------------

void GameTest::start_game_with_args(const Lines &args, const Lines &environment)
{
    // The arguments apply to this start only; later starts run with none.
    game_args_ = args;
    start_game(environment);
    game_args_.clear();
}

// -- Tools' output -------------------------------------------------------------------------------

bool poll_until(const std::function<bool()> &state, double seconds)
{
    // Checks at least once, even when seconds is 0 or less; sleeps POLL_MS at most, less just
    // before the deadline.
    double deadline = now() + seconds;
    for (;;) {
        if (state())
            return true;
        double left = deadline - now();
        if (left <= 0)
            return false;
        sleep_ms(std::min(POLL_MS, static_cast<int>(left * 1000) + 1));
    }
}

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
    // True only when the shell's exit status is 0; the output is kept either way.
    return pclose(pipe) == 0;
}

} // namespace e2e
