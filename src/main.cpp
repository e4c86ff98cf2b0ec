// main.cpp: program entry, the start-up failure box and the end of the program.
#include "cmdline.h"
#include "identity.h"
#include "init.h"
#include "lostdisplay.h"
#include "menu.h"
#include "netgame.h"
#include "safesave.h"
#include "session.h"
#include "timer.h"

#include <cerrno>
#include <cstdlib>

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

// A settings problem asks the player to edit them; a replay that cannot be played says only why.
const char CONFIG_HINT[] = "\nEdit \"config.ini\" to solve the problem.";
const char NO_HINT[] = "";

int fail_start_up(const char *hint = CONFIG_HINT)
{
    if (system_driver) {
        set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
        allegro_message("Error : %s.%s", kavix_error, hint);
    } else {
        std::fprintf(stderr, "Error : %s.%s\n", kavix_error, hint);
    }
    return 1;
}

// A mistake found before the game starts still gets its box: the library comes up for it alone.
int refuse_to_start()
{
    if (!system_driver)
        install_allegro(SYSTEM_AUTODETECT, &errno, std::atexit);
    return fail_start_up(NO_HINT);
}

} // namespace

int main(int argc, char **argv)
{
    CommandLine cl;
    parse_command_line(argc, argv, &cl);
    if (cl.action != CMD_PLAY)
        return run_command(cl);

    set_window_identity();
    open_log();
    std::fprintf(fp, "Kavix v5.2 (01/07/2004)\n");
    if (cl.record[0] != '\0' && !record_first_match(cl.record))
        return refuse_to_start();
    save_on_lost_display(save_recording_in_progress);
    save_on_lost_display(save_network_replay_in_progress);
    if (init_game() == NO)
        return fail_start_up();
    if (cl.net_role != NET_ROLE_NONE)
        play_network_game(cl);
    if (cl.replay[0] == '\0')
        launch_menu();
    else if (!play_replay(cl.replay))
        return fail_start_up(NO_HINT);
    std::fprintf(fp, "This time, you've been playing during %d seconds!\n", current_sec_counter.load());
    free_vars();
    end_if_stopped();
    return recording_failed() ? 1 : 0;
}
END_OF_MAIN()
