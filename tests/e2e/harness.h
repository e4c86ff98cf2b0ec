// harness.h: runs the real game in a scratch directory on the suite's X display, drives it with
// xdotool and reads back what it wrote: exit code, log, message box, files and pictures.
#ifndef KAVIX_E2E_HARNESS_H
#define KAVIX_E2E_HARNESS_H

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

// Pixels of text's ink missing from the screen with text's box placed at (x, y): 0 when the screen
// shows the text there, whatever else it draws around it in that colour.
int missing_ink(const Picture &screen, int x, int y, const Picture &text, Rgb ink);

// The top of the menu highlight box (the highlighted title's y), or -1 when no menu shows.
int highlight_top(const Picture &p);

// Whether the picture is a match: no menu, and the scores' line along the top.
bool shows_match(const Picture &p);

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

// What a step waits for: a menu key's highlight at that y, or MATCH_SHOWN.
constexpr int MATCH_SHOWN = -1;
// One menu key and the screen it leads to, for GameTest::press_steps.
struct MenuStep {
    const char *keysym;
    int then_y; // the highlight's y once the game has taken the key, or MATCH_SHOWN
};
// Down from entry `from` to entry `to` of a menu whose entry i stands at menu_y(i), step by step.
std::vector<MenuStep> downs(int (*menu_y)(int), int from, int to);
// Up from entry `from` to entry `to`.
std::vector<MenuStep> ups(int (*menu_y)(int), int from, int to);
// Steps a, then steps b.
std::vector<MenuStep> operator+(std::vector<MenuStep> a, const std::vector<MenuStep> &b);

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
    // The top-left corner of the window's picture on the X screen, as xwininfo reports it; false
    // when it cannot tell.
    bool window_place(int *x, int *y);
    // Asks for the game's window to be moved there (a window manager puts its frame's corner there).
    void move_window(int x, int y);
    // Gives the keyboard focus to the game's window, or takes it away to the desktop.
    void focus_window();
    void focus_desktop();

    // Key presses, by X keysym name ("Down", "Return", "F12", "a"...), sent to the game's window.
    // press holds the key for a few frames, since the game samples the key state once per frame;
    // it is for keys whose effect cannot be seen: prefer the steps below, which wait for it.
    void press(const char *keysym, int times = 1);
    void hold(const char *keysym);
    void release(const char *keysym);
    // One quick key event, for the game's key buffer (readkey).
    void type(const char *keysym);
    // The window manager's close button.
    void press_close_button();

    // -- Steps that end when the game shows their effect -----------------------------------------
    // Each holds its key until the state is there (Up and Down, which the menus repeat, for a
    // fifth of a second at most), then lets go and waits for the state some more; when the
    // game never took it (a loaded machine), presses again, a few times, and only then fails
    // the test naming the key and the state. True when the state was reached.
    // Tests call them for every key whose effect they can see.
    bool press_until(const char *keysym, const std::function<bool()> &state, const std::string &what);
    // A menu key: the highlight then stands at y.
    bool press_menu(const char *keysym, int y);
    // A key that starts a match: the match screen then shows.
    bool press_to_match(const char *keysym);
    // Menu keys in turn, each waited for (see MenuStep).
    bool press_steps(const std::vector<MenuStep> &steps);
    // A key that ends the game (Escape on the main menu...): held until the game has ended.
    // Then wait_for_exit gives its exit code.
    bool press_to_quit(const char *keysym);
    // One quick key event for the key buffer (the name entry), typed again when the game did not
    // take it; true once the state is there.
    bool type_until(const char *keysym, const std::function<bool()> &state, const std::string &what);
    // Whether the window now satisfies the test; false when it cannot be grabbed. For the states above.
    std::function<bool()> shows(const std::function<bool(const Picture &)> &test);
    // Whether the game process has ended (without collecting it: wait_for_exit still can).
    bool game_ended() const;

    // The window as it is on screen now.
    Picture grab_window();
    // Polls the window until the picture satisfies the test; false after `seconds`.
    bool wait_for_picture(const std::function<bool(const Picture &)> &test, double seconds = 10);
    // Waits until the menu highlight box stands at y (and nowhere higher); false after `seconds`.
    bool wait_for_highlight(int y, double seconds = 10);
    // Waits until no menu is on screen (a match or the name entry); false after `seconds`.
    bool wait_for_no_menu(double seconds = 10);
    // Waits until a match is on screen: no menu, the scores' line at the top; false after `seconds`.
    bool wait_for_match(double seconds = 10);
    // Waits until the match moves on (the picture changes but for the frame rate); false after `seconds`.
    // Tests call it to let a match run, instead of sleeping.
    bool wait_for_match_to_move(double seconds = 10);
    // Polls until state() holds; false after `seconds`. For files and settings a step writes.
    bool wait_for(const std::function<bool()> &state, double seconds = 20);
    // Waits until the log has this line (after start-up); false after `seconds`.
    bool wait_for_log_line(const std::string &line, double seconds = 20);
    // Holds F12 until the game has saved Out.bmp, and reads one whole version of it.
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

    // -- Two copies of the game in one folder ------------------------------------------------------
    // Sets the running copy aside, still running, so that start_game starts a second one (whose
    // window wait_for_window tells apart); every call above acts on the second copy until
    // switch_copy swaps the two and raises the window of the copy now driven.
    void set_copy_aside();
    void switch_copy();
    // Starts the game as start_game does, with these command-line arguments.
    void start_game_with_args(const Lines &args, const Lines &environment = {});
    // A library for the next start_game to preload (the test pad, pad.h).
    void preload_library(const std::string &library) { preload_ = library; }

private:
    // Waits for the game to end (see wait_for_exit); its wait status, or -1 when it was killed.
    int wait_for_end(double seconds);
    // Holds an input (set(true)) until state() holds or `hold_cap` seconds have passed, lets it
    // go (set(false)) and waits for the state; again up to a few times while it never comes;
    // fails the test naming `what` after the last.
    bool hold_until(const std::function<void(bool down)> &set, const std::function<bool()> &state,
                    const std::string &what, double hold_cap);
    // Sleeps until the last key let go has been up long enough that the next key is a new press.
    void wait_for_key_gap() const;
    // After an input the game took `seconds` to show: as long a gap before the next, within limits.
    void let_go_after_taking(double seconds);

    std::string dir_;
    std::string work_dir_; // where the game runs: dir_, or the small disk
    bool small_disk_mounted_ = false;
    std::string window_;
    pid_t pid_ = -1;
    double started_at_ = 0; // seconds, monotonic clock
    double keys_up_until_ = 0; // no key goes down before then (monotonic seconds)
    pid_t aside_pid_ = -1;  // the copy set aside, and its window
    std::string aside_window_;
    double aside_started_at_ = 0;
    Lines game_args_;       // the command-line arguments of the next start
    std::string preload_;
};

// -- Tools' output -------------------------------------------------------------------------------

// Runs a shell command and keeps what it prints; whether it succeeded.
bool command_output(const std::string &command, std::string *out);
// Looks at state() until it holds (at least once, however short `seconds`); false once `seconds`
// have passed. For GameTest::wait_for and the network harness.
bool poll_until(const std::function<bool()> &state, double seconds);

} // namespace e2e

#endif
