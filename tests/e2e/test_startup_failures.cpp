// test_startup_failures.cpp: every way start-up can fail ends the same way: exit code 1, one message
// box naming the reason, and a log that stops at the failing step.
#include "harness.h"

#include <allegro.h>

#include <algorithm>
#include <string>

namespace e2e {
namespace {

const char CORRUPTED_CONFIG[] = "The file \"config//config.ini\" is corrupted!";
const char CORRUPTION_LINE[] = "Config.ini : file corrupted! ";

class StartUp : public GameTest {
protected:
    // Runs the game to its end and checks what every failed start-up has in common.
    void expect_failure(const Lines &log, const std::string &reason)
    {
        std::string options_before = read_file("config/options.ini");
        ASSERT_NO_FATAL_FAILURE(start_game());
        EXPECT_EQ(wait_for_exit(), 1);
        EXPECT_EQ(log_lines(), log);
        EXPECT_EQ(message_boxes(), Lines{error_box(reason)});
        // Nothing is saved on the way out of a failed start.
        EXPECT_EQ(read_file("config/options.ini"), options_before);
        for (const char *file : {"scores.sco", "scoresh.sco", "scoresu.sco", "Out.bmp"})
            EXPECT_FALSE(exists(file)) << file;
    }

    // Packs data/sprites.dat anew from tiny bitmaps, with raw data in place of the listed objects.
    void pack_sprites(int nb_objects, const std::vector<int> &raw_objects)
    {
        BITMAP *b = create_bitmap_ex(24, 4, 4);
        clear_to_color(b, makecol24(255, 0, 255));
        std::string command = "rm -f data/sprites.dat";
        for (int i = 0; i < nb_objects; i++) {
            bool raw = std::find(raw_objects.begin(), raw_objects.end(), i) != raw_objects.end();
            std::string file = "object" + std::to_string(100 + i) + (raw ? ".bin" : ".bmp");
            if (raw)
                write_file(file, "raw");
            else
                save_bmp(path(file).c_str(), b, nullptr);
            command += std::string(" && dat -n0 -s2 -c1 data/sprites.dat -t ") + (raw ? "DATA" : "BMP") + " -a " + file;
        }
        destroy_bitmap(b);
        ASSERT_TRUE(shell(command + " > dat.txt"));
    }
};

// -- config//config.ini -----------------------------------------------------------------------------

struct ConfigCase {
    const char *name;
    const char *config; // the whole config.ini; null: no file at all
};
void PrintTo(const ConfigCase &c, std::ostream *os) { *os << c.name; }

class BadConfig : public StartUp, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(BadConfig, IsReportedAsCorrupted)
{
    if (GetParam().config)
        write_file("config/config.ini", GetParam().config);
    else
        remove_file("config/config.ini");
    expect_failure(log_opening() + Lines{CORRUPTION_LINE}, CORRUPTED_CONFIG);
}

INSTANTIATE_TEST_SUITE_P(
    Each, BadConfig,
    ::testing::Values(ConfigCase{"NoFile", nullptr},
                      ConfigCase{"MethodZero", "[gfx]\nmethod = 0\nwindowed = 1\n"},
                      ConfigCase{"NoMethod", "[gfx]\ngfx_w = 640\ngfx_h = 480\nwindowed = 1\n"},
                      ConfigCase{"MethodNotANumber", "[gfx]\nmethod = double\nwindowed = 1\n"}),
    [](const ::testing::TestParamInfo<ConfigCase> &info) { return std::string(info.param.name); });

// -- the graphics mode ------------------------------------------------------------------------------

// The X11 driver opens any size the game lets through; a colour depth it does not know is the way
// to have a mode refused. The library's own reason is shown, and the log has no driver line.
TEST_F(StartUp, RefusedGraphicsModeShowsTheLibrarysReason)
{
    set_ini("config/config.ini", "gfx", "windowed", 0);
    set_ini("config/config.ini", "gfx", "depth", 12);
    expect_failure(log_opening() + Lines{std::string("Allegro version : ") + ALLEGRO_VERSION_STR},
                   "Unsupported color depth");
}

// -- the datafiles ----------------------------------------------------------------------------------

struct MissingDataCase {
    const char *name;
    const char *file;       // in the scratch directory
    const char *shown_path; // as the log and the message spell it
    int nb_opened;          // datafiles opened before it
};
void PrintTo(const MissingDataCase &c, std::ostream *os) { *os << c.name; }

class MissingData : public StartUp, public ::testing::WithParamInterface<MissingDataCase> {};

TEST_P(MissingData, StopsAtThatFile)
{
    const MissingDataCase &c = GetParam();
    remove_file(c.file);
    Lines opened = log_data();
    opened.resize(static_cast<size_t>(c.nb_opened));
    expect_failure(log_opening() + log_display() + log_sound() + opened +
                       Lines{std::string("Unable to find the file: ") + c.shown_path},
                   std::string("Unable to find \"") + c.shown_path + "\" !");
}

// With the sounds missing, the fonts are never opened: the chain stops at the first missing file.
INSTANTIATE_TEST_SUITE_P(
    Each, MissingData,
    ::testing::Values(MissingDataCase{"Sprites", "data/sprites.dat", "data//sprites.dat", 0},
                      MissingDataCase{"Sounds", "data/sfx.dat", "data//sfx.dat", 1},
                      MissingDataCase{"Fonts", "data/fonts.dat", "data//fonts.dat", 2}),
    [](const ::testing::TestParamInfo<MissingDataCase> &info) { return std::string(info.param.name); });

TEST_F(StartUp, SpritesFileWithTooFewObjectsIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(pack_sprites(3, {}));
    expect_failure(log_opening() + log_display() + log_sound() +
                       Lines{"Damaged file: data//sprites.dat (3 objects, 16 needed)"},
                   "The file \"data//sprites.dat\" holds too few objects (3, at least 16 needed)");
}

TEST_F(StartUp, SpritesFileWithRawDataForAnEmblemIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(pack_sprites(16, {5}));
    expect_failure(log_opening() + log_display() + log_sound() +
                       Lines{"Damaged file: data//sprites.dat (object 5 is not a bitmap)"},
                   "The file \"data//sprites.dat\" is damaged: object 5 is not a bitmap");
}

TEST_F(StartUp, SoundsInPlaceOfTheFontsAreRefused)
{
    copy_file("data/sfx.dat", "data/fonts.dat");
    expect_failure(log_opening() + log_display() + log_sound() + Lines{log_data()[0], log_data()[1]} +
                       Lines{"Damaged file: data//fonts.dat (object 0 is not a font)"},
                   "The file \"data//fonts.dat\" is damaged: object 0 is not a font");
}

// Sprites 1 and 6 are never used: whatever they hold, the game starts and ends normally.
TEST_F(StartUp, UnusedSpritesMayHoldAnything)
{
    ASSERT_NO_FATAL_FAILURE(pack_sprites(16, {1, 6}));
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());
    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_after_start_up(), log_end());
    EXPECT_EQ(message_boxes(), Lines{});
}

} // namespace
} // namespace e2e
