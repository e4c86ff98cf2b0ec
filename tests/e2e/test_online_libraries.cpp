// test_online_libraries.cpp: the network library, which the game loads when it first goes online,
// is damaged: the game says why on its screen and in its log, and goes on to its menu.
#include "harness.h"

#include <string>

namespace e2e {
namespace {

TEST_F(GameTest, OnlinePlayWithADamagedLibrarySaysWhyAndTheMenuStillWorks)
{
    ASSERT_NO_FATAL_FAILURE(start_game_with_args({"--host"}, {"LD_LIBRARY_PATH=" KAVIX_BROKEN_ENET_DIR}));
    ASSERT_TRUE(wait_for_window());
    const std::string why = "Online play is unavailable (" KAVIX_ENET_LIBRARY " has no enet_initialize)";
    ASSERT_TRUE(wait_for_log_line(why, 20)) << why;
    // The screen that says so is the first the game shows, and it already takes keys.
    ASSERT_TRUE(press_menu("space", main_menu_y(0)));
    EXPECT_TRUE(press_to_quit("Escape"));
    EXPECT_EQ(wait_for_exit(), 0);
    Lines expected = Lines{why, "Network game over : on to the main menu"} + log_end();
    EXPECT_EQ(after_start_up(log_lines()), expected);
}

} // namespace
} // namespace e2e
