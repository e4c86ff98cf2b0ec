// gamedata.cpp: the three datafiles, each checked whole before the game reads an object of it.
#include "gamedata.h"

#include "datacheck.h"
#include "safesave.h"

#include <cstdio>
#include <iterator>

DATAFILE *data_sprite = nullptr;
DATAFILE *data_sfx = nullptr;
DATAFILE *data_fonts = nullptr;

namespace {

constexpr size_t MAX_DATAFILE_BYTES = size_t(256) << 20; // the shipped ones hold a few hundred KB
constexpr int DAMAGE_REASON_SIZE = 96; // what is wrong with a datafile, for the log and the box

// What a datafile must hold: the type the game reads at each catalogue index.
struct DataCheck {
    const char *load_path;   // as handed to the library
    const char *shown_path;  // as the log and the messages spell it
    int type;
    const char *type_name;
    const int *indices;
    int nb_indices;
};

const int SPRITE_INDICES[] = {SPR_BALL, SPR_FAST_BALL, SPR_EMBLEM_REGULAR, SPR_EMBLEM_HARD,
                              SPR_EMBLEM_UNLIMITED, SPR_LEFT_BOTTOM, SPR_LEFT_BODY, SPR_LEFT_TOP,
                              SPR_RIGHT_BOTTOM, SPR_RIGHT_BODY, SPR_RIGHT_TOP, SPR_CPU_BOTTOM,
                              SPR_CPU_BODY, SPR_CPU_TOP};
const int SAMPLE_INDICES[] = {SFX_WALL, SFX_POINT_LOST, SFX_MENU_CONFIRM, SFX_HIGH_SCORE,
                              SFX_FACE_HIT, SFX_FACE_HIT + 1, SFX_END_HIT, SFX_CLICK,
                              SFX_CLICK + 1, SFX_CLICK + 2, SFX_CLICK + 3, SFX_CLICK + 4};
const int FONT_INDICES[] = {FONT_HEADING, FONT_TEXT};

const DataCheck SPRITES = {"data/sprites.dat", "data//sprites.dat", DAT_BITMAP, "bitmap",
                           SPRITE_INDICES, static_cast<int>(std::size(SPRITE_INDICES))};
const DataCheck SAMPLES = {"data/sfx.dat", "data//sfx.dat", DAT_SAMPLE, "sample",
                           SAMPLE_INDICES, static_cast<int>(std::size(SAMPLE_INDICES))};
const DataCheck FONTS = {"data//fonts.dat", "data//fonts.dat", DAT_FONT, "font",
                         FONT_INDICES, static_cast<int>(std::size(FONT_INDICES))};

int count_objects(const DATAFILE *d)
{
    int n = 0;
    while (d[n].type != DAT_END)
        n++;
    return n;
}

void report_damaged(const DataCheck &check, const char *reason)
{
    std::fprintf(fp, "Damaged file: %s (%s)\n", check.shown_path, reason);
    std::snprintf(kavix_error, sizeof kavix_error, "The file \"%s\" is damaged: %s", check.shown_path, reason);
}

// A datafile that lacks an object the game reads, or holds one of the wrong type, is refused
// at start-up rather than crashing the first time that object is drawn or played.
bool check_datafile(const DATAFILE *d, const DataCheck &check)
{
    int count = count_objects(d);
    int needed = check.indices[check.nb_indices - 1] + 1;
    if (count < needed) {
        std::fprintf(fp, "Damaged file: %s (%d objects, %d needed)\n", check.shown_path, count, needed);
        std::snprintf(kavix_error, sizeof kavix_error,
                      "The file \"%s\" holds too few objects (%d, at least %d needed)",
                      check.shown_path, count, needed);
        return false;
    }
    for (int i = 0; i < check.nb_indices; i++) {
        int index = check.indices[i];
        if (d[index].type == check.type && d[index].dat != nullptr)
            continue;
        char reason[DAMAGE_REASON_SIZE];
        std::snprintf(reason, sizeof reason, "object %d is not a %s", index, check.type_name);
        report_damaged(check, reason);
        return false;
    }
    return true;
}

// The largest sprite side the game draws: the racket preview lays a racket across the menu, and
// a bigger sprite would be placed off the screen's left edge, where the library's drawing fails.
constexpr int MAX_SPRITE_SIDE = 256;

// A picture larger than the game can draw is refused at start-up like a damaged one.
bool sprites_fit(const DATAFILE *d, const DataCheck &check)
{
    for (int i = 0; i < check.nb_indices; i++) {
        const BITMAP *b = static_cast<const BITMAP *>(d[check.indices[i]].dat);
        if (b->w <= MAX_SPRITE_SIDE && b->h <= MAX_SPRITE_SIDE)
            continue;
        char reason[DAMAGE_REASON_SIZE];
        std::snprintf(reason, sizeof reason, "object %d is %d*%d pixels, at most %d a side", check.indices[i],
                      b->w, b->h, MAX_SPRITE_SIDE);
        report_damaged(check, reason);
        return false;
    }
    return true;
}

void report_missing(const DataCheck &check)
{
    std::fprintf(fp, "Unable to find the file: %s\n", check.shown_path);
    std::snprintf(kavix_error, sizeof kavix_error, "Unable to find \"%s\" !", check.shown_path);
}

DATAFILE *load_checked(const DataCheck &check)
{
    // A pipe or a device would block the reading or never end: only a regular file is read.
    if (!is_small_regular_file(check.load_path, MAX_DATAFILE_BYTES)) {
        report_missing(check);
        return nullptr;
    }
    // The library reads a cut or damaged file past its end: its structure is checked first.
    char reason[DAMAGE_REASON_SIZE];
    if (check_datafile_structure(check.load_path, reason, sizeof reason) == NO) {
        report_damaged(check, reason);
        return nullptr;
    }
    DATAFILE *d = load_datafile(check.load_path);
    if (!d) {
        report_missing(check);
        return nullptr;
    }
    if (!check_datafile(d, check) || (check.type == DAT_BITMAP && !sprites_fit(d, check))) {
        unload_datafile(d);
        return nullptr;
    }
    std::fprintf(fp, "Opening the file : %s\n", check.shown_path);
    return d;
}

} // namespace

int load_game_data()
{
    data_sprite = load_checked(SPRITES);
    if (!data_sprite)
        return NO;
    data_sfx = load_checked(SAMPLES);
    if (!data_sfx)
        return NO;
    data_fonts = load_checked(FONTS);
    if (!data_fonts)
        return NO;
    return YES;
}

void unload_game_data()
{
    for (DATAFILE *d : {data_sprite, data_sfx, data_fonts})
        if (d)
            unload_datafile(d);
    data_sprite = data_sfx = data_fonts = nullptr;
}
