// netscreens.h: the screens around a network match: the join screen, the waiting screen, the
// end screens and the rematch choice.
#ifndef KAVIX_NETSCREENS_H
#define KAVIX_NETSCREENS_H

#include "cmdline.h"
#include "netsession.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

constexpr int NET_ADDRESS_SIZE = 64;   // one of this machine's addresses, as text
constexpr int NET_TYPED_SIZE = CMD_HOST_SIZE + 8; // HOST:PORT as typed
constexpr int NET_LINE_SIZE = 512;     // a line of these screens, as text

// apply_address_key results.
constexpr int ADDRESS_TYPING = 0;
constexpr int ADDRESS_DONE = 1;   // Enter, with something typed
constexpr int ADDRESS_CANCEL = 2; // Escape

// A key seen going down since the last call; a key already down when watching starts is no press.
struct KeyEdge {
    bool was_down;
};

// Called by the screens and the match for Escape and Enter: whether the key went down since the
// last call.
bool went_down(KeyEdge *e, bool down);
// Called by the screens and the match: the steady clock the session is served on, ms.
int64_t session_now_ms();
// Called when there is no match, or after one: heading and texts until a key, the pad or the
// close button; `serve`, when given, is served meanwhile.
void show_until_key(const char *heading, std::initializer_list<const char *> texts, NetSession *serve = nullptr);
// Called by --join without an address: the host's address typed or chosen among the games found
// on the local network; false when the player leaves (Escape, close button).
bool ask_address(char *host, int *port);
// Called once hosting or joining began: the waiting screen through the handshake; true once the
// match can start, false when the player cancelled or the other game refused (said and logged).
bool wait_for_start(NetSession *ns, bool hosting, const char *host, int port);
// Called at an end this game did not choose: what happened, the result that counts, the score,
// and the replay's trouble when there is one, until a key.
void show_end(NetSession *ns, int reason, const char *message, const char *replay_trouble);
// Called after an agreed end: play again, or back to the menu. True once both chose to play again
// and the next match began.
bool agree_on_rematch(NetSession *ns, const char *replay_trouble);

// Called by the address entry for each key from readkey (scancode << 8 | character): Backspace
// erases, Enter ends, Escape cancels, a printable character is added while there is room.
int apply_address_key(char *text, size_t size, int key_value);
// Called by the waiting screen: this machine's IPv4 addresses, loopback ones last; their number.
int machine_addresses(char (*out)[NET_ADDRESS_SIZE], int max);

#endif
