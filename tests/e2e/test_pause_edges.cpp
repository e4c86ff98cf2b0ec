// test_pause_edges.cpp: the Pause key's rough edges: held at any key-repeat rate it toggles once;
// pressed while the name entry or a key prompt waits it does nothing later; a Computer vs Computer
// match paused by key stays paused when the window loses the focus.
#include "harness.h"
#include "x11.h"

#include <allegro.h>

#include <chrono>
#include <string>
#include <thread>

namespace e2e {
namespace {

constexpr Rgb PAUSED_INK = {255, 200, 60};
constexpr int PAUSED_PIXELS = 100;     // "Paused" in the heading font has many more
constexpr int SCORE_BAND_H = 40;       // the live scores' line at the top of the game screen
constexpr int FPS_FROM_X = 320;        // the frame rate, on the right half of that line
constexpr int FOCUS_SETTLE_MS = 500;   // the game has seen the focus it was given
constexpr int STAYS_MS = 1500;         // long enough for a wrong toggle to show
constexpr double POINT_TIMEOUT = 90;   // the idle human's racket may return the ball a few times
constexpr int NAME_ENTRY_HEADING_PIXELS = 200;
constexpr int NB_PROMPT_LETTERS = 10;  // "Your name?"
constexpr int COMPUTER_VS_COMPUTER_ENTRY = 2;
constexpr int OPTIONS_ENTRY = 4;       // in the main menu
constexpr int SINGLE_PLAYER_ENTRY = 1; // in the option menu
constexpr int REPEATS_HELD = 4;        // key repeats while Pause is held, after the first one

bool shows_paused(const Picture &p) { return p.count(PAUSED_INK) >= PAUSED_PIXELS; }

// Everything but the frame rate, which counts on while paused.
int match_differences(const Picture &a, const Picture &b)
{
    if (a.w != b.w || a.h != b.h || a.w == 0)
        return -1;
    int n = 0;
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++)
            if (!(y < SCORE_BAND_H && x >= FPS_FROM_X) && !(a.at(x, y) == b.at(x, y)))
                n++;
    return n;
}

double seconds_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The keyboard's repeat is the server's: a setting made by this process lasts while it keeps its
// own connection open (the display opens it), and is put back to the server's default at the end.
class PauseEdges : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        int w = 0, h = 0;
        ASSERT_TRUE(x_screen_size(&w, &h));
        ASSERT_TRUE(shell("xset r off")) << "xset is missing (scripts/setup.sh test installs it)";
    }
    void TearDown() override
    {
        shell("xdotool keyup Escape");
        shell("xdotool keyup Pause");
        shell("xset r rate");
        shell("xset r on");
        GameTest::TearDown();
    }

    // From the main menu into the match of that entry, the focus given to the window first.
    void enter_match(int entry, bool give_focus)
    {
        ASSERT_NO_FATAL_FAILURE(start_game());
        ASSERT_TRUE(wait_for_main_menu());
        if (give_focus) {
            focus_window();
            std::this_thread::sleep_for(std::chrono::milliseconds(FOCUS_SETTLE_MS));
        }
        ASSERT_TRUE(press_steps(downs(main_menu_y, 0, entry)));
        press("Return");
        ASSERT_TRUE(wait_for_no_menu());
    }

    bool match_moves()
    {
        Picture before = grab_window();
        return wait_for_picture([&](const Picture &p) { return match_differences(before, p) > 0; });
    }

    // Watches the window for `ms`: whether it ever showed the paused notice, and ever showed none.
    void watch(int ms, bool *ever_paused, bool *ever_running)
    {
        double end = seconds_now() + ms / 1000.0;
        while (seconds_now() < end) {
            Picture p = grab_window();
            if (p.w == 0)
                continue;
            (shows_paused(p) ? *ever_paused : *ever_running) = true;
        }
    }

    void leave_match_and_game(int entry)
    {
        press("Escape");
        EXPECT_TRUE(wait_for_highlight(main_menu_y(entry)));
        press("Escape");
        EXPECT_EQ(wait_for_exit(), 0);
    }
};

TEST_F(PauseEdges, ComputerVsComputerPausedByKeyStaysPausedThroughAFocusLoss)
{
    ASSERT_NO_FATAL_FAILURE(enter_match(COMPUTER_VS_COMPUTER_ENTRY, true));
    press("Pause");
    ASSERT_TRUE(wait_for_picture(shows_paused));

    focus_desktop();
    Picture at_loss = grab_window();
    bool paused = false, running = false;
    watch(STAYS_MS, &paused, &running);
    EXPECT_FALSE(running) << "the focus loss resumed the match";
    EXPECT_EQ(match_differences(at_loss, grab_window()), 0);

    focus_window();
    std::this_thread::sleep_for(std::chrono::milliseconds(FOCUS_SETTLE_MS));
    EXPECT_TRUE(shows_paused(grab_window())) << "the focus coming back does not resume";
    press("Pause");
    EXPECT_TRUE(wait_for_picture([](const Picture &p) { return !shows_paused(p); }));
    EXPECT_TRUE(match_moves());
    leave_match_and_game(COMPUTER_VS_COMPUTER_ENTRY);
    Lines log = log_after_start_up();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 2),
              (Lines{"New game initialisation...", "Game type : Computer vs Computer"}));
}

// Held through several repeats at each rate, from slow to fast, Pause pauses once, and held again
// resumes once; the paused notice never flickers meanwhile.
TEST_F(PauseEdges, HeldPauseTogglesOnceAtEveryKeyRepeatRate)
{
    struct Rate {
        int delay_ms, per_second;
    } rates[] = {{1000, 2}, {500, 8}, {660, 25}, {150, 50}, {250, 25}, {300, 8}};
    ASSERT_NO_FATAL_FAILURE(enter_match(COMPUTER_VS_COMPUTER_ENTRY, true));
    bool paused = false;
    for (const Rate &r : rates) {
        SCOPED_TRACE(testing::Message() << "xset r rate " << r.delay_ms << " " << r.per_second);
        ASSERT_TRUE(shell("xset r on && xset r rate " + std::to_string(r.delay_ms) + " " +
                          std::to_string(r.per_second)));
        hold("Pause");
        ASSERT_TRUE(wait_for_picture([&](const Picture &p) { return shows_paused(p) != paused; }));
        paused = !paused;
        bool ever_paused = false, ever_running = false;
        watch(r.delay_ms + REPEATS_HELD * 1000 / r.per_second, &ever_paused, &ever_running);
        release("Pause");
        watch(STAYS_MS / 2, &ever_paused, &ever_running);
        EXPECT_FALSE(paused ? ever_running : ever_paused) << "the key repeat toggled the pause again";
    }
    ASSERT_TRUE(shell("xset r rate"));
    leave_match_and_game(COMPUTER_VS_COMPUTER_ENTRY);
}

// Pause and P pressed while the name is typed (P as a letter of it): the match plays on unpaused.
TEST_F(PauseEdges, PauseOrPDuringTheNameEntryDoNothingAfterIt)
{
    bind_keys("single", KEY_UP, KEY_DOWN);
    ASSERT_NO_FATAL_FAILURE(enter_match(0, false)); // Human vs Computer
    ASSERT_TRUE(wait_for_picture(
        [](const Picture &p) { return p.count(NAME_ENTRY_HEADING) >= NAME_ENTRY_HEADING_PIXELS; }, POINT_TIMEOUT))
        << "no name entry screen after " << POINT_TIMEOUT << " s";
    for (int i = 0; i < NB_PROMPT_LETTERS; i++)
        type("BackSpace");
    press("Pause");
    for (const char *k : {"P", "i", "p"})
        type(k);
    press("Pause");
    press("Pause");
    type("Return");

    ASSERT_TRUE(wait_for_no_menu());
    bool paused = false, running = false;
    watch(STAYS_MS, &paused, &running);
    EXPECT_FALSE(paused) << "a key of the name entry paused the match";
    EXPECT_TRUE(match_moves());
    leave_match_and_game(0);
    std::vector<ScoreRow> table = read_score_file("scores.sco");
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table[0].name, "Pip");
}

// Pause, which no binding takes, pressed while a key prompt of the options waits.
TEST_F(PauseEdges, PauseDuringAKeyPromptDoesNothingAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(press_steps(downs(main_menu_y, 0, OPTIONS_ENTRY)));
    press("Return");
    ASSERT_TRUE(wait_for_highlight(option_menu_y(0)));
    ASSERT_TRUE(press_steps(downs(option_menu_y, 0, SINGLE_PLAYER_ENTRY)));
    press("Return");
    press("Pause");
    press("Up");
    press("Pause");
    press("Down");
    ASSERT_TRUE(wait_for_highlight(option_menu_y(SINGLE_PLAYER_ENTRY)));
    press("Escape");
    ASSERT_TRUE(wait_for_highlight(main_menu_y(OPTIONS_ENTRY)));
    ASSERT_TRUE(press_steps(ups(main_menu_y, OPTIONS_ENTRY, 0)));
    press("Return");
    ASSERT_TRUE(wait_for_no_menu());

    bool paused = false, running = false;
    watch(STAYS_MS, &paused, &running);
    EXPECT_FALSE(paused) << "the Pause of the key prompt paused the match";
    press("Pause");
    EXPECT_TRUE(wait_for_picture(shows_paused)) << "Pause still works in the match";
    leave_match_and_game(0);
}

} // namespace
} // namespace e2e
