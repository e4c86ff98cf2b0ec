// test_menu_model.cpp: the three menus as built at start-up, and their positions.
#include "init.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row per menu. menu points at the global pointer, so the check reads whatever menu is
// current, including one rebuilt at another screen size.
struct Expected {
    Menu **menu;
    int nb_items;
    // Each entry's offset from half the screen height, in menu order.
    std::vector<int> dy;        // below the middle of the screen
    std::vector<int> align;
};

// Main menu entries are 20 pixels apart. The option menu starts 50 above the middle, steps 50, and
// right-aligns its first four entries. The mode selector steps 30, with its last entry at 105.
const Expected MENUS[] = {
    {&main_menu, 6, {0, 20, 40, 60, 80, 100}, {0, 0, 0, 0, 0, 0}},
    {&option_menu, 5, {-50, 50, 100, 150, 200}, {1, 1, 1, 1, 0}},
    {&mode_selector_menu, 4, {0, 30, 60, 105}, {0, 0, 0, 0}},
};

// Checks each item's x against the half width and its y against the half height plus that row's
// offset. For example, option entry 1 at 640 × 480 must sit at y = 240 + 50 = 290.
void expect_positions(int half_w, int half_h)
{
    for (const Expected &e : MENUS) {
        const Menu *m = *e.menu;
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->nb_items, e.nb_items);
        for (int i = 0; i < m->nb_items; i++) {
            SCOPED_TRACE(m->items[i].title);
            EXPECT_EQ(m->items[i].x, half_w);
            EXPECT_EQ(m->items[i].y, half_h + e.dy[i]);
            EXPECT_EQ(m->items[i].align, e.align[i]);
        }
    }
}

TEST(MenuModel, PositionsFor640By480)
{
    expect_positions(320, 240);
    EXPECT_STREQ(main_menu->items[0].title, "Human vs Computer");
    EXPECT_STREQ(main_menu->items[0].description, "You may as well play against a bloody brick wall!");
    EXPECT_STREQ(option_menu->items[3].description, "Redefine right-hand player's keys");
    EXPECT_STREQ(mode_selector_menu->items[2].title, "! Unlimited Speed !");
    EXPECT_STREQ(mode_selector_menu->items[3].description, "Uh, I forgot what it was set to before...");
}

// The halves are integer halves taken before the offsets: 641 x 481 places like 640 x 480.
TEST(MenuModel, OddScreenSizeHalvesDownward)
{
    Menu *kept[] = {main_menu, option_menu, mode_selector_menu};
    // The screen size is changed before create_menu so that the rebuilt menus are laid out for 641
    // × 481.
    ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT_WINDOWED, 641, 481, 0, 0), 0) << allegro_error;
    take_log();
    // create_menu overwrites the three global pointers; the start-up menus were kept above and are
    // put back below.
    int built = create_menu();
    EXPECT_EQ(take_log(), "Main menu : OK\nOption menu : OK\nMode selector menu : OK\n");
    if (built == YES)
        expect_positions(320, 240);
    // Frees the rebuilt menus and restores the start-up ones and the 640 × 480 mode, so later
    // tests see the menus as start-up built them.
    for (Menu *m : {main_menu, option_menu, mode_selector_menu})
        free_menu(m);
    main_menu = kept[0];
    option_menu = kept[1];
    mode_selector_menu = kept[2];
    ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0), 0) << allegro_error;
    // Checked only after the clean-up, so a failed build still leaves the globals restored.
    EXPECT_EQ(built, YES);
}

} // namespace
