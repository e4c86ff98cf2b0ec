// test_menu_keys.cpp: the keyboard's arrows held in a menu repeat as a pad's directions do, and a
// press after a let-go moves one entry again.
#include "harness.h"

#include <string>

namespace e2e {
namespace {

constexpr int NB_MAIN_ENTRIES = 6;
constexpr int REPEATED_STEPS = 3;   // one push moves one entry: three show the repeat
constexpr double REPEAT_TIMEOUT = 30; // generous: the machine may be loaded

// The main-menu entry `steps` entries below `entry` (above, for negative steps), wrapping around.
int entry_after(int entry, int steps)
{
    return ((entry + steps) % NB_MAIN_ENTRIES + NB_MAIN_ENTRIES) % NB_MAIN_ENTRIES;
}

// The main-menu entry the highlight stands on, or -1.
int main_entry(const Picture &p)
{
    for (int i = 0; i < NB_MAIN_ENTRIES; i++)
        if (highlight_top(p) == main_menu_y(i))
            return i;
    return -1;
}

class MenuKeys : public GameTest {
protected:
    // Holds the arrow until the highlight has gone `steps` entries from `from` (the menu wraps),
    // then lets go. The entry it stands on once the game has taken the release, or -1.
    int hold_for_steps(const char *keysym, int from, int steps)
    {
        int wanted = entry_after(from, steps);
        hold(keysym);
        bool moved = wait_for_highlight(main_menu_y(wanted), REPEAT_TIMEOUT);
        release(keysym);
        EXPECT_TRUE(moved) << keysym << " held did not repeat";
        // The screenshot is asked for after the release: it shows the highlight where it stopped.
        return main_entry(take_screenshot());
    }
};

TEST_F(MenuKeys, HeldArrowsRepeatAndAPressAfterwardsMovesOneEntry)
{
    ASSERT_NO_FATAL_FAILURE(start_game());
    ASSERT_TRUE(wait_for_main_menu());

    int at = hold_for_steps("Down", 0, REPEATED_STEPS);
    ASSERT_GE(at, 0);
    ASSERT_TRUE(wait_for_highlight(main_menu_y(at))) << "the highlight moved on after Down was let go";
    ASSERT_TRUE(press_menu("Up", main_menu_y(entry_after(at, -1))));

    at = hold_for_steps("Up", entry_after(at, -1), -REPEATED_STEPS);
    ASSERT_GE(at, 0);
    ASSERT_TRUE(wait_for_highlight(main_menu_y(at))) << "the highlight moved on after Up was let go";
    ASSERT_TRUE(press_menu("Down", main_menu_y(entry_after(at, 1))));

    ASSERT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_EQ(log_after_start_up(), log_end());
}

} // namespace
} // namespace e2e
