// test_controller.cpp: a virtual pad in the real game: the menus with the d-pad and A, Start and
// B around the pause, inputs that mean nothing, a pad pulled out and plugged back mid-match, a
// name typed with the pad, the setting that turns pads off, a window in the background, a pad
// plugged in with a button down, a wobbling stick, the keyboard and a pad on one racket, and a
// pad swapped during the name entry.
#include "harness.h"
#include "pad.h"

#include <allegro.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace e2e {
namespace {

constexpr char PAD_NAME[] = "Kavix test pad";
constexpr char CONNECTED[] = "Game controller connected : Kavix test pad";
constexpr char REMOVED[] = "Game controller removed : Kavix test pad";
constexpr int COMPUTER_VS_COMPUTER_ENTRY = 2;
constexpr Rgb PAUSED_INK = {255, 200, 60};
constexpr Rgb HELP_INK = {255, 240, 180};
constexpr int PAUSED_PIXELS = 100; // "Paused" in the heading font has many more
constexpr int PAUSED_Y = 480 / 6;
constexpr int PAUSE_HELP_GAP = 8;
constexpr int FONT_HEADING = 0; // of data//fonts.dat
constexpr int FONT_TEXT = 1;
constexpr double OFF_SECONDS = 3; // long enough for a game that reads pads to take a command
constexpr double POINT_TIMEOUT = 90;
constexpr int NAME_ENTRY_HEADING_PIXELS = 200;
constexpr int NB_ROWS = 10;
// The left racket: 12 pixels wide, its centre 16 pixels from the left edge, its centre at rest
// on the middle row.
constexpr int LEFT_RACKET_X0 = 10;
constexpr int LEFT_RACKET_X1 = 22;
constexpr int RACKET_ROW_PIXELS = 8; // a star is one pixel; a row of racket is most of 12
constexpr int MIDDLE_ROW = 240;
constexpr int RACKET_DRIFT = 4;      // rows: a push for a frame would move it much further

constexpr Rgb NOTICE_INK = {150, 230, 150};
constexpr int BUILT_IN_FONT_HEIGHT = 8; // the entry's description, at the bottom
constexpr int NOTICE_GAP = 24;          // between the notice and the description

const char NO_PAD_HELP[] = "Pause or P to play on - Escape to leave the match";
const char PAD_HELP[] = "Pause, P or Start to play on - Escape or B to leave the match";

bool shows_paused(const Picture &p) { return p.count(PAUSED_INK) >= PAUSED_PIXELS; }

// The first and last rows of the left racket, or -1.
std::pair<int, int> left_racket_rows(const Picture &p)
{
    const Rgb black = {0, 0, 0};
    int first = -1, last = -1;
    for (int y = 0; y < p.h; y++) {
        int width = LEFT_RACKET_X1 - LEFT_RACKET_X0;
        if (width - p.count(black, LEFT_RACKET_X0, y, LEFT_RACKET_X1, y + 1) >= RACKET_ROW_PIXELS) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    return {first, last};
}

// Whether the name entry of a new high score is on screen: its heading's ink.
bool shows_name_entry(const Picture &p) { return p.count(NAME_ENTRY_HEADING) >= NAME_ENTRY_HEADING_PIXELS; }
bool shows_no_name_entry(const Picture &p) { return !shows_name_entry(p); }

class Pad : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        preload_library(KAVIX_TEST_PAD);
        pad = std::make_unique<TestPad>(path("pad-commands"));
        // Full tables: a point lost by an idle human asks for no name unless a test wants it.
        write_score_file("scores.sco", std::vector<ScoreRow>(NB_ROWS, ScoreRow{1000000, "Best"}));
    }

    void start() { ASSERT_NO_FATAL_FAILURE(start_game({pad->environment()})); }

    // Waits until the game has taken every pad command sent so far, and read the pad twice more:
    // a paused match draws a frame between two reads, so whatever they did there is on screen.
    void settle_pad()
    {
        pad->button(0, SDL_CONTROLLER_BUTTON_X, false); // means nothing
        pad->button(0, SDL_CONTROLLER_BUTTON_X, false);
        ASSERT_TRUE(pad->wait_applied());
    }

    // The main menu, then a pad plugged in and seen by the game.
    void start_with_pad()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(wait_for_main_menu());
        pad->attach(PAD_NAME);
        ASSERT_TRUE(pad->wait_applied());
    }

    // Whether the paused screen's help line reads `text`.
    bool shows_help(const Picture &screen, const std::string &text) const
    {
        Picture heading = render_text(FONT_HEADING, "Paused", PAUSED_INK);
        Picture help = render_text(FONT_TEXT, text, HELP_INK);
        int y = PAUSED_Y + heading.h + PAUSE_HELP_GAP;
        return help.w > 0 && ink_mismatches(screen, screen.w / 2 - help.w / 2, y, help, HELP_INK) == 0;
    }

    std::unique_ptr<TestPad> pad;
};

// The d-pad and A start Computer vs Computer; Start pauses, B while paused leaves the match, and B
// on the main menu quits as Escape does.
TEST_F(Pad, DrivesTheMenusAndThePause)
{
    ASSERT_NO_FATAL_FAILURE(start_with_pad());
    pad->press(0, SDL_CONTROLLER_BUTTON_DPAD_DOWN, COMPUTER_VS_COMPUTER_ENTRY);
    ASSERT_TRUE(wait_for_highlight(main_menu_y(COMPUTER_VS_COMPUTER_ENTRY)));
    pad->press(0, SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(wait_for_no_menu());
    pad->press(0, SDL_CONTROLLER_BUTTON_START);
    ASSERT_TRUE(wait_for_picture(shows_paused));
    EXPECT_TRUE(wait_for_picture([&](const Picture &p) { return shows_help(p, PAD_HELP); }));
    pad->press(0, SDL_CONTROLLER_BUTTON_B);
    ASSERT_TRUE(wait_for_highlight(main_menu_y(COMPUTER_VS_COMPUTER_ENTRY)));
    pad->press(0, SDL_CONTROLLER_BUTTON_B);
    EXPECT_EQ(wait_for_exit(), 0);

    Lines after = log_after_start_up();
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(Lines(after.begin(), after.begin() + 3),
              (Lines{CONNECTED, "New game initialisation...", "Game type : Computer vs Computer"}));
    EXPECT_EQ(Lines(after.end() - 2, after.end()), log_end());
}

// Triggers held at full and the right stick pushed to either side mean nothing: the keyboard
// moves the highlight one entry a press, and the racket stays where the match put it.
TEST_F(Pad, TriggersAndRightStickDoNothingAndNeverBlockTheKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(start_with_pad());
    pad->axis(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, AXIS_FULL_DOWN);
    pad->axis(0, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, AXIS_FULL_DOWN);
    pad->axis(0, SDL_CONTROLLER_AXIS_RIGHTX, AXIS_FULL_UP);
    pad->axis(0, SDL_CONTROLLER_AXIS_RIGHTY, AXIS_FULL_DOWN);
    ASSERT_TRUE(pad->wait_applied());
    ASSERT_TRUE(press_menu("Down", main_menu_y(1)));
    pad->axis(0, SDL_CONTROLLER_AXIS_RIGHTX, AXIS_FULL_DOWN);
    pad->axis(0, SDL_CONTROLLER_AXIS_RIGHTY, AXIS_FULL_UP);
    ASSERT_TRUE(pad->wait_applied());
    ASSERT_TRUE(press_menu("Up", main_menu_y(0)));
    press("Return"); // Human vs Computer, the pad in the human's seat
    ASSERT_TRUE(wait_for_no_menu());

    Picture still = take_screenshot();
    auto [top, bottom] = left_racket_rows(still);
    ASSERT_GT(top, 0) << "no racket at the left edge";
    EXPECT_NEAR((top + bottom) / 2, MIDDLE_ROW, RACKET_DRIFT) << "the pad moved the racket";
    hold("Up");
    bool moved = wait_for_picture([&](const Picture &p) { return left_racket_rows(p).first < top - RACKET_ROW_PIXELS; });
    release("Up");
    EXPECT_TRUE(moved) << "the keyboard no longer moves the racket";
    press("Escape");
    ASSERT_TRUE(wait_for_highlight(main_menu_y(0)));
    press("Escape");
    EXPECT_EQ(wait_for_exit(), 0);
}

// Pulled out mid-match: the match pauses and the help line drops the pad's buttons; plugged back,
// the pad's Start resumes it.
TEST_F(Pad, UnpluggedMidMatchPausesAndStartResumesOncePluggedBack)
{
    ASSERT_NO_FATAL_FAILURE(start_with_pad());
    pad->press(0, SDL_CONTROLLER_BUTTON_A); // Human vs Computer
    ASSERT_TRUE(wait_for_no_menu());
    EXPECT_FALSE(shows_paused(grab_window()));
    pad->detach(0);
    ASSERT_TRUE(wait_for_picture(shows_paused));
    EXPECT_TRUE(wait_for_picture([&](const Picture &p) { return shows_help(p, NO_PAD_HELP); }));
    int again = pad->attach(PAD_NAME);
    EXPECT_TRUE(wait_for_picture([&](const Picture &p) { return shows_help(p, PAD_HELP); }));
    pad->press(again, SDL_CONTROLLER_BUTTON_START);
    EXPECT_TRUE(wait_for_picture([](const Picture &p) { return !shows_paused(p); }));
    press("Escape");
    ASSERT_TRUE(wait_for_highlight(main_menu_y(0)));
    press("Escape");
    EXPECT_EQ(wait_for_exit(), 0);

    EXPECT_EQ(log_after_start_up(),
              (Lines{CONNECTED, "New game initialisation...", "Game type : Human vs Computer", REMOVED, CONNECTED} +
               log_end()));
}

// Up and Down step through the characters with wrapping, Right and A add one, B erases one and
// Start ends the entry: "Bz" lands in the score file.
TEST_F(Pad, NameTypedWithThePadIsSaved)
{
    remove_file("scores.sco");
    ASSERT_NO_FATAL_FAILURE(start_with_pad());
    pad->press(0, SDL_CONTROLLER_BUTTON_A); // Human vs Computer; the idle human loses a point
    ASSERT_TRUE(wait_for_picture(shows_name_entry, POINT_TIMEOUT))
        << "no name entry screen after " << POINT_TIMEOUT << " s";
    // What is held when the entry starts counts only once let go: a first tick with nothing held.
    pad->button(0, SDL_CONTROLLER_BUTTON_X, false);
    pad->press(0, SDL_CONTROLLER_BUTTON_DPAD_UP);    // the prompt gives way to "A"
    pad->press(0, SDL_CONTROLLER_BUTTON_DPAD_UP);    // "B"
    pad->press(0, SDL_CONTROLLER_BUTTON_DPAD_RIGHT); // "BA"
    pad->press(0, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 2); // "B z", through the space: "Bz"
    pad->press(0, SDL_CONTROLLER_BUTTON_A);          // "BzA"
    pad->press(0, SDL_CONTROLLER_BUTTON_B);          // "Bz"
    pad->press(0, SDL_CONTROLLER_BUTTON_START);
    ASSERT_TRUE(pad->wait_applied());
    ASSERT_TRUE(wait_for_picture(shows_no_name_entry))
        << "the name entry did not end";
    // Each Escape is held until the game shows it took it: a loaded machine may miss a short press.
    ASSERT_TRUE(press_menu("Escape", main_menu_y(0)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);

    std::vector<ScoreRow> table = read_score_file("scores.sco");
    ASSERT_EQ(table.size(), static_cast<size_t>(NB_ROWS));
    EXPECT_EQ(table[0].name, "Bz");
}

// While another window has the focus the pad does nothing: on the main menu neither the d-pad
// nor B, in the match paused by the focus loss neither Start nor B nor the stick.
TEST_F(Pad, NothingWhileAnotherWindowHasTheFocus)
{
    ASSERT_TRUE(shell("xset r off")) << "xset is missing (scripts/setup.sh test installs it)";
    ASSERT_NO_FATAL_FAILURE(start_with_pad());
    focus_window();
    focus_desktop();
    // The game reads its X events in order: once it has saved a screenshot asked for after the
    // focus change, it has seen that too.
    ASSERT_GT(take_screenshot().w, 0) << "no screenshot";
    pad->press(0, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    pad->press(0, SDL_CONTROLLER_BUTTON_B);
    settle_pad();
    focus_window();
    ASSERT_TRUE(press_menu("Down", main_menu_y(1))) << "the pad moved the highlight or quit"; // Human vs Human
    ASSERT_TRUE(press_to_match("Return"));

    focus_desktop();
    ASSERT_TRUE(wait_for_picture(shows_paused));
    pad->press(0, SDL_CONTROLLER_BUTTON_B);
    pad->axis(0, SDL_CONTROLLER_AXIS_LEFTY, AXIS_FULL_UP);
    pad->press(0, SDL_CONTROLLER_BUTTON_START);
    settle_pad();
    focus_window();
    Picture after = grab_window();
    EXPECT_TRUE(shows_paused(after)) << "Start resumed the match in the background";
    EXPECT_EQ(highlight_top(after), -1) << "B left the match in the background";

    ASSERT_TRUE(press_menu("Escape", main_menu_y(1)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    shell("xdotool keyup Escape"); // with the focus given, the key went through the display
    shell("xset r on");
    Lines after_start = log_after_start_up();
    ASSERT_GE(after_start.size(), 3u);
    EXPECT_EQ(Lines(after_start.begin(), after_start.begin() + 3),
              (Lines{CONNECTED, "New game initialisation...", "Game type : Human vs Human"}));
}

// Pads plugged in with A, B or Down already down do nothing until let go: no match starts, the
// game does not quit, the highlight stays. Let go and pressed again, A starts the match.
TEST_F(Pad, APadPluggedInWithAButtonDownWaitsForItsRelease)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for_main_menu());
    pad->attach_holding(PAD_NAME, SDL_CONTROLLER_BUTTON_A);
    pad->attach_holding(PAD_NAME, SDL_CONTROLLER_BUTTON_B);
    pad->attach_holding(PAD_NAME, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    settle_pad();
    ASSERT_TRUE(press_menu("Down", main_menu_y(1))) << "a held button acted";
    ASSERT_TRUE(press_menu("Up", main_menu_y(0)));
    pad->button(0, SDL_CONTROLLER_BUTTON_A, false);
    pad->press(0, SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(wait_for_no_menu()) << "A let go and pressed again does not start the match";
    ASSERT_TRUE(press_menu("Escape", main_menu_y(0)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_after_start_up(), (Lines{CONNECTED, CONNECTED, CONNECTED, "New game initialisation...",
                                           "Game type : Human vs Computer"} +
                                     log_end()));
}

// A stick wobbling around a quarter of its travel moves the highlight one entry: A then starts
// the match of the second entry.
TEST_F(Pad, AWobblingStickMovesTheHighlightOnce)
{
    constexpr int WOBBLES = 10;
    ASSERT_NO_FATAL_FAILURE(start_with_pad());
    for (int i = 0; i < WOBBLES; i++)
        pad->axis(0, SDL_CONTROLLER_AXIS_LEFTY, i % 2 == 0 ? 8300 : 8100);
    pad->axis(0, SDL_CONTROLLER_AXIS_LEFTY, AXIS_CENTRE);
    pad->press(0, SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(pad->wait_applied());
    EXPECT_TRUE(wait_for_log_line("Game type : Human vs Human")) << "the stick moved the highlight more than once";
    ASSERT_TRUE(wait_for_no_menu());
    ASSERT_TRUE(press_menu("Escape", main_menu_y(1)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
}

// On one racket the newest push wins until let go, the keyboard's as the pad's: Up held on the
// pad, then the keyboard's Down takes the racket down, and let go, the pad's Up takes it back.
TEST_F(Pad, TheNewestPushOnARacketWinsWhetherKeyboardOrPad)
{
    constexpr int TRAVEL = 60; // rows away from the middle: far beyond any drift
    auto centre = [](const Picture &p) {
        auto [top, bottom] = left_racket_rows(p);
        return top < 0 ? -1 : (top + bottom) / 2;
    };
    auto below = [&](const Picture &p) { return centre(p) > MIDDLE_ROW + TRAVEL; };
    auto above = [&](const Picture &p) { int c = centre(p); return c >= 0 && c < MIDDLE_ROW - TRAVEL; };
    ASSERT_NO_FATAL_FAILURE(start_with_pad());
    ASSERT_TRUE(press_to_match("Return")); // Human vs Computer: the arrows and the pad
    pad->button(0, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    EXPECT_TRUE(wait_for_picture(above)) << "the pad's Up";
    hold("Down");
    EXPECT_TRUE(wait_for_picture(below)) << "the keyboard's Down, pushed last, lost to the pad's Up";
    release("Down");
    EXPECT_TRUE(wait_for_picture(above)) << "the pad's Up, still held, after the keyboard let go";
    pad->button(0, SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    ASSERT_TRUE(press_menu("Escape", main_menu_y(0)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
}

// A pad pulled out during the name entry and another plugged in: the match goes on unpaused.
TEST_F(Pad, APadSwappedDuringTheNameEntryLeavesTheMatchUnpaused)
{
    remove_file("scores.sco");
    ASSERT_NO_FATAL_FAILURE(start_with_pad());
    pad->press(0, SDL_CONTROLLER_BUTTON_A); // Human vs Computer, the pad on the racket
    ASSERT_TRUE(wait_for_no_menu());
    pad->axis(0, SDL_CONTROLLER_AXIS_LEFTY, AXIS_FULL_UP); // out of the ball's way: a point is lost
    ASSERT_TRUE(wait_for_picture(shows_name_entry, POINT_TIMEOUT))
        << "no name entry screen after " << POINT_TIMEOUT << " s";
    pad->detach(0);
    int other = pad->attach(PAD_NAME);
    pad->press(other, SDL_CONTROLLER_BUTTON_START); // the prompt kept as the name
    ASSERT_TRUE(wait_for_picture(shows_no_name_entry))
        << "the name entry did not end";
    ASSERT_TRUE(wait_for_match_to_move());
    EXPECT_FALSE(shows_paused(grab_window())) << "the seat has a pad again";
    EXPECT_TRUE(wait_for_match_to_move()) << "the match stands still";
    ASSERT_TRUE(press_menu("Escape", main_menu_y(0)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    Lines log = log_after_start_up();
    EXPECT_EQ(std::count(log.begin(), log.end(), REMOVED), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), CONNECTED), 2);
}

// A direction held on a pad repeats in the menus: held, Down passes several entries, then Up.
TEST_F(Pad, HeldDirectionsRepeatInTheMenus)
{
    ASSERT_NO_FATAL_FAILURE(start_with_pad());
    pad->button(0, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    EXPECT_TRUE(wait_for_highlight(main_menu_y(3))) << "Down held did not repeat";
    pad->button(0, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    ASSERT_TRUE(pad->wait_applied());
    int from = highlight_top(grab_window());
    pad->axis(0, SDL_CONTROLLER_AXIS_LEFTY, AXIS_FULL_UP);
    EXPECT_TRUE(wait_for_picture([from](const Picture &p) {
        int y = highlight_top(p);
        return y >= 0 && y <= from - 2 * (main_menu_y(1) - main_menu_y(0));
    })) << "the stick's Up held did not repeat";
    pad->axis(0, SDL_CONTROLLER_AXIS_LEFTY, AXIS_CENTRE);
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
}

// A direction held at the name entry steps through the characters: the prompt gives way to "A",
// then each repeat steps on.
TEST_F(Pad, AHeldDirectionStepsTheNameEntry)
{
    constexpr int STEPS = 4; // "A", "B", "C", "D"
    remove_file("scores.sco");
    ASSERT_NO_FATAL_FAILURE(start_with_pad());
    pad->press(0, SDL_CONTROLLER_BUTTON_A); // Human vs Computer, the pad on the racket
    ASSERT_TRUE(wait_for_no_menu());
    pad->axis(0, SDL_CONTROLLER_AXIS_LEFTY, AXIS_FULL_UP); // out of the ball's way: a point is lost
    ASSERT_TRUE(wait_for_picture(shows_name_entry, POINT_TIMEOUT))
        << "no name entry screen after " << POINT_TIMEOUT << " s";
    pad->axis(0, SDL_CONTROLLER_AXIS_LEFTY, AXIS_CENTRE); // held into the entry: let go first
    ASSERT_TRUE(pad->wait_applied());
    // The entry is drawn again at each step, and only then.
    Picture last = grab_window();
    int changes = 0;
    pad->button(0, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    bool stepped = wait_for_picture([&](const Picture &p) {
        if (p.px != last.px) {
            changes++;
            last = p;
        }
        return changes >= STEPS;
    });
    pad->button(0, SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    EXPECT_TRUE(stepped) << "the entry changed " << changes << " times";
    pad->press(0, SDL_CONTROLLER_BUTTON_START);
    ASSERT_TRUE(wait_for_picture(shows_no_name_entry))
        << "the name entry did not end";
    ASSERT_TRUE(press_menu("Escape", main_menu_y(0)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    std::vector<ScoreRow> table = read_score_file("scores.sco");
    ASSERT_FALSE(table.empty());
    ASSERT_EQ(table[0].name.size(), 1u) << table[0].name;
    EXPECT_GE(table[0].name[0], 'A' + STEPS - 1) << table[0].name;
}

// A pad that comes or goes shows a notice over the menus for a moment: its seat, its name and what
// the seat steers in the highlighted kind of match.
TEST_F(Pad, ANoticeShowsWhenAPadComesAndGoes)
{
    auto notice = [this](const std::string &text) {
        Picture ink = render_text(FONT_TEXT, text, NOTICE_INK);
        return [ink](const Picture &p) {
            int y = p.h - BUILT_IN_FONT_HEIGHT - 1 - NOTICE_GAP - ink.h;
            return ink.w > 0 && missing_ink(p, p.w / 2 - ink.w / 2, y, ink, NOTICE_INK) == 0;
        };
    };
    auto no_notice = [](const Picture &p) { return p.count(NOTICE_INK) == 0; };
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for_main_menu());
    EXPECT_TRUE(no_notice(grab_window()));
    pad->attach(PAD_NAME);
    EXPECT_TRUE(wait_for_picture(notice("Controller 1 : Kavix test pad - left racket")));
    EXPECT_TRUE(wait_for_picture(no_notice)) << "the notice stays";
    pad->attach("Second pad");
    EXPECT_TRUE(wait_for_picture(notice("Controller 2 : Second pad - menus only")));
    ASSERT_TRUE(press_menu("Down", main_menu_y(1))); // Human vs Human: the second pad's racket
    EXPECT_TRUE(wait_for_picture(notice("Controller 2 : Second pad - right racket")));
    pad->detach(0);
    EXPECT_TRUE(wait_for_picture(notice("Controller 1 : Kavix test pad - unplugged")));
    EXPECT_TRUE(wait_for_picture(no_notice)) << "the notice stays";
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
}

// The pad is told its seat; the side that loses a point feels it on its pad, unless the setting
// turns rumble off.
TEST_F(Pad, APadThatLosesAPointRumblesUnlessTurnedOff)
{
    for (int setting : {1, 0}) {
        SCOPED_TRACE("rumble = " + std::to_string(setting));
        remove_file("scores.sco");
        set_ini("config/config.ini", "joystick", "rumble", setting);
        pad = std::make_unique<TestPad>(path("pad-commands"));
        remove_file("pad-commands.rumble");
        remove_file("pad-commands.player");
        ASSERT_NO_FATAL_FAILURE(start_with_pad());
        EXPECT_TRUE(wait_for([this] { return read_file("pad-commands.player") == "player 0 0\n"; }))
            << read_file("pad-commands.player");
        pad->press(0, SDL_CONTROLLER_BUTTON_A); // Human vs Computer, the pad on the racket
        ASSERT_TRUE(wait_for_no_menu());
        pad->axis(0, SDL_CONTROLLER_AXIS_LEFTY, AXIS_FULL_UP); // out of the ball's way
        ASSERT_TRUE(wait_for_picture(shows_name_entry, POINT_TIMEOUT))
            << "no name entry screen after " << POINT_TIMEOUT << " s";
        // Light ones for any hit before the racket got out of the way, then the lost point's.
        std::string rumbles = read_file("pad-commands.rumble");
        const std::string hit = "rumble 0 12288 20480\n", lost = "rumble 0 40960 28672\n";
        if (setting == 0) {
            EXPECT_EQ(rumbles, "");
        } else {
            ASSERT_GE(rumbles.size(), lost.size()) << rumbles;
            EXPECT_EQ(rumbles.substr(rumbles.size() - lost.size()), lost) << rumbles;
            for (size_t at = 0; at + lost.size() < rumbles.size(); at += hit.size())
                EXPECT_EQ(rumbles.substr(at, hit.size()), hit) << rumbles;
        }
        type("Return");
        ASSERT_TRUE(wait_for_picture(shows_no_name_entry))
            << "the name entry did not end";
        ASSERT_TRUE(press_menu("Escape", main_menu_y(0)));
        ASSERT_TRUE(press_to_quit("Escape"));
        EXPECT_EQ(wait_for_exit(), 0);
    }
}

// The paused screen names the buttons by the words on the pad plugged in: Menu and B on an Xbox
// pad, Options and Circle on a PlayStation one, which then resumes with Options.
TEST_F(Pad, ThePauseNamesThePadsOwnButtons)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for_main_menu());
    int xbox = pad->attach_as("Xbox pad", 0x045e, 0x02ea);
    pad->press(xbox, SDL_CONTROLLER_BUTTON_A); // Human vs Computer
    ASSERT_TRUE(wait_for_no_menu());
    pad->press(xbox, SDL_CONTROLLER_BUTTON_START);
    ASSERT_TRUE(wait_for_picture(shows_paused));
    EXPECT_TRUE(wait_for_picture([&](const Picture &p) {
        return shows_help(p, "Pause, P or Menu to play on - Escape or B to leave the match");
    }));
    pad->detach(xbox);
    int playstation = pad->attach_as("DualSense", 0x054c, 0x0ce6);
    EXPECT_TRUE(wait_for_picture([&](const Picture &p) {
        return shows_help(p, "Pause, P or Options to play on - Escape or Circle to leave the match");
    }));
    pad->press(playstation, SDL_CONTROLLER_BUTTON_START);
    EXPECT_TRUE(wait_for_picture([](const Picture &p) { return !shows_paused(p); }));
    ASSERT_TRUE(press_menu("Escape", main_menu_y(0)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
}

// enabled = 0: SDL's controller layer never starts, so no command is ever taken, and the log is
// as without a pad.
TEST_F(Pad, TurnedOffInTheSettings)
{
    remove_file("scores.sco");
    set_ini("config/config.ini", "joystick", "enabled", 0);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_for_main_menu());
    pad->attach(PAD_NAME);
    EXPECT_FALSE(pad->wait_applied(OFF_SECONDS)) << "the game read the pad";
    press("Escape");
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_lines(),
              log_fresh_start("Regular", {"Single player: UP, DOWN", "Left-hand player: W, S", "Right-hand player: UP, DOWN"}) +
                  log_end());
}

// The libraries mapped into the process that runs in `dir`; empty when there is none.
std::string libraries_of_process_in(const std::string &dir)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path wanted = fs::canonical(dir, error);
    for (const fs::directory_entry &e : fs::directory_iterator("/proc", error)) {
        std::error_code ignored;
        if (fs::read_symlink(e.path() / "cwd", ignored) != wanted)
            continue;
        std::ifstream maps(e.path() / "maps");
        return std::string(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>());
    }
    return "";
}

// Without a pad, the game never loads SDL2 (nor the many libraries it brings) and logs nothing of
// controllers; the first pad would bring it.
TEST_F(GameTest, NoPadLeavesSdlUnloaded)
{
    std::error_code error;
    if (!std::filesystem::is_empty("/dev/input", error) && !error)
        GTEST_SKIP() << "this machine has input devices: one may be a pad";
    remove_file("scores.sco");
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    std::string maps = libraries_of_process_in(path("."));
    EXPECT_NE(maps.find("liballeg"), std::string::npos) << "the game's process was not found";
    EXPECT_EQ(maps.find("libSDL2"), std::string::npos) << maps;
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_lines(),
              log_fresh_start("Regular", {"Single player: UP, DOWN", "Left-hand player: W, S", "Right-hand player: UP, DOWN"}) +
                  log_end());
}

} // namespace
} // namespace e2e
