// netsend.h: what the session sends: messages onto their channels, this side's inputs at their
// pace; and the count of the messages received that were dropped.
#ifndef KAVIX_NETSEND_H
#define KAVIX_NETSEND_H

#include "netproto.h"
#include "netrecord.h"

#include <cstdint>

constexpr int NET_INPUT_SEND_MS = 20;        // inputs go out at most this often (a changed proposal at once)

// Called by every part of the session: m encoded and sent on `channel`.
void send_message(NetSession *ns, int channel, const NetMessage &m);
// Called for the messages that carry nothing but their type, on the control channel.
void send_simple(NetSession *ns, uint8_t type);
// Called by the handlers of a message that cannot be honest or cannot be taken now: counted.
void drop_message(NetSession *ns);
// Called by the session at the end of each service and frame, the one place INPUTS go out:
// every NET_INPUT_SEND_MS at most, a new pause or end proposal at once.
void send_inputs_when_due(NetSession *ns);
// Called when a match begins and after a reconnection: the next step sends the inputs at once.
void make_inputs_due(NetSession *ns);

#endif
