// stranger.cpp: an ENet connection driven by hand, CRC32 on like the game's.
#include "stranger.h"

#include <enet/enet.h>

namespace {

constexpr size_t CHANNELS = 2;     // the game's: control (reliable) and inputs
constexpr enet_uint8 CONTROL = 0;

bool enet_ready()
{
    // The static makes enet_initialize run once per process; later calls return its first result.
    static bool ready = enet_initialize() == 0;
    return ready;
}

} // namespace

Stranger::Stranger(const char *from, uint16_t to_port)
{
    ENetAddress self{}, to{};
    // Any failing step leaves host_ and peer_ null, and then service and say do nothing.
    if (!enet_ready() || enet_address_set_host(&self, from) != 0 || enet_address_set_host(&to, "127.0.0.1") != 0)
        return;
    to.port = to_port;
    // One peer, with no bandwidth limits.
    host_ = enet_host_create(&self, 1, CHANNELS, 0, 0);
    if (host_ == nullptr)
        return;
    // Packets carry CRC32 checksums, as the game's do.
    host_->checksum = enet_crc32;
    peer_ = enet_host_connect(host_, &to, CHANNELS, 0);
}

Stranger::~Stranger()
{
    if (host_ != nullptr)
        enet_host_destroy(host_);
}

void Stranger::service()
{
    ENetEvent e;
    // A timeout of 0 drains the pending events without waiting. connected_ and dropped_ only ever
    // turn true.
    while (host_ != nullptr && enet_host_service(host_, &e, 0) > 0) {
        connected_ = connected_ || e.type == ENET_EVENT_TYPE_CONNECT;
        dropped_ = dropped_ || e.type == ENET_EVENT_TYPE_DISCONNECT;
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            // Each message received replaces the last, and its packet is freed after the copy.
            told_.assign(e.packet->data, e.packet->data + e.packet->dataLength);
            enet_packet_destroy(e.packet);
        }
    }
}

void Stranger::say(const std::vector<uint8_t> &bytes)
{
    if (peer_ == nullptr)
        return;
    ENetPacket *p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    // A packet that ENet refused is still ours to free. The flush sends at once instead of at the
    // next service.
    if (p != nullptr && enet_peer_send(peer_, CONTROL, p) != 0)
        enet_packet_destroy(p);
    enet_host_flush(host_);
}
