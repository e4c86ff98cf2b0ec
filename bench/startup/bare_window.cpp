// bare_window.cpp: the yardstick of the game's start-up: a bare Allegro program that opens a
// 640 x 480 window at the desktop's depth, shows one white frame and waits to be ended.
#include <allegro.h>

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int WAIT_MS = 100;

} // namespace

int main()
{
    if (allegro_init() != 0)
        return 1;
    install_keyboard();
    install_timer();
    set_color_depth(desktop_color_depth());
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, WIDTH, HEIGHT, 0, 0) != 0)
        return 1;
    clear_to_color(screen, makecol(255, 255, 255));
    while (!key[KEY_ESC])
        rest(WAIT_MS);
    return 0;
}
END_OF_MAIN()
