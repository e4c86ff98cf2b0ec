// icon.h: the desktop icon, a ball between two rackets on a dark plate, drawn at any size.
#ifndef KAVIX_TOOLS_ICON_H
#define KAVIX_TOOLS_ICON_H

#include "image.h"

#include <string>

// The sizes of the icon theme's folders, and the size of the window's XPM icon.
constexpr int ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int WINDOW_ICON_SIZE = 48;
// The library allocates each colour of the XPM icon from the X server, one round trip at a time.
constexpr int WINDOW_ICON_COLOURS = 24;
// The sizes the window offers the desktop's task bars and switchers in full colour.
constexpr int NET_ICON_SIZES[] = {16, 32, 48, 64, 128, 256};

// Called by the icon maker and the contact sheet: the icon, size x size pixels.
RgbaImage draw_icon(int size);
// Called by the icon maker and the contact sheet: the window's legacy (XPM) icon, in a few colours,
// each pixel painted or transparent.
RgbaImage draw_window_icon();
// Called by the data generator: writes kavix-SIZE.png for every size, kavix.xpm (the array
// kavix_xpm) and kavix_icon_argb.h (the array kavix_icon_argb) into dir; false on a write error.
bool make_icons(const std::string &dir);

#endif
