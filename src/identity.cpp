// identity.cpp: the window's class (kavix / Kavix), which the desktop matches with the menu
// entry, and the window's icon. Alone in this file because xalleg.h brings Xlib's macros
// (None, Status, Window...), which break ordinary C++ code.
#include "identity.h"

#include <allegro.h>
#include <xalleg.h>

// The library's X11 icon hook. It is the library's own global, so it is declared, not defined,
// here: a definition would be a second variable that the library never reads.
extern "C" char **allegro_icon;

namespace {

// The generator's drawing of the icon, as the array kavix_xpm.
#include "kavix.xpm"

const char WINDOW_RES_NAME[] = "kavix";
const char WINDOW_RES_CLASS[] = "Kavix";

} // namespace

void set_window_identity()
{
    // The library only reads the picture; its hook is not const.
    allegro_icon = const_cast<char **>(kavix_xpm);
    xwin_set_window_name(WINDOW_RES_NAME, WINDOW_RES_CLASS);
}
