// netsession.cpp: a network match's session as the game calls it: hosting and joining, each
// service and frame step (the network's events, the other side's inputs, this side's sent at the
// step's end), goodbyes that name the end tick, a silent peer and its reconnection, rematches.
// The handshake, the clocks and the agreements have their own modules; docs/network-protocol.md
// tells the rules.
#include "netsession.h"

#include "kavix.h"
#include "netagree.h"
#include "netclock.h"
#include "nethandshake.h"
#include "netsend.h"
#include "replay.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char LEFT_MESSAGE[] = "The other player left the match";
constexpr int RETRIES_AT_FIRST_PACE = 3;  // the guest's first new connections come quicker
const char NUDGE_VARIABLE[] = "KAVIX_TEST_NUDGE_TICK";
constexpr int64_t NET_LAST_TICK = NET_MAX_TICK - NET_EVENT_LEAD - NET_MAX_DELAY;

// The two steps the game takes the session through.
enum Step { STEP_SERVICE, STEP_FRAME };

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
    ns->rtt_ms = -1;
    reset_match(ns);
    ns->version = NET_PROTOCOL_VERSION;
    ns->build = replay_build_identity();
    ns->nudge_tick = nudge_tick_asked();
    ns->state = seat == 0 ? NET_WAITING : NET_CONNECTING;
}

// -- the other side's inputs --------------------------------------------------------------------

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
        return drop_message(ns);
    int64_t t = own_tick(ns);
    if (!take_proposal(&ns->pause_at, in.pause_at, ns->resumed_pause, t) || !take_proposal(&ns->end_at, in.end_at, -1, t))
        return drop_message(ns);
    watch_progress(ns, in.sender_tick);
    take_stamps(ns, in);
    if (in.ack > ns->remote_ack)
        ns->remote_ack = in.ack;
    add_remote_inputs(ns, in);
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
    send_message(ns, NET_CHANNEL_CONTROL, m);
    bool heard = link_close(&ns->link);
    std::snprintf(ns->message, sizeof ns->message, "%s", silent ? NET_LOST_MESSAGE : "");
    finish_match(ns, silent ? NET_END_LOST : NET_END_LEFT, end);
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
    finish_match(ns, NET_END_GOODBYE, end);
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
        send_message(ns, NET_CHANNEL_CONTROL, m);
    }
    if (ns->final_sent) {
        NetMessage m{};
        m.type = MSG_FINAL;
        m.check.tick = static_cast<uint32_t>(ns->end_at);
        m.check.checksum = ns->final_check;
        send_message(ns, NET_CHANNEL_CONTROL, m);
    }
    if (ns->resumed_pause >= 0) {
        NetMessage m{};
        m.type = MSG_RESUME;
        m.resume.pause_tick = static_cast<uint32_t>(ns->resumed_pause);
        send_message(ns, NET_CHANNEL_CONTROL, m);
    }
    make_inputs_due(ns);  // and the inputs at once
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
        return drop_message(ns);
    }
    link_adopt(&ns->link, peer);
    send_simple(ns, MSG_REJOINED);
    back_in_touch(ns);
}

void on_rejoined(NetSession *ns)
{
    if (ns->seat != 1 || !in_match(ns) || !ns->rejoin_sent)
        return drop_message(ns);
    ns->rejoin_sent = false;
    back_in_touch(ns);
}

void send_rejoin(NetSession *ns)
{
    NetMessage m{};
    m.type = MSG_REJOIN;
    m.rejoin.token = ns->token;
    send_message(ns, NET_CHANNEL_CONTROL, m);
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
        return drop_message(ns);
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
        return drop_message(ns);
    // a connection that is not the player's may only say who it is
    bool from_player = ns->link.kind == LINK_LOOP || (peer != nullptr && peer == ns->link.peer);
    if (m.type == MSG_HELLO)
        return on_hello(ns, m.hello, peer);
    if (m.type == MSG_REJOIN)
        return on_rejoin(ns, m.rejoin, peer);
    if (!from_player)
        return drop_message(ns);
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
    default: return drop_message(ns);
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
            drop_message(ns);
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

// -- the end of a step ------------------------------------------------------------------------

// Every service and every frame ends here: the one spot this side's inputs go out from, then all
// that waits is flushed. A frame sends what it ran; a service sends only when no frame ran since
// the service before (paused, or on a screen around the match), so that a frame's inputs never
// wait for the next pace because a service spent it. `playing`: the step's match was on (for a
// service, also the one it just closed at the agreed end; for a frame, one that goes on).
void end_step(NetSession *ns, bool playing, Step step)
{
    if (playing && (step == STEP_FRAME || !ns->advanced))
        send_inputs_when_due(ns);
    ns->advanced = step == STEP_FRAME;
    link_flush(&ns->link);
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
    bool playing = in_match(ns);
    if (playing)
        close_agreed_end(ns);
    end_step(ns, playing, STEP_SERVICE);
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
    int64_t stop = earlier_tick(ns->pause_at, ns->end_at);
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
    end_step(ns, in_match(ns), STEP_FRAME);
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
        ns->pause_at = earlier_tick(ns->pause_at, match_tick + NET_EVENT_LEAD);
}

void net_request_resume(NetSession *ns)
{
    if (ns->state != NET_PAUSED)
        return;
    NetMessage m{};
    m.type = MSG_RESUME;
    m.resume.pause_tick = static_cast<uint32_t>(ns->pause_at);
    send_message(ns, NET_CHANNEL_CONTROL, m);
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
        ns->end_at = earlier_tick(ns->end_at, match_tick + NET_EVENT_LEAD);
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
    send_message(ns, NET_CHANNEL_CONTROL, m);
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

void net_stats(const NetSession *ns, NetStats *st)
{
    st->rollbacks = ns->sync.rollbacks;
    st->worst_rollback_ticks = ns->sync.worst_rollback_ticks;
    st->dropped_messages = ns->dropped_messages;
    st->bytes_in = ns->link.bytes_in;
    st->bytes_out = ns->link.bytes_out;
}
