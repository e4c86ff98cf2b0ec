// cmdline.h: the command line: its options, the usage text, and the commands that run without
// a window (--help, --version, --scores).
#ifndef KAVIX_CMDLINE_H
#define KAVIX_CMDLINE_H

#include <cstdio>

// CommandLine.action: what the run does.
constexpr int CMD_PLAY = 0;     // the game, recording or replaying when asked
constexpr int CMD_HELP = 1;
constexpr int CMD_VERSION = 2;
constexpr int CMD_SCORES = 3;
constexpr int CMD_BAD_USAGE = 4;

constexpr int EXIT_BAD_USAGE = 2;
constexpr int CMD_PATH_SIZE = 4096;
constexpr int CMD_ERROR_SIZE = 256;

// CommandLine.net_role: whether the run plays online.
constexpr int NET_ROLE_NONE = 0;
constexpr int NET_ROLE_HOST = 1;  // --host [PORT]: waits for the other player
constexpr int NET_ROLE_JOIN = 2;  // --join [HOST[:PORT]]: connects to a host
constexpr int CMD_HOST_SIZE = 256;
constexpr int NET_PORT_DEFAULT = 0; // the network module's own default port

struct CommandLine {
    int action;
    char record[CMD_PATH_SIZE];  // --record FILE, or empty
    char replay[CMD_PATH_SIZE];  // --replay FILE, or empty
    char error[CMD_ERROR_SIZE];  // CMD_BAD_USAGE: the one-line reason
    int net_role;                // NET_ROLE_*
    char net_host[CMD_HOST_SIZE]; // --join's host, or empty: asked on screen
    int net_port;                // --host's or --join's port, or NET_PORT_DEFAULT
};

// Called by main first: reads the options. A relative FILE is taken from the folder named by
// KAVIX_START_DIR when the launcher sets it (it changes folder before starting the game).
void parse_command_line(int argc, char **argv, CommandLine *cl);
// Called by the command line and the address entry: reads "HOST" or "HOST:PORT" (a port alone
// after --host) into host and port (NET_PORT_DEFAULT when none is given). False, with the
// reason in error, for an empty host, a bad port or an address the game cannot reach (IPv6).
bool parse_net_address(const char *text, char *host, int host_size, int *port, char *error, int error_size);
bool parse_net_port(const char *text, int *port, char *error, int error_size);
// Called by main for every action but CMD_PLAY: prints what is asked; the exit code.
int run_command(const CommandLine &cl);
// Called by run_command and the tests: the usage text.
void print_usage(FILE *out);
// Called by run_command for --scores: the three tables, as the game shows them, onto out.
void print_high_scores(FILE *out);

#endif
