// nethandshake.h: who plays a network match: hello, acceptance or refusal, the host's
// connections that have not said who they are, and the start of each match on the connection.
#ifndef KAVIX_NETHANDSHAKE_H
#define KAVIX_NETHANDSHAKE_H

#include "netproto.h"
#include "netrecord.h"

#include <cstdint>

// Called when the session starts and by begin_running: clears what each match keeps of its own.
void reset_match(NetSession *ns);
// Called for the session token and each match's seed: an unguessable number, never 0.
uint64_t random_bits();
// Called once a match is agreed (the first, or a rematch): the session runs it from tick 0.
void begin_running(NetSession *ns);
// Called by the host on a connection it will not play with: REFUSE with `reason`, then dropped.
void turn_away(NetSession *ns, _ENetPeer *peer, uint8_t reason);
// Called by the host on each new connection: it has NET_HELLO_DEADLINE_MS to say who it is.
void add_pending(NetSession *ns, _ENetPeer *peer);
// Called when a connection said who it is, or went away.
void remove_pending(NetSession *ns, _ENetPeer *peer);
// Called by the host at each service: the connections that stayed silent past their deadline dropped.
void expire_pending(NetSession *ns);
// Called by the host when a match starts: the level, seed and session token to the guest.
void send_accept(NetSession *ns);
// Called by the guest once connected: its version, build and field size.
void send_hello(NetSession *ns);
// Called by the host on a HELLO, from any connection: the match starts, or the game is turned away.
void on_hello(NetSession *ns, const NetHello &h, _ENetPeer *peer);
// Called by the guest on the host's ACCEPT: the first match, or a rematch both chose, starts.
void on_accept(NetSession *ns, const NetAccept &a);
// Called by the guest on the host's REFUSE during the handshake: why, from this side.
void on_refuse(NetSession *ns, const NetRefuse &r);

#endif
