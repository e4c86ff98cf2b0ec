// gen_data.h: the three makers of the data generator, each writing its files into a folder.
#ifndef KAVIX_TOOLS_GEN_DATA_H
#define KAVIX_TOOLS_GEN_DATA_H

#include <string>

// Called by main: writes spr00.bmp to spr15.bmp (sprite n in sprNN.bmp); false on a write error.
bool make_sprites(const std::string &dir);
// Called by main: writes sfx00.wav to sfx14.wav (sample n in sfxNN.wav); false on a write error.
bool make_sounds(const std::string &dir);
// Called by main: writes font00.bmp and font01.bmp, the glyph grids of the two fonts.
bool make_fonts(const std::string &dir);

// The numbered file name of object n, e.g. numbered_name("spr", 3, ".bmp") is "spr03.bmp".
std::string numbered_name(const char *prefix, int n, const char *extension);

#endif
