// harness.h: runs the real game in a scratch directory on the suite's X display, drives it with
// xdotool and reads back what it wrote: exit code, log, message box, files and pictures.
#ifndef KAVIX_E2E_HARNESS_H
#define KAVIX_E2E_HARNESS_H

#include "fake_controller.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct Rgb {
    int r, g, b;
};
bool operator==(Rgb a, Rgb b);
std::ostream &operator<<(std::ostream &os, Rgb c);

// A picture of the game, grabbed from its window or read from a screenshot file.
struct Picture {
    int w = 0;
    int h = 0;
    std::vector<Rgb> px; // row by row

    Rgb at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    // Pixels of colour c in the rectangle [x0, x1) x [y0, y1), clipped to the picture.
    int count(Rgb c, int x0, int y0, int x1, int y1) const;
    int count(Rgb c) const { return count(c, 0, 0, w, h); }
};

// Pixels inside text's box placed at (x, y) on screen where one of the two has the ink colour
// and the other has not: 0 when the screen shows exactly that text there.
int ink_mismatches(const Picture &screen, int x, int y, const Picture &text, Rgb ink);

// One row of a high-score file.
struct ScoreRow {
    uint32_t score;
    std::string name;
};
bool operator==(const ScoreRow &a, const ScoreRow &b);
std::ostream &operator<<(std::ostream &os, const ScoreRow &row);

// Colours of the menu screens, as the game draws them.
constexpr Rgb HIGHLIGHT_BOX = {95, 95, 95};
constexpr Rgb OPTION_VALUE = {200, 200, 255};
constexpr Rgb NAME_ENTRY_HEADING = {1, 255, 255};

// y of the title of main-menu entry i, option-menu entry i and mode-selector entry i in 640 x 480.
int main_menu_y(int i);
int option_menu_y(int i);
int mode_selector_y(int i);

// The small file system of the full-disk tests, relative to the scratch directory.
constexpr char SMALL_DISK[] = "disk";

// -- What the log should say ------------------------------------------------------------------

using Lines = std::vector<std::string>;

Lines operator+(Lines a, const Lines &b);
// Banner, "Initialisation..." and the configuration line.
Lines log_opening();
// Library version and the shipped display settings: a 640 x 480 window, double buffering, vsync.
Lines log_display();
// Sound on, no sound card: the library's silent driver, whose name is empty.
Lines log_sound();
// The three datafiles opened.
Lines log_data();
// The three menus built.
Lines log_menus();
// The three high-score files missing: three empty tables.
Lines log_no_score_files();
// The level and the three bindings, as load_options reports them.
Lines log_options(const std::string &level, const Lines &bindings);
// The whole start-up of a directory without score files with the shipped display and sound
// settings, up to the success line.
Lines log_fresh_start(const std::string &level, const Lines &bindings);
// The last two lines of a normal end; the time played stands as SECONDS_LINE.
Lines log_end();
extern const char SECONDS_LINE[];
// The message box text of a start-up failure. Allegro adds a line end to a text lacking one.
std::string error_box(const std::string &reason);
// The lines after "Game has been successfully initialized!" (all of them when it is missing).
Lines after_start_up(const Lines &log);

// -- A test that runs the game ------------------------------------------------------------------

class GameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The scratch working directory: config/ from the source tree, data/ from the build.
    std::string path(const std::string &rel) const;
    bool exists(const std::string &rel) const;
    std::string read_file(const std::string &rel) const;
    void write_file(const std::string &rel, const std::string &text) const;
    void remove_file(const std::string &rel) const;
    void copy_file(const std::string &from, const std::string &to) const;
    // Writes one key of an INI file through Allegro's configuration routines, as the game would.
    void set_ini(const std::string &rel, const char *section, const char *key, int value) const;
    int get_ini(const std::string &rel, const char *section, const char *key, int fallback) const;
    // Puts a key binding into config/options.ini.
    void bind_keys(const char *section, int up, int down) const;
    // Runs a shell command in the scratch directory; whether it succeeded.
    bool shell(const std::string &command) const;

    // Moves the game's working folder to SMALL_DISK, a small tmpfs in the scratch directory, with
    // config/ copied and data/ and logfile.txt left outside it. Mounting needs root (CI runs as
    // root): otherwise the test is skipped, and the caller returns when IsSkipped().
    void work_on_small_disk();
    // Fills the small disk to its last byte.
    void fill_small_disk() const;

    // Starts the game in the scratch directory; `environment` ("NAME=value") replaces those variables.
    void start_game(const Lines &environment = {});
    // Waits for the game to end; kills it after `seconds` (a test failure). Its exit code, or -1.
    int wait_for_exit(double seconds = 15);
    // Sends a signal to the game.
    void send_signal(int sig) const;
    // Waits for the game to be ended by a signal; kills it after `seconds`. The signal, or -1.
    int wait_for_signal_end(double seconds = 15);
    // Waits for the window, then for the main menu with its first entry highlighted.
    bool wait_for_main_menu();
    // Waits for the window only (one larger than the screen cannot be grabbed to see the menu).
    bool wait_for_window();
    // The window's size as xwininfo reports it; false when it cannot tell.
    bool window_size(int *w, int *h);
    // Gives the keyboard focus to the game's window, or takes it away to the desktop.
    void focus_window();
    void focus_desktop();

    // Key presses, by X keysym name ("Down", "Return", "F12", "a"...), sent to the game's window.
    // press holds the key for a few frames, since the game samples the key state once per frame.
    void press(const char *keysym, int times = 1);
    void hold(const char *keysym);
    void release(const char *keysym);
    // One quick key event, for the game's key buffer (readkey).
    void type(const char *keysym);
    // The window manager's close button.
    void press_close_button();

    // Game controllers for the next start_game, each {axes, buttons}: named pipes in the scratch
    // directory that the real joystick driver reads through the preloaded fake_joystick library.
    void plug_controllers(const std::vector<std::pair<int, int>> &layouts);
    // The feeder of controller i, once the game has opened it (waiting up to `seconds`);
    // null after that time, which fails the test unless `may_stay_closed`.
    FakeController *controller(int i, double seconds = 20, bool may_stay_closed = false);
    // Holds an axis at value, or a button down, for a few frames, then lets go for a few frames:
    // the driver sees only what lasts from one poll to the next.
    void push_axis(int pad, int axis, int value);
    void press_button(int pad, int button);

    // The window as it is on screen now.
    Picture grab_window();
    // Polls the window until the picture satisfies the test; false after `seconds`.
    bool wait_for_picture(const std::function<bool(const Picture &)> &test, double seconds = 10);
    // Waits until the menu highlight box stands at y (and nowhere higher); false after `seconds`.
    bool wait_for_highlight(int y, double seconds = 10);
    // Waits until no menu is on screen (a match or the name entry); false after `seconds`.
    bool wait_for_no_menu(double seconds = 10);
    // Holds F12 for a few frames and reads the Out.bmp it leaves.
    Picture take_screenshot();
    // Draws text as the game would, with font n of the scratch data//fonts.dat, on black.
    Picture render_text(int font_index, const std::string &text, Rgb colour) const;

    // logfile.txt, line by line without the line ends; an unfinished last line is kept as it is.
    // A time-played line that fits the run's duration reads SECONDS_LINE.
    Lines log_lines() const;
    // The lines after "Game has been successfully initialized!".
    Lines log_after_start_up() const;
    // The text of every message box shown so far, in order.
    Lines message_boxes() const;
    // A high-score file read back under the game's password; empty when it cannot be opened.
    std::vector<ScoreRow> read_score_file(const std::string &rel) const;
    // Writes a high-score file under the game's password, as the game would.
    void write_score_file(const std::string &rel, const std::vector<ScoreRow> &rows) const;

private:
    // Waits for the game to end (see wait_for_exit); its wait status, or -1 when it was killed.
    int wait_for_end(double seconds);

    std::string dir_;
    std::string work_dir_; // where the game runs: dir_, or the small disk
    bool small_disk_mounted_ = false;
    std::string window_;
    pid_t pid_ = -1;
    std::vector<FakeController> controllers_;
    double started_at_ = 0; // seconds, monotonic clock
};

// -- Tools' output -------------------------------------------------------------------------------

// Runs a shell command and keeps what it prints; whether it succeeded.
bool command_output(const std::string &command, std::string *out);

} // namespace e2e

#endif
