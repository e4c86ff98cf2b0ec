// gen_data.cpp: draws every sprite, synthesizes every sample and renders both fonts of the game
// into one folder, ready to be packed into the datafiles by Allegro's dat tool, and draws the
// desktop icon there too.
#include "gen_data.h"
#include "icon.h"

#include <cstdio>

std::string numbered_name(const char *prefix, int n, const char *extension)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d%s", prefix, n, extension);
    return name;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_data OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!make_sprites(dir) || !make_sounds(dir) || !make_fonts(dir) || !make_icons(dir)) {
        std::fprintf(stderr, "gen_data: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
