// startup_steps.cpp: where the game's start-up goes. Runs the start-up chain step by step in
// fresh processes (each round execs this program again, so that the loading of the libraries and
// every cold first call count as in the game), and prints each step's median.
// usage: kavix_startup_steps ROUNDS WORKDIR   (WORKDIR holds config/ and data/; run under X)
#include "datacheck.h"
#include "draw.h"
#include "frame.h"
#include "menuscreens.h"
#include "monitors.h"
#include "identity.h"
#include "init.h"
#include "joystick.h"
#include "keystart.h"
#include "levels.h"
#include "lostdisplay.h"
#include "settings.h"
#include "sounds.h"
#include "timer.h"
#include "video.h"
#include "xdesktop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int MAX_ROUNDS = 200;
// A pause between rounds: the X server is still taking leave of the last round's client, and the
// next one's connection waited on it (the library's start took 60 ms in place of 6).
constexpr useconds_t ROUND_PAUSE_US = 300000;
const char CHILD_FLAG[] = "--one-round";

int64_t now_ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// -- one round, in a fresh process --------------------------------------------------------

// The datafiles as the game reads them: checked whole, then loaded by the library.
DATAFILE *load_one_datafile(const char *path)
{
    char reason[128];
    if (check_datafile_structure(path, reason, sizeof reason) == NO)
        return nullptr;
    return load_datafile(path);
}

bool library_start()
{
    set_uformat(U_ASCII);
    hold_stop_signals();
    if (allegro_init() != 0)
        return false;
    end_on_lost_display();
    catch_stop_signals();
    set_close_button_callback(function_close_window);
    return true;
}

bool monitor_query()
{
    MonitorRect m;
    int nb = 0;
    measure_monitor(false, &m, &nb);
    return true;
}

bool window()
{
    set_window_title("Kavix v5.2");
    if (init_video(draw_method, gfx_w, gfx_h, color_depth, WINDOWED) != YES)
        return false;
    start_warming_buffer();
    return true;
}

bool identity_and_icon()
{
    invalidate_frame();
    set_desktop_properties("Kavix v5.2");
    x_lend_identity_to_fullscreen_window();
    return true;
}

bool sound_probing()
{
    if (sfx_on == YES)
        init_sound();
    return true;
}

bool sprites() { return (data_sprite = load_one_datafile("data/sprites.dat")) != nullptr; }
bool samples() { return (data_sfx = load_one_datafile("data/sfx.dat")) != nullptr; }
bool fonts() { return (data_fonts = load_one_datafile("data//fonts.dat")) != nullptr; }

// The main menu's first frame as its loop draws it, in two halves: drawn in memory, then shown.
bool first_frame_drawn()
{
    finish_warming_buffer();
    game_state = GS_MAIN_MENU;
    prepare_to_draw();
    draw_main_menu(main_menu);
    return true;
}

bool first_frame_shown()
{
    buffer_onto_screen();
    return true;
}

struct Step {
    const char *name;
    bool (*run)();
    bool after_first_frame = false; // not part of the wait for the first frame
};

const Step STEPS[] = {
    {"window identity (class, XPM icon)", [] { set_window_identity(); return true; }},
    {"library start (allegro_init)", library_start},
    {"settings (config.ini)", [] { return load_config_options() == YES; }},
    {"input events held", [] { hold_input_events(); return true; }},
    {"controllers (SDL)", [] { init_joystick(); return true; }},
    {"timers", [] { init_timer(); return true; }},
    {"monitor query (alone)", monitor_query},
    {"window (mode, surfaces, its monitor query)", window},
    {"sound probing", sound_probing},
    {"datafile sprites.dat", sprites},
    {"datafile sfx.dat", samples},
    {"datafile fonts.dat", fonts},
    {"menus", [] { return create_menu() == YES; }},
    {"tables (levels, high scores)", [] { init_levels(); return true; }},
    {"settings (options.ini)", [] { load_options(); return true; }},
    {"first frame drawn (main menu, in memory)", first_frame_drawn},
    {"first frame shown", first_frame_shown},
    {"keyboard (the held events let through)", [] { start_keyboard(); return true; }, true},
    {"desktop properties, full-colour icons", identity_and_icon, true},
};
constexpr int NB_STEPS = static_cast<int>(sizeof STEPS / sizeof STEPS[0]);
const char EXEC_STEP[] = "exec to main (the libraries loaded)";

// Writes "STEP NANOSECONDS" lines to standard output, the exec first.
int one_round(int64_t forked_at)
{
    std::printf("-1 %" PRId64 "\n", now_ns() - forked_at);
    fp = std::fopen("/dev/null", "w");
    if (!fp)
        return 1;
    for (int i = 0; i < NB_STEPS; i++) {
        int64_t start = now_ns();
        if (!STEPS[i].run()) {
            std::fprintf(stderr, "step failed: %s (%s)\n", STEPS[i].name, kavix_error);
            return 1;
        }
        std::printf("%d %" PRId64 "\n", i, now_ns() - start);
    }
    std::fflush(stdout);
    _exit(0); // as a killed game: nothing released
}

// -- the rounds -------------------------------------------------------------------------------

// Runs one round; its times (exec first) go into `times`, false when it failed.
bool run_round(const char *self, std::vector<std::vector<double>> *times)
{
    int out[2];
    if (pipe(out) != 0)
        return false;
    int64_t forked_at = now_ns();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::string at = std::to_string(forked_at);
        execl(self, self, CHILD_FLAG, at.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE *in = fdopen(out[0], "r");
    int step = 0;
    long long ns = 0;
    int nb = 0;
    while (in && std::fscanf(in, "%d %lld", &step, &ns) == 2)
        if (step >= -1 && step < NB_STEPS) {
            (*times)[static_cast<size_t>(step + 1)].push_back(static_cast<double>(ns) / 1e6);
            nb++;
        }
    if (in)
        std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    return nb == NB_STEPS + 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print_step(const char *name, const std::vector<double> &v)
{
    std::printf("%-46s median %7.2f ms  (%6.2f-%6.2f)\n", name, median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], CHILD_FLAG) == 0)
        return one_round(std::strtoll(argv[2], nullptr, 10));
    int rounds = argc == 3 ? std::atoi(argv[1]) : 0;
    if (rounds < 1 || rounds > MAX_ROUNDS) {
        std::fprintf(stderr, "usage: kavix_startup_steps ROUNDS WORKDIR\n");
        return 2;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 || chdir(argv[2]) != 0) {
        std::fprintf(stderr, "kavix_startup_steps: %s\n", std::strerror(errno));
        return 2;
    }
    self[n] = '\0';
    std::vector<std::vector<double>> times(NB_STEPS + 1);
    for (int r = 0; r < rounds; r++) {
        if (r > 0)
            usleep(ROUND_PAUSE_US);
        if (!run_round(self, &times))
            return 1;
    }
    print_step(EXEC_STEP, times[0]);
    std::vector<double> totals = times[0];
    for (int i = 0; i < NB_STEPS; i++)
        if (!STEPS[i].after_first_frame)
            for (size_t r = 0; r < totals.size(); r++)
                totals[r] += times[static_cast<size_t>(i + 1)][r];
    for (int i = 0; i < NB_STEPS; i++) {
        if (STEPS[i].after_first_frame && (i == 0 || !STEPS[i - 1].after_first_frame))
            print_step("whole start-up to the first frame", totals);
        print_step(STEPS[i].name, times[static_cast<size_t>(i + 1)]);
    }
    return 0;
}
END_OF_MAIN()
