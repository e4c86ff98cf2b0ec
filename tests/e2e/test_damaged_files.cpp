// test_damaged_files.cpp: settings files with bytes that are not text, cut datafiles, screen sizes
// no screen has and a display that cannot be reached: each ends in the menu or in the box, never
// in a hang or a crash.
#include "harness.h"

#include <allegro.h>

#include <algorithm>
#include <random>
#include <string>

namespace e2e {
namespace {

constexpr int COMPUTER_VS_COMPUTER_ENTRY = 2;
constexpr int NB_RANDOM_BYTES = 200;
constexpr double EXIT_SECONDS = 30; // generous: the machine may be loaded
constexpr double SCREEN_CHANGE_SECONDS = 30;

// Bytes that once made the library's settings reader loop for ever.
const std::string HANG_BYTES = std::string(13, '\xff') + "\x10\x02\xff\xff\xb4\xb5" + std::string(5, '\xb4');

// Bytes from 0x80 up only, so that they never form a section, a key or a line of their own.
std::string random_non_ascii(unsigned seed)
{
    std::mt19937 rng(seed);
    std::string bytes;
    for (int i = 0; i < NB_RANDOM_BYTES; i++)
        bytes += static_cast<char>(0x80 + rng() % 0x80);
    return bytes;
}

// The game started on damaged files: the expected failure, or a normal run.
class DamagedFiles : public GameTest {
protected:
    // Runs the game to its failure: exit code 1, the log up to the reason, one box.
    void expect_failure(const Lines &log_before, const std::string &last_line_start, const std::string &reason_start)
    {
        ASSERT_NO_FATAL_FAILURE(start_game());
        EXPECT_EQ(wait_for_exit(EXIT_SECONDS), 1);
        Lines log = log_lines();
        ASSERT_EQ(log.size(), log_before.size() + 1) << testing::PrintToString(log);
        EXPECT_EQ(Lines(log.begin(), log.end() - 1), log_before);
        EXPECT_EQ(log.back().rfind(last_line_start, 0), 0u) << log.back();
        Lines boxes = message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        std::string box_start = error_box(reason_start);
        box_start.resize(box_start.find(".\nEdit"));
        EXPECT_EQ(boxes[0].rfind(box_start, 0), 0u) << boxes[0];
    }

    // The main menu comes up, a Computer vs Computer match (which reads game.ini) starts and ends,
    // and Escape quits normally.
    void expect_normal_run()
    {
        ASSERT_NO_FATAL_FAILURE(start_game());
        ASSERT_TRUE(wait_for_main_menu());
        ASSERT_TRUE(press_steps(downs(main_menu_y, 0, COMPUTER_VS_COMPUTER_ENTRY)));
        ASSERT_TRUE(press_to_match("Return"));
        ASSERT_TRUE(wait_for_no_menu(SCREEN_CHANGE_SECONDS));
        ASSERT_TRUE(press_menu("Escape", main_menu_y(COMPUTER_VS_COMPUTER_ENTRY)));
        ASSERT_TRUE(press_to_quit("Escape"));
        EXPECT_EQ(wait_for_exit(EXIT_SECONDS), 0);
        Lines log = log_after_start_up();
        EXPECT_NE(std::find(log.begin(), log.end(), "Game type : Computer vs Computer"), log.end());
        EXPECT_EQ(message_boxes(), Lines{});
    }
};

// -- settings files with bytes that are not text ----------------------------------------------------

enum class Bytes { HangCase, RandomBefore, RandomAfter };

struct SettingsCase {
    const char *name;
    const char *file;
    Bytes bytes;     // the whole file, or random bytes before or after the shipped file's lines
    bool refused;    // the box for a corrupted config.ini; otherwise the menu
};
void PrintTo(const SettingsCase &c, std::ostream *os) { *os << c.name; }

class NonTextSettings : public DamagedFiles, public ::testing::WithParamInterface<SettingsCase> {};

// The library reads a settings file up to its first bytes that are not text (UTF-8): what follows
// them takes its defaults, and a config.ini without its drawing method is refused.
TEST_P(NonTextSettings, NeverHang)
{
    const SettingsCase &c = GetParam();
    std::string shipped = read_file(c.file);
    if (c.bytes == Bytes::HangCase)
        write_file(c.file, HANG_BYTES);
    else if (c.bytes == Bytes::RandomBefore)
        write_file(c.file, random_non_ascii(1) + "\n" + shipped);
    else
        write_file(c.file, shipped + "\n" + random_non_ascii(2));
    if (c.refused)
        expect_failure(log_opening(), "Config.ini : file corrupted!", "The file \"config//config.ini\" is corrupted!");
    else
        expect_normal_run();
}

INSTANTIATE_TEST_SUITE_P(
    Each, NonTextSettings,
    ::testing::Values(SettingsCase{"ConfigHangCase", "config/config.ini", Bytes::HangCase, true},
                      SettingsCase{"ConfigRandomBefore", "config/config.ini", Bytes::RandomBefore, true},
                      SettingsCase{"ConfigRandomAfter", "config/config.ini", Bytes::RandomAfter, false},
                      SettingsCase{"OptionsHangCase", "config/options.ini", Bytes::HangCase, false},
                      SettingsCase{"OptionsRandomBefore", "config/options.ini", Bytes::RandomBefore, false},
                      SettingsCase{"GameHangCase", "config/game.ini", Bytes::HangCase, false},
                      SettingsCase{"GameRandomBefore", "config/game.ini", Bytes::RandomBefore, false}),
    [](const ::testing::TestParamInfo<SettingsCase> &info) { return std::string(info.param.name); });

// -- cut datafiles ------------------------------------------------------------------------------------

constexpr long HEADER_ONLY = -1; // the packfile magic and the datafile magic: 8 bytes
constexpr long HEADER_BYTES = 8;

struct CutCase {
    const char *file;
    const char *shown_path;
    int nb_opened; // datafiles opened before it
    long percent;  // of its length kept, or HEADER_ONLY
};
void PrintTo(const CutCase &c, std::ostream *os) { *os << c.file << " at " << c.percent; }

class CutDatafile : public DamagedFiles, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutDatafile, IsRefusedAsDamaged)
{
    const CutCase &c = GetParam();
    std::string bytes = read_file(c.file);
    ASSERT_GT(bytes.size(), static_cast<size_t>(HEADER_BYTES));
    bytes.resize(c.percent == HEADER_ONLY ? HEADER_BYTES : static_cast<long>(bytes.size()) * c.percent / 100);
    write_file(c.file, bytes);
    Lines opened = log_data();
    opened.resize(static_cast<size_t>(c.nb_opened));
    expect_failure(log_opening() + log_display() + log_sound() + opened,
                   std::string("Damaged file: ") + c.shown_path + " (",
                   std::string("The file \"") + c.shown_path + "\" is damaged: ");
}

std::vector<CutCase> cut_cases()
{
    const CutCase files[] = {{"data/sprites.dat", "data//sprites.dat", 0, 0},
                             {"data/sfx.dat", "data//sfx.dat", 1, 0},
                             {"data/fonts.dat", "data//fonts.dat", 2, 0}};
    std::vector<CutCase> cases;
    for (CutCase c : files) {
        for (long percent : {10L, 50L, 90L, 99L, HEADER_ONLY}) {
            c.percent = percent;
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Each, CutDatafile, ::testing::ValuesIn(cut_cases()),
                         [](const ::testing::TestParamInfo<CutCase> &info) {
                             std::string name = info.param.file + 5; // without "data/"
                             name.resize(name.find('.'));
                             return name + (info.param.percent == HEADER_ONLY ? std::string("HeaderOnly")
                                                                             : "At" + std::to_string(info.param.percent));
                         });

// -- screen sizes no screen has --------------------------------------------------------------------

struct SizeCase {
    const char *name;
    int w, h;
};
void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }

class ImpossibleScreenSize : public DamagedFiles, public ::testing::WithParamInterface<SizeCase> {};

// Refused as the library refuses a mode: the reason names the size, and the log has no driver line.
TEST_P(ImpossibleScreenSize, IsRefusedBeforeTheLibrary)
{
    const SizeCase &c = GetParam();
    set_ini("config/config.ini", "gfx", "gfx_w", c.w);
    set_ini("config/config.ini", "gfx", "gfx_h", c.h);
    std::string size = std::to_string(c.w) + "*" + std::to_string(c.h);
    ASSERT_NO_FATAL_FAILURE(start_game());
    EXPECT_EQ(wait_for_exit(EXIT_SECONDS), 1);
    EXPECT_EQ(log_lines(), log_opening() + Lines{std::string("Allegro version : ") + ALLEGRO_VERSION_STR});
    EXPECT_EQ(message_boxes(),
              Lines{error_box("Screen size " + size + " refused: width and height go from 1 to 16384")});
}

INSTANTIATE_TEST_SUITE_P(Each, ImpossibleScreenSize,
                         ::testing::Values(SizeCase{"WidthMinusOne", -1, 480}, SizeCase{"WidthZero", 0, 480},
                                           SizeCase{"WidthHuge", 100000, 480}, SizeCase{"HeightMinusOne", 640, -1},
                                           SizeCase{"HeightZero", 640, 0}, SizeCase{"HeightHuge", 640, 100000}),
                         [](const ::testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

// -- no display ---------------------------------------------------------------------------------------

// The library gives no reason of its own when it cannot reach the X server: the log keeps what the
// system said, and with no window to show a box in, the box's text goes to standard error.
TEST_F(DamagedFiles, UnreachableDisplayIsLoggedWithTheSystemsReason)
{
    ASSERT_NO_FATAL_FAILURE(start_game({"DISPLAY=:4999"}));
    EXPECT_EQ(wait_for_exit(EXIT_SECONDS), 1);
    Lines log = log_lines();
    ASSERT_EQ(log.size(), 4u) << testing::PrintToString(log);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 3),
              (Lines{"Kavix v5.2 (01/07/2004)", "Initialisation...", "Unable to initialise Allegro!"}));
    EXPECT_EQ(log[3].rfind("Allegro error: \"\", system error ", 0), 0u) << log[3];
    EXPECT_NE(log[3].find(", after 3 tries"), std::string::npos) << log[3];
    EXPECT_NE(read_file("stderr.txt").find(error_box("Unable to initialise Allegro (is there a display?)")),
              std::string::npos);
    EXPECT_EQ(message_boxes(), Lines{});
}

} // namespace
} // namespace e2e
