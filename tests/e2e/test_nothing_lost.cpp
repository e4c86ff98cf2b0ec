// test_nothing_lost.cpp: two copies of the game in one folder, score files that cannot be read,
// stop signals at any time, pipes and devices where files belong, stopped time and numbers out of
// range: nothing the player saved is lost, and the game never hangs.
#include "harness.h"

#include <allegro.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <iterator>
#include <string>
#include <thread>

namespace e2e {
namespace {

constexpr double POINT_TIMEOUT = 90;    // the human may return the ball a few times
constexpr double SAVE_TIMEOUT = 20;     // generous: the machine may be loaded
constexpr int NAME_ENTRY_HEADING_PIXELS = 200;
constexpr int NB_PROMPT_LETTERS = 10;   // "Your name?"
constexpr int NB_ROWS = 10;
constexpr int OPTIONS_ENTRY = 4;        // in the main menu
constexpr int GAME_MODE_ENTRY = 0;      // in the option menu
constexpr int SINGLE_PLAYER_ENTRY = 1;
constexpr int HARD_ENTRY = 1;           // in the mode selector
constexpr char OPTIONS_FILE[] = "config/options.ini";
constexpr int POLL_MS = 50;
constexpr Rgb PROMPT = {150, 255, 255}; // the key question of the option menu
constexpr double SCREEN_CHANGE_TIMEOUT = 30; // generous: two copies share a loaded machine
constexpr double STEP_TIMEOUT = 5;           // a key press whose effect has not shown by then was lost
constexpr int NB_PRESS_TRIES = 3;
const char LAST_LOG_LINE[] = "Destroying game data...Done!";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class NothingLost : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        set_ini(OPTIONS_FILE, "game", "difficulty", 1);
        bind_keys("single", KEY_UP, KEY_DOWN);
        bind_keys("left", KEY_W, KEY_S);
        bind_keys("right", KEY_UP, KEY_DOWN);
    }

    // From the main menu, a Human vs Computer match whose first point enters the table under
    // `name`; back in the main menu afterwards. The human holds Up, so that the ball soon gets by.
    void enter_high_score(const char *name)
    {
        ASSERT_TRUE(press_until_no_menu("Return")); // Human vs Computer
        hold("Up");
        bool shown = wait_for_picture(
            [](const Picture &p) { return p.count(NAME_ENTRY_HEADING) >= NAME_ENTRY_HEADING_PIXELS; }, POINT_TIMEOUT);
        release("Up");
        ASSERT_TRUE(shown) << "no name entry screen after " << POINT_TIMEOUT << " s";
        for (int i = 0; i < NB_PROMPT_LETTERS; i++)
            type("BackSpace");
        for (const char *c = name; *c; c++)
            type(std::string(1, *c).c_str());
        type("Return");
        ASSERT_TRUE(wait_for_no_menu());
        ASSERT_TRUE(leave_match());
    }

    // Escape held until the main menu shows. A quick press could fall while the scores are being
    // written after the name, and the match goes on: its next point would ask for a name again.
    bool leave_match() { return press_menu("Escape", main_menu_y(0)); }

    // Presses a key until its effect shows: a press lost on a loaded machine is pressed again.
    bool press_until(const char *keysym, const std::function<bool()> &shown)
    {
        for (int i = 0; i < NB_PRESS_TRIES; i++) {
            press(keysym);
            if (shown())
                return true;
        }
        return false;
    }

    bool press_until_highlight(const char *keysym, int y)
    {
        return press_until(keysym, [&] { return wait_for_highlight(y, STEP_TIMEOUT); });
    }

    bool press_until_no_menu(const char *keysym)
    {
        return press_until(keysym, [&] { return wait_for_no_menu(STEP_TIMEOUT); });
    }

    // Escape in the main menu until the log of the copy says goodbye; the copy's exit code.
    int quit_from_main_menu(const std::string &log = "logfile.txt")
    {
        EXPECT_TRUE(press_until("Escape", [&] { return wait_for_log_line(log, LAST_LOG_LINE, 1, STEP_TIMEOUT); }));
        return wait_for_exit();
    }

    bool open_option_menu()
    {
        if (!press_steps(downs(main_menu_y, 0, OPTIONS_ENTRY)))
            return false;
        return press_until_highlight("Return", option_menu_y(GAME_MODE_ENTRY));
    }

    // From the option menu: the single player's keys given as up, then down.
    void rebind_single_player(const char *up, const char *down)
    {
        ASSERT_TRUE(press_steps(downs(option_menu_y, GAME_MODE_ENTRY, SINGLE_PLAYER_ENTRY)));
        // Each key once its question shows: "... for UP", then the longer "... for DOWN".
        int up_question = 0;
        ASSERT_TRUE(press_until("Return", [&] {
            return wait_for_picture([&](const Picture &p) { return (up_question = p.count(PROMPT)) > 0; },
                                    STEP_TIMEOUT);
        }));
        press(up);
        ASSERT_TRUE(wait_for_picture([&](const Picture &p) { return p.count(PROMPT) > up_question; },
                                     SCREEN_CHANGE_TIMEOUT));
        press(down);
        ASSERT_TRUE(wait_for_highlight(option_menu_y(SINGLE_PLAYER_ENTRY)));
    }

    // Waits until `file` holds `count` lines equal to `line`; false after `seconds`.
    bool wait_for_log_line(const std::string &file, const std::string &line, int count = 1,
                           double seconds = SAVE_TIMEOUT)
    {
        for (double waited = 0; waited < seconds * 1000; waited += POLL_MS) {
            int n = 0;
            for (const std::string &l : split_lines(read_file(file)))
                n += l == line;
            if (n >= count)
                return true;
            sleep_ms(POLL_MS);
        }
        return false;
    }

    static Lines split_lines(const std::string &text)
    {
        Lines lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        if (start < text.size())
            lines.push_back(text.substr(start));
        return lines;
    }

    // A log that another copy did not damage: text only, ending with the normal end.
    void expect_whole_log(const std::string &file)
    {
        std::string text = read_file(file);
        EXPECT_EQ(text.find('\0'), std::string::npos) << file << " holds NUL bytes";
        EXPECT_EQ(text.rfind("Kavix v5.2 (01/07/2004)\n", 0), 0u) << file;
        EXPECT_EQ(text.find("Error"), std::string::npos) << file << ":\n" << text;
        Lines lines = split_lines(text);
        ASSERT_GE(lines.size(), 2u) << file;
        EXPECT_EQ(lines.back(), "Destroying game data...Done!") << file;
    }
};

// Two copies in one folder (as --host and --join on one machine): each enters a high score and
// changes an option; both high scores and both changes are kept, and each copy has its own log.
TEST_F(NothingLost, TwoCopiesInOneFolderKeepEachOthersSaves)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_NO_FATAL_FAILURE(set_copy_aside());
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());

    // B (the second copy) saves first; A's table in memory has never seen B's entry.
    ASSERT_NO_FATAL_FAILURE(enter_high_score("BBB"));
    ASSERT_NO_FATAL_FAILURE(switch_copy());
    ASSERT_NO_FATAL_FAILURE(enter_high_score("AAA"));

    // A rebinds the single player to Q / Z; then B, which read the options before, picks Hard.
    ASSERT_TRUE(open_option_menu());
    ASSERT_NO_FATAL_FAILURE(rebind_single_player("q", "z"));
    ASSERT_TRUE(wait_for_log_line("logfile.txt", "Saving players configuration"));
    ASSERT_NO_FATAL_FAILURE(switch_copy());
    ASSERT_TRUE(open_option_menu());
    ASSERT_TRUE(press_until_highlight("Return", mode_selector_y(0)));
    ASSERT_TRUE(press_steps(downs(mode_selector_y, 0, HARD_ENTRY)));
    ASSERT_TRUE(press_until_highlight("Return", option_menu_y(GAME_MODE_ENTRY)));

    // Both leave.
    for (int copy = 0; copy < 2; copy++) {
        ASSERT_TRUE(press_until_highlight("Escape", main_menu_y(OPTIONS_ENTRY)));
        EXPECT_EQ(quit_from_main_menu(copy == 0 ? "logfile-2.txt" : "logfile.txt"), 0);
        if (copy == 0) {
            ASSERT_NO_FATAL_FAILURE(switch_copy());
        }
    }

    std::vector<ScoreRow> table = read_score_file("scores.sco");
    ASSERT_EQ(table.size(), static_cast<size_t>(NB_ROWS));
    int nb_aaa = 0, nb_bbb = 0;
    for (const ScoreRow &row : table) {
        nb_aaa += row.name == "AAA";
        nb_bbb += row.name == "BBB";
    }
    EXPECT_EQ(nb_aaa, 1) << testing::PrintToString(table);
    EXPECT_EQ(nb_bbb, 1) << testing::PrintToString(table);
    EXPECT_EQ(get_ini(OPTIONS_FILE, "game", "difficulty", 0), 2);
    EXPECT_EQ(get_ini(OPTIONS_FILE, "single", "key_up", 0), KEY_Q);
    EXPECT_EQ(get_ini(OPTIONS_FILE, "single", "key_down", 0), KEY_Z);
    EXPECT_EQ(get_ini(OPTIONS_FILE, "left", "key_up", 0), KEY_W);
    expect_whole_log("logfile.txt");
    expect_whole_log("logfile-2.txt");
    EXPECT_TRUE(shell("! ls -A . config | grep -q tmp")) << "a temporary file was left";
}

// A score file written under another password, or with 11 entries, is moved aside before the
// first new high score is saved over it; the log says where it went.
TEST_F(NothingLost, AnUnreadableScoreFileIsKeptAside)
{
    std::vector<ScoreRow> eleven(NB_ROWS + 1, ScoreRow{50, "Eleven"});
    ASSERT_NO_FATAL_FAILURE(write_score_file("scores.sco", eleven));
    const std::string old_bytes = read_file("scores.sco");
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_NO_FATAL_FAILURE(enter_high_score("Ada"));
    EXPECT_EQ(quit_from_main_menu(), 0);

    EXPECT_EQ(read_file("scores.sco.unreadable"), old_bytes);
    std::vector<ScoreRow> table = read_score_file("scores.sco");
    ASSERT_EQ(table.size(), static_cast<size_t>(NB_ROWS));
    EXPECT_EQ(table[0].name, "Ada");
    Lines after = log_after_start_up();
    ASSERT_GE(after.size(), 4u);
    EXPECT_EQ(after[2], "The unreadable file \"scores.sco\" is kept as \"scores.sco.unreadable\"");
    EXPECT_EQ(after[3], "Writing...");
}

// SIGTERM at any time of the start-up ends the game by that signal, never by a crash; SIGHUP
// (a closed terminal) ends it like SIGTERM, with the closing lines in the log.
TEST_F(NothingLost, StopSignalsAtAnyTimeOfTheStartUp)
{
    constexpr int NB_RUNS = 20;
    constexpr int FIRST_DELAY_MS = 10;
    constexpr int LAST_DELAY_MS = 100;
    for (int run = 0; run < NB_RUNS; run++) {
        int delay = FIRST_DELAY_MS + (LAST_DELAY_MS - FIRST_DELAY_MS) * run / (NB_RUNS - 1);
        SCOPED_TRACE("SIGTERM " + std::to_string(delay) + " ms after the start");
        ASSERT_NO_FATAL_FAILURE(start_game());
        sleep_ms(delay); // the moment of the signal is what this test varies, not a wait
        send_signal(SIGTERM);
        ASSERT_EQ(wait_for_signal_end(), SIGTERM);
    }

    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    send_signal(SIGHUP);
    EXPECT_EQ(wait_for_signal_end(), SIGHUP);
    EXPECT_EQ(log_after_start_up(), log_end());
}

// Pipes and devices where the game's files belong: start-up goes on (or stops with the usual
// message), a save is refused with the usual message, and nothing waits for ever.
TEST_F(NothingLost, PipesAndDevicesWhereFilesBelong)
{
    // A pipe as the score file, and options.ini linked to /dev/zero: the menu comes up, a
    // rebinding is refused at once, Escape still quits.
    ASSERT_EQ(mkfifo(path("scores.sco").c_str(), 0644), 0);
    remove_file(OPTIONS_FILE);
    ASSERT_TRUE(shell(std::string("ln -s /dev/zero ") + OPTIONS_FILE));
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(open_option_menu());
    ASSERT_NO_FATAL_FAILURE(rebind_single_player("q", "z"));
    ASSERT_TRUE(wait_for_log_line("logfile.txt", "Error : Unable to create \"config//options.ini\"!"));
    ASSERT_TRUE(press_until_highlight("Escape", main_menu_y(OPTIONS_ENTRY)));
    EXPECT_EQ(quit_from_main_menu(), 0);
    Lines log = log_lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Unable to read the file \"scores.sco\"!"), log.end());

    // A pipe as options.ini: the same.
    remove_file(OPTIONS_FILE);
    ASSERT_EQ(mkfifo(path(OPTIONS_FILE).c_str(), 0644), 0);
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(open_option_menu());
    ASSERT_NO_FATAL_FAILURE(rebind_single_player("q", "z"));
    ASSERT_TRUE(wait_for_log_line("logfile.txt", "Error : Unable to create \"config//options.ini\"!"));
    ASSERT_TRUE(press_until_highlight("Escape", main_menu_y(OPTIONS_ENTRY)));
    EXPECT_EQ(quit_from_main_menu(), 0);

    // A pipe as a datafile: the start-up stops with the message of a missing file.
    remove_file("data/sprites.dat");
    ASSERT_EQ(mkfifo(path("data/sprites.dat").c_str(), 0644), 0);
    ASSERT_NO_FATAL_FAILURE(start_game());
    EXPECT_EQ(wait_for_exit(), 1);
    EXPECT_EQ(log_lines().back(), "Unable to find the file: data//sprites.dat");
    EXPECT_EQ(message_boxes().back(), error_box("Unable to find \"data//sprites.dat\" !"));
}

// The game stopped (SIGSTOP) for STOP_SECONDS during a Human vs Computer rally: the stopped time
// earns nothing, so the rally's score stays below it.
TEST_F(NothingLost, StoppedTimeEarnsNoRallyPoints)
{
    constexpr int STOP_SECONDS = 20;
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(press_until_no_menu("Return")); // Human vs Computer
    send_signal(SIGSTOP);
    sleep_ms(STOP_SECONDS * 1000); // the stopped time is what this test is about, not a wait
    send_signal(SIGCONT);
    hold("Up");
    bool shown = wait_for_picture(
        [](const Picture &p) { return p.count(NAME_ENTRY_HEADING) >= NAME_ENTRY_HEADING_PIXELS; }, POINT_TIMEOUT);
    release("Up");
    ASSERT_TRUE(shown);
    type("Return");
    ASSERT_TRUE(wait_for_no_menu());
    ASSERT_TRUE(leave_match());
    EXPECT_EQ(quit_from_main_menu(), 0);
    std::vector<ScoreRow> table = read_score_file("scores.sco");
    ASSERT_EQ(table.size(), static_cast<size_t>(NB_ROWS));
    EXPECT_GE(table[0].score, 1u);
    EXPECT_LT(table[0].score, static_cast<uint32_t>(STOP_SECONDS));
}

// A screen width that does not fit an int is refused like any impossible size; a scale whose
// window the library cannot open is lowered, with one log line.
TEST_F(NothingLost, NumbersOutOfRange)
{
    ASSERT_TRUE(shell("sed -i 's/^gfx_w *=.*/gfx_w = 4294967936/' config/config.ini"));
    ASSERT_NO_FATAL_FAILURE(start_game());
    EXPECT_EQ(wait_for_exit(), 1);
    EXPECT_EQ(message_boxes().back(),
              error_box("Screen size " + std::to_string(INT_MAX) + "*480 refused: width and height go from 1 to 16384"));

    ASSERT_TRUE(shell("sed -i 's/^gfx_w *=.*/gfx_w = 16384/; s/^gfx_h *=.*/gfx_h = 2/' config/config.ini"));
    set_ini("config/config.ini", "gfx", "scale", 4);
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_window());
    int w = 0, h = 0;
    ASSERT_TRUE(window_size(&w, &h));
    EXPECT_EQ(w, 16384);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(quit_from_main_menu(), 0);
    Lines log = log_lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Window scale : 4x too big for a 16384*2 screen, 1x used instead"),
              log.end())
        << testing::PrintToString(log);
}

// A 24-bit picture of one colour in the BMP format, as the dat tool takes it.
std::string plain_bmp(int w, int h)
{
    constexpr int HEADER_BYTES = 54;
    constexpr int DIB_BYTES = 40;
    int row = (w * 3 + 3) / 4 * 4;
    std::string b(HEADER_BYTES + static_cast<size_t>(row) * h, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, static_cast<uint32_t>(b.size()), 4);
    put(10, HEADER_BYTES, 4);
    put(14, DIB_BYTES, 4);
    put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);  // planes
    put(28, 24, 2); // bits per pixel
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            put(HEADER_BYTES + static_cast<size_t>(y) * row + x * 3, 0x2080c0, 3);
    return b;
}

// A sprite file whose computer racket body is 1000 pixels long: refused at start-up as damaged,
// before any drawing.
TEST_F(NothingLost, AnOversizedSpriteIsADamagedFile)
{
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{14, 14}, {1, 1},  {14, 14}, {64, 30}, {64, 30}, {64, 30}, {1, 1},    {12, 6},
                          {12, 72}, {12, 6}, {12, 6},  {12, 72}, {12, 6},  {12, 6},  {12, 1000}, {12, 6}};
    std::string names;
    for (size_t i = 0; i < std::size(sizes); i++) {
        std::string name = "sprite" + std::to_string(i) + ".bmp";
        write_file(name, plain_bmp(sizes[i].w, sizes[i].h));
        names += " " + name;
    }
    remove_file("data/sprites.dat");
    ASSERT_TRUE(shell("dat -n0 -s2 -c1 data/sprites.dat -t BMP -a" + names + " >/dev/null"));
    ASSERT_NO_FATAL_FAILURE(start_game());
    EXPECT_EQ(wait_for_exit(), 1);
    EXPECT_EQ(log_lines().back(), "Damaged file: data//sprites.dat (object 14 is 12*1000 pixels, at most 256 a side)");
    EXPECT_EQ(message_boxes().back(),
              error_box("The file \"data//sprites.dat\" is damaged: object 14 is 12*1000 pixels, at most 256 a side"));
}

} // namespace
} // namespace e2e
