// settings.cpp: config//config.ini read at start-up, and the options (level and key bindings)
// read from and saved whole to config//options.ini.
#include "settings.h"

#include "keynames.h"
#include "levels.h"
#include "safesave.h"
#include "video.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int draw_method = 0;
int gfx_w = 0;
int gfx_h = 0;
int color_depth = 0;
int WINDOWED = NO;
int ENABLE_VSYNC = NO;
int gfx_scale = 1;
int gfx_fullscreen = NO;

PlayerKeys single_player = {};
PlayerKeys left_player = {};
PlayerKeys right_player = {};

namespace {

const char CONFIG_FILE[] = "config//config.ini";
const char OPTIONS_FILE[] = "config//options.ini";
const char OPTIONS_DIR[] = "config";

// Settings files are a few hundred bytes: anything past this is not one (a device, a huge file).
constexpr size_t MAX_SETTINGS_BYTES = 1 << 20;

constexpr int DEFAULT_DIFFICULTY = 1;

// The library's reader wraps a number beyond an int (4294967936 reads as 640): such a number is
// kept beyond every valid value instead, so that the checks refuse it. Otherwise read as the
// library reads: base 0, the fallback for a missing or empty value.
int config_int_unwrapped(const char *section, const char *key, int fallback)
{
    const char *text = get_config_string(section, key, nullptr);
    if (!text || !*text)
        return fallback;
    long long value = std::strtoll(text, nullptr, 0);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Codes outside the key-name table would read outside the key state: they mean no key.
int valid_key_code(int code) { return code >= 0 && code <= KEY_MAX ? code : 0; }

void read_keys(PlayerKeys *keys, const char *section)
{
    keys->key_up = valid_key_code(get_config_int(section, "key_up", 0));
    keys->key_down = valid_key_code(get_config_int(section, "key_down", 0));
}

void write_keys(const PlayerKeys *keys, const char *section)
{
    set_config_int(section, "key_up", keys->key_up);
    set_config_int(section, "key_down", keys->key_down);
}

// The library rewrites the options in memory, from the file's own text, so that what it writes
// can be put on disk whole or not at all. A file that is not a regular one starts empty: its
// save is then refused.
bool open_options_in_memory(MemoryFile *m)
{
    if (!open_memory_file(m))
        return false;
    std::string old;
    read_regular_file(OPTIONS_FILE, MAX_SETTINGS_BYTES, &old);
    std::FILE *copy = std::fopen(m->path, "wb");
    bool copied = copy && std::fwrite(old.data(), 1, old.size(), copy) == old.size();
    copied = copy && std::fclose(copy) == 0 && copied;
    if (!copied)
        close_memory_file(m);
    return copied;
}

// The options as this copy last read or wrote them: a value that differs on disk now was
// changed by another copy of the game in the same folder.
struct SavedOptions {
    int difficulty;
    PlayerKeys single, left, right;
};
SavedOptions saved_options = {};

struct KeySection {
    const char *name;
    PlayerKeys *keys;
    PlayerKeys *saved;
};
const KeySection KEY_SECTIONS[] = {{"single", &single_player, &saved_options.single},
                                   {"left", &left_player, &saved_options.left},
                                   {"right", &right_player, &saved_options.right}};

void remember_saved_options()
{
    saved_options.difficulty = game.level->id;
    for (const KeySection &k : KEY_SECTIONS)
        *k.saved = *k.keys;
}

// A value this copy left alone takes what another copy saved meanwhile (read from the current
// configuration: the file just re-read).
void take_other_key(int *mine, int saved, const char *section, const char *key)
{
    if (*mine != saved || !get_config_string(section, key, nullptr))
        return;
    *mine = valid_key_code(get_config_int(section, key, 0));
}

void take_other_copies_changes()
{
    if (game.level->id == saved_options.difficulty && get_config_string("game", "difficulty", nullptr))
        game.level = level_by_id(get_config_int("game", "difficulty", DEFAULT_DIFFICULTY));
    for (const KeySection &k : KEY_SECTIONS) {
        take_other_key(&k.keys->key_up, k.saved->key_up, k.name, "key_up");
        take_other_key(&k.keys->key_down, k.saved->key_down, k.name, "key_down");
    }
}

bool replace_options_file(const MemoryFile *m)
{
    std::string text;
    SafeSave save;
    if (!begin_safe_save(&save, OPTIONS_FILE)) {
        std::fprintf(fp, "Error : Unable to create \"%s\"!\n", OPTIONS_FILE);
        return false;
    }
    bool written = read_memory_file(m, &text) && !text.empty();
    if (!written)
        abandon_safe_save(&save);
    if (!written || !finish_safe_save(&save, text)) {
        std::fprintf(fp, "Error : Unable to write \"%s\"!\n", OPTIONS_FILE);
        return false;
    }
    return true;
}

void log_keys(const char *who, const PlayerKeys *keys)
{
    std::fprintf(fp, "%s: %s, %s\n", who, key_name(keys->key_up), key_name(keys->key_down));
}

} // namespace

// A settings file the library may read: a regular file of sensible size. Anything else (a pipe,
// a device, a huge file) reads as empty, as a missing file does, and is never opened.
void select_settings_file(const char *path)
{
    if (is_small_regular_file(path, MAX_SETTINGS_BYTES))
        set_config_file(path);
    else
        set_config_data("", 0);
}

int load_config_options()
{
    select_settings_file(CONFIG_FILE);
    std::fprintf(fp, "Loading game configuration\n");
    draw_method = get_config_int("gfx", "method", 0);
    if (draw_method == 0) {
        std::fprintf(fp, "Config.ini : file corrupted! \n");
        std::snprintf(kavix_error, sizeof kavix_error, "%s", "The file \"config//config.ini\" is corrupted!");
        return NO;
    }
    if (draw_method < DM_DOUBLE_BUFFERING || draw_method > DM_TRIPLE_BUFFERING) {
        std::fprintf(fp, "Config.ini : unknown drawing method %d, double buffering used instead\n",
                     draw_method);
        draw_method = DM_DOUBLE_BUFFERING;
    }
    gfx_w = config_int_unwrapped("gfx", "gfx_w", 640);
    gfx_h = config_int_unwrapped("gfx", "gfx_h", 480);
    color_depth = get_config_int("gfx", "depth", 16);
    WINDOWED = get_config_int("gfx", "windowed", 0) != 0 ? YES : NO;
    ENABLE_VSYNC = get_config_int("gfx", "enable_vsync", 0) != 0 ? YES : NO;
    sfx_on = get_config_int("sfx", "sounds", 1) == 1 ? YES : NO;
    reverse_stereo = get_config_int("sfx", "reverse", 0) == 1 ? YES : NO;
    sfx_volume = get_config_int("sfx", "sfx_volume", 200);
    gfx_scale = checked_scale_setting(config_int_unwrapped("gfx", "scale", 1));
    gfx_fullscreen = get_config_int("gfx", "fullscreen", 0) != 0 ? YES : NO;
    net_open_port = get_config_int("net", "open_port", 1) != 0 ? YES : NO;
    return YES;
}

int checked_scale_setting(int value)
{
    if (value >= FIT_WINDOW_SCALE && value <= MAX_WINDOW_SCALE)
        return value;
    std::fprintf(fp, "Config.ini : unknown window scale %d, 1 used instead\n", value);
    return 1;
}

void load_options()
{
    remove_stale_saves(OPTIONS_FILE);
    select_settings_file(OPTIONS_FILE);
    std::fprintf(fp, "Loading current mode...");
    game.level = level_by_id(get_config_int("game", "difficulty", DEFAULT_DIFFICULTY));
    std::fprintf(fp, "(%s)\n", game.level->name);

    std::fprintf(fp, "Loading players configuration\n");
    read_keys(&single_player, "single");
    read_keys(&left_player, "left");
    read_keys(&right_player, "right");
    log_keys("Single player", &single_player);
    log_keys("Left-hand player", &left_player);
    log_keys("Right-hand player", &right_player);
    remember_saved_options();
}

void save_options()
{
    // The library writes a configuration file only when another is selected or at exit, and
    // never into a missing folder: make sure both happen now.
    std::error_code ignored;
    std::filesystem::create_directories(OPTIONS_DIR, ignored);
    // Another copy of the game may save its options at the same time: one after the other, each
    // from the file as the other left it.
    int lock = lock_saves_of(OPTIONS_FILE);
    // Without a memory file the library writes the file itself, as it always did.
    MemoryFile m;
    bool in_memory = open_options_in_memory(&m);
    if (in_memory)
        set_config_file(m.path);
    else
        select_settings_file(OPTIONS_FILE);
    take_other_copies_changes();

    std::fprintf(fp, "Saving current game mode\n");
    set_config_int("game", "difficulty", game.level->id);
    std::fprintf(fp, "Saving players configuration\n");
    write_keys(&single_player, "single");
    write_keys(&left_player, "left");
    write_keys(&right_player, "right");
    flush_config_file();
    if (in_memory) {
        if (replace_options_file(&m))
            remember_saved_options();
        select_settings_file(OPTIONS_FILE);
        close_memory_file(&m);
    }
    unlock_saves(lock);
}
