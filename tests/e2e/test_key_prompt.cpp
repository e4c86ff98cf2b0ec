// test_key_prompt.cpp: the key prompt of the option menu gives way at once to a stop signal and
// to a pad's B, with the bindings as they were, and it sees a pad pulled out while it waits.
#include "harness.h"
#include "pad.h"

#include <csignal>
#include <functional>
#include <string>

namespace e2e {
namespace {

constexpr int OPTIONS_ENTRY = 4; // in the main menu
constexpr int SINGLE_PLAYER_ENTRY = 1; // in the option menu
constexpr int FONT_TEXT = 1;
constexpr char OPTIONS_FILE[] = "config/options.ini";
constexpr Rgb QUESTION_INK = {150, 255, 255};
constexpr int QUESTION_Y = 480 / 6;
constexpr char ASK_UP[] = "Press a key for UP";
constexpr char ASK_DOWN[] = "Press a key for DOWN";
constexpr char PAD_NAME[] = "Kavix test pad";
constexpr char CONNECTED[] = "Game controller connected : Kavix test pad";
constexpr char REMOVED[] = "Game controller removed : Kavix test pad";
// The prompt checks for a stop signal every millisecond: the game is gone well within this.
constexpr double STOP_BOUND = 1;

class KeyPrompt : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        preload_library(KAVIX_TEST_PAD);
        pad = std::make_unique<TestPad>(path("pad-commands"));
    }

    // The prompt shows that question over the option screen.
    std::function<bool()> asks(const char *question)
    {
        Picture text = render_text(FONT_TEXT, question, QUESTION_INK);
        return shows([text](const Picture &p) {
            return missing_ink(p, p.w / 2 - text.w / 2, QUESTION_Y, text, QUESTION_INK) == 0;
        });
    }

    // From a fresh main menu to the question for the single player's up key.
    void reach_the_prompt()
    {
        ASSERT_NO_FATAL_FAILURE(start_game({pad->environment()}));
        ASSERT_TRUE(wait_for_main_menu());
        ASSERT_TRUE(press_steps(downs(main_menu_y, 0, OPTIONS_ENTRY)));
        ASSERT_TRUE(press_menu("Return", option_menu_y(0)));
        ASSERT_TRUE(press_steps(downs(option_menu_y, 0, SINGLE_PLAYER_ENTRY)));
        ASSERT_TRUE(press_until("Return", asks(ASK_UP), "the question for the up key"));
    }

    std::unique_ptr<TestPad> pad;
};

// A stop signal at either question ends the game at once, by that signal, with the closing lines
// and the bindings as they were.
TEST_F(KeyPrompt, AStopSignalEndsTheGameAtOnce)
{
    struct Case {
        const char *question;
        int sig;
    } cases[] = {{ASK_UP, SIGTERM}, {ASK_DOWN, SIGTERM}, {ASK_UP, SIGINT}};
    const std::string options_before = read_file(OPTIONS_FILE);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.question) + ", signal " + std::to_string(c.sig));
        ASSERT_NO_FATAL_FAILURE(reach_the_prompt());
        if (c.question == ASK_DOWN) {
            ASSERT_TRUE(press_until("Home", asks(ASK_DOWN), "the question for the down key"));
        }
        send_signal(c.sig);
        EXPECT_EQ(wait_for_signal_end(STOP_BOUND), c.sig);
        EXPECT_EQ(log_after_start_up(), Lines{"Launching the option menu..."} + log_end());
        EXPECT_EQ(read_file(OPTIONS_FILE), options_before);
    }
}

// With only a pad, B leaves the prompt: the option menu comes back and nothing is saved. A pad
// pulled out while the prompt waits is seen when it happens.
TEST_F(KeyPrompt, APadsBLeavesItAndAPadPulledOutIsSeen)
{
    const std::string options_before = read_file(OPTIONS_FILE);
    ASSERT_NO_FATAL_FAILURE(reach_the_prompt());
    pad->attach(PAD_NAME);
    ASSERT_TRUE(wait_for_log_line(CONNECTED));
    pad->detach(0);
    EXPECT_TRUE(wait_for_log_line(REMOVED)) << "the prompt does not read the pads";
    pad->attach(PAD_NAME);
    pad->press(1, SDL_CONTROLLER_BUTTON_B);
    ASSERT_TRUE(wait_for_picture([](const Picture &p) { return highlight_top(p) == option_menu_y(SINGLE_PLAYER_ENTRY); }));
    EXPECT_FALSE(asks(ASK_UP)()) << "the question is still shown";

    // The option menu works on, and the binding is the shipped one.
    ASSERT_TRUE(press_menu("Escape", main_menu_y(OPTIONS_ENTRY)));
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(read_file(OPTIONS_FILE), options_before);
    EXPECT_EQ(log_after_start_up(),
              (Lines{"Launching the option menu...", CONNECTED, REMOVED, CONNECTED} + log_end()));
}

} // namespace
} // namespace e2e
