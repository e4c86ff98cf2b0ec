// e2e_main.cpp: runs the end-to-end tests, with Allegro brought up headless to read what the game wrote.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // No display for the test process itself: screenshots, fonts, INI and score files need none.
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
        std::fprintf(stderr, "cannot start Allegro without a display: %s\n", allegro_error);
        return 1;
    }
    return RUN_ALL_TESTS();
}
