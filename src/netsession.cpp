// netsession.cpp: a network match's session: the handshake (a host nobody can block), the
// per-frame exchange of inputs, the input delay and time sync rules, pause and end agreed at a
// tick, checksum comparison, a silent peer and its reconnection, goodbyes that name the end tick,
// rematches, and the agreed match as a replay. docs/network-protocol.md tells
// the rules.
#include "netsession.h"

#include "kavix.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

const char REFUSED_PREFIX[] = "Network game refused : ";
const char LOST_MESSAGE[] = "Connection to the other player lost";
const char LEFT_MESSAGE[] = "The other player left the match";
constexpr int RETRIES_AT_FIRST_PACE = 3;  // the guest's first new connections come quicker
constexpr int RTT_SMOOTHING = 8;          // each round-trip sample weighs an eighth
const char NUDGE_VARIABLE[] = "KAVIX_TEST_NUDGE_TICK";
constexpr int64_t NET_LAST_TICK = NET_MAX_TICK - NET_EVENT_LEAD - NET_MAX_DELAY;

int64_t min_set(int64_t a, int64_t b)  // the earlier of two ticks, -1 meaning none
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return a < b ? a : b;
}

// The test-only fault's tick, or -1.
int64_t nudge_tick_asked()
{
    const char *v = std::getenv(NUDGE_VARIABLE);
    if (v == nullptr || *v == '\0')
        return -1;
    char *end;
    long long t = std::strtoll(v, &end, 10);
    return *end == '\0' && t >= 0 ? t : -1;
}

// Everything a match keeps of its own: cleared for each match on the connection.
void reset_match(NetSession *ns)
{
    ns->held_since_ms = -1;
    ns->inputs_sent_ms = INT64_MIN / 2;
    ns->sent_pause_at = ns->sent_end_at = -1;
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

void start_session(NetSession *ns, const NetSetup *setup, int seat, int64_t now_ms)
{
    *ns = NetSession{};
    ns->seat = seat;
    ns->local = *setup;
    ns->agreed = *setup;
    ns->now_ms = now_ms;
    ns->started_ms = -1;  // the clock starts at the first service
    ns->rtt_ms = -1;
    reset_match(ns);
    ns->version = NET_PROTOCOL_VERSION;
    ns->build = replay_build_identity();
    ns->nudge_tick = nudge_tick_asked();
    ns->state = seat == 0 ? NET_WAITING : NET_CONNECTING;
}

// Unguessable numbers: the session token and each match's seed.
uint64_t random_bits()
{
    std::random_device rd;
    uint64_t v = (static_cast<uint64_t>(rd()) << 32) | rd();
    return v != 0 ? v : 1;
}

void send(NetSession *ns, int channel, const NetMessage &m)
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
    send(ns, NET_CHANNEL_CONTROL, m);
}

void drop(NetSession *ns) { ns->dropped_messages++; }

// -- the handshake ------------------------------------------------------------------------------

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
    send(ns, NET_CHANNEL_CONTROL, m);
}

// Another version or build is turned away alone, and the host goes on waiting (its log tells);
// another field size is a real player who cannot play here: both screens say why.
void on_hello(NetSession *ns, const NetHello &h, _ENetPeer *peer)
{
    if (ns->seat != 0)
        return drop(ns);
    remove_pending(ns, peer);
    if (ns->state != NET_WAITING) {
        turn_away(ns, peer, REFUSE_BUSY);
        return drop(ns);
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
        return drop(ns);
    ns->agreed.level = a.level;
    ns->agreed.seed = a.seed;
    ns->token = a.token;
    begin_running(ns);
}

void on_refuse(NetSession *ns, const NetRefuse &r)
{
    if (ns->state != NET_CONNECTING)
        return drop(ns);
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
    send(ns, NET_CHANNEL_CONTROL, m);
}

// -- the end ---------------------------------------------------------------------------------

bool in_match(const NetSession *ns) { return ns->state == NET_RUNNING || ns->state == NET_PAUSED; }

// The match stops at `tick` (all inputs before it known), for the given reason. A tick the
// match can no longer go back to leaves it where it is, and this end may differ from the other's.
void finish(NetSession *ns, int reason, int64_t tick)
{
    ns->end_tick = -1;
    if (ns->match_begun) {
        if (!sync_settle(&ns->sync, tick))
            ns->may_differ = true;
        sync_confirm_checks(&ns->sync);
        ns->final_check = match_checksum();
        ns->end_tick = match_tick;
    }
    ns->end_reason = reason;
    ns->state = NET_ENDED;
    ns->held_since_ms = -1;
}

// An end nobody agreed to a tick for: the match stops at the last tick both sides confirmed,
// which the other side may not know.
void finish_unagreed(NetSession *ns, int reason, const char *message)
{
    std::snprintf(ns->message, sizeof ns->message, "%s", message);
    int64_t confirmed = sync_confirmed_ticks(&ns->sync);
    finish(ns, reason, confirmed < match_tick ? confirmed : match_tick);
    ns->may_differ = ns->match_begun;
}

void lose_peer(NetSession *ns, int reason)
{
    if (ns->state == NET_WAITING)
        return;  // a game that connected and left before its hello: wait for the next one
    if (ns->state == NET_ENDED) {
        ns->rematch_remote_chosen = true;  // no rematch with a game that is gone
        ns->rematch_remote_again = false;
        return;
    }
    if (ns->state == NET_CONNECTING) {
        std::snprintf(ns->message, sizeof ns->message, "%s", LOST_MESSAGE);
        ns->state = NET_REFUSED;
        return;
    }
    if (in_match(ns))
        finish_unagreed(ns, reason, LOST_MESSAGE);
}

void desync(NetSession *ns, int64_t tick)
{
    if (!in_match(ns))
        return;
    ns->desync_tick = tick;
    char message[NET_MESSAGE_SIZE];
    std::snprintf(message, sizeof message, "The two games went out of sync at tick %" PRId64, tick);
    finish_unagreed(ns, NET_END_DESYNC, message);
}

// -- checksums -------------------------------------------------------------------------------

void compare_check(NetSession *ns, int64_t tick)
{
    int slot = static_cast<int>(tick / SYNC_CHECK_INTERVAL % SYNC_CHECK_RING);
    size_t index = static_cast<size_t>(tick / SYNC_CHECK_INTERVAL) - 1;
    if (ns->remote_check_ticks[slot] != tick || index >= ns->sync.confirmed_checks.size())
        return;
    if (ns->remote_checks[slot] != ns->sync.confirmed_checks[index])
        desync(ns, tick);
}

void on_check(NetSession *ns, const NetCheck &c)
{
    if (!in_match(ns) || c.tick == 0 || c.tick % SYNC_CHECK_INTERVAL != 0)
        return drop(ns);
    int slot = static_cast<int>(c.tick / SYNC_CHECK_INTERVAL % SYNC_CHECK_RING);
    ns->remote_check_ticks[slot] = c.tick;
    ns->remote_checks[slot] = c.checksum;
    compare_check(ns, c.tick);
}

// New confirmed checkpoints go to the other side and are compared with what it sent.
void exchange_checks(NetSession *ns)
{
    sync_confirm_checks(&ns->sync);
    while (in_match(ns) && ns->checks_sent < ns->sync.confirmed_checks.size()) {
        size_t i = ns->checks_sent++;
        NetMessage m{};
        m.type = MSG_CHECK;
        m.check.tick = static_cast<uint32_t>((i + 1) * SYNC_CHECK_INTERVAL);
        m.check.checksum = ns->sync.confirmed_checks[i];
        send(ns, NET_CHANNEL_CONTROL, m);
        compare_check(ns, m.check.tick);
    }
}

// -- inputs ----------------------------------------------------------------------------------

// This side's tick; before its match's first tick, the globals still hold the last match's.
int64_t own_tick(const NetSession *ns) { return ns->match_begun ? match_tick : 0; }

// The sender's clock on a scale of its own, from 1; 0 stands for none.
uint32_t own_stamp(const NetSession *ns) { return static_cast<uint32_t>(ns->now_ms - ns->started_ms + 1); }

void stamp_inputs(const NetSession *ns, NetInputs *in)
{
    in->stamp = own_stamp(ns);
    in->echo = ns->remote_stamp;
    int64_t held = ns->remote_stamp != 0 ? ns->now_ms - ns->remote_stamp_ms : 0;
    in->echo_hold = static_cast<uint32_t>(held < NET_MAX_ECHO_HOLD_MS ? held : NET_MAX_ECHO_HOLD_MS);
}

// The round trip from our own stamp echoed back, less the time the other side held it. Only a
// newer echo counts: copies of old datagrams, duplicated or replayed, carry old ones.
void take_stamps(NetSession *ns, const NetInputs &in)
{
    if (in.stamp > ns->remote_stamp) {
        ns->remote_stamp = in.stamp;
        ns->remote_stamp_ms = ns->now_ms;
    }
    uint32_t now = own_stamp(ns);
    if (in.echo <= ns->last_echo || in.echo > now)
        return;
    ns->last_echo = in.echo;
    int64_t sample = static_cast<int64_t>(now) - in.echo - in.echo_hold;
    if (sample < 0)
        return;
    ns->rtt_ms = ns->rtt_ms < 0 ? static_cast<int>(sample)
                                : static_cast<int>((ns->rtt_ms * (RTT_SMOOTHING - 1) + sample) / RTT_SMOOTHING);
}

// The other side goes on: its tick moves, or it stands where it must wait (at or past ours, at
// the agreed pause or end). A tick that stops behind ours, or goes back, is no sign of life.
void watch_progress(NetSession *ns, uint32_t sender_tick)
{
    int64_t t = sender_tick;
    bool moved = t > ns->remote_tick;
    bool waiting = t >= own_tick(ns) || t == ns->pause_at || t == ns->end_at || ns->state == NET_PAUSED;
    if (moved || waiting)
        ns->last_heard_ms = ns->now_ms;
    if (moved) {
        ns->remote_tick = t;
        ns->remote_tick_ms = ns->now_ms;
    }
}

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
    send(ns, NET_CHANNEL_INPUTS, m);
}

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

// A proposed tick from the other side; false when it cannot be honest (already passed).
bool take_proposal(int64_t *agreed, uint32_t proposed, int64_t ignored_up_to, int64_t now_tick)
{
    if (proposed == 0 || static_cast<int64_t>(proposed) <= ignored_up_to)
        return true;
    if (static_cast<int64_t>(proposed) < now_tick)
        return false;
    *agreed = min_set(*agreed, proposed);
    return true;
}

void add_remote_inputs(NetSession *ns, const NetInputs &in)
{
    NetSync *s = &ns->sync;
    for (int i = 0; i < in.nb_ticks; i++) {
        int64_t t = static_cast<int64_t>(in.first_tick) + i;
        if (t >= s->remote_count && !sync_add_remote(s, t, in.dirs[i]))
            break;
    }
}

void on_inputs(NetSession *ns, const NetInputs &in)
{
    NetSync *s = &ns->sync;
    if (!in_match(ns) || in.ack > s->local_count || in.first_tick > s->remote_count)
        return drop(ns);
    int64_t t = own_tick(ns);
    if (!take_proposal(&ns->pause_at, in.pause_at, ns->resumed_pause, t) || !take_proposal(&ns->end_at, in.end_at, -1, t))
        return drop(ns);
    watch_progress(ns, in.sender_tick);
    take_stamps(ns, in);
    if (in.ack > ns->remote_ack)
        ns->remote_ack = in.ack;
    add_remote_inputs(ns, in);
}

// -- pause and end ---------------------------------------------------------------------------

void on_resume(NetSession *ns, const NetResume &r)
{
    if (in_match(ns) && static_cast<int64_t>(r.pause_tick) == ns->resumed_pause)
        return;  // sent again after a reconnection
    if (!in_match(ns) || static_cast<int64_t>(r.pause_tick) != ns->pause_at)
        return drop(ns);
    ns->resumed_pause = ns->pause_at;
    ns->pause_at = -1;
    if (ns->state == NET_PAUSED)
        ns->state = NET_RUNNING;
}

void on_final(NetSession *ns, const NetCheck &c)
{
    if (!in_match(ns) || static_cast<int64_t>(c.tick) < own_tick(ns))
        return drop(ns);
    ns->end_at = min_set(ns->end_at, c.tick);
    ns->final_received = true;
    ns->remote_final = c.checksum;
}

// At the agreed end: once every input up to it is here, say so with the checksum; once the other
// side said the same, compare and end.
void close_agreed_end(NetSession *ns)
{
    if (ns->end_at < 0 || match_tick != ns->end_at || ns->sync.remote_count < ns->end_at || !in_match(ns))
        return;
    sync_correct(&ns->sync);
    exchange_checks(ns);
    if (!in_match(ns))
        return;
    if (!ns->final_sent) {
        NetMessage m{};
        m.type = MSG_FINAL;
        m.check.tick = static_cast<uint32_t>(ns->end_at);
        m.check.checksum = match_checksum();
        send(ns, NET_CHANNEL_CONTROL, m);
        ns->final_sent = true;
    }
    if (!ns->final_received)
        return;
    if (ns->remote_final != match_checksum())
        return desync(ns, ns->end_at);
    finish(ns, NET_END_ESCAPE, ns->end_at);
}

// -- leaving, coming back, playing again -----------------------------------------------------

// The last tick both sides can reach with every input known: this side's own inputs and the
// other's both reach it, and the goodbye carries ours the other side has not acknowledged.
// An agreed end caps it: the other side may already have ended there on our FINAL.
int64_t goodbye_tick(const NetSession *ns)
{
    int64_t t = sync_confirmed_ticks(&ns->sync);
    int64_t carried = ns->remote_ack + NET_MAX_INPUT_SPAN;
    t = t < carried ? t : carried;
    return ns->end_at >= 0 && ns->end_at < t ? ns->end_at : t;
}

// Says goodbye naming the end tick, and ends there. Leaving while the other side is silent ends
// the match as a lost connection: the goodbye has little chance to arrive.
void leave_match(NetSession *ns)
{
    bool silent = net_peer_silent(ns);
    int64_t end = ns->match_begun ? goodbye_tick(ns) : 0;
    NetMessage m{};
    m.type = MSG_GOODBYE;
    NetInputs &in = m.inputs;
    in.ack = static_cast<uint32_t>(ns->sync.remote_count);
    in.sender_tick = static_cast<uint32_t>(end);
    in.end_at = static_cast<uint32_t>(end);
    in.first_tick = static_cast<uint32_t>(ns->remote_ack < end ? ns->remote_ack : end);
    in.nb_ticks = static_cast<uint16_t>(end - in.first_tick);
    for (int i = 0; i < in.nb_ticks; i++)
        in.dirs[i] = ns->sync.inputs[in.first_tick + i].seat[ns->sync.local_seat];
    send(ns, NET_CHANNEL_CONTROL, m);
    bool heard = link_close(&ns->link);
    std::snprintf(ns->message, sizeof ns->message, "%s", silent ? LOST_MESSAGE : "");
    finish(ns, silent ? NET_END_LOST : NET_END_LEFT, end);
    if (!heard && ns->match_begun)
        ns->may_differ = true;
}

// The other game left at the tick it named: this side ends there too, when it can know every
// input before it; otherwise at its own last confirmed tick.
void on_goodbye(NetSession *ns, const NetInputs &in)
{
    if (!in_match(ns))
        return lose_peer(ns, NET_END_GOODBYE);
    add_remote_inputs(ns, in);
    int64_t end = in.end_at;
    bool reachable = end <= ns->sync.local_count && end <= ns->sync.remote_count && (end > 0 || !ns->match_begun);
    if (!reachable)
        return finish_unagreed(ns, NET_END_GOODBYE, LEFT_MESSAGE);
    std::snprintf(ns->message, sizeof ns->message, "%s", LEFT_MESSAGE);
    finish(ns, NET_END_GOODBYE, end);
}

// What the lost connection may have lost on the way: the last checksums, the final one, the
// last resume. The other side takes each again as it took it the first time.
void send_control_again(NetSession *ns)
{
    size_t first = ns->checks_sent > NET_RECONNECT_RESEND ? ns->checks_sent - NET_RECONNECT_RESEND : 0;
    for (size_t i = first; i < ns->checks_sent; i++) {
        NetMessage m{};
        m.type = MSG_CHECK;
        m.check.tick = static_cast<uint32_t>((i + 1) * SYNC_CHECK_INTERVAL);
        m.check.checksum = ns->sync.confirmed_checks[i];
        send(ns, NET_CHANNEL_CONTROL, m);
    }
    if (ns->final_sent) {
        NetMessage m{};
        m.type = MSG_FINAL;
        m.check.tick = static_cast<uint32_t>(ns->end_at);
        m.check.checksum = ns->final_check;
        send(ns, NET_CHANNEL_CONTROL, m);
    }
    if (ns->resumed_pause >= 0) {
        NetMessage m{};
        m.type = MSG_RESUME;
        m.resume.pause_tick = static_cast<uint32_t>(ns->resumed_pause);
        send(ns, NET_CHANNEL_CONTROL, m);
    }
    ns->inputs_sent_ms = INT64_MIN / 2;  // and the inputs at once
}

void back_in_touch(NetSession *ns)
{
    ns->rejoins++;
    ns->last_heard_ms = ns->now_ms;
    ns->reconnect_at_ms = -1;
    ns->reconnect_tries = 0;
    send_control_again(ns);
}

// The host takes back the guest that names the session's token, from wherever it comes.
void on_rejoin(NetSession *ns, const NetRejoin &r, _ENetPeer *peer)
{
    remove_pending(ns, peer);
    if (ns->seat != 0 || !in_match(ns) || ns->token == 0 || r.token != ns->token) {
        turn_away(ns, peer, REFUSE_BUSY);
        return drop(ns);
    }
    link_adopt(&ns->link, peer);
    send_simple(ns, MSG_REJOINED);
    back_in_touch(ns);
}

void on_rejoined(NetSession *ns)
{
    if (ns->seat != 1 || !in_match(ns) || !ns->rejoin_sent)
        return drop(ns);
    ns->rejoin_sent = false;
    back_in_touch(ns);
}

void send_rejoin(NetSession *ns)
{
    NetMessage m{};
    m.type = MSG_REJOIN;
    m.rejoin.token = ns->token;
    send(ns, NET_CHANNEL_CONTROL, m);
    ns->rejoin_sent = true;
}

bool rematch_possible(const NetSession *ns)
{
    return ns->state == NET_ENDED && ns->end_reason == NET_END_ESCAPE && link_connected(&ns->link);
}

// Both chose to play again: the host starts the next match with a new seed.
void start_rematch_if_agreed(NetSession *ns)
{
    if (ns->seat != 0 || !rematch_possible(ns) || !ns->rematch_local_again || !ns->rematch_remote_again)
        return;
    ns->agreed.seed = static_cast<uint32_t>(random_bits());
    send_accept(ns);
    begin_running(ns);
}

void on_rematch(NetSession *ns, const NetRematch &r)
{
    if (ns->state != NET_ENDED || ns->rematch_remote_chosen)
        return drop(ns);
    ns->rematch_remote_chosen = true;
    ns->rematch_remote_again = r.again != 0;
    start_rematch_if_agreed(ns);
}

// -- service ---------------------------------------------------------------------------------

// After the end only what concerns the next match counts; what the last one still had on its
// way, or inputs that overtook the acceptance, is news of nothing: not a bad message.
bool out_of_season(const NetSession *ns, uint8_t type)
{
    bool after_end = ns->state == NET_ENDED && type != MSG_REMATCH && type != MSG_ACCEPT && type != MSG_GOODBYE;
    bool early = ns->state == NET_CONNECTING && type == MSG_INPUTS;
    return after_end || ns->state == NET_REFUSED || early;
}

void on_message(NetSession *ns, const NetMessage &m, int channel, _ENetPeer *peer)
{
    if (out_of_season(ns, m.type))
        return;
    if ((channel == NET_CHANNEL_INPUTS) != (m.type == MSG_INPUTS))
        return drop(ns);
    // a connection that is not the player's may only say who it is
    bool from_player = ns->link.kind == LINK_LOOP || (peer != nullptr && peer == ns->link.peer);
    if (m.type == MSG_HELLO)
        return on_hello(ns, m.hello, peer);
    if (m.type == MSG_REJOIN)
        return on_rejoin(ns, m.rejoin, peer);
    if (!from_player)
        return drop(ns);
    switch (m.type) {
    case MSG_ACCEPT: return on_accept(ns, m.accept);
    case MSG_REFUSE: return on_refuse(ns, m.refuse);
    case MSG_CHECK: return on_check(ns, m.check);
    case MSG_RESUME: return on_resume(ns, m.resume);
    case MSG_FINAL: return on_final(ns, m.check);
    case MSG_GOODBYE: return on_goodbye(ns, m.inputs);
    case MSG_INPUTS: return on_inputs(ns, m.inputs);
    case MSG_REJOINED: return on_rejoined(ns);
    case MSG_REMATCH: return on_rematch(ns, m.rematch);
    default: return drop(ns);
    }
}

void on_connected(NetSession *ns, _ENetPeer *peer)
{
    if (ns->seat == 0)
        return add_pending(ns, peer);
    if (ns->state == NET_CONNECTING)
        send_hello(ns);
    else if (in_match(ns))
        send_rejoin(ns);
}

// A connection gone: the guest's during the handshake ends it; the player's during a match is
// what reconnecting is for.
void on_disconnected(NetSession *ns, _ENetPeer *peer)
{
    remove_pending(ns, peer);
    bool player = ns->link.kind == LINK_LOOP || ns->link.peer == nullptr || peer == ns->link.peer;
    if (!player || in_match(ns))
        return;
    lose_peer(ns, NET_END_GOODBYE);
}

void on_event(NetSession *ns, const LinkEvent &ev)
{
    NetMessage m;
    switch (ev.kind) {
    case LINK_CONNECTED: on_connected(ns, ev.peer); break;
    case LINK_DISCONNECTED: on_disconnected(ns, ev.peer); break;
    case LINK_RECEIVED:
        if (ev.oversized || !net_decode(ev.data, ev.size, &m))
            drop(ns);
        else
            on_message(ns, m, ev.channel, ev.peer);
        break;
    default: break;
    }
}

// The guest connects again while the other side is silent, quickly at first.
void reconnect_if_due(NetSession *ns, int64_t silent_ms)
{
    if (ns->seat != 1 || silent_ms < NET_PEER_SILENT_MS)
        return;
    int pace = ns->reconnect_tries < RETRIES_AT_FIRST_PACE ? NET_RECONNECT_RETRY_MS : NET_RECONNECT_RETRY_MAX_MS;
    if (ns->reconnect_at_ms >= 0 && ns->now_ms - ns->reconnect_at_ms < pace)
        return;
    ns->reconnect_at_ms = ns->now_ms;
    ns->reconnect_tries++;
    ns->rejoin_sent = false;
    link_reconnect(&ns->link);
}

void watch_silence(NetSession *ns)
{
    if (ns->seat == 0)
        expire_pending(ns);
    if (in_match(ns)) {
        int64_t silent_ms = ns->now_ms - ns->last_heard_ms;
        if (silent_ms >= NET_PEER_SILENT_MS + NET_RECONNECT_WINDOW_MS)
            return lose_peer(ns, NET_END_LOST);
        reconnect_if_due(ns, silent_ms);
    }
    if (ns->state == NET_CONNECTING && ns->now_ms - ns->started_ms >= NET_CONNECT_TIMEOUT_MS) {
        std::snprintf(ns->message, sizeof ns->message, "No network game answered at %s", ns->address);
        ns->state = NET_REFUSED;
    }
}

// -- advancing -------------------------------------------------------------------------------

// RTT / NET_DELAY_RTT_MS, clamped, moving one tick at most every NET_DELAY_STEP_TICKS.
void adapt_delay(NetSession *ns)
{
    if (match_tick - ns->delay_changed_tick < NET_DELAY_STEP_TICKS)
        return;
    int wanted = (ns->rtt_ms > 0 ? ns->rtt_ms : 0) / NET_DELAY_RTT_MS;
    wanted = wanted < NET_MIN_DELAY ? NET_MIN_DELAY : wanted > NET_MAX_DELAY ? NET_MAX_DELAY : wanted;
    if (wanted == ns->delay)
        return;
    ns->delay += wanted > ns->delay ? 1 : -1;
    ns->delay_changed_tick = match_tick;
}

// More than NET_SYNC_SLACK ticks ahead of where the other side must be now: run half the excess
// fewer ticks.
int synced_ticks(const NetSession *ns, int ticks_due)
{
    if (ns->remote_tick < 0)
        return ticks_due;
    int64_t remote_now = ns->remote_tick + (ns->now_ms - ns->remote_tick_ms) + (ns->rtt_ms > 0 ? ns->rtt_ms : 0) / 2;
    int64_t ahead = match_tick - remote_now;
    if (ahead > NET_SYNC_SLACK)
        ticks_due -= static_cast<int>((ahead - NET_SYNC_SLACK) / 2);
    return ticks_due < 0 ? 0 : ticks_due;
}

void reach_stops(NetSession *ns)
{
    if (ns->pause_at >= 0 && match_tick == ns->pause_at && ns->end_at != match_tick)
        ns->state = NET_PAUSED;
    close_agreed_end(ns);
}

// The window holds this side; after NET_WAITING_SHOWN_MS the game says so.
void note_held(NetSession *ns, bool held)
{
    if (!held)
        ns->held_since_ms = -1;
    else if (ns->held_since_ms < 0)
        ns->held_since_ms = ns->now_ms;
}

} // namespace

bool net_host(NetSession *ns, uint16_t port, const NetSetup *setup, char *err, size_t err_size)
{
    start_session(ns, setup, 0, 0);
    if (link_listen(&ns->link, port, err, err_size))
        return true;
    ns->state = NET_IDLE;
    return false;
}

bool net_join(NetSession *ns, const char *host, uint16_t port, const NetSetup *setup, char *err, size_t err_size)
{
    start_session(ns, setup, 1, 0);
    std::snprintf(ns->address, sizeof ns->address, "%s:%u", host, port);
    if (link_connect(&ns->link, host, port, err, err_size))
        return true;
    ns->state = NET_IDLE;
    return false;
}

void net_host_loop(NetSession *ns, LoopWire *wire, const NetSetup *setup)
{
    start_session(ns, setup, 0, 0);
    link_attach_loop(&ns->link, wire, 0);
}

void net_join_loop(NetSession *ns, LoopWire *wire, const NetSetup *setup)
{
    start_session(ns, setup, 1, 0);
    link_attach_loop(&ns->link, wire, 1);
}

void net_service(NetSession *ns, int64_t now_ms)
{
    if (ns->state == NET_IDLE)
        return;
    if (ns->started_ms < 0)
        ns->started_ms = now_ms;
    ns->now_ms = now_ms;
    LinkEvent ev;
    while (ns->state != NET_IDLE && link_poll(&ns->link, now_ms, &ev))
        on_event(ns, ev);
    if (in_match(ns) && ns->match_begun) {
        sync_correct(&ns->sync);
        exchange_checks(ns);
    }
    watch_silence(ns);
    if (in_match(ns)) {
        close_agreed_end(ns);
        if (!ns->advanced)
            send_inputs_when_due(ns);
    }
    ns->advanced = false;
    link_flush(&ns->link);
}

int net_advance(NetSession *ns, uint8_t local_dir, int ticks_due, int64_t now_ms)
{
    if (ns->state != NET_RUNNING)
        return 0;
    ns->now_ms = now_ms;
    ns->match_begun = true;
    adapt_delay(ns);
    int due = synced_ticks(ns, ticks_due < NET_MAX_TICKS_PER_ADVANCE ? ticks_due : NET_MAX_TICKS_PER_ADVANCE);
    if (match_tick >= NET_LAST_TICK && ns->end_at < 0)
        net_request_end(ns);  // four hours: as long as a replay can hold
    int64_t stop = min_set(ns->pause_at, ns->end_at);
    int ran = 0;
    while (ran < due) {
        sync_add_local(&ns->sync, match_tick + ns->delay, local_dir);
        if (!sync_can_run(&ns->sync, stop))
            break;
        sync_run_tick(&ns->sync);
        ran++;
    }
    note_held(ns, ran < due && match_tick != stop);
    exchange_checks(ns);
    reach_stops(ns);
    if (in_match(ns))
        send_inputs_when_due(ns);
    ns->advanced = true;
    link_flush(&ns->link);
    return ran;
}

uint16_t net_port(const NetSession *ns) { return link_port(&ns->link); }
int net_state(const NetSession *ns) { return ns->state; }
int net_end_reason(const NetSession *ns) { return ns->end_reason; }
const char *net_message(const NetSession *ns) { return ns->message; }
const NetSetup *net_agreed_setup(const NetSession *ns) { return &ns->agreed; }
int net_local_seat(const NetSession *ns) { return ns->seat; }

void net_request_pause(NetSession *ns)
{
    if (ns->state == NET_RUNNING && ns->end_at < 0)
        ns->pause_at = min_set(ns->pause_at, match_tick + NET_EVENT_LEAD);
}

void net_request_resume(NetSession *ns)
{
    if (ns->state != NET_PAUSED)
        return;
    NetMessage m{};
    m.type = MSG_RESUME;
    m.resume.pause_tick = static_cast<uint32_t>(ns->pause_at);
    send(ns, NET_CHANNEL_CONTROL, m);
    ns->resumed_pause = ns->pause_at;
    ns->pause_at = -1;
    ns->state = NET_RUNNING;
}

void net_request_end(NetSession *ns)
{
    if (ns->state == NET_PAUSED) {
        // both games stand at the pause tick: the match ends there
        ns->end_at = match_tick;
        ns->state = NET_RUNNING;
    } else if (ns->state == NET_RUNNING) {
        ns->end_at = min_set(ns->end_at, match_tick + NET_EVENT_LEAD);
    }
}

void net_close(NetSession *ns, bool goodbye)
{
    if (ns->state == NET_IDLE)
        return;
    if (in_match(ns) && goodbye)
        return leave_match(ns);
    if (goodbye)
        send_simple(ns, MSG_GOODBYE);
    link_close(&ns->link);
    if (in_match(ns))
        finish_unagreed(ns, NET_END_LEFT, "");
    ns->state = ns->state == NET_ENDED ? NET_ENDED : NET_IDLE;
}

void net_end_here(NetSession *ns)
{
    if (in_match(ns))
        finish_unagreed(ns, NET_END_LEFT, "");
}

int net_rtt_ms(const NetSession *ns) { return ns->rtt_ms; }

bool net_peer_silent(const NetSession *ns)
{
    return in_match(ns) && ns->now_ms - ns->last_heard_ms >= NET_PEER_SILENT_MS;
}

int64_t net_reconnect_left_ms(const NetSession *ns)
{
    if (!net_peer_silent(ns))
        return -1;
    int64_t left = ns->last_heard_ms + NET_PEER_SILENT_MS + NET_RECONNECT_WINDOW_MS - ns->now_ms;
    return left > 0 ? left : 0;
}

bool net_waiting_for_peer(const NetSession *ns)
{
    return in_match(ns) && ns->held_since_ms >= 0 && ns->now_ms - ns->held_since_ms >= NET_WAITING_SHOWN_MS;
}

bool net_may_differ(const NetSession *ns) { return ns->state == NET_ENDED && ns->may_differ; }

void net_choose_rematch(NetSession *ns, bool again)
{
    if (ns->state != NET_ENDED || ns->rematch_local_chosen)
        return;
    ns->rematch_local_chosen = true;
    ns->rematch_local_again = again;
    if (!rematch_possible(ns))
        return;
    NetMessage m{};
    m.type = MSG_REMATCH;
    m.rematch.again = again ? 1 : 0;
    send(ns, NET_CHANNEL_CONTROL, m);
    start_rematch_if_agreed(ns);
    link_flush(&ns->link);
}

int net_rematch(const NetSession *ns)
{
    if (ns->state != NET_ENDED)
        return REMATCH_UNDECIDED;
    bool declined = !rematch_possible(ns) || (ns->rematch_local_chosen && !ns->rematch_local_again) ||
                    (ns->rematch_remote_chosen && !ns->rematch_remote_again);
    if (declined)
        return REMATCH_DECLINED;
    return ns->rematch_local_again ? REMATCH_WAITING : REMATCH_UNDECIDED;
}

int64_t net_end_tick(const NetSession *ns) { return ns->state == NET_ENDED ? ns->end_tick : -1; }

bool net_replay(const NetSession *ns, Replay *out)
{
    if (ns->state != NET_ENDED || ns->end_tick < 0 || static_cast<size_t>(ns->end_tick) > ns->sync.inputs.size())
        return false;
    *out = Replay{};
    out->build = replay_build_identity();
    out->field_w = ns->agreed.field_w;
    out->field_h = ns->agreed.field_h;
    out->level_id = ns->agreed.level;
    out->type = GT_HUMAN_VS_HUMAN;
    out->nb_seats = NET_NB_SEATS;
    out->seed = ns->agreed.seed;
    out->inputs.assign(ns->sync.inputs.begin(), ns->sync.inputs.begin() + ns->end_tick);
    for (TickInput &in : out->inputs)
        for (int s = NET_NB_SEATS; s < MAX_SEATS; s++)
            in.seat[s] = INPUT_NONE;
    size_t nb_checks = static_cast<size_t>(ns->end_tick / SYNC_CHECK_INTERVAL);
    const std::vector<uint64_t> &checks = ns->sync.confirmed_checks;
    out->checks.assign(checks.begin(), checks.begin() + (nb_checks < checks.size() ? nb_checks : checks.size()));
    out->final_check = ns->final_check;
    out->may_differ = ns->may_differ;
    return true;
}

bool net_write_desync_dump(const NetSession *ns, const char *path)
{
    const SyncCheckpoint *c = sync_checkpoint(&ns->sync, ns->desync_tick);
    FILE *f = std::fopen(path, "w");
    if (f == nullptr)
        return false;
    std::fprintf(f, "Kavix network match state, seat %d, seed %" PRIu32 ", level %d\n", ns->seat, ns->agreed.seed,
                 ns->agreed.level);
    std::fprintf(f, "Disagreement at tick %" PRId64 "\n", ns->desync_tick);
    if (c == nullptr) {
        std::fprintf(f, "This side's state at that tick is no longer kept\n");
    } else {
        const MatchState &s = c->state;
        std::fprintf(f, "tick %" PRId64 " checksum %016" PRIx64 "\n", s.tick, c->checksum);
        for (int i = 0; i < s.nb_balls; i++)
            std::fprintf(f, "ball %d: in play %d, x %.17g y %.17g vx %.17g vy %.17g\n", i, s.balls[i].in_play,
                         s.balls[i].x, s.balls[i].y, s.balls[i].vx, s.balls[i].vy);
        for (int i = 0; i < s.nb_players; i++)
            std::fprintf(f, "racket %d: x %.17g y %.17g vx %.17g vy %.17g, score %d\n", i, s.rackets[i].x,
                         s.rackets[i].y, s.rackets[i].vx, s.rackets[i].vy, s.scores[i]);
        std::fprintf(f, "rally score %d\n", s.rally_score);
    }
    return std::fclose(f) == 0;
}

void net_stats(const NetSession *ns, NetStats *st)
{
    st->rollbacks = ns->sync.rollbacks;
    st->worst_rollback_ticks = ns->sync.worst_rollback_ticks;
    st->dropped_messages = ns->dropped_messages;
    st->bytes_in = ns->link.bytes_in;
    st->bytes_out = ns->link.bytes_out;
}
