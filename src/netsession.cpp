// netsession.cpp: a network match's session: the handshake, the per-frame exchange of inputs,
// the input delay and time sync rules, pause and end agreed at a tick, checksum comparison, a
// silent or departed peer, and the agreed match as a replay. docs/network-protocol.md tells
// the rules.
#include "netsession.h"

#include "kavix.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char REFUSED_PREFIX[] = "Network game refused : ";
const char LOST_MESSAGE[] = "Connection to the other player lost";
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

void start_session(NetSession *ns, const NetSetup *setup, int seat, int64_t now_ms)
{
    *ns = NetSession{};
    ns->seat = seat;
    ns->local = *setup;
    ns->agreed = *setup;
    ns->now_ms = now_ms;
    ns->started_ms = -1;  // the clock starts at the first service
    ns->held_since_ms = -1;
    ns->inputs_sent_ms = INT64_MIN / 2;
    ns->sent_pause_at = ns->sent_end_at = -1;
    ns->remote_tick = -1;
    ns->delay = NET_MIN_DELAY;
    ns->pause_at = ns->end_at = ns->resumed_pause = -1;
    ns->end_tick = -1;
    ns->desync_tick = -1;
    for (int64_t &t : ns->remote_check_ticks)
        t = -1;
    ns->version = NET_PROTOCOL_VERSION;
    ns->build = replay_build_identity();
    ns->nudge_tick = nudge_tick_asked();
    ns->state = seat == 0 ? NET_WAITING : NET_CONNECTING;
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
    ns->state = NET_RUNNING;
    ns->last_input_ms = ns->now_ms;
    sync_begin(&ns->sync, ns->seat, ns->nudge_tick);
}

void on_hello(NetSession *ns, const NetHello &h)
{
    if (ns->seat != 0 || ns->state != NET_WAITING)
        return drop(ns);
    uint8_t reason = disagreement(ns, h);
    if (reason != 0) {
        NetMessage m{};
        m.type = MSG_REFUSE;
        m.refuse = own_values(ns, reason);
        send(ns, NET_CHANNEL_CONTROL, m);
        NetRefuse other{reason, h.version, h.build, h.field_w, h.field_h};
        return describe_refusal(ns, other);
    }
    NetMessage m{};
    m.type = MSG_ACCEPT;
    m.accept.level = static_cast<uint8_t>(ns->local.level);
    m.accept.seed = ns->local.seed;
    send(ns, NET_CHANNEL_CONTROL, m);
    begin_running(ns);
}

void on_accept(NetSession *ns, const NetAccept &a)
{
    if (ns->seat != 1 || ns->state != NET_CONNECTING)
        return drop(ns);
    ns->agreed.level = a.level;
    ns->agreed.seed = a.seed;
    begin_running(ns);
}

void on_refuse(NetSession *ns, const NetRefuse &r)
{
    if (ns->state != NET_CONNECTING && ns->state != NET_WAITING)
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

void turn_away(NetSession *ns, _ENetPeer *intruder)
{
    NetMessage m{};
    m.type = MSG_REFUSE;
    m.refuse = own_values(ns, REFUSE_BUSY);
    uint8_t buf[NET_MAX_DATAGRAM];
    size_t n = net_encode(m, buf, sizeof buf);
    link_turn_away(&ns->link, intruder, buf, n);
}

// -- the end ---------------------------------------------------------------------------------

bool in_match(const NetSession *ns) { return ns->state == NET_RUNNING || ns->state == NET_PAUSED; }

// The match stops at `tick` (all inputs before it known), for the given reason.
void finish(NetSession *ns, int reason, int64_t tick)
{
    ns->end_tick = -1;
    if (ns->match_begun) {
        sync_settle(&ns->sync, tick);
        sync_confirm_checks(&ns->sync);
        ns->final_check = match_checksum();
        ns->end_tick = match_tick;
    }
    ns->end_reason = reason;
    ns->state = NET_ENDED;
    ns->held_since_ms = -1;
}

// An end nobody agreed to a tick for: the match stops at the last tick both sides confirmed.
void finish_unagreed(NetSession *ns, int reason, const char *message)
{
    std::snprintf(ns->message, sizeof ns->message, "%s", message);
    int64_t confirmed = sync_confirmed_ticks(&ns->sync);
    finish(ns, reason, confirmed < match_tick ? confirmed : match_tick);
}

void lose_peer(NetSession *ns, int reason)
{
    if (ns->state == NET_WAITING)
        return;  // a game that connected and left before its hello: wait for the next one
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

void send_inputs(NetSession *ns)
{
    const NetSync &s = ns->sync;
    NetMessage m{};
    m.type = MSG_INPUTS;
    NetInputs &in = m.inputs;
    in.ack = static_cast<uint32_t>(s.remote_count);
    in.sender_tick = static_cast<uint32_t>(match_tick);
    in.pause_at = static_cast<uint32_t>(ns->pause_at > 0 ? ns->pause_at : 0);
    in.end_at = static_cast<uint32_t>(ns->end_at > 0 ? ns->end_at : 0);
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
    bool new_proposal = ns->pause_at != ns->sent_pause_at || ns->end_at != ns->sent_end_at;
    if (!new_proposal && ns->now_ms - ns->inputs_sent_ms < NET_INPUT_SEND_MS)
        return;
    send_inputs(ns);
    ns->inputs_sent_ms = ns->now_ms;
    ns->sent_pause_at = ns->pause_at;
    ns->sent_end_at = ns->end_at;
}

// A proposed tick from the other side; false when it cannot be honest (already passed).
bool take_proposal(int64_t *agreed, uint32_t proposed, int64_t ignored_up_to)
{
    if (proposed == 0 || static_cast<int64_t>(proposed) <= ignored_up_to)
        return true;
    if (static_cast<int64_t>(proposed) < match_tick)
        return false;
    *agreed = min_set(*agreed, proposed);
    return true;
}

void on_inputs(NetSession *ns, const NetInputs &in)
{
    NetSync *s = &ns->sync;
    if (!in_match(ns) || in.ack > s->local_count || in.first_tick > s->remote_count)
        return drop(ns);
    if (!take_proposal(&ns->pause_at, in.pause_at, ns->resumed_pause) || !take_proposal(&ns->end_at, in.end_at, -1))
        return drop(ns);
    ns->last_input_ms = ns->now_ms;
    ns->remote_tick = in.sender_tick;
    ns->remote_tick_ms = ns->now_ms;
    if (in.ack > ns->remote_ack)
        ns->remote_ack = in.ack;
    for (int i = 0; i < in.nb_ticks; i++) {
        int64_t t = static_cast<int64_t>(in.first_tick) + i;
        if (t >= s->remote_count && !sync_add_remote(s, t, in.dirs[i]))
            break;
    }
}

// -- pause and end ---------------------------------------------------------------------------

void on_resume(NetSession *ns, const NetResume &r)
{
    if (!in_match(ns) || static_cast<int64_t>(r.pause_tick) != ns->pause_at)
        return drop(ns);
    ns->resumed_pause = ns->pause_at;
    ns->pause_at = -1;
    if (ns->state == NET_PAUSED)
        ns->state = NET_RUNNING;
}

void on_final(NetSession *ns, const NetCheck &c)
{
    if (!in_match(ns) || static_cast<int64_t>(c.tick) < match_tick)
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

// -- service ---------------------------------------------------------------------------------

void on_message(NetSession *ns, const NetMessage &m, int channel)
{
    // what is still on its way after the end, or inputs that overtook the acceptance, is news
    // of nothing: not a bad message
    bool late = ns->state == NET_ENDED || ns->state == NET_REFUSED;
    bool early = ns->state == NET_CONNECTING && m.type == MSG_INPUTS;
    if (late || early)
        return;
    if ((channel == NET_CHANNEL_INPUTS) != (m.type == MSG_INPUTS))
        return drop(ns);
    switch (m.type) {
    case MSG_HELLO: return on_hello(ns, m.hello);
    case MSG_ACCEPT: return on_accept(ns, m.accept);
    case MSG_REFUSE: return on_refuse(ns, m.refuse);
    case MSG_CHECK: return on_check(ns, m.check);
    case MSG_RESUME: return on_resume(ns, m.resume);
    case MSG_FINAL: return on_final(ns, m.check);
    case MSG_GOODBYE: return lose_peer(ns, NET_END_GOODBYE);
    case MSG_INPUTS: return on_inputs(ns, m.inputs);
    default: return drop(ns);
    }
}

void on_event(NetSession *ns, const LinkEvent &ev)
{
    NetMessage m;
    switch (ev.kind) {
    case LINK_CONNECTED:
        if (ns->state == NET_CONNECTING)
            send_hello(ns);
        break;
    case LINK_INTRUDER: turn_away(ns, ev.intruder); break;
    case LINK_DISCONNECTED: lose_peer(ns, NET_END_GOODBYE); break;
    case LINK_RECEIVED:
        if (ev.oversized || !net_decode(ev.data, ev.size, &m))
            drop(ns);
        else
            on_message(ns, m, ev.channel);
        break;
    default: break;
    }
}

void watch_silence(NetSession *ns)
{
    if (in_match(ns) && ns->now_ms - ns->last_input_ms >= NET_PEER_LOST_MS)
        lose_peer(ns, NET_END_LOST);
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
    int wanted = link_rtt_ms(&ns->link) / NET_DELAY_RTT_MS;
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
    int64_t remote_now = ns->remote_tick + (ns->now_ms - ns->remote_tick_ms) + link_rtt_ms(&ns->link) / 2;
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
    while (link_poll(&ns->link, now_ms, &ev))
        on_event(ns, ev);
    if (in_match(ns)) {
        sync_correct(&ns->sync);
        exchange_checks(ns);
        watch_silence(ns);
    } else {
        watch_silence(ns);
    }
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
    if (goodbye)
        send_simple(ns, MSG_GOODBYE);
    link_close(&ns->link);
    if (in_match(ns))
        finish_unagreed(ns, NET_END_GOODBYE, "");
    ns->state = ns->state == NET_ENDED ? NET_ENDED : NET_IDLE;
}

int net_rtt_ms(const NetSession *ns) { return link_rtt_ms(&ns->link); }

bool net_peer_silent(const NetSession *ns)
{
    return in_match(ns) && ns->now_ms - ns->last_input_ms >= NET_PEER_SILENT_MS;
}

bool net_waiting_for_peer(const NetSession *ns)
{
    return in_match(ns) && ns->held_since_ms >= 0 && ns->now_ms - ns->held_since_ms >= NET_WAITING_SHOWN_MS;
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
