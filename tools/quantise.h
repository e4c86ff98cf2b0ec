// quantise.h: a picture's colours brought down to a small palette, for the window's legacy icon,
// whose every colour the library allocates from the X server one round trip at a time.
#ifndef KAVIX_TOOLS_QUANTISE_H
#define KAVIX_TOOLS_QUANTISE_H

#include "image.h"

// Called by the icon maker: the picture with its painted pixels (alpha from 128) in at most
// nb_colours colours, chosen by median cut and weighted by how many pixels show them; alpha is kept.
RgbaImage quantise(const RgbaImage &img, int nb_colours);

#endif
