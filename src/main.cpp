// main.cpp: program entry, the start-up failure box and the end of the program.
#include "identity.h"
#include "init.h"
#include "menu.h"
#include "safesave.h"
#include "timer.h"

namespace {

const char LOG_FILE[] = "logfile.txt";

// Without a log file the game still runs; its log then goes to standard error. A second copy
// in the same folder writes its own numbered log.
void open_log()
{
    fp = open_unshared_log(LOG_FILE);
    if (!fp)
        fp = stderr;
    // Line by line, so that the log is complete up to the last event even if the game dies.
    setvbuf(fp, nullptr, _IOLBF, 0);
}

int fail_start_up()
{
    if (system_driver) {
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
        allegro_message("Error : %s.\nEdit \"config.ini\" to solve the problem.", kavix_error);
    } else {
        std::fprintf(stderr, "Error : %s.\nEdit \"config.ini\" to solve the problem.\n", kavix_error);
    }
    return 1;
}

} // namespace

int main()
{
    set_window_identity();
    open_log();
    std::fprintf(fp, "Kavix v5.2 (01/07/2004)\n");
    if (init_game() == NO)
        return fail_start_up();
    launch_menu();
    std::fprintf(fp, "This time, you've been playing during %d seconds!\n", current_sec_counter.load());
    free_vars();
    end_if_stopped();
    return 0;
}
END_OF_MAIN()
