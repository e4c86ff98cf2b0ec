// netsend.cpp: what the session sends: each message encoded onto its channel, and this side's
// inputs at their pace; and the count of the messages received that were dropped.
#include "netsend.h"

#include "netclock.h"

#include <cstdint>

namespace {

void send_inputs(NetSession *ns)
{
    const NetSync &s = ns->sync;
    NetMessage m{};
    m.type = MSG_INPUTS;
    NetInputs &in = m.inputs;
    in.ack = static_cast<uint32_t>(s.remote_count);
    in.sender_tick = static_cast<uint32_t>(own_tick(ns));
    in.pause_at = static_cast<uint32_t>(ns->pause_at > 0 ? ns->pause_at : 0);
    in.end_at = static_cast<uint32_t>(ns->end_at > 0 ? ns->end_at : 0);
    stamp_inputs(ns, &in);
    int64_t first = ns->remote_ack;
    int64_t count = s.local_count - first;
    in.first_tick = static_cast<uint32_t>(first);
    in.nb_ticks = static_cast<uint16_t>(count < NET_MAX_INPUT_SPAN ? count : NET_MAX_INPUT_SPAN);
    for (int i = 0; i < in.nb_ticks; i++)
        in.dirs[i] = s.inputs[first + i].seat[s.local_seat];
    send_message(ns, NET_CHANNEL_INPUTS, m);
}

} // namespace

void send_message(NetSession *ns, int channel, const NetMessage &m)
{
    uint8_t buf[NET_MAX_DATAGRAM];
    size_t n = net_encode(m, buf, sizeof buf);
    if (n > 0)
        link_send(&ns->link, channel, buf, n, ns->now_ms);
}

void send_simple(NetSession *ns, uint8_t type)
{
    NetMessage m{};
    m.type = type;
    send_message(ns, NET_CHANNEL_CONTROL, m);
}

void drop_message(NetSession *ns) { ns->dropped_messages++; }

// Every message repeats all the inputs not yet acknowledged, so sending every other frame loses
// nothing but some 10 ms of prediction, and halves the datagrams, whose headers are half the
// traffic. A new pause or end proposal cannot wait: it goes out at once.
void send_inputs_when_due(NetSession *ns)
{
    if (ns->rejoin_sent)
        return;  // a new connection carries nothing before the host took it back
    bool new_proposal = ns->pause_at != ns->sent_pause_at || ns->end_at != ns->sent_end_at;
    if (!new_proposal && ns->now_ms - ns->inputs_sent_ms < NET_INPUT_SEND_MS)
        return;
    send_inputs(ns);
    ns->inputs_sent_ms = ns->now_ms;
    ns->sent_pause_at = ns->pause_at;
    ns->sent_end_at = ns->end_at;
}

// The pace starts over: whatever the time since the last, the next step sends.
void make_inputs_due(NetSession *ns)
{
    ns->inputs_sent_ms = INT64_MIN / 2;
    ns->sent_pause_at = ns->sent_end_at = -1;
}
