// netagree.cpp: what the two games agree on: the pause and end ticks they propose, the checksums
// of the checkpoints and of the end; and how a match ends, at the agreed tick or without one (out
// of sync, the other game lost). docs/network-protocol.md tells the rules.
#include "netagree.h"

#include "kavix.h"
#include "netclock.h"
#include "netsend.h"

#include <cinttypes>
#include <cstdio>

namespace {

// The two games computed different matches at `tick`: this side ends, saying where.
void desync(NetSession *ns, int64_t tick)
{
    if (!in_match(ns))
        return;
    ns->desync_tick = tick;
    char message[NET_MESSAGE_SIZE];
    std::snprintf(message, sizeof message, "The two games went out of sync at tick %" PRId64, tick);
    finish_unagreed(ns, NET_END_DESYNC, message);
}

void compare_check(NetSession *ns, int64_t tick)
{
    int slot = static_cast<int>(tick / SYNC_CHECK_INTERVAL % SYNC_CHECK_RING);
    size_t index = static_cast<size_t>(tick / SYNC_CHECK_INTERVAL) - 1;
    if (ns->remote_check_ticks[slot] != tick || index >= ns->sync.confirmed_checks.size())
        return;
    if (ns->remote_checks[slot] != ns->sync.confirmed_checks[index])
        desync(ns, tick);
}

} // namespace

// -- the end ---------------------------------------------------------------------------------

bool in_match(const NetSession *ns) { return ns->state == NET_RUNNING || ns->state == NET_PAUSED; }

// The match stops at `tick` (all inputs before it known), for the given reason. A tick the
// match can no longer go back to leaves it where it is, and this end may differ from the other's.
void finish_match(NetSession *ns, int reason, int64_t tick)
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
    finish_match(ns, reason, confirmed < match_tick ? confirmed : match_tick);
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
        std::snprintf(ns->message, sizeof ns->message, "%s", NET_LOST_MESSAGE);
        ns->state = NET_REFUSED;
        return;
    }
    if (in_match(ns))
        finish_unagreed(ns, reason, NET_LOST_MESSAGE);
}

// -- checksums -------------------------------------------------------------------------------

void on_check(NetSession *ns, const NetCheck &c)
{
    if (!in_match(ns) || c.tick == 0 || c.tick % SYNC_CHECK_INTERVAL != 0)
        return drop_message(ns);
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
        send_message(ns, NET_CHANNEL_CONTROL, m);
        compare_check(ns, m.check.tick);
    }
}

// -- pause and end ---------------------------------------------------------------------------

// A proposed tick from the other side; false when it cannot be honest (already passed).
bool take_proposal(int64_t *agreed, uint32_t proposed, int64_t ignored_up_to, int64_t now_tick)
{
    if (proposed == 0 || static_cast<int64_t>(proposed) <= ignored_up_to)
        return true;
    if (static_cast<int64_t>(proposed) < now_tick)
        return false;
    *agreed = earlier_tick(*agreed, proposed);
    return true;
}

void on_resume(NetSession *ns, const NetResume &r)
{
    if (in_match(ns) && static_cast<int64_t>(r.pause_tick) == ns->resumed_pause)
        return;  // sent again after a reconnection
    if (!in_match(ns) || static_cast<int64_t>(r.pause_tick) != ns->pause_at)
        return drop_message(ns);
    ns->resumed_pause = ns->pause_at;
    ns->pause_at = -1;
    if (ns->state == NET_PAUSED)
        ns->state = NET_RUNNING;
}

void on_final(NetSession *ns, const NetCheck &c)
{
    if (!in_match(ns) || static_cast<int64_t>(c.tick) < own_tick(ns))
        return drop_message(ns);
    ns->end_at = earlier_tick(ns->end_at, c.tick);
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
        send_message(ns, NET_CHANNEL_CONTROL, m);
        ns->final_sent = true;
    }
    if (!ns->final_received)
        return;
    if (ns->remote_final != match_checksum())
        return desync(ns, ns->end_at);
    finish_match(ns, NET_END_ESCAPE, ns->end_at);
}

void reach_stops(NetSession *ns)
{
    if (ns->pause_at >= 0 && match_tick == ns->pause_at && ns->end_at != match_tick)
        ns->state = NET_PAUSED;
    close_agreed_end(ns);
}
