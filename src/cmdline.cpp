// cmdline.cpp: the command line's options and the commands that need no window.
#include "cmdline.h"

#include "hscore.h"
#include "kavix.h"
#include "levels.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

const char VERSION_TEXT[] = "Kavix 5.2";
const char START_DIR_VARIABLE[] = "KAVIX_START_DIR";
const char NULL_DEVICE[] = "/dev/null";
constexpr int MAX_PORT = 65535;
// Room for a reason with the option's name before it.
constexpr int NET_REASON_SIZE = CMD_ERROR_SIZE - 32;

const char USAGE[] =
    "Usage: kavix [OPTION]\n"
    "Plays Kavix, a real-time arcade ball game. With no option, the main menu opens.\n"
    "\n"
    "  --record FILE   record the first match played in this run into FILE\n"
    "  --replay FILE   play back the match recorded in FILE, then quit\n"
    "                  (Pause pauses, holding Right plays 8 times as fast, Escape leaves)\n"
    "  --host [PORT]   host a network game: wait for the other player on UDP PORT\n"
    "                  (27714 when none is given), then play; Escape cancels\n"
    "  --join [HOST[:PORT]]\n"
    "                  join the network game hosted on HOST (an IPv4 address or a name,\n"
    "                  asked for on screen when none is given) at PORT (27714)\n"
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

// Whether text is all decimal digits, and not empty.
bool all_digits(const char *text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; text++)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// Letters, digits, dots and hyphens: what an IPv4 address or a host name is made of.
bool host_characters_only(const char *text)
{
    for (; *text != '\0'; text++) {
        char c = *text;
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '.' && c != '-')
            return false;
    }
    return true;
}

// The value of an option whose value may be left out: "--name=value", or the next argument
// unless it is another option; null when there is none.
const char *optional_value(const char *arg, size_t name_length, int argc, char **argv, int *i)
{
    if (arg[name_length] == '=')
        return arg + name_length + 1;
    if (*i + 1 < argc && argv[*i + 1][0] != '-')
        return argv[++*i];
    return nullptr;
}

void take_host_option(const char *value, CommandLine *cl)
{
    char error[NET_REASON_SIZE];
    cl->net_role = NET_ROLE_HOST;
    if (value != nullptr && !parse_net_port(value, &cl->net_port, error, sizeof error))
        bad_usage(cl, "option '--host': %s", error);
}

void take_join_option(const char *value, CommandLine *cl)
{
    char error[NET_REASON_SIZE];
    cl->net_role = NET_ROLE_JOIN;
    if (value != nullptr &&
        !parse_net_address(value, cl->net_host, sizeof cl->net_host, &cl->net_port, error, sizeof error))
        bad_usage(cl, "option '--join': %s", error);
}

// --host or --join; whether arg was one of them.
bool take_net_option(const char *arg, int argc, char **argv, int *i, CommandLine *cl)
{
    bool host = is_option(arg, "--host", true);
    if (!host && !is_option(arg, "--join", true))
        return false;
    if (cl->net_role != NET_ROLE_NONE)
        bad_usage(cl, "%s", "options '--host' and '--join' can be given only once, and not together");
    const char *name = host ? "--host" : "--join";
    const char *value = optional_value(arg, std::strlen(name), argc, argv, i);
    if (host)
        take_host_option(value, cl);
    else
        take_join_option(value, cl);
    return true;
}

void check_option_mix(CommandLine *cl)
{
    if (cl->record[0] != '\0' && cl->replay[0] != '\0')
        bad_usage(cl, "%s", "options '--record' and '--replay' cannot be used together");
    if (cl->net_role != NET_ROLE_NONE && (cl->record[0] != '\0' || cl->replay[0] != '\0'))
        bad_usage(cl, "%s", "a network game saves its own replay: '--record' and '--replay' cannot be used with it");
}

} // namespace

bool parse_net_port(const char *text, int *port, char *error, int error_size)
{
    long value = all_digits(text) && std::strlen(text) <= 5 ? std::strtol(text, nullptr, 10) : 0;
    if (value < 1 || value > MAX_PORT) {
        std::snprintf(error, static_cast<size_t>(error_size), "bad port '%s' (a number from 1 to %d)", text, MAX_PORT);
        return false;
    }
    *port = static_cast<int>(value);
    return true;
}

bool parse_net_address(const char *text, char *host, int host_size, int *port, char *error, int error_size)
{
    size_t size = static_cast<size_t>(error_size);
    const char *colon = std::strchr(text, ':');
    if (text[0] == '[' || (colon != nullptr && std::strchr(colon + 1, ':') != nullptr)) {
        std::snprintf(error, size, "'%s' looks like an IPv6 address: only IPv4 addresses and names work", text);
        return false;
    }
    size_t host_length = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
    if (host_length == 0 || host_length >= static_cast<size_t>(host_size)) {
        std::snprintf(error, size, "bad address '%s' (HOST or HOST:PORT)", text);
        return false;
    }
    std::snprintf(host, static_cast<size_t>(host_size), "%.*s", static_cast<int>(host_length), text);
    if (!host_characters_only(host)) {
        std::snprintf(error, size, "bad host '%s' (an IPv4 address or a name)", host);
        host[0] = '\0';
        return false;
    }
    *port = NET_PORT_DEFAULT;
    return colon == nullptr || parse_net_port(colon + 1, port, error, error_size);
}

void parse_command_line(int argc, char **argv, CommandLine *cl)
{
    cl->action = CMD_PLAY;
    cl->record[0] = cl->replay[0] = cl->error[0] = cl->net_host[0] = '\0';
    cl->net_role = NET_ROLE_NONE;
    cl->net_port = NET_PORT_DEFAULT;
    const FileOption files[] = {{"--record", cl->record}, {"--replay", cl->replay}};
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        int asked = flag_action(arg);
        bool known = asked != CMD_PLAY;
        settle_action(cl, asked);
        if (!known)
            known = take_net_option(arg, argc, argv, &i, cl);
        for (const FileOption &f : files) {
            if (known || !is_option(arg, f.name, true))
                continue;
            known = true;
            const char *value = option_value(arg, std::strlen(f.name), argc, argv, &i);
            if (value == nullptr || value[0] == '\0')
                bad_usage(cl, "option '%s' needs a FILE", f.name);
            else if (f.target[0] != '\0')
                bad_usage(cl, "option '%s' can be given only once", f.name); // which file would be meant?
            else
                take_path(value, f.target);
        }
        if (!known)
            bad_usage(cl, arg[0] == '-' ? "unknown option '%s'" : "unexpected argument '%s'", arg);
    }
    check_option_mix(cl);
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
