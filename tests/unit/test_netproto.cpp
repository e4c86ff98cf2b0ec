// test_netproto.cpp: the network messages: each kind written and read back, and everything that
// is not one whole well-formed message in range refused, whatever is wrong with it.
#include "matchstate.h"
#include "netproto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encoded(const NetMessage &m)
{
    uint8_t buf[NET_MAX_DATAGRAM];
    size_t n = net_encode(m, buf, sizeof buf);
    return Bytes(buf, buf + n);
}

bool decodes(const Bytes &b, NetMessage *m)
{
    return net_decode(b.data(), b.size(), m);
}

NetMessage hello()
{
    NetMessage m{};
    m.type = MSG_HELLO;
    m.hello = NetHello{NET_PROTOCOL_VERSION, 0x0123456789abcdefULL, 640, 480};
    return m;
}

NetMessage inputs(uint32_t first, uint16_t nb_ticks)
{
    NetMessage m{};
    m.type = MSG_INPUTS;
    m.inputs.ack = 70000;
    m.inputs.sender_tick = 70250;
    m.inputs.pause_at = 70509;
    m.inputs.end_at = 0;
    m.inputs.stamp = 5000;
    m.inputs.echo = 4000;
    m.inputs.echo_hold = 12;
    m.inputs.first_tick = first;
    m.inputs.nb_ticks = nb_ticks;
    for (int i = 0; i < nb_ticks; i++)
        m.inputs.dirs[i] = static_cast<uint8_t>(i / 7 % 3);
    return m;
}

// One message of every kind, its fields away from zero.
std::vector<NetMessage> every_kind()
{
    std::vector<NetMessage> all;
    all.push_back(hello());
    NetMessage m{};
    m.type = MSG_ACCEPT, m.accept = NetAccept{3, 0xdeadbeef, 0x0123456789abcdefULL};
    all.push_back(m);
    m = NetMessage{};
    m.type = MSG_REJOIN, m.rejoin.token = 0xfedcba9876543210ULL;
    all.push_back(m);
    m = NetMessage{};
    m.type = MSG_REJOINED;
    all.push_back(m);
    m = NetMessage{};
    m.type = MSG_REMATCH, m.rematch.again = 1;
    all.push_back(m);
    m = NetMessage{};
    m.type = MSG_REFUSE, m.refuse = NetRefuse{REFUSE_FIELD, 1, 42, 800, 600};
    all.push_back(m);
    m = NetMessage{};
    m.type = MSG_CHECK, m.check = NetCheck{1250, 0xfeedfacecafebeefULL};
    all.push_back(m);
    m.type = MSG_FINAL;
    all.push_back(m);
    m = NetMessage{};
    m.type = MSG_RESUME, m.resume.pause_tick = 4259;
    all.push_back(m);
    m = NetMessage{};
    m.type = MSG_GOODBYE;
    all.push_back(m);
    m = inputs(69990, 10);
    m.type = MSG_GOODBYE, m.inputs.end_at = 70000;
    all.push_back(m);
    all.push_back(inputs(69990, NET_MAX_INPUT_SPAN));
    return all;
}

bool same(const NetMessage &a, const NetMessage &b)
{
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case MSG_HELLO: // field by field: the record's padding is no part of the message
        return a.hello.version == b.hello.version && a.hello.build == b.hello.build &&
               a.hello.field_w == b.hello.field_w && a.hello.field_h == b.hello.field_h;
    case MSG_ACCEPT:
        return a.accept.level == b.accept.level && a.accept.seed == b.accept.seed && a.accept.token == b.accept.token;
    case MSG_REJOIN: return a.rejoin.token == b.rejoin.token;
    case MSG_REMATCH: return a.rematch.again == b.rematch.again;
    case MSG_REFUSE:
        return a.refuse.reason == b.refuse.reason && a.refuse.version == b.refuse.version &&
               a.refuse.build == b.refuse.build && a.refuse.field_w == b.refuse.field_w &&
               a.refuse.field_h == b.refuse.field_h;
    case MSG_CHECK:
    case MSG_FINAL: return a.check.tick == b.check.tick && a.check.checksum == b.check.checksum;
    case MSG_RESUME: return a.resume.pause_tick == b.resume.pause_tick;
    case MSG_GOODBYE:
    case MSG_INPUTS:
        return a.inputs.ack == b.inputs.ack && a.inputs.sender_tick == b.inputs.sender_tick &&
               a.inputs.pause_at == b.inputs.pause_at && a.inputs.end_at == b.inputs.end_at &&
               a.inputs.stamp == b.inputs.stamp && a.inputs.echo == b.inputs.echo &&
               a.inputs.echo_hold == b.inputs.echo_hold &&
               a.inputs.first_tick == b.inputs.first_tick && a.inputs.nb_ticks == b.inputs.nb_ticks &&
               std::memcmp(a.inputs.dirs, b.inputs.dirs, a.inputs.nb_ticks) == 0;
    default: return true;
    }
}

TEST(NetProtocol, EveryKindOfMessageReadsBackAsWritten)
{
    for (const NetMessage &m : every_kind()) {
        SCOPED_TRACE("type " + std::to_string(m.type));
        Bytes b = encoded(m);
        ASSERT_FALSE(b.empty());
        NetMessage back{};
        ASSERT_TRUE(decodes(b, &back));
        EXPECT_TRUE(same(m, back));
    }
}

TEST(NetProtocol, InputsTravelAsRunsAndTheLongestFitsADatagram)
{
    NetMessage still = inputs(1000, NET_MAX_INPUT_SPAN);
    std::memset(still.inputs.dirs, INPUT_UP, NET_MAX_INPUT_SPAN);
    EXPECT_LT(encoded(still).size(), 24u) << "one run, whatever its length";
    NetMessage restless = inputs(1000, NET_MAX_INPUT_SPAN);
    for (int i = 0; i < NET_MAX_INPUT_SPAN; i++)
        restless.inputs.dirs[i] = static_cast<uint8_t>(i % 3);
    Bytes b = encoded(restless);
    ASSERT_FALSE(b.empty());
    EXPECT_LE(b.size(), NET_MAX_DATAGRAM);
    NetMessage back{};
    ASSERT_TRUE(decodes(b, &back));
    EXPECT_TRUE(same(restless, back));
}

TEST(NetProtocol, EveryCutOfEveryMessageIsRefused)
{
    for (const NetMessage &m : every_kind()) {
        Bytes b = encoded(m);
        for (size_t n = 0; n < b.size(); n++) {
            NetMessage back{};
            EXPECT_FALSE(net_decode(b.data(), n, &back)) << "type " << int(m.type) << " cut to " << n;
        }
        b.push_back(0);
        NetMessage back{};
        EXPECT_FALSE(decodes(b, &back)) << "type " << int(m.type) << " with a byte too many";
    }
}

TEST(NetProtocol, AHelloOfAnotherVersionIsReadAsFarAsItsVersion)
{
    Bytes b = {MSG_HELLO, 7, 0, 'w', 'h', 'a', 't', 'e', 'v', 'e', 'r'};
    NetMessage m{};
    ASSERT_TRUE(decodes(b, &m));
    EXPECT_EQ(m.type, MSG_HELLO);
    EXPECT_EQ(m.hello.version, 7);
    EXPECT_EQ(m.hello.build, 0u);
}

// A message as written, then changed by `spoil`: refused.
struct Spoiled {
    const char *what;
    std::function<NetMessage()> make;
    std::function<void(Bytes *)> spoil;
};

NetMessage with(std::function<void(NetMessage *)> change, NetMessage m)
{
    change(&m);
    return m;
}

TEST(NetProtocol, MalformedOrOutOfRangeMessagesAreRefused)
{
    NetMessage accept{};
    accept.type = MSG_ACCEPT, accept.accept = NetAccept{1, 5, 6};
    NetMessage rematch{};
    rematch.type = MSG_REMATCH, rematch.rematch.again = 1;
    NetMessage refuse{};
    refuse.type = MSG_REFUSE, refuse.refuse = NetRefuse{REFUSE_BUILD, 1, 2, 640, 480};
    NetMessage check{};
    check.type = MSG_CHECK, check.check = NetCheck{250, 9};
    auto none = [](Bytes *) {};
    // the byte of a run (length << 2 | direction) after the header's varints of inputs(5, 4):
    // type, ack (3 bytes), sender (3), pause (3), end, stamp (2), echo (2), hold, first, nb, nb_runs,
    // then runs
    const size_t first_run = 1 + 3 + 3 + 3 + 1 + 2 + 2 + 1 + 1 + 1 + 1;
    const Spoiled cases[] = {
        {"unknown type", [] { return hello(); }, [](Bytes *b) { (*b)[0] = 99; }},
        {"type zero", [] { return hello(); }, [](Bytes *b) { (*b)[0] = 0; }},
        {"empty", [] { return hello(); }, [](Bytes *b) { b->clear(); }},
        {"oversized", [] { return hello(); }, [](Bytes *b) { b->resize(NET_MAX_DATAGRAM + 1); }},
        {"field of width 0", [] { return with([](NetMessage *m) { m->hello.field_w = 0; }, hello()); }, none},
        {"field too wide", [] { return with([](NetMessage *m) { m->hello.field_w = 20000; }, hello()); }, none},
        {"level 0", [=] { return with([](NetMessage *m) { m->accept.level = 0; }, accept); }, none},
        {"level 4", [=] { return with([](NetMessage *m) { m->accept.level = 4; }, accept); }, none},
        {"refusal reason 0", [=] { return with([](NetMessage *m) { m->refuse.reason = 0; }, refuse); }, none},
        {"refusal reason 5", [=] { return with([](NetMessage *m) { m->refuse.reason = 5; }, refuse); }, none},
        {"check past four hours", [=] { return with([](NetMessage *m) { m->check.tick = NET_MAX_TICK + 1; }, check); }, none},
        {"inputs past four hours", [] { return inputs(NET_MAX_TICK - 2, 4); }, none},
        {"ack past four hours", [] { return with([](NetMessage *m) { m->inputs.ack = NET_MAX_TICK + 1; }, inputs(5, 4)); }, none},
        {"end past four hours", [] { return with([](NetMessage *m) { m->inputs.end_at = UINT32_MAX; }, inputs(5, 4)); }, none},
        {"an echo held past a minute",
         [] { return with([](NetMessage *m) { m->inputs.echo_hold = NET_MAX_ECHO_HOLD_MS + 1; }, inputs(5, 4)); }, none},
        {"a goodbye past four hours",
         [] { return with([](NetMessage *m) { m->type = MSG_GOODBYE, m->inputs.end_at = NET_MAX_TICK + 1; }, inputs(5, 4)); },
         none},
        {"a rematch answer of 2", [=] { return rematch; }, [](Bytes *b) { (*b)[1] = 2; }},
        {"a run of no tick", [] { return inputs(5, 4); }, [=](Bytes *b) { (*b)[first_run] = INPUT_UP; }},
        {"a fourth direction", [] { return inputs(5, 4); }, [=](Bytes *b) { (*b)[first_run] = 4 << 2 | 3; }},
        {"runs longer than the ticks", [] { return inputs(5, 4); }, [=](Bytes *b) { (*b)[first_run] = 5 << 2; }},
        {"runs shorter than the ticks", [] { return inputs(5, 4); }, [=](Bytes *b) { (*b)[first_run] = 3 << 2; }},
        {"a number of six bytes", [] { return inputs(5, 4); },
         [](Bytes *b) { b->insert(b->begin() + 1, {0x80, 0x80, 0x80, 0x80, 0x80}); }},
        {"a number past 32 bits", [] { return inputs(5, 4); },
         [](Bytes *b) { b->erase(b->begin() + 1, b->begin() + 4), b->insert(b->begin() + 1, {0xff, 0xff, 0xff, 0xff, 0x1f}); }},
    };
    for (const Spoiled &c : cases) {
        NetMessage m = c.make();
        uint8_t buf[NET_MAX_DATAGRAM + 8];
        size_t n = net_encode(m, buf, sizeof buf);
        Bytes b(buf, buf + n);
        c.spoil(&b);
        NetMessage back{};
        EXPECT_FALSE(decodes(b, &back)) << c.what;
    }
}

TEST(NetProtocol, TooManyTicksCannotBeWritten)
{
    NetMessage m = inputs(0, 1);
    m.inputs.nb_ticks = NET_MAX_INPUT_SPAN + 1;
    uint8_t buf[NET_MAX_DATAGRAM];
    EXPECT_EQ(net_encode(m, buf, sizeof buf), 0u);
}

} // namespace
