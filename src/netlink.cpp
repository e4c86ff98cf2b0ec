// netlink.cpp: ENet and the in-process wire behind one set of calls.
#include "netlink.h"

#include <cstdio>

void loop_wire_init(LoopWire *, const LoopConditions &, uint32_t) {}
void link_attach_loop(NetLink *, LoopWire *, int) {}
bool link_listen(NetLink *, uint16_t, char *err, size_t err_size)
{
    std::snprintf(err, err_size, "%s", "not yet");
    return false;
}
bool link_connect(NetLink *, const char *, uint16_t, char *err, size_t err_size)
{
    std::snprintf(err, err_size, "%s", "not yet");
    return false;
}
bool link_poll(NetLink *, int64_t, LinkEvent *) { return false; }
void link_send(NetLink *, int, const uint8_t *, size_t, int64_t) {}
void link_turn_away(NetLink *, _ENetPeer *, const uint8_t *, size_t) {}
void link_flush(NetLink *) {}
int link_rtt_ms(const NetLink *) { return 0; }
void link_close(NetLink *) {}
