// test_settings.cpp: config.ini normalisation and the options file.
#include "input.h"
#include "settings.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so SetUp
// saves "" for a missing file and TearDown writes it back as an empty file.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates first, so afterwards the file holds exactly text.
void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Every test here rewrites files of config/ and settings globals: put them all back.
class Settings : public ::testing::Test {
protected:
    // Saves both config files and every global a test may change, then empties the log so each
    // test checks only its own lines.
    void SetUp() override
    {
        for (const char *f : {"config/config.ini", "config/options.ini"})
            saved_files_[f] = read_file(f);
        saved_.draw_method = draw_method;
        saved_.vsync = ENABLE_VSYNC;
        saved_.windowed = WINDOWED;
        saved_.sfx = sfx_on;
        saved_.reverse = reverse_stereo;
        saved_.volume = sfx_volume;
        saved_keys_[0] = single_player;
        saved_keys_[1] = left_player;
        saved_keys_[2] = right_player;
        saved_level_ = game.level;
        take_log();
    }

    void TearDown() override
    {
        set_config_file("config//game.ini"); // let go of the files before rewriting them
        // Makes config again in case a test left it missing, so the saved files can be written
        // back.
        std::filesystem::create_directories("config");
        for (auto &[path, text] : saved_files_)
            write_file(path, text);
        draw_method = saved_.draw_method;
        ENABLE_VSYNC = saved_.vsync;
        WINDOWED = saved_.windowed;
        sfx_on = saved_.sfx;
        reverse_stereo = saved_.reverse;
        sfx_volume = saved_.volume;
        single_player = saved_keys_[0];
        left_player = saved_keys_[1];
        right_player = saved_keys_[2];
        game.level = saved_level_;
        // Cleared because MissingOrZeroMethodIsACorruptedFile leaves the corruption message in it.
        kavix_error[0] = '\0';
    }

    std::map<std::string, std::string> saved_files_;
    struct {
        int draw_method, vsync, windowed, sfx, reverse, volume;
    } saved_{};
    // The single, left-hand and right-hand players' keys, in that order.
    PlayerKeys saved_keys_[3]{};
    Level *saved_level_ = nullptr;
};

struct ConfigCase {
    const char *text;
    // Globals expected after loading text, in the order the test compares them.
    int method, w, h, depth, windowed, vsync, sounds, reverse, volume;
};

// The first case shows the defaults: 640 by 480, depth 16, window and vsync off, sounds on,
// reverse off, volume 200.
TEST_F(Settings, ConfigFlagsFollowTheirOwnRules)
{
    const ConfigCase cases[] = {
        // Only method given: every other key takes its default.
        {"[gfx]\nmethod = 1\n", 1, 640, 480, 16, NO, NO, YES, NO, 200},
        // windowed and enable_vsync are on for any non-zero value, sounds and reverse only for 1.
        {"[gfx]\nmethod = 2\nwindowed = 2\nenable_vsync = -3\n[sfx]\nsounds = 2\nreverse = 2\n",
         2, 640, 480, 16, YES, YES, NO, NO, 200},
        {"[gfx]\nmethod = 3\ngfx_w = 800\ngfx_h = 600\ndepth = 32\nwindowed = 1\n"
         "[sfx]\nsounds = 1\nreverse = 1\nsfx_volume = 300\n",
         3, 800, 600, 32, YES, NO, YES, YES, 300},
        {"[gfx]\nmethod = 1\n[sfx]\nsounds = 0\n", 1, 640, 480, 16, NO, NO, NO, NO, 200},
    };
    for (const ConfigCase &c : cases) {
        SCOPED_TRACE(c.text);
        write_file("config/config.ini", c.text);
        ASSERT_EQ(load_config_options(), YES);
        EXPECT_EQ(draw_method, c.method);
        EXPECT_EQ(gfx_w, c.w);
        EXPECT_EQ(gfx_h, c.h);
        EXPECT_EQ(color_depth, c.depth);
        EXPECT_EQ(WINDOWED, c.windowed);
        EXPECT_EQ(ENABLE_VSYNC, c.vsync);
        EXPECT_EQ(sfx_on, c.sounds);
        EXPECT_EQ(reverse_stereo, c.reverse);
        EXPECT_EQ(sfx_volume, c.volume);
    }
}

TEST_F(Settings, MissingOrZeroMethodIsACorruptedFile)
{
    // An empty file, method 0, a file with no [gfx] section and a non-numeric method all count as
    // corrupted; the message names the path as "config//config.ini".
    for (const char *text : {"", "[gfx]\nmethod = 0\ngfx_w = 800\n", "[sfx]\nsounds = 1\n", "[gfx]\nmethod = abc\n"}) {
        SCOPED_TRACE(text);
        write_file("config/config.ini", text);
        take_log();
        EXPECT_EQ(load_config_options(), NO);
        EXPECT_EQ(take_log(), "Loading game configuration\nConfig.ini : file corrupted! \n");
        EXPECT_STREQ(kavix_error, "The file \"config//config.ini\" is corrupted!");
    }
    // A missing config.ini is refused as well.
    std::filesystem::remove("config/config.ini");
    EXPECT_EQ(load_config_options(), NO);
}

// A method outside the known ones becomes 1, double buffering, and the log names the replaced
// value, 7 here.
TEST_F(Settings, UnknownMethodFallsBackToDoubleBuffering)
{
    write_file("config/config.ini", "[gfx]\nmethod = 7\n");
    take_log();
    ASSERT_EQ(load_config_options(), YES);
    EXPECT_EQ(draw_method, 1);
    EXPECT_EQ(take_log(), "Loading game configuration\n"
                          "Config.ini : unknown drawing method 7, double buffering used instead\n");
}

TEST_F(Settings, OptionsRoundTripKeepsOtherEntries)
{
    // The comment line and the [extra] section must survive the save.
    write_file("config/options.ini", "# my comment\n[game]\ndifficulty = 1\n[extra]\nkeep = 5\n");
    load_options();
    // The difficulty written comes from the level, so l_hard is saved as 2 though the file said 1.
    game.level = &l_hard;
    single_player = {KEY_UP, KEY_DOWN};
    left_player = {KEY_LSHIFT, KEY_LCONTROL};
    right_player = {KEY_0_PAD, KEY_CAPSLOCK};
    take_log();
    save_options();
    EXPECT_EQ(take_log(), "Saving current game mode\nSaving players configuration\n");

    // Written at once, not at exit.
    std::string text = read_file("config/options.ini");
    EXPECT_NE(text.find("difficulty = 2"), std::string::npos) << text;
    // KEY_UP is stored as its number, 84.
    EXPECT_NE(text.find("key_up = 84"), std::string::npos) << text;
    EXPECT_NE(text.find("keep = 5"), std::string::npos) << text;
    EXPECT_NE(text.find("# my comment"), std::string::npos) << text;

    // Cleared first so the values checked next can only come from the file.
    single_player = left_player = right_player = {};
    game.level = &l_classic;
    load_options();
    EXPECT_EQ(game.level, &l_hard);
    EXPECT_EQ(single_player.key_up, KEY_UP);
    EXPECT_EQ(single_player.key_down, KEY_DOWN);
    EXPECT_EQ(left_player.key_up, KEY_LSHIFT);
    EXPECT_EQ(left_player.key_down, KEY_LCONTROL);
    EXPECT_EQ(right_player.key_up, KEY_0_PAD);
    EXPECT_EQ(right_player.key_down, KEY_CAPSLOCK);
    EXPECT_EQ(take_log(), "Loading current mode...(Hard)\nLoading players configuration\n"
                          "Single player: UP, DOWN\nLeft-hand player: Left SHIFT, Left CTRL\n"
                          "Right-hand player: Keypad 0, CAPSLOCK\n");
}

// Without the file the level is Regular, l_classic, and every key is 0, which the log prints as
// "(none)".
TEST_F(Settings, MissingOptionsGiveRegularAndNoKeys)
{
    std::filesystem::remove("config/options.ini");
    load_options();
    EXPECT_EQ(game.level, &l_classic);
    EXPECT_EQ(take_log(), "Loading current mode...(Regular)\nLoading players configuration\n"
                          "Single player: (none), (none)\nLeft-hand player: (none), (none)\n"
                          "Right-hand player: (none), (none)\n");
}

// Only difficulties 2 and 3 pick another level; 0, 4 and -2 all fall back to l_classic. Key codes
// 9999 and -4 read as 0, while 127 and 126 read back as KEY_MAX and KEY_CAPSLOCK.
TEST_F(Settings, DifficultyAndKeyCodesOutsideTheirRange)
{
    const struct {
        const char *difficulty;
        Level *level;
    } levels[] = {{"0", &l_classic}, {"2", &l_hard}, {"3", &l_unlimited}, {"4", &l_classic}, {"-2", &l_classic}};
    for (const auto &c : levels) {
        write_file("config/options.ini", std::string("[game]\ndifficulty = ") + c.difficulty +
                                             "\n[single]\nkey_up = 9999\nkey_down = -4\n"
                                             "[left]\nkey_up = 127\nkey_down = 126\n");
        load_options();
        EXPECT_EQ(game.level, c.level) << c.difficulty;
        EXPECT_EQ(single_player.key_up, 0);
        EXPECT_EQ(single_player.key_down, 0);
        EXPECT_EQ(left_player.key_up, KEY_MAX);
        EXPECT_EQ(left_player.key_down, KEY_CAPSLOCK);
    }
}

TEST_F(Settings, SaveOptionsCreatesTheFolder)
{
    // Switches the library to another file so it holds nothing inside config before the folder is
    // renamed.
    set_config_file("config//game.ini");
    std::filesystem::rename("config", "config.away");
    // save_options runs with no config folder at all.
    save_options();
    bool written = std::filesystem::exists("config/options.ini");
    std::filesystem::remove_all("config");
    // The folder is put back before the check, so a failed expectation still leaves config in
    // place.
    std::filesystem::rename("config.away", "config");
    EXPECT_TRUE(written);
}

// What the library itself writes for the current options, starting from the given text.
std::string written_by_the_library(const std::string &text)
{
    // Builds the expected file by having the library itself set the same keys on a copy of text,
    // section by section in the same order.
    write_file("expected.ini", text);
    set_config_file("expected.ini");
    set_config_int("game", "difficulty", game.level->id);
    for (auto [keys, section] : {std::pair{&single_player, "single"}, {&left_player, "left"}, {&right_player, "right"}}) {
        set_config_int(section, "key_up", keys->key_up);
        set_config_int(section, "key_down", keys->key_down);
    }
    // Switching to another file makes the library write expected.ini out before it is read back.
    set_config_file("config//game.ini");
    std::string written = read_file("expected.ini");
    std::filesystem::remove("expected.ini");
    return written;
}

TEST_F(Settings, SavedOptionsAreWhatTheLibraryWrites)
{
    // The texts cover an empty file, comments and an unknown section before [game], and a key
    // without spaces, blank lines and an inline comment.
    const std::string texts[] = {"", "# mine\n[extra]\nkeep = 5\n; odd\n[game]\ndifficulty = 3\n",
                                 "[single]\nkey_up=1\n\n\n[right]\nkey_down = 7 ; x\n"};
    for (const std::string &text : texts) {
        write_file("config/options.ini", text);
        load_options();
        game.level = &l_unlimited;
        single_player = {KEY_A, KEY_Z};
        std::string expected = written_by_the_library(text);
        save_options();
        // save_options must give the same bytes, so it keeps the library's own layout.
        EXPECT_EQ(read_file("config/options.ini"), expected) << text;
    }
}

// A file nobody may write is kept; a linked file has its target rewritten and stays a link.
TEST_F(Settings, ReadOnlyAndLinkedOptionsFiles)
{
    const std::string old_text = "[game]\ndifficulty = 1\n";
    write_file("config/options.ini", old_text);
    // Only the owner may read, so the save cannot replace the file and must leave the old text.
    std::filesystem::permissions("config/options.ini", std::filesystem::perms::owner_read);
    game.level = &l_hard;
    take_log();
    save_options();
    EXPECT_EQ(take_log(), "Saving current game mode\nSaving players configuration\n"
                          "Error : Unable to create \"config//options.ini\"!\n");
    EXPECT_EQ(read_file("config/options.ini"), old_text);
    std::filesystem::remove("config/options.ini");

    write_file("real-options.ini", old_text);
    // The link is relative to config, so it points at real-options.ini in the working folder.
    std::filesystem::create_symlink("../real-options.ini", "config/options.ini");
    save_options();
    EXPECT_TRUE(std::filesystem::is_symlink("config/options.ini"));
    EXPECT_NE(read_file("real-options.ini").find("difficulty = 2"), std::string::npos);
    std::filesystem::remove("config/options.ini");
    std::filesystem::remove("real-options.ini");
}

// Random and mutated option files never select a missing level nor a key outside the tables.
TEST_F(Settings, FuzzedOptionsFilesStayInRange)
{
    const std::string good = "[game]\ndifficulty = 2\n[single]\nkey_up = 84\nkey_down = 85\n"
                             "[left]\nkey_up = 23\nkey_down = 19\n[right]\nkey_up = 84\nkey_down = 85\n";
    // Mutations draw from characters the format uses, or on odd rounds from any byte at all.
    const char alphabet[] = "0123456789-x[]=\n abcdefgiklnoprsuy_";
    // A fixed seed makes every run mutate the same way, so a failure repeats.
    std::mt19937 rng(11);
    for (int round = 0; round < 200; round++) {
        std::string text = good;
        for (int k = 0; k < 1 + static_cast<int>(rng() % 10); k++)
            text[rng() % text.size()] = round % 2 ? static_cast<char>(rng()) : alphabet[rng() % (sizeof alphabet - 1)];
        write_file("config/options.ini", text);
        load_options();
        // Whatever the text, the level is one of the three known ones.
        ASSERT_TRUE(game.level == &l_classic || game.level == &l_hard || game.level == &l_unlimited);
        for (const PlayerKeys *k : {&single_player, &left_player, &right_player}) {
            ASSERT_GE(k->key_up, 0);
            ASSERT_LE(k->key_up, KEY_MAX);
            ASSERT_GE(k->key_down, 0);
            ASSERT_LE(k->key_down, KEY_MAX);
        }
        // Now and then, saving them writes exactly what the library would have written.
        if (round % 20 == 0) {
            std::string expected = written_by_the_library(text);
            save_options();
            ASSERT_EQ(read_file("config/options.ini"), expected);
        }
    }
}

// A missing scale gives 1, 0 and 3 are kept, 9 falls back to 1, and a scale outside [gfx] is
// ignored.
TEST_F(Settings, WindowScaleReadFromTheGfxSection)
{
    struct Case {
        const char *text;
        int setting;
    } cases[] = {{"[gfx]\nmethod = 1\n", 1}, {"[gfx]\nmethod = 1\nscale = 0\n", 0},
                 {"[gfx]\nmethod = 1\nscale = 3\n", 3}, {"[gfx]\nmethod = 1\nscale = 9\n", 1},
                 {"[gfx]\nmethod = 1\n[sfx]\nscale = 2\n", 1}};
    // The fixture does not restore gfx_scale, so the test puts it back itself.
    int saved = gfx_scale;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        write_file("config/config.ini", c.text);
        ASSERT_EQ(load_config_options(), YES);
        EXPECT_EQ(gfx_scale, c.setting);
    }
    gfx_scale = saved;
}


// Another copy of the game in the same folder saved its options after this copy read them: a
// save here changes only what this copy changed, and takes the other copy's changes in.
TEST_F(Settings, AnOptionsSaveKeepsAnotherCopysChanges)
{
    write_file("config/options.ini", "[game]\ndifficulty = 1\n[single]\nkey_up = 84\nkey_down = 85\n");
    load_options();
    // The other copy rebinds the single player to Q / Z.
    write_file("config/options.ini", "[game]\ndifficulty = 1\n[single]\nkey_up = 17\nkey_down = 26\n");
    game.level = &l_hard;
    save_options();
    // The save also loads the other copy's keys into this copy's globals.
    EXPECT_EQ(single_player.key_up, KEY_Q);
    EXPECT_EQ(single_player.key_down, KEY_Z);
    std::string text = read_file("config/options.ini");
    // This copy's own change of level is written as 2.
    EXPECT_NE(text.find("difficulty = 2"), std::string::npos) << text;
    EXPECT_NE(text.find("key_up = 17"), std::string::npos) << text;
    EXPECT_NE(text.find("key_down = 26"), std::string::npos) << text;

    // Then this copy rebinds the left-hand player: the single player's keys stay the other's.
    left_player = {KEY_A, KEY_Y};
    save_options();
    text = read_file("config/options.ini");
    EXPECT_NE(text.find("key_up = 17"), std::string::npos) << text;
    // KEY_A is written as 1, while the single player's 17 stays.
    EXPECT_NE(text.find("key_up = 1\n"), std::string::npos) << text;
    EXPECT_EQ(game.level, &l_hard);
}

// A pipe or a device where the options file belongs: start-up reads no option, a save is
// refused at once with the usual message, and nothing blocks.
TEST_F(Settings, OptionsFileThatIsNotAFile)
{
    // Tried once with a named pipe and once with a link to /dev/zero: opening the pipe could wait
    // for a writer, and /dev/zero never ends.
    for (const char *kind : {"fifo", "/dev/zero"}) {
        std::filesystem::remove("config/options.ini");
        if (std::string(kind) == "fifo")
            EXPECT_EQ(mkfifo("config/options.ini", 0644), 0);
        else
            std::filesystem::create_symlink(kind, "config/options.ini");
        load_options();
        // Nothing is read, so the defaults hold: l_classic and key 0.
        EXPECT_EQ(game.level, &l_classic) << kind;
        EXPECT_EQ(single_player.key_up, 0) << kind;
        take_log();
        save_options();
        EXPECT_EQ(take_log(), "Saving current game mode\nSaving players configuration\n"
                              "Error : Unable to create \"config//options.ini\"!\n")
            << kind;
    }
    std::filesystem::remove("config/options.ini");
}

// A size that does not fit an int is never wrapped into a valid one: it stays beyond every
// valid size, where the size check refuses it.
TEST_F(Settings, SizesBeyondAnIntAreNotWrapped)
{
    struct Case {
        const char *w, *h;
        int gfx_w, gfx_h;
    };
    // 4294967936 is 2^32 plus 640 and -4294966656 is 640 minus 2^32, so wrapping would give a
    // valid 640; they must read as INT_MAX and INT_MIN, as does the twenty-digit height. 0x280
    // reads as 640 and 010 as 8, an empty width keeps 640, and text reads as 0.
    const Case cases[] = {{"4294967936", "480", INT_MAX, 480}, {"-4294966656", "99999999999999999999", INT_MIN, INT_MAX},
                          {"0x280", "010", 640, 8},              {"", "abc", 640, 0}};
    for (const Case &c : cases) {
        write_file("config/config.ini", std::string("[gfx]\nmethod = 1\ngfx_w = ") + c.w + "\ngfx_h = " + c.h + "\n");
        ASSERT_EQ(load_config_options(), YES);
        EXPECT_EQ(gfx_w, c.gfx_w) << c.w;
        EXPECT_EQ(gfx_h, c.gfx_h) << c.h;
    }
}

// A pipe where config.ini belongs reads as a missing file: the usual message, no wait.
TEST_F(Settings, ConfigFileThatIsAPipe)
{
    // A pipe gives NO and the corrupted-file message without waiting for a writer.
    std::filesystem::remove("config/config.ini");
    EXPECT_EQ(mkfifo("config/config.ini", 0644), 0);
    take_log();
    EXPECT_EQ(load_config_options(), NO);
    EXPECT_EQ(take_log(), "Loading game configuration\nConfig.ini : file corrupted! \n");
    std::filesystem::remove("config/config.ini");
}

} // namespace
