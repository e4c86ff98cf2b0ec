// netlink.cpp: ENet (CRC32 on every datagram, two channels) and the in-process wire behind one
// set of calls, so that the session is the same code on the network and in the tests.
#include "netlink.h"

#include "netcalls.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// How long a goodbye may take to be acknowledged: over a slow, lossy network a retransmission
// or two; without the acknowledgement the two games cannot know they recorded the same end.
constexpr int CLOSE_FLUSH_MS = 1500;
constexpr int CLOSE_POLL_MS = 10;
// ENet's own timeout stays above the session's, which decides when the other game is lost.
constexpr enet_uint32 PEER_TIMEOUT_LIMIT = 32;
constexpr enet_uint32 PEER_TIMEOUT_MIN_MS = 12000;
constexpr enet_uint32 PEER_TIMEOUT_MAX_MS = 15000;
constexpr int ENET_CONTROL_HEADER_BYTES = 24;  // with the reliable command and its acknowledgement
constexpr int KNOCKS_PER_POLL = 16;        // datagrams read off the knock socket at each poll
constexpr size_t KNOCK_BUFFER = 64;        // only where a datagram went matters, not what it holds
constexpr size_t LINK_WHY_SIZE = 256;

// ENet loaded and started, once; false with the reason in `why` when it cannot be.
bool enet_ready(char *why, size_t size)
{
    if (!load_enet(why, static_cast<int>(size)))
        return false;
    static const bool started = enet.enet_initialize() == 0;
    if (!started)
        std::snprintf(why, size, "%s", "ENet did not start");
    return started;
}

bool online_play_unavailable(char *err, size_t err_size)
{
    char why[LINK_WHY_SIZE];
    if (enet_ready(why, sizeof why))
        return false;
    std::snprintf(err, err_size, "Online play is unavailable (%s)", why);
    return true;
}

void make_host(NetLink *l, const ENetAddress *address, size_t peers)
{
    *l = NetLink{};
    l->kind = LINK_ENET;
    l->host = enet.enet_host_create(address, peers, NET_NB_CHANNELS, 0, 0);
    if (l->host != nullptr) {
        l->host->checksum = enet.enet_crc32;
        l->host->duplicatePeers = LINK_PEERS_PER_ADDRESS;
        l->hosts[l->nb_hosts++] = l->host;
    }
}

// -- hosting on every address ---------------------------------------------------------------------
//
// A host bound to every address answers from the address the routing table prefers, not the one
// the guest knocked at (127.0.0.2, a second network card), and the guest's ENet drops an answer
// from elsewhere. So the host listens with one ENet host per address of this machine, and a
// socket on every address learns of knocks at addresses it does not have yet (added since, or
// any of 127/8): the knock is dropped, a host is made there, and the guest's next try is answered.
// All of them share the port (SO_REUSEADDR); the most specific one receives a datagram.

// Whether another program holds the port: it is asked for alone first. The port actually given
// (port 0 asks for any free one), or 0.
uint16_t port_free_for_us(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof a;
    bool bound = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                 getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0;
    close(fd);
    return bound ? ntohs(a.sin_port) : 0;
}

bool has_host_at(const NetLink *l, enet_uint32 address)
{
    for (int i = 0; i < l->nb_hosts; i++)
        if (l->hosts[i]->address.host == address)
            return true;
    return false;
}

// One more ENet host, bound to this address (network order) and the shared port.
void add_host_at(NetLink *l, enet_uint32 address, uint16_t port)
{
    if (l->nb_hosts >= LINK_MAX_HOSTS || has_host_at(l, address))
        return;
    ENetHost *h = enet.enet_host_create(nullptr, LINK_HOST_PEERS, NET_NB_CHANNELS, 0, 0);
    if (h == nullptr)
        return;
    ENetAddress at;
    at.host = address;
    at.port = port;
    if (enet.enet_socket_set_option(h->socket, ENET_SOCKOPT_REUSEADDR, 1) != 0 ||
        enet.enet_socket_bind(h->socket, &at) != 0) {
        enet.enet_host_destroy(h);
        return;
    }
    h->address = at;
    h->checksum = enet.enet_crc32;
    h->duplicatePeers = LINK_PEERS_PER_ADDRESS;
    l->hosts[l->nb_hosts++] = h;
}

void add_hosts_at_machine_addresses(NetLink *l, uint16_t port)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (const ifaddrs *a = list; a != nullptr; a = a->ifa_next)
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET)
            add_host_at(l, reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr, port);
    freeifaddrs(list);
}

bool open_knock_socket(NetLink *l, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    l->knock_fd = fd;
    l->knock_watch = true;
    return true;
}

// The address a knock went to, from its packet information; false when it says none.
bool knock_destination(msghdr *m, enet_uint32 *address)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(m); c != nullptr; c = CMSG_NXTHDR(m, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            *address = info.ipi_addr.s_addr;
            return true;
        }
    }
    return false;
}

void watch_knocks(NetLink *l)
{
    if (!l->knock_watch || l->nb_hosts == 0)
        return;
    for (int i = 0; i < KNOCKS_PER_POLL; i++) {
        uint8_t data[KNOCK_BUFFER];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        iovec io = {data, sizeof data};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        if (recvmsg(l->knock_fd, &m, 0) < 0)
            return;
        enet_uint32 address;
        if (knock_destination(&m, &address))
            add_host_at(l, address, l->hosts[0]->address.port);
    }
}

// ENet counts payload with its own headers; the IP and UDP headers are added per datagram.
void count_enet_traffic(NetLink *l, ENetHost *h)
{
    l->bytes_in += h->totalReceivedData + static_cast<uint64_t>(h->totalReceivedPackets) * LINK_UDP_IP_HEADER_BYTES;
    l->bytes_out += h->totalSentData + static_cast<uint64_t>(h->totalSentPackets) * LINK_UDP_IP_HEADER_BYTES;
    l->datagrams_in += h->totalReceivedPackets;
    l->datagrams_out += h->totalSentPackets;
    h->totalReceivedData = h->totalSentData = 0;
    h->totalReceivedPackets = h->totalSentPackets = 0;
}

void take_packet(LinkEvent *ev, ENetPacket *p, int channel)
{
    ev->kind = LINK_RECEIVED;
    ev->channel = channel;
    ev->oversized = p->dataLength > NET_MAX_DATAGRAM;
    ev->size = ev->oversized ? 0 : p->dataLength;
    if (!ev->oversized)
        std::memcpy(ev->data, p->data, ev->size);
    enet.enet_packet_destroy(p);
}

// One ENet event as a link event; false when it was nothing the session needs to see. Every
// connection is shown to the session, which decides who the other player is.
bool translate(NetLink *l, const ENetEvent &e, LinkEvent *ev)
{
    ev->peer = e.peer;
    switch (e.type) {
    case ENET_EVENT_TYPE_CONNECT:
        enet.enet_peer_timeout(e.peer, PEER_TIMEOUT_LIMIT, PEER_TIMEOUT_MIN_MS, PEER_TIMEOUT_MAX_MS);
        ev->kind = LINK_CONNECTED;
        return true;
    case ENET_EVENT_TYPE_RECEIVE:
        take_packet(ev, e.packet, e.channelID);
        return true;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (e.peer == l->peer)
            l->peer = nullptr;
        ev->kind = LINK_DISCONNECTED;
        return true;
    default:
        return false;
    }
}

bool poll_enet(NetLink *l, LinkEvent *ev)
{
    watch_knocks(l);
    ENetEvent e;
    bool got = false;
    for (int i = 0; i < l->nb_hosts && !got; i++) {
        while (!got && enet.enet_host_service(l->hosts[i], &e, 0) > 0)
            got = translate(l, e, ev);
        count_enet_traffic(l, l->hosts[i]);
    }
    return got;
}

// -- the in-process wire --------------------------------------------------------------------------

int other_end(int end) { return 1 - end; }

int jitter(LoopWire *w, int most)
{
    return most > 0 ? std::uniform_int_distribution<int>(0, most)(w->rng) : 0;
}

bool chance(LoopWire *w, double p)
{
    return p > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(w->rng) < p;
}

// Kept in delivery order; equal times keep their sending order.
void put_on_lane(std::deque<LoopDatagram> *lane, const LoopDatagram &d)
{
    auto later = std::upper_bound(lane->begin(), lane->end(), d.deliver_at,
                                  [](int64_t at, const LoopDatagram &x) { return at < x.deliver_at; });
    lane->insert(later, d);
}

void send_loop(NetLink *l, int channel, const uint8_t *data, size_t size, int64_t now_ms)
{
    LoopWire *w = l->wire;
    int to = other_end(l->end);
    const LoopConditions &c = w->cond[l->end];
    if (w->closed[l->end] || w->cut || size > NET_MAX_DATAGRAM + 1)
        return;
    LoopDatagram d;
    d.channel = channel;
    d.size = size;
    std::memcpy(d.data, data, size);
    int header = channel == NET_CHANNEL_CONTROL ? ENET_CONTROL_HEADER_BYTES : LINK_ENET_HEADER_BYTES;
    l->bytes_out += size + LINK_UDP_IP_HEADER_BYTES + header;
    l->datagrams_out++;
    if (channel == NET_CHANNEL_CONTROL) {
        // reliable and in order: delayed, never lost or overtaken
        d.deliver_at = std::max(now_ms + c.delay_ms + jitter(w, c.jitter_ms), w->last_control_at[to]);
        d.sequence = 0;
        w->last_control_at[to] = d.deliver_at;
        put_on_lane(&w->lane[to], d);
        return;
    }
    d.sequence = ++w->next_sequence[l->end];
    if (chance(w, c.loss))
        return;
    int copies = chance(w, c.duplicate) ? 2 : 1;
    for (int i = 0; i < copies; i++) {
        d.deliver_at = now_ms + c.delay_ms + jitter(w, c.jitter_ms);
        put_on_lane(&w->lane[to], d);
    }
}

// A new connection after an outage: what was on its way went with the old one.
void reconnect_loop(LoopWire *w)
{
    for (int e = 0; e < 2; e++) {
        w->lane[e].clear();
        w->next_sequence[e] = w->last_delivered[e] = 0;
        w->connected_told[e] = false;
    }
    w->reconnect_asked = false;
}

bool poll_loop(NetLink *l, int64_t now_ms, LinkEvent *ev)
{
    LoopWire *w = l->wire;
    if (w->reconnect_asked && !w->cut)
        reconnect_loop(w);
    if (w->cut)
        w->lane[l->end].clear();
    if (!w->connected_told[l->end]) {
        w->connected_told[l->end] = true;
        ev->kind = LINK_CONNECTED;
        return true;
    }
    std::deque<LoopDatagram> &lane = w->lane[l->end];
    while (!lane.empty() && lane.front().deliver_at <= now_ms) {
        LoopDatagram d = lane.front();
        lane.pop_front();
        // sequenced, as ENet's unreliable channel: an older datagram than one delivered is dropped
        if (d.channel == NET_CHANNEL_INPUTS && d.sequence <= w->last_delivered[l->end])
            continue;
        if (d.channel == NET_CHANNEL_INPUTS)
            w->last_delivered[l->end] = d.sequence;
        int header = d.channel == NET_CHANNEL_CONTROL ? ENET_CONTROL_HEADER_BYTES : LINK_ENET_HEADER_BYTES;
        l->bytes_in += d.size + LINK_UDP_IP_HEADER_BYTES + header;
        l->datagrams_in++;
        ev->kind = LINK_RECEIVED;
        ev->channel = d.channel;
        ev->oversized = d.size > NET_MAX_DATAGRAM;
        ev->size = ev->oversized ? 0 : d.size;
        std::memcpy(ev->data, d.data, ev->size);
        return true;
    }
    if (w->closed[other_end(l->end)] && lane.empty() && !w->disconnected_told[l->end]) {
        w->disconnected_told[l->end] = true;
        ev->kind = LINK_DISCONNECTED;
        return true;
    }
    return false;
}

// Everything sent reliably to the peer acknowledged: nothing waits to go, nothing is unanswered.
bool all_acknowledged(const ENetPeer *p)
{
    return enet_list_empty(&p->sentReliableCommands) && enet_list_empty(&p->outgoingCommands);
}

bool wait_for_acknowledgements(NetLink *l)
{
    ENetEvent e;
    enet_uint32 began = enet.enet_time_get();
    while (enet.enet_time_get() - began < static_cast<enet_uint32>(CLOSE_FLUSH_MS)) {
        int got = enet.enet_host_service(l->host, &e, CLOSE_POLL_MS);
        if (got < 0)
            return false;
        if (got > 0 && e.type == ENET_EVENT_TYPE_RECEIVE)
            enet.enet_packet_destroy(e.packet);
        if (got > 0 && e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == l->peer) {
            l->peer = nullptr;  // gone: what it had acknowledged is all it got
            return false;
        }
        if (all_acknowledged(l->peer))
            return true;
    }
    return false;
}

} // namespace

void loop_wire_init(LoopWire *w, const LoopConditions &c, uint32_t seed)
{
    *w = LoopWire{};
    w->cond[0] = w->cond[1] = c;
    w->rng.seed(seed);
}

void link_attach_loop(NetLink *l, LoopWire *w, int end)
{
    *l = NetLink{};
    l->kind = LINK_LOOP;
    l->wire = w;
    l->end = end;
}

bool link_listen(NetLink *l, uint16_t port, char *err, size_t err_size)
{
    *l = NetLink{};
    if (online_play_unavailable(err, err_size))
        return false;
    l->kind = LINK_ENET;
    uint16_t given = port_free_for_us(port);
    if (given != 0)
        add_hosts_at_machine_addresses(l, given);
    if (l->nb_hosts == 0 || !open_knock_socket(l, given)) {
        link_close(l);
        *l = NetLink{};
        std::snprintf(err, err_size, "Cannot listen on UDP port %u (is another game using it?)", port);
        return false;
    }
    l->host = l->hosts[0];
    return true;
}

bool link_connect(NetLink *l, const char *host, uint16_t port, char *err, size_t err_size)
{
    if (online_play_unavailable(err, err_size))
        return false;
    ENetAddress address;
    if (enet.enet_address_set_host(&address, host) != 0) {
        std::snprintf(err, err_size, "Unknown host \"%s\"", host);
        return false;
    }
    address.port = port;
    make_host(l, nullptr, 1);
    l->to_host = address.host;
    l->to_port = port;
    if (l->host != nullptr)
        l->peer = enet.enet_host_connect(l->host, &address, NET_NB_CHANNELS, 0);
    if (l->peer == nullptr) {
        link_close(l);
        std::snprintf(err, err_size, "Cannot connect to %s:%u", host, port);
        return false;
    }
    enet.enet_peer_timeout(l->peer, PEER_TIMEOUT_LIMIT, PEER_TIMEOUT_MIN_MS, PEER_TIMEOUT_MAX_MS);
    return true;
}

bool link_poll(NetLink *l, int64_t now_ms, LinkEvent *ev)
{
    ev->kind = LINK_NOTHING;
    ev->size = 0;
    ev->oversized = false;
    ev->peer = nullptr;
    if (l->kind == LINK_ENET)
        return poll_enet(l, ev);
    if (l->kind == LINK_LOOP)
        return poll_loop(l, now_ms, ev);
    return false;
}

void link_send(NetLink *l, int channel, const uint8_t *data, size_t size, int64_t now_ms)
{
    if (l->kind == LINK_LOOP) {
        send_loop(l, channel, data, size, now_ms);
        return;
    }
    if (l->kind != LINK_ENET || l->peer == nullptr || l->peer->state != ENET_PEER_STATE_CONNECTED)
        return;
    enet_uint32 flags = channel == NET_CHANNEL_CONTROL ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket *p = enet.enet_packet_create(data, size, flags);
    if (p != nullptr && enet.enet_peer_send(l->peer, static_cast<enet_uint8>(channel), p) != 0)
        enet.enet_packet_destroy(p);
}

void link_turn_away(NetLink *l, _ENetPeer *peer, const uint8_t *data, size_t size)
{
    if (l->kind != LINK_ENET || peer == nullptr || peer == l->peer)
        return;
    ENetPacket *p = enet.enet_packet_create(data, size, ENET_PACKET_FLAG_RELIABLE);
    if (p != nullptr && enet.enet_peer_send(peer, NET_CHANNEL_CONTROL, p) != 0)
        enet.enet_packet_destroy(p);
    enet.enet_peer_disconnect_later(peer, 0);
}

void link_drop(NetLink *l, _ENetPeer *peer)
{
    if (l->kind == LINK_ENET && peer != nullptr && peer != l->peer)
        enet.enet_peer_disconnect_now(peer, 0);
}

void link_adopt(NetLink *l, _ENetPeer *peer)
{
    if (l->kind != LINK_ENET || peer == l->peer)
        return;
    if (l->peer != nullptr)
        enet.enet_peer_reset(l->peer);
    l->peer = peer;
    l->host = peer->host; // the address the guest knocked at, which its answers leave from
}

// A new socket each time, as after a roamed network: the host tells the guest by its token,
// never by its address.
void link_reconnect(NetLink *l)
{
    if (l->kind == LINK_LOOP) {
        l->wire->reconnect_asked = true;
        return;
    }
    if (l->kind != LINK_ENET)
        return;
    NetLink fresh;
    make_host(&fresh, nullptr, 1);
    if (fresh.host == nullptr)
        return;  // no socket now: the next attempt tries again
    if (l->host != nullptr)
        enet.enet_host_destroy(l->host);
    l->host = l->hosts[0] = fresh.host;
    l->nb_hosts = 1;
    ENetAddress address;
    address.host = l->to_host;
    address.port = l->to_port;
    l->peer = enet.enet_host_connect(l->host, &address, NET_NB_CHANNELS, 0);
}

bool link_connected(const NetLink *l)
{
    if (l->kind == LINK_LOOP)
        return !l->wire->cut && !l->wire->reconnect_asked && !l->wire->closed[other_end(l->end)];
    return l->kind == LINK_ENET && l->peer != nullptr && l->peer->state == ENET_PEER_STATE_CONNECTED;
}

void link_flush(NetLink *l)
{
    if (l->kind != LINK_ENET)
        return;
    for (int i = 0; i < l->nb_hosts; i++) {
        enet.enet_host_flush(l->hosts[i]);
        count_enet_traffic(l, l->hosts[i]);
    }
}

uint16_t link_port(const NetLink *l)
{
    return l->kind == LINK_ENET && l->host != nullptr ? l->host->address.port : 0;
}

// Waits a moment for the goodbye to leave; the other game learns of the end either way. Whether
// it arrived is known from its acknowledgement.
bool link_close(NetLink *l)
{
    bool confirmed = false;
    if (l->kind == LINK_LOOP && l->wire != nullptr) {
        // over an outage, the other end learns nothing
        confirmed = !l->wire->cut && !l->wire->reconnect_asked;
        if (confirmed)
            l->wire->closed[l->end] = true;
    }
    if (l->kind == LINK_ENET) {
        if (l->host != nullptr && l->peer != nullptr && l->peer->state == ENET_PEER_STATE_CONNECTED)
            confirmed = wait_for_acknowledgements(l);
        if (l->peer != nullptr)
            enet.enet_peer_disconnect_now(l->peer, 0);
        for (int i = 0; i < l->nb_hosts; i++)
            enet.enet_host_destroy(l->hosts[i]);
        if (l->knock_watch)
            close(l->knock_fd);
    }
    uint64_t in = l->bytes_in, out = l->bytes_out;
    *l = NetLink{};
    l->bytes_in = in, l->bytes_out = out;
    return confirmed;
}
