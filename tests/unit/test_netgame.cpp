// test_netgame.cpp: the network game's screens and helpers: the address typed, this machine's
// addresses, the replay names and their pruning, the info screens and the match's additions.
#include "draw.h"
#include "matchscreen.h"
#include "netgame.h"
#include "netscreens.h"
#include "pause.h"
#include "screen_probe.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

using probe::Align;
using probe::Rgb;

namespace {

const Rgb CYAN{150, 255, 255};
const Rgb LAVENDER{200, 200, 255};
const Rgb NET_GREEN{150, 230, 150};
const Rgb NOTICE_AMBER{255, 200, 60};
constexpr int DETAIL_GAP = 6;   // between the notice and the line under it

// Packs the scancode into the high byte and the character into the low byte, as Allegro's readkey
// returns a key.
int typed_key(int scancode, char c) { return scancode << 8 | static_cast<unsigned char>(c); }

struct KeyCase {
    const char *before;
    int key_value;
    int result;
    const char *after;
};

TEST(AddressEntry, KeysEditTheAddress)
{
    // Digits, '.' and ':' are appended. Backspace drops the last character and does nothing on
    // empty text. Space and keys without a character are ignored. Either Enter finishes only when
    // the text is non-empty. Escape cancels and leaves the text as it was.
    const KeyCase cases[] = {
        {"", typed_key(KEY_1, '1'), ADDRESS_TYPING, "1"},
        {"10.0.0", typed_key(KEY_STOP, '.'), ADDRESS_TYPING, "10.0.0."},
        {"box", typed_key(KEY_COLON, ':'), ADDRESS_TYPING, "box:"},
        {"box", typed_key(KEY_BACKSPACE, '\b'), ADDRESS_TYPING, "bo"},
        {"", typed_key(KEY_BACKSPACE, '\b'), ADDRESS_TYPING, ""},
        {"box", typed_key(KEY_SPACE, ' '), ADDRESS_TYPING, "box"},
        {"box", typed_key(KEY_ENTER, '\r'), ADDRESS_DONE, "box"},
        {"box", typed_key(KEY_ENTER_PAD, '\r'), ADDRESS_DONE, "box"},
        {"", typed_key(KEY_ENTER, '\r'), ADDRESS_TYPING, ""},
        {"box", typed_key(KEY_ESC, 27), ADDRESS_CANCEL, "box"},
        {"box", typed_key(KEY_UP, 0), ADDRESS_TYPING, "box"},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " + " + std::to_string(c.key_value));
        char text[NET_TYPED_SIZE];
        // The buffer size is passed along, so apply_address_key knows how much room the text has.
        std::snprintf(text, sizeof text, "%s", c.before);
        EXPECT_EQ(apply_address_key(text, sizeof text, c.key_value), c.result);
        EXPECT_STREQ(text, c.after);
    }
}

TEST(AddressEntry, StopsAtTheFieldsEnd)
{
    // "abc" fills all four bytes with its terminator, so a further character is refused while
    // entry stays in the typing state.
    char text[4] = "abc";
    EXPECT_EQ(apply_address_key(text, sizeof text, typed_key(KEY_D, 'd')), ADDRESS_TYPING);
    EXPECT_STREQ(text, "abc");
}

TEST(MachineAddresses, LoopbackComesLast)
{
    char found[8][NET_ADDRESS_SIZE];
    // Loopback addresses come last: once one appears, every later entry must be loopback too. A
    // room of 1 is never exceeded.
    int n = machine_addresses(found, 8);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(found[n - 1]).rfind("127.", 0), 0u) << found[n - 1];
    for (int i = 0; i < n - 1; i++) {
        if (std::string(found[i]).rfind("127.", 0) == 0) {
            EXPECT_EQ(std::string(found[i + 1]).rfind("127.", 0), 0u) << "a loopback address before " << found[i + 1];
        }
    }
    EXPECT_LE(machine_addresses(found, 1), 1);
}

TEST(NetReplays, NamedByDateAndSide)
{
    tm when_tm{};
    when_tm.tm_year = 2026 - 1900;
    when_tm.tm_mon = 2;
    when_tm.tm_mday = 4;
    when_tm.tm_hour = 5;
    when_tm.tm_min = 6;
    when_tm.tm_sec = 7;
    // -1 lets mktime decide daylight saving, so the local time fields come back unchanged in the
    // name.
    when_tm.tm_isdst = -1;
    time_t when = mktime(&when_tm);
    char path[128];
    // The name is the folder, the prefix, the date and time as YYYYMMDD-HHMMSS, then host for side
    // 0 or guest for side 1, then the extension.
    net_file_path("replays", "net", when, 0, ".kvr", path, sizeof path);
    EXPECT_STREQ(path, "replays/net-20260304-050607-host.kvr");
    net_file_path("replays", "desync", when, 1, ".state", path, sizeof path);
    EXPECT_STREQ(path, "replays/desync-20260304-050607-guest.state");
}

TEST(NetReplays, OnlyTheNewestAreKept)
{
    std::string folder = scratch_dir() + "/prune";
    // The mkdir must succeed, so the folder must not exist before the test.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const char *names[] = {"net-20260101-000000-host.kvr", "net-20260102-000000-guest.kvr",
                           "net-20260103-000000-host.kvr", "mine.kvr", "desync-20260101-000000-host.state"};
    for (const char *n : names)
        std::ofstream(folder + "/" + n) << "x";
    // Keeping 2 of the three network replays removes the one with the earliest date in its name,
    // and the return value counts the removals. Other names are never touched. A second call
    // removes nothing, and a missing folder gives 0.
    EXPECT_EQ(prune_net_replays(folder.c_str(), 2), 1);
    struct stat st;
    EXPECT_NE(stat((folder + "/net-20260101-000000-host.kvr").c_str(), &st), 0);
    for (const char *n : {"net-20260102-000000-guest.kvr", "net-20260103-000000-host.kvr", "mine.kvr",
                          "desync-20260101-000000-host.state"})
        EXPECT_EQ(stat((folder + "/" + n).c_str(), &st), 0) << n;
    EXPECT_EQ(prune_net_replays(folder.c_str(), 2), 0);
    EXPECT_EQ(prune_net_replays((folder + "/none").c_str(), 2), 0);
}

// Only the exact names the game gives its network replays are ever pruned: a player's own file
// that merely starts with "net-" and ends with ".kvr" is never one of them.
TEST(NetReplays, OnlyTheGamesOwnNamesArePruned)
{
    struct Case {
        const char *name;
        bool ours;
    } cases[] = {
        {"net-20260101-000000-host.kvr", true},
        {"net-20261231-235959-guest.kvr", true},
        {"net-my-best-match.kvr", false},
        {"net-.kvr", false},
        {"net-20260101-000000-host.kvr.bak", false},
        {"net-20260101-000000-hostess.kvr", false},
        {"net-2026010-0000000-host.kvr", false},
        {"net-2026010a-000000-host.kvr", false},
        {"net-20260101-000000-.kvr", false},
        {"Net-20260101-000000-host.kvr", false},
        {"net-20260101-000000-host.KVR", false},
        {"desync-20260101-000000-host.state", false},
    };
    std::string folder = scratch_dir() + "/prune-exact";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    int nb_ours = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(is_net_replay_name(c.name), c.ours) << c.name;
        std::ofstream(folder + "/" + c.name) << "x";
        nb_ours += c.ours ? 1 : 0;
    }
    // Keeping 0 removes every file whose name has the exact shape and nothing else.
    EXPECT_EQ(prune_net_replays(folder.c_str(), 0), nb_ours);
    struct stat st;
    for (const Case &c : cases)
        EXPECT_EQ(stat((folder + "/" + c.name).c_str(), &st) == 0, !c.ours) << c.name;
}

// ---------------------------------------------------------------------------
// Screens
// ---------------------------------------------------------------------------

FONT *heading() { return font_at(FONT_HEADING); }
FONT *text() { return font_at(FONT_TEXT); }

TEST(InfoScreen, AHeadingTooWideGoesOnTwoLines)
{
    const char *title = "Waiting for the other player";
    ASSERT_GT(text_length(heading(), title), SCREEN_W - 40) << "the heading fits: this test needs a wider one";
    // The cut is the index of the space where the heading is broken; the second line starts after
    // that space, so both lines fit within SCREEN_W - 40.
    int cut = split_point(heading(), title, SCREEN_W - 40);
    ASSERT_GT(cut, 0);
    std::string first(title, static_cast<size_t>(cut));
    std::string second(title + cut + 1);
    EXPECT_LE(text_length(heading(), first.c_str()), SCREEN_W - 40);
    EXPECT_LE(text_length(heading(), second.c_str()), SCREEN_W - 40);

    InfoScreen s = {title, {{"Port 27714", INFO_TEXT}}, 1};
    draw_info_screen(&s);
    // The heading lines sit at SCREEN_H / 6 and one heading height below it. The first text line
    // is 16 px under the second heading line.
    int y = SCREEN_H / 6;
    int h = text_height(heading());
    EXPECT_TRUE(probe::shows_text(heading(), first.c_str(), SCREEN_W / 2, y, Align::centre, CYAN));
    EXPECT_TRUE(probe::shows_text(heading(), second.c_str(), SCREEN_W / 2, y + h, Align::centre, CYAN));
    EXPECT_TRUE(probe::shows_text(text(), "Port 27714", SCREEN_W / 2, y + 2 * h + 16, Align::centre, LAVENDER));
}

TEST(InfoScreen, TextThatFitsStaysOnOneLine)
{
    // -1 means no split: either the text fits, or it has no space at which to break.
    EXPECT_EQ(split_point(text(), "Port 27714", SCREEN_W), -1);
    EXPECT_EQ(split_point(heading(), "Unbreakableheadingwithoutanyspaceatallfarwiderthanthefield", 100), -1);
}

class NetMatchScreen : public ::testing::Test {
protected:
    void SetUp() override { start_match(GT_HUMAN_VS_HUMAN); }
    void TearDown() override
    {
        // The overlay is switched off again, so later drawing tests start without it.
        net_overlay = {NO, -1, "", ""};
        end_match();
    }
    int corner_y() const { return SCREEN_H - text_height(text()) - 5; }
};

TEST_F(NetMatchScreen, RoundTripInTheCornerAndTheNotice)
{
    // A round trip of 42 appears in the corner. The notice is drawn at two thirds of the screen
    // height, with its detail one text line plus DETAIL_GAP below.
    net_overlay = {YES, 42, "No input from the other player", "Reconnecting... 30 s - Escape to give up"};
    draw_game();
    EXPECT_TRUE(probe::shows_text(text(), "Round trip : 42 ms", 5, corner_y(), Align::left, NET_GREEN));
    EXPECT_TRUE(probe::shows_text(text(), "No input from the other player", SCREEN_W / 2, SCREEN_H - SCREEN_H / 3,
                                  Align::centre, NOTICE_AMBER));
    EXPECT_TRUE(probe::shows_text(text(), "Reconnecting... 30 s - Escape to give up", SCREEN_W / 2,
                                  SCREEN_H - SCREEN_H / 3 + text_height(text()) + DETAIL_GAP, Align::centre,
                                  NOTICE_AMBER))
        << "the countdown under the notice";
    // The next frame erases what this one added.
    net_overlay = {YES, -1, "", ""};
    // A round trip of -1 is drawn as "-", and empty notice strings leave no amber in the 60 px
    // band where the notice was.
    draw_game();
    EXPECT_TRUE(probe::shows_text(text(), "Round trip : -", 5, corner_y(), Align::left, NET_GREEN));
    EXPECT_EQ(probe::count_colour(0, SCREEN_H - SCREEN_H / 3, SCREEN_W, SCREEN_H - SCREEN_H / 3 + 60, NOTICE_AMBER), 0);
}

TEST_F(NetMatchScreen, ALocalMatchShowsNoneOfIt)
{
    // The overlay is off here, so no network green is drawn in the bottom band.
    draw_game();
    EXPECT_EQ(probe::count_colour(0, corner_y(), SCREEN_W, SCREEN_H, NET_GREEN), 0);
}

} // namespace

namespace {

// A network match is paused only as both games agree: this window's focus loss pauses nothing,
// where a local match pauses.
TEST(NetworkPause, FocusLossPausesNothing)
{
    start_match(GT_HUMAN_VS_HUMAN);
    // With this watch, losing focus neither reports the pause keys nor sets game_paused.
    begin_pause_watch_without_focus();
    pause_on_focus_loss();
    EXPECT_FALSE(pause_keys_pressed());
    EXPECT_EQ(game_paused.load(), NO);
    end_pause_watch();

    // With the ordinary watch, the same focus loss does pause, so the difference comes from the
    // watch and not from the match.
    begin_pause_watch();
    pause_on_focus_loss();
    EXPECT_EQ(game_paused.load(), YES);
    end_pause_watch();
    end_match();
}

} // namespace
