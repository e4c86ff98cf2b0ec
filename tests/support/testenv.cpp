// testenv.cpp: the scratch world the unit tests and benchmarks run in.
#include "testenv.h"

#include "gamedata.h"
#include "init.h"
#include "kavix.h"
#include "levels.h"
#include "matchsetup.h"
#include "settings.h"
#include "video.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// Path of the scratch directory, set by bring_up_game; while it is empty, tear_down_game has
// nothing to remove.
std::string g_scratch;
// Bytes of logfile.txt already handed out by take_log; each call reads from here on and moves it
// forward by what it read.
long g_log_offset = 0;
// True between start_match and end_match, so free_playing_vars runs at most once for each
// init_new_game.
bool g_match_running = false;

// A busy X server may refuse a connection for a moment.
constexpr auto DISPLAY_PATIENCE = std::chrono::seconds(5);
constexpr auto DISPLAY_RETRY_PAUSE = std::chrono::milliseconds(100);

bool run(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

// allegro_init, tried again for a few seconds while it cannot reach the display.
bool start_library_patiently()
{
    // The deadline is fixed once, so with 5 seconds and 100 ms pauses there are about 50 attempts
    // before giving up.
    auto give_up = std::chrono::steady_clock::now() + DISPLAY_PATIENCE;
    while (allegro_init() != 0) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(DISPLAY_RETRY_PAUSE);
    }
    return true;
}

} // namespace

std::string bring_up_game()
{
    // mkdtemp rewrites the six X's in place, which is why the template is a writable array.
    char tmpl[] = "/tmp/kavix-test-XXXXXX";
    if (!mkdtemp(tmpl))
        return "cannot make a scratch directory";
    g_scratch = tmpl;
    // The macros join the neighbouring literals at compile time; the scratch paths are
    // single-quoted for the shell.
    if (!run("cp -r " KAVIX_SOURCE_DIR "/config '" + g_scratch + "/config'") ||
        !run("cp -r " KAVIX_DATA_DIR " '" + g_scratch + "/data'"))
        return "cannot copy config/ and data/";
    // Entering the scratch directory makes the relative names that follow, such as logfile.txt,
    // land inside it.
    if (chdir(g_scratch.c_str()) != 0)
        return "cannot enter the scratch directory";

    fp = std::fopen("logfile.txt", "w");
    if (!fp)
        return "cannot create logfile.txt";
    setvbuf(fp, nullptr, _IOLBF, 0);

    set_uformat(U_ASCII); // as the game does
    if (!start_library_patiently())
        return "allegro_init failed: run under xvfb-run";
    install_keyboard();
    install_timer();
    WINDOWED = YES;
    ENABLE_VSYNC = NO;
    sfx_on = NO;
    sfx_volume = 200;
    if (init_video(1, 640, 480, 16, YES) != YES)
        return std::string("init_video: ") + allegro_error;
    if (load_game_data() != YES)
        return std::string("load_game_data: ") + kavix_error;
    if (create_menu() != YES)
        return "create_menu failed";
    init_levels();
    load_options();
    // Drains the start-up log, so the first call a test makes returns only what came after
    // start-up.
    take_log();
    return "";
}

void tear_down_game()
{
    // Frees any running match before the directory is deleted.
    end_match();
    if (!std::getenv("KAVIX_KEEP_SCRATCH") && !g_scratch.empty())
        run("rm -rf '" + g_scratch + "'");
}

const std::string &scratch_dir() { return g_scratch; }

std::string take_log()
{
    std::fflush(fp);
    std::ifstream in(g_scratch + "/logfile.txt", std::ios::binary);
    in.seekg(g_log_offset);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // If the first call reads 120 bytes, the offset becomes 120 and the next call starts at byte
    // 120.
    g_log_offset += static_cast<long>(s.size());
    return s;
}

void start_match(int type)
{
    // The previous match is freed first, so init_new_game always starts from a released state.
    end_match();
    init_new_game(type);
    g_match_running = true;
}

void end_match()
{
    if (g_match_running)
        free_playing_vars();
    g_match_running = false;
}

void release_all_keys()
{
    for (int k = 0; k < KEY_MAX; k++)
        key[k] = 0;
}

bool wait_until(const std::function<bool()> &state, double seconds)
{
    // The state is checked before the deadline, so one already true returns true at once, even
    // with 0 seconds.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!state()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::yield(); // some states last less than a millisecond
    }
    return true;
}
