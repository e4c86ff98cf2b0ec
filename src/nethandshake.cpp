// nethandshake.cpp: who plays a network match: the guest's hello, the host's acceptance or refusal
// (a host nobody can block: a connection must say who it is in time), and the start of each match
// on the connection. docs/network-protocol.md tells the rules.
#include "nethandshake.h"

#include "netclock.h"
#include "netsend.h"

#include <cinttypes>
#include <cstdio>
#include <random>

namespace {

const char REFUSED_PREFIX[] = "Network game refused : ";

NetRefuse own_values(const NetSession *ns, uint8_t reason)
{
    NetRefuse r{};
    r.reason = reason;
    r.version = ns->version;
    r.build = ns->build;
    r.field_w = static_cast<uint16_t>(ns->local.field_w);
    r.field_h = static_cast<uint16_t>(ns->local.field_h);
    return r;
}

// The difference named from this side: `other` holds the other game's values.
void describe_refusal(NetSession *ns, const NetRefuse &other)
{
    char why[NET_MESSAGE_SIZE - sizeof REFUSED_PREFIX];
    switch (other.reason) {
    case REFUSE_VERSION:
        std::snprintf(why, sizeof why, "The other game speaks network protocol %u, this one %u", other.version,
                      ns->version);
        break;
    case REFUSE_BUILD:
        std::snprintf(why, sizeof why, "The other game is another build (%016" PRIx64 ", this one %016" PRIx64 ")",
                      other.build, ns->build);
        break;
    case REFUSE_FIELD:
        std::snprintf(why, sizeof why, "The other game's field is %u x %u, this one's is %d x %d", other.field_w,
                      other.field_h, ns->local.field_w, ns->local.field_h);
        break;
    default:
        std::snprintf(why, sizeof why, "%s", "The other game is already playing with someone else");
        break;
    }
    std::snprintf(ns->message, sizeof ns->message, "%s%s", REFUSED_PREFIX, why);
    ns->state = NET_REFUSED;
}

// Checked in this order: protocol version, build, field size. 0 when they agree.
uint8_t disagreement(const NetSession *ns, const NetHello &h)
{
    if (h.version != ns->version)
        return REFUSE_VERSION;
    if (h.build != ns->build)
        return REFUSE_BUILD;
    if (h.field_w != ns->local.field_w || h.field_h != ns->local.field_h)
        return REFUSE_FIELD;
    return 0;
}

} // namespace

// Everything a match keeps of its own: cleared for each match on the connection.
void reset_match(NetSession *ns)
{
    ns->held_since_ms = -1;
    make_inputs_due(ns);
    ns->remote_tick = -1;
    ns->remote_ack = 0;
    ns->delay = NET_MIN_DELAY;
    ns->delay_changed_tick = 0;
    ns->pause_at = ns->end_at = ns->resumed_pause = -1;
    ns->final_sent = ns->final_received = false;
    ns->end_tick = -1;
    ns->match_begun = false;
    ns->desync_tick = -1;
    for (int64_t &t : ns->remote_check_ticks)
        t = -1;
    ns->checks_sent = 0;
    ns->reconnect_at_ms = -1;
    ns->reconnect_tries = 0;
    ns->may_differ = false;
    ns->rematch_local_chosen = ns->rematch_local_again = false;
    ns->rematch_remote_chosen = ns->rematch_remote_again = false;
}

// Unguessable numbers: the session token and each match's seed.
uint64_t random_bits()
{
    std::random_device rd;
    uint64_t v = (static_cast<uint64_t>(rd()) << 32) | rd();
    return v != 0 ? v : 1;
}

void begin_running(NetSession *ns)
{
    reset_match(ns);
    ns->message[0] = '\0';
    ns->state = NET_RUNNING;
    ns->last_heard_ms = ns->now_ms;
    ns->matches++;
    sync_begin(&ns->sync, ns->seat, ns->nudge_tick);
}

void turn_away(NetSession *ns, _ENetPeer *peer, uint8_t reason)
{
    NetMessage m{};
    m.type = MSG_REFUSE;
    m.refuse = own_values(ns, reason);
    uint8_t buf[NET_MAX_DATAGRAM];
    size_t n = net_encode(m, buf, sizeof buf);
    link_turn_away(&ns->link, peer, buf, n);
}

// The host's connections that have not said who they are: each has NET_HELLO_DEADLINE_MS.
void add_pending(NetSession *ns, _ENetPeer *peer)
{
    if (peer == nullptr)
        return;  // the in-process wire: one peer, always the player
    if (ns->nb_pending == NET_MAX_PENDING)
        return link_drop(&ns->link, peer);
    ns->pending[ns->nb_pending++] = {peer, ns->now_ms};
}

void remove_pending(NetSession *ns, _ENetPeer *peer)
{
    for (int i = 0; i < ns->nb_pending; i++)
        if (ns->pending[i].peer == peer) {
            ns->pending[i] = ns->pending[--ns->nb_pending];
            return;
        }
}

void expire_pending(NetSession *ns)
{
    for (int i = 0; i < ns->nb_pending;) {
        if (ns->now_ms - ns->pending[i].since_ms < NET_HELLO_DEADLINE_MS) {
            i++;
            continue;
        }
        link_drop(&ns->link, ns->pending[i].peer);
        ns->pending[i] = ns->pending[--ns->nb_pending];
    }
}

void send_accept(NetSession *ns)
{
    NetMessage m{};
    m.type = MSG_ACCEPT;
    m.accept.level = static_cast<uint8_t>(ns->local.level);
    m.accept.seed = ns->agreed.seed;
    m.accept.token = ns->token;
    send_message(ns, NET_CHANNEL_CONTROL, m);
}

// Another version or build is turned away alone, and the host goes on waiting (its log tells);
// another field size is a real player who cannot play here: both screens say why.
void on_hello(NetSession *ns, const NetHello &h, _ENetPeer *peer)
{
    if (ns->seat != 0)
        return drop_message(ns);
    remove_pending(ns, peer);
    if (ns->state != NET_WAITING) {
        turn_away(ns, peer, REFUSE_BUSY);
        return drop_message(ns);
    }
    uint8_t reason = disagreement(ns, h);
    if (reason != 0) {
        turn_away(ns, peer, reason);
        NetRefuse other{reason, h.version, h.build, h.field_w, h.field_h};
        describe_refusal(ns, other);
        if (reason == REFUSE_FIELD)
            return;
        ns->state = NET_WAITING;
        ns->refusals++;
        return;
    }
    link_adopt(&ns->link, peer);
    ns->token = random_bits();
    ns->agreed.seed = ns->local.seed;
    send_accept(ns);
    begin_running(ns);
}

void on_accept(NetSession *ns, const NetAccept &a)
{
    bool first = ns->state == NET_CONNECTING;
    bool rematch = ns->state == NET_ENDED && ns->rematch_local_again && ns->rematch_remote_again;
    if (ns->seat != 1 || !(first || rematch) || (rematch && a.token != ns->token))
        return drop_message(ns);
    ns->agreed.level = a.level;
    ns->agreed.seed = a.seed;
    ns->token = a.token;
    begin_running(ns);
}

void on_refuse(NetSession *ns, const NetRefuse &r)
{
    if (ns->state != NET_CONNECTING)
        return drop_message(ns);
    describe_refusal(ns, r);
}

void send_hello(NetSession *ns)
{
    NetMessage m{};
    m.type = MSG_HELLO;
    m.hello.version = ns->version;
    m.hello.build = ns->build;
    m.hello.field_w = static_cast<uint16_t>(ns->local.field_w);
    m.hello.field_h = static_cast<uint16_t>(ns->local.field_h);
    send_message(ns, NET_CHANNEL_CONTROL, m);
}
