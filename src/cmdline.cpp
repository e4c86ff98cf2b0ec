// cmdline.cpp: the command line's options and the commands that need no window.
#include "cmdline.h"

#include "hscore.h"
#include "init.h"
#include "kavix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

const char VERSION_TEXT[] = "Kavix 5.2";
const char START_DIR_VARIABLE[] = "KAVIX_START_DIR";
const char NULL_DEVICE[] = "/dev/null";

const char USAGE[] =
    "Usage: kavix [OPTION]\n"
    "Plays Kavix, a real-time arcade ball game. With no option, the main menu opens.\n"
    "\n"
    "  --record FILE   record the first match played in this run into FILE\n"
    "  --replay FILE   play back the match recorded in FILE, then quit\n"
    "                  (Pause pauses, holding Right plays 8 times as fast, Escape leaves)\n"
    "  --scores        print the three high-score tables and quit\n"
    "  --help          print this help and quit\n"
    "  --version       print the version and quit\n";

// An option that takes a FILE, and where it goes.
struct FileOption {
    const char *name;
    char *target;
};

// A relative path is kept relative to the folder the player typed the command in.
void take_path(const char *arg, char *out)
{
    const char *start = std::getenv(START_DIR_VARIABLE);
    if (arg[0] != '/' && start != nullptr && start[0] != '\0')
        std::snprintf(out, CMD_PATH_SIZE, "%s/%s", start, arg);
    else
        std::snprintf(out, CMD_PATH_SIZE, "%s", arg);
}

void bad_usage(CommandLine *cl, const char *format, const char *what)
{
    if (cl->action == CMD_BAD_USAGE)
        return; // the first mistake is the one reported
    cl->action = CMD_BAD_USAGE;
    std::snprintf(cl->error, sizeof cl->error, format, what);
}

// The value of "--name=value" or of the next argument; null when there is none.
const char *option_value(const char *arg, size_t name_length, int argc, char **argv, int *i)
{
    if (arg[name_length] == '=')
        return arg + name_length + 1;
    if (*i + 1 < argc)
        return argv[++*i];
    return nullptr;
}

// Whether arg is the option, alone or as "--name=value".
bool is_option(const char *arg, const char *name, bool takes_value)
{
    size_t n = std::strlen(name);
    return std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || (takes_value && arg[n] == '='));
}

// A flag option: the action it asks for, or CMD_PLAY when arg is none.
int flag_action(const char *arg)
{
    if (is_option(arg, "--help", false) || is_option(arg, "-h", false))
        return CMD_HELP;
    if (is_option(arg, "--version", false))
        return CMD_VERSION;
    if (is_option(arg, "--scores", false))
        return CMD_SCORES;
    return CMD_PLAY;
}

// The flags asked for, the first of help, version and scores winning.
void settle_action(CommandLine *cl, int asked)
{
    if (cl->action == CMD_BAD_USAGE || asked == CMD_PLAY)
        return;
    if (cl->action == CMD_PLAY || asked < cl->action)
        cl->action = asked;
}

} // namespace

void parse_command_line(int argc, char **argv, CommandLine *cl)
{
    cl->action = CMD_PLAY;
    cl->record[0] = cl->replay[0] = cl->error[0] = '\0';
    const FileOption files[] = {{"--record", cl->record}, {"--replay", cl->replay}};
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        int asked = flag_action(arg);
        bool known = asked != CMD_PLAY;
        settle_action(cl, asked);
        for (const FileOption &f : files) {
            if (known || !is_option(arg, f.name, true))
                continue;
            known = true;
            const char *value = option_value(arg, std::strlen(f.name), argc, argv, &i);
            if (value == nullptr || value[0] == '\0')
                bad_usage(cl, "option '%s' needs a FILE", f.name);
            else
                take_path(value, f.target);
        }
        if (!known)
            bad_usage(cl, arg[0] == '-' ? "unknown option '%s'" : "unexpected argument '%s'", arg);
    }
    if (cl->record[0] != '\0' && cl->replay[0] != '\0')
        bad_usage(cl, "%s", "options '--record' and '--replay' cannot be used together");
}

void print_usage(FILE *out) { std::fputs(USAGE, out); }

void print_high_scores(FILE *out)
{
    // The tables are read as the game reads them; its log lines about them go nowhere.
    FILE *log = std::fopen(NULL_DEVICE, "w");
    fp = log ? log : stderr;
    define_levels();
    packfile_password(score_file_password());
    for (Level *l : {&l_classic, &l_hard, &l_unlimited}) {
        int nb = NB_HIGH_SCORES;
        ScoreEntry *table = load_scores(l->score_file, &nb);
        std::fprintf(out, "%s\n", l->name);
        for (int i = 0; table != nullptr && i < NB_HIGH_SCORES; i++)
            std::fprintf(out, "%2d %10lu %s\n", i + 1, static_cast<unsigned long>(table[i].score), table[i].name);
        std::free(table);
    }
    packfile_password(nullptr);
    if (log)
        std::fclose(log);
    fp = nullptr;
}

int run_command(const CommandLine &cl)
{
    switch (cl.action) {
    case CMD_HELP:
        print_usage(stdout);
        return 0;
    case CMD_VERSION:
        std::printf("%s\n", VERSION_TEXT);
        return 0;
    case CMD_SCORES:
        // Score files are packfiles: the library, without a display, reads them.
        if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
            return 1;
        set_uformat(U_ASCII);
        print_high_scores(stdout);
        return 0;
    default:
        std::fprintf(stderr, "kavix: %s\n", cl.error);
        print_usage(stderr);
        return EXIT_BAD_USAGE;
    }
}
