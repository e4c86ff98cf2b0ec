// netsession.cpp: a network match's session.
#include "netsession.h"

#include <cstdio>

bool net_host(NetSession *ns, uint16_t, const NetSetup *, char *err, size_t err_size)
{
    ns->state = NET_IDLE;
    std::snprintf(err, err_size, "%s", "not yet");
    return false;
}
bool net_join(NetSession *ns, const char *, uint16_t, const NetSetup *, char *err, size_t err_size)
{
    ns->state = NET_IDLE;
    std::snprintf(err, err_size, "%s", "not yet");
    return false;
}
void net_host_loop(NetSession *, LoopWire *, const NetSetup *) {}
void net_join_loop(NetSession *, LoopWire *, const NetSetup *) {}
void net_service(NetSession *, int64_t) {}
int net_state(const NetSession *ns) { return ns->state; }
int net_end_reason(const NetSession *ns) { return ns->end_reason; }
const char *net_message(const NetSession *ns) { return ns->message; }
const NetSetup *net_agreed_setup(const NetSession *ns) { return &ns->agreed; }
int net_local_seat(const NetSession *ns) { return ns->seat; }
int net_advance(NetSession *, uint8_t, int, int64_t) { return 0; }
void net_request_pause(NetSession *) {}
void net_request_resume(NetSession *) {}
void net_request_end(NetSession *) {}
void net_close(NetSession *ns, bool) { ns->state = NET_IDLE; }
int net_rtt_ms(const NetSession *) { return 0; }
bool net_peer_silent(const NetSession *) { return false; }
bool net_waiting_for_peer(const NetSession *) { return false; }
int64_t net_end_tick(const NetSession *) { return -1; }
bool net_replay(const NetSession *, Replay *) { return false; }
bool net_write_desync_dump(const NetSession *, const char *) { return false; }
void net_stats(const NetSession *, NetStats *st) { *st = NetStats{}; }
