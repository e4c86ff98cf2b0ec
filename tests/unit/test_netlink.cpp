// test_netlink.cpp: sessions over real ENet on loopback: the handshake, each refusal named, a
// third game turned away, strangers that cannot block a waiting host, a rejoin of another token,
// a guest back on a new connection, and garbage sent to the host's port during a match.
#include "kavix.h"
#include "netpair.h"
#include "netsession.h"
#include "replay.h"
#include "stranger.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t HANDSHAKE_LIMIT_MS = 10000;
constexpr int SERVICE_PAUSE_MS = 2;
constexpr int GARBAGE_DATAGRAMS = 3000;

uint8_t steady_hand(int64_t tick, int seat)
{
    return static_cast<uint8_t>((tick / (211 + 37 * seat)) % 2 ? INPUT_UP : INPUT_DOWN);
}

NetSetup setup_of(int w, int h) { return NetSetup{1, w, h, 99}; }

// Services every session on the real clock until `done` or the limit.
bool service_until(std::vector<NetSession *> sessions, const std::function<bool()> &done)
{
    int64_t start = monotonic_ms();
    while (!done()) {
        if (monotonic_ms() - start > HANDSHAKE_LIMIT_MS)
            return false;
        for (NetSession *ns : sessions)
            net_service(ns, monotonic_ms() - start);
        usleep(SERVICE_PAUSE_MS * 1000);
    }
    return true;
}

struct Refusal {
    const char *what;
    std::function<void(NetSession *guest)> change;   // made to the guest before it says hello
    NetSetup guest_setup;
    std::string host_says, guest_says;
    int host_state;      // another version or build is turned away alone: the host waits on
};

std::string hex(uint64_t v)
{
    char s[17];
    std::snprintf(s, sizeof s, "%016" PRIx64, v);
    return s;
}

class NetLink : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (NetSession *ns : {&host_, &guest_, &third_})
            net_close(ns, false);
    }
    // A host on a free port and a guest joining it.
    void host_and_join(const NetSetup &guest_setup)
    {
        NetSetup host_setup = setup_of(640, 480);
        char err[NET_MESSAGE_SIZE];
        ASSERT_TRUE(net_host(&host_, 0, &host_setup, err, sizeof err)) << err;
        ASSERT_NE(net_port(&host_), 0);
        ASSERT_TRUE(net_join(&guest_, "127.0.0.1", net_port(&host_), &guest_setup, err, sizeof err)) << err;
    }
    NetSession host_{}, guest_{}, third_{};
};

TEST_F(NetLink, AGuestJoinsAndBothRunTheHostsLevelAndSeed)
{
    EXPECT_EQ(NET_DEFAULT_PORT, 27714);
    NetSetup guest_setup = setup_of(640, 480);
    guest_setup.level = 3, guest_setup.seed = 5;
    host_and_join(guest_setup);
    EXPECT_EQ(net_state(&host_), NET_WAITING);
    EXPECT_EQ(net_state(&guest_), NET_CONNECTING);
    ASSERT_TRUE(service_until({&host_, &guest_}, [&] {
        return net_state(&host_) == NET_RUNNING && net_state(&guest_) == NET_RUNNING;
    }));
    EXPECT_EQ(net_local_seat(&host_), 0);
    EXPECT_EQ(net_local_seat(&guest_), 1);
    EXPECT_EQ(net_agreed_setup(&guest_)->level, 1);
    EXPECT_EQ(net_agreed_setup(&guest_)->seed, 99u);
}

TEST_F(NetLink, EachDisagreementIsRefusedAndNamedOnBothSides)
{
    const Refusal cases[] = {
        {"protocol", [](NetSession *g) { g->version = NET_PROTOCOL_VERSION + 1; }, setup_of(640, 480),
         "Network game refused : The other game speaks network protocol 3, this one 2",
         "Network game refused : The other game speaks network protocol 2, this one 3", NET_WAITING},
        {"build", [](NetSession *g) { g->build = 0x1111222233334444ULL; }, setup_of(640, 480),
         "Network game refused : The other game is another build (1111222233334444, this one " +
             hex(replay_build_identity()) + ")",
         "Network game refused : The other game is another build (" + hex(replay_build_identity()) +
             ", this one 1111222233334444)", NET_WAITING},
        {"field", [](NetSession *) {}, setup_of(800, 600),
         "Network game refused : The other game's field is 800 x 600, this one's is 640 x 480",
         "Network game refused : The other game's field is 640 x 480, this one's is 800 x 600", NET_REFUSED},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.what);
        host_and_join(c.guest_setup);
        c.change(&guest_);
        ASSERT_TRUE(service_until({&host_, &guest_}, [&] {
            return net_message(&host_)[0] != '\0' && net_state(&guest_) == NET_REFUSED;
        }));
        EXPECT_EQ(net_state(&host_), c.host_state);
        EXPECT_EQ(net_message(&host_), c.host_says);
        EXPECT_EQ(net_message(&guest_), c.guest_says);
        net_close(&host_, false);
        net_close(&guest_, false);
    }
}

TEST_F(NetLink, AThirdGameIsTurnedAwayAndTheMatchGoesOn)
{
    host_and_join(setup_of(640, 480));
    ASSERT_TRUE(service_until({&host_, &guest_}, [&] { return net_state(&guest_) == NET_RUNNING; }));
    NetSetup s = setup_of(640, 480);
    char err[NET_MESSAGE_SIZE];
    ASSERT_TRUE(net_join(&third_, "127.0.0.1", net_port(&host_), &s, err, sizeof err)) << err;
    ASSERT_TRUE(service_until({&host_, &guest_, &third_}, [&] { return net_state(&third_) == NET_REFUSED; }));
    EXPECT_STREQ(net_message(&third_), "Network game refused : The other game is already playing with someone else");
    EXPECT_EQ(net_state(&host_), NET_RUNNING);
    EXPECT_EQ(net_state(&guest_), NET_RUNNING);
}

TEST_F(NetLink, NoOneAtTheAddressEndsTheWaitWithAMessage)
{
    // a port just used and given back: nothing listens there
    NetSetup s = setup_of(640, 480);
    char err[NET_MESSAGE_SIZE];
    ASSERT_TRUE(net_host(&third_, 0, &s, err, sizeof err)) << err;
    uint16_t port = net_port(&third_);
    net_close(&third_, false);
    ASSERT_TRUE(net_join(&guest_, "127.0.0.1", port, &s, err, sizeof err)) << err;
    net_service(&guest_, 1);
    EXPECT_EQ(net_state(&guest_), NET_CONNECTING);
    net_service(&guest_, NET_CONNECT_TIMEOUT_MS + 1);
    EXPECT_EQ(net_state(&guest_), NET_REFUSED);
    EXPECT_EQ(std::string(net_message(&guest_)), "No network game answered at 127.0.0.1:" + std::to_string(port));
}

// Random datagrams, short and long, sent to the host's port while both play: the match neither
// stops nor goes out of step, and ends the same on both sides.
TEST(NetLinkMatch, GarbageSentToTheHostDuringAMatchChangesNothing)
{
    sfx_on = NO;
    std::string error;
    auto p = make_enet_pair(steady_hand, &error);
    ASSERT_TRUE(p) << error;
    uint16_t port = net_port(&p->side[0].ns);
    while (p->side[0].match->tick < 1000 && p->now_ms < HANDSHAKE_LIMIT_MS)
        net_pair_frame(p.get());
    ASSERT_EQ(net_state(&p->side[1].ns), NET_RUNNING);

    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::mt19937 rng(14);
    std::vector<uint8_t> junk(1500);
    for (int i = 0; i < GARBAGE_DATAGRAMS; i++) {
        size_t n = 1 + rng() % junk.size();
        for (size_t k = 0; k < n; k++)
            junk[k] = static_cast<uint8_t>(rng());
        sendto(sock, junk.data(), n, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        if (i % 30 == 0)
            net_pair_frame(p.get());
    }
    close(sock);
    int64_t tick_after = p->side[0].match->tick + 1000;
    while (p->side[0].match->tick < tick_after && p->now_ms < 4 * HANDSHAKE_LIMIT_MS)
        net_pair_frame(p.get());
    EXPECT_FALSE(net_peer_silent(&p->side[0].ns));
    with_side(p.get(), 0, [&] { net_request_end(&p->side[0].ns); });
    ASSERT_TRUE(net_pair_run_to_end(p.get(), 6 * HANDSHAKE_LIMIT_MS));
    for (const NetSide &s : p->side)
        EXPECT_EQ(net_end_reason(&s.ns), NET_END_ESCAPE) << net_message(&s.ns);
    EXPECT_EQ(p->side[0].ns.final_check, p->side[1].ns.final_check);
    EXPECT_EQ(net_end_tick(&p->side[0].ns), net_end_tick(&p->side[1].ns));
    release_net_pair(p.get());
}

std::vector<uint8_t> bytes_of(const NetMessage &m)
{
    uint8_t buf[NET_MAX_DATAGRAM];
    size_t n = net_encode(m, buf, sizeof buf);
    return std::vector<uint8_t>(buf, buf + n);
}

// The reason of the refusal a stranger was told, 0 for none.
uint8_t refusal_told(const Stranger &st)
{
    NetMessage m;
    const std::vector<uint8_t> &b = st.told();
    return !b.empty() && net_decode(b.data(), b.size(), &m) && m.type == MSG_REFUSE ? m.refuse.reason : 0;
}

std::string loopback_address(int i) { return "127.0.0." + std::to_string(10 + i); }

// Thirty-two connections that never say hello, and one of another build, from addresses of their
// own: the real player still joins within two seconds, the others are refused or dropped in time.
TEST_F(NetLink, HalfOpenConnectionsAndStrangersNeverShutThePlayerOut)
{
    constexpr int NB_SILENT = 32;
    constexpr int64_t JOIN_LIMIT_MS = 2000;
    NetSetup s = setup_of(640, 480);
    char err[NET_MESSAGE_SIZE];
    ASSERT_TRUE(net_host(&host_, 0, &s, err, sizeof err)) << err;
    std::vector<std::unique_ptr<Stranger>> silent;
    for (int i = 0; i < NB_SILENT; i++)
        silent.push_back(std::make_unique<Stranger>(loopback_address(i).c_str(), net_port(&host_)));
    Stranger other_build(loopback_address(NB_SILENT).c_str(), net_port(&host_));
    auto all_connected = [&] {
        for (auto &st : silent)
            st->service();
        other_build.service();
        bool all = other_build.connected();
        for (auto &st : silent)
            all = all && st->connected();
        return all;
    };
    ASSERT_TRUE(service_until({&host_}, all_connected)) << "every stranger connected";
    NetMessage hello{};
    hello.type = MSG_HELLO;
    hello.hello = NetHello{NET_PROTOCOL_VERSION, 0x5555666677778888ULL, 640, 480};
    other_build.say(bytes_of(hello));
    ASSERT_TRUE(service_until({&host_}, [&] { other_build.service(); return refusal_told(other_build) != 0; }));
    EXPECT_EQ(refusal_told(other_build), REFUSE_BUILD);
    EXPECT_EQ(net_state(&host_), NET_WAITING) << "the host waits on";

    int64_t joined_at = monotonic_ms();
    ASSERT_TRUE(net_join(&guest_, "127.0.0.1", net_port(&host_), &s, err, sizeof err)) << err;
    ASSERT_TRUE(service_until({&host_, &guest_}, [&] {
        for (auto &st : silent)
            st->service();
        return net_state(&guest_) == NET_RUNNING;
    }));
    EXPECT_LT(monotonic_ms() - joined_at, JOIN_LIMIT_MS);
    EXPECT_EQ(net_state(&host_), NET_RUNNING);
    ASSERT_TRUE(service_until({&host_, &guest_}, [&] {
        bool all = true;
        for (auto &st : silent) {
            st->service();
            all = all && st->dropped();
        }
        return all;
    })) << "silent connections dropped after their deadline";
    EXPECT_EQ(host_.nb_pending, 0);
}

// One address connecting over and over holds no more than its share of the host's connections.
TEST_F(NetLink, OneAddressHoldsNoMoreThanItsShareOfConnections)
{
    NetSetup s = setup_of(640, 480);
    char err[NET_MESSAGE_SIZE];
    ASSERT_TRUE(net_host(&host_, 0, &s, err, sizeof err)) << err;
    std::vector<std::unique_ptr<Stranger>> flood;
    for (size_t i = 0; i < LINK_HOST_PEERS; i++)
        flood.push_back(std::make_unique<Stranger>("127.0.0.9", net_port(&host_)));
    int connected = 0;
    service_until({&host_}, [&] {
        connected = 0;
        for (auto &st : flood) {
            st->service();
            connected += st->connected();
        }
        return connected >= static_cast<int>(LINK_PEERS_PER_ADDRESS);
    });
    EXPECT_EQ(connected, static_cast<int>(LINK_PEERS_PER_ADDRESS));
    EXPECT_LE(host_.nb_pending, static_cast<int>(LINK_PEERS_PER_ADDRESS));
    ASSERT_TRUE(net_join(&guest_, "127.0.0.1", net_port(&host_), &s, err, sizeof err)) << err;
    EXPECT_TRUE(service_until({&host_, &guest_}, [&] { return net_state(&guest_) == NET_RUNNING; }));
}

// A connection naming another token mid-match is turned away; the match goes on.
TEST_F(NetLink, ARejoinWithAnotherTokenIsTurnedAway)
{
    host_and_join(setup_of(640, 480));
    ASSERT_TRUE(service_until({&host_, &guest_}, [&] { return net_state(&guest_) == NET_RUNNING; }));
    Stranger liar("127.0.0.8", net_port(&host_));
    ASSERT_TRUE(service_until({&host_, &guest_}, [&] { liar.service(); return liar.connected(); }));
    NetMessage rejoin{};
    rejoin.type = MSG_REJOIN;
    rejoin.rejoin.token = host_.token + 1;
    liar.say(bytes_of(rejoin));
    ASSERT_TRUE(service_until({&host_, &guest_}, [&] { liar.service(); return refusal_told(liar) != 0; }));
    EXPECT_EQ(refusal_told(liar), REFUSE_BUSY);
    EXPECT_EQ(net_state(&host_), NET_RUNNING);
    EXPECT_NE(host_.link.peer, nullptr);
}

// The host stops for longer than the silence allows: the guest connects again from a new socket
// with the session's token, the host takes it back once it runs again, and both go on to one end.
TEST(NetLinkMatch, AGuestThatWasAwayComesBackOnANewConnection)
{
    sfx_on = NO;
    std::string error;
    auto p = make_enet_pair(steady_hand, &error);
    ASSERT_TRUE(p) << error;
    while (p->side[0].match->tick < 1000 && p->now_ms < HANDSHAKE_LIMIT_MS)
        net_pair_frame(p.get());
    ASSERT_EQ(net_state(&p->side[1].ns), NET_RUNNING);
    const _ENetPeer *first = p->side[0].ns.link.peer;
    p->side[0].frozen = true;
    while (p->side[1].ns.reconnect_tries < 2 && p->now_ms < 2 * HANDSHAKE_LIMIT_MS)
        net_pair_frame(p.get());
    p->side[0].frozen = false;
    int64_t back = p->now_ms;
    while ((net_peer_silent(&p->side[0].ns) || net_peer_silent(&p->side[1].ns)) && p->now_ms < back + HANDSHAKE_LIMIT_MS)
        net_pair_frame(p.get());
    EXPECT_LT(p->now_ms - back, NET_RECONNECT_RETRY_MAX_MS) << "play resumed";
    EXPECT_NE(p->side[0].ns.link.peer, first) << "on another connection";
    int64_t tick_after = p->side[0].match->tick + 1000;
    while (p->side[0].match->tick < tick_after && p->now_ms < back + 4 * HANDSHAKE_LIMIT_MS)
        net_pair_frame(p.get());
    with_side(p.get(), 1, [&] { net_request_end(&p->side[1].ns); });
    ASSERT_TRUE(net_pair_run_to_end(p.get(), p->now_ms + HANDSHAKE_LIMIT_MS));
    for (const NetSide &s : p->side)
        EXPECT_EQ(net_end_reason(&s.ns), NET_END_ESCAPE) << net_message(&s.ns);
    EXPECT_EQ(p->side[0].ns.final_check, p->side[1].ns.final_check);
    EXPECT_EQ(net_end_tick(&p->side[0].ns), net_end_tick(&p->side[1].ns));
    release_net_pair(p.get());
}

} // namespace
