// netproto.cpp: the network messages to and from bytes: little-endian fields, inputs as runs of
// one direction; every read is checked against the end of the datagram and every value against
// its range.
#include "netproto.h"

#include "matchstate.h"

#include <cstring>

namespace {

constexpr uint8_t NB_DIRECTIONS = 3;
// A run of 5 ticks of direction 2 is sent as 5 << 2 | 2 = 22, which fits in one varint byte. Two
// bits cover the three directions 0..2, and the reader rejects 3.
constexpr int RUN_DIRECTION_BITS = 2;   // a run is one number: length << 2 | direction
// Five bytes hold 35 bits, which is enough for any 32-bit value. A longer encoding is refused.
constexpr int VARINT_MAX_BYTES = 5;     // a 32-bit number, 7 bits a byte
constexpr uint8_t VARINT_MORE = 0x80;
constexpr uint8_t VARINT_BITS = 0x7f;

// -- writing ------------------------------------------------------------------------------------

struct Writer {
    uint8_t *buf;
    size_t size, pos;
    bool ok;
    // Writes little-endian, low byte first. If the bytes do not fit, it writes nothing and clears
    // ok. ok never becomes true again, so net_encode returns 0 for the whole message even if a
    // later, smaller put fits.
    void put(uint64_t v, int bytes)
    {
        if (pos + static_cast<size_t>(bytes) > size) {
            ok = false;
            return;
        }
        for (int i = 0; i < bytes; i++)
            buf[pos++] = static_cast<uint8_t>((v >> (8 * i)) & 0xff);
    }
    // 7 bits a byte, low first, the top bit set on every byte but the last
    void put_varint(uint32_t v)
    {
        // For example, 300 is written as 0xAC (the low 7 bits 0x2C with the top bit set) and then
        // 0x02 (300 >> 7).
        while (v > VARINT_BITS) {
            put((v & VARINT_BITS) | VARINT_MORE, 1);
            v >>= 7;
        }
        put(v, 1);
    }
};

// The version comes first so that get_hello can stop right after it when the sender speaks another
// protocol version. The body is 14 bytes.
void put_hello(Writer *w, const NetHello &h)
{
    w->put(h.version, 2);
    w->put(h.build, 8);
    w->put(h.field_w, 2);
    w->put(h.field_h, 2);
}

// The same layout as a hello, with the reason byte in front: 15 bytes.
void put_refuse(Writer *w, const NetRefuse &r)
{
    w->put(r.reason, 1);
    w->put(r.version, 2);
    w->put(r.build, 8);
    w->put(r.field_w, 2);
    w->put(r.field_h, 2);
}

// Where the run of one direction that starts at tick i ends.
int run_end(const NetInputs &in, int i)
{
    int j = i;
    // Returns at least i + 1 whenever i < nb_ticks, so the loops that call it always advance.
    while (j < in.nb_ticks && in.dirs[j] == in.dirs[i])
        j++;
    return j;
}

// The directions of ticks first_tick.. as runs: their count, then each as length << 2 | direction.
void put_runs(Writer *w, const NetInputs &in)
{
    // The count is written before the runs because get_runs reads it first. This costs a second
    // pass over dirs. For example, dirs 0,0,1,1,1 give a count of 2 and then the runs 8 (2 << 2 |
    // 0) and 13 (3 << 2 | 1).
    uint32_t nb_runs = 0;
    for (int i = 0; i < in.nb_ticks; i = run_end(in, i))
        nb_runs++;
    w->put_varint(nb_runs);
    for (int i = 0; i < in.nb_ticks;) {
        int j = run_end(in, i);
        // Each direction must fit in RUN_DIRECTION_BITS, or it would spill into the length bits.
        w->put_varint(static_cast<uint32_t>(j - i) << RUN_DIRECTION_BITS | in.dirs[i]);
        i = j;
    }
}

void put_inputs(Writer *w, const NetInputs &in)
{
    // This field order must match the order of reads in get_inputs exactly.
    w->put_varint(in.ack);
    w->put_varint(in.sender_tick);
    w->put_varint(in.pause_at);
    w->put_varint(in.end_at);
    w->put_varint(in.stamp);
    w->put_varint(in.echo);
    w->put_varint(in.echo_hold);
    w->put_varint(in.first_tick);
    w->put_varint(in.nb_ticks);
    put_runs(w, in);
}

// -- reading ------------------------------------------------------------------------------------

// Each get() fails once the datagram is shorter than asked; nothing read after a failure counts.
struct Reader {
    const uint8_t *data;
    size_t size, pos;
    bool get(uint64_t *v, int bytes)
    {
        // On failure nothing is read and pos does not move.
        if (pos + static_cast<size_t>(bytes) > size)
            return false;
        *v = 0;
        for (int i = 0; i < bytes; i++)
            *v |= static_cast<uint64_t>(data[pos++]) << (8 * i);
        return true;
    }
    template <typename T> bool get_as(T *out, int bytes)
    {
        uint64_t v;
        if (!get(&v, bytes))
            return false;
        *out = static_cast<T>(v);
        return true;
    }
    // At most VARINT_MAX_BYTES bytes, and no bits past the 32nd.
    bool get_varint(uint32_t *out)
    {
        uint64_t v = 0;
        for (int i = 0; i < VARINT_MAX_BYTES; i++) {
            uint64_t byte;
            if (!get(&byte, 1))
                return false;
            // The shift reaches 28 at the fifth byte, so v can hold up to 35 bits. Anything above
            // 32 bits is rejected just below. For example, FF FF FF FF 0F decodes to UINT32_MAX,
            // while a last byte of 1F is refused.
            v |= (byte & VARINT_BITS) << (7 * i);
            if ((byte & VARINT_MORE) == 0) {
                *out = static_cast<uint32_t>(v);
                // out is written even when this returns false. Callers treat false as a failed
                // message and ignore out.
                return v <= UINT32_MAX;
            }
        }
        // The fifth byte still had its top bit set, so the encoding is too long.
        return false;
    }
    // Every message reader requires this at the end, so trailing bytes make a datagram invalid.
    bool at_end() const { return pos == size; }
};

bool tick_in_range(uint32_t t) { return t <= NET_MAX_TICK; }
bool side_in_range(uint16_t s) { return s >= 1 && s <= NET_MAX_FIELD_SIDE; }

bool get_hello(Reader *r, NetHello *h)
{
    *h = NetHello{};
    if (!r->get_as(&h->version, 2))
        return false;
    // Returns success with only the version read. The other fields stay zero from the reset above.
    if (h->version != NET_PROTOCOL_VERSION)
        return true;  // read as far as the version: the refusal names it
    return r->get_as(&h->build, 8) && r->get_as(&h->field_w, 2) && r->get_as(&h->field_h, 2) &&
           side_in_range(h->field_w) && side_in_range(h->field_h) && r->at_end();
}

bool get_accept(Reader *r, NetAccept *a)
{
    // The && chain stops at the first short read. Range checks run only after every field has been
    // read.
    return r->get_as(&a->level, 1) && r->get_as(&a->seed, 4) && r->get_as(&a->token, 8) && a->level >= 1 &&
           a->level <= NET_NB_LEVELS && r->at_end();
}

bool get_refuse(Reader *r, NetRefuse *f)
{
    return r->get_as(&f->reason, 1) && r->get_as(&f->version, 2) && r->get_as(&f->build, 8) &&
           r->get_as(&f->field_w, 2) && r->get_as(&f->field_h, 2) && f->reason >= REFUSE_VERSION &&
           f->reason <= REFUSE_BUSY && r->at_end();
}

bool get_check(Reader *r, NetCheck *c)
{
    return r->get_as(&c->tick, 4) && r->get_as(&c->checksum, 8) && tick_in_range(c->tick) && r->at_end();
}

bool get_resume(Reader *r, NetResume *m)
{
    return r->get_as(&m->pause_tick, 4) && tick_in_range(m->pause_tick) && r->at_end();
}

// Runs must fill exactly nb_ticks ticks, each at least one tick long, each a known direction.
bool get_runs(Reader *r, NetInputs *in)
{
    uint32_t nb_runs;
    // Each run covers at least one tick, so a count of runs above nb_ticks could never match and
    // is rejected before any run is read.
    if (!r->get_varint(&nb_runs) || nb_runs > in->nb_ticks)
        return false;
    uint32_t filled = 0;
    for (uint32_t i = 0; i < nb_runs; i++) {
        uint32_t run;
        if (!r->get_varint(&run))
            return false;
        uint32_t length = run >> RUN_DIRECTION_BITS;
        uint8_t dir = static_cast<uint8_t>(run & ((1u << RUN_DIRECTION_BITS) - 1));
        // filled never exceeds nb_ticks, so the subtraction cannot wrap. Capping the length at
        // what remains keeps the memset inside dirs, because nb_ticks is at most
        // NET_MAX_INPUT_SPAN.
        if (length == 0 || length > in->nb_ticks - filled || dir >= NB_DIRECTIONS)
            return false;
        std::memset(in->dirs + filled, dir, length);
        filled += length;
    }
    return filled == in->nb_ticks;
}

bool get_inputs(Reader *r, NetInputs *in)
{
    uint32_t nb_ticks;
    if (!(r->get_varint(&in->ack) && r->get_varint(&in->sender_tick) && r->get_varint(&in->pause_at) &&
          r->get_varint(&in->end_at) && r->get_varint(&in->stamp) && r->get_varint(&in->echo) &&
          r->get_varint(&in->echo_hold) && r->get_varint(&in->first_tick) && r->get_varint(&nb_ticks)))
        return false;
    // tick_in_range(first_tick) is checked before the sum, so first_tick + nb_ticks is at most
    // NET_MAX_TICK + NET_MAX_INPUT_SPAN and cannot overflow.
    bool in_range = tick_in_range(in->ack) && tick_in_range(in->sender_tick) &&
                    tick_in_range(in->pause_at) && tick_in_range(in->end_at) &&
                    tick_in_range(in->first_tick) && nb_ticks <= NET_MAX_INPUT_SPAN &&
                    in->first_tick + nb_ticks <= NET_MAX_TICK && in->echo_hold <= NET_MAX_ECHO_HOLD_MS;
    // An out-of-range count is stored as 0. After a failure, nb_ticks therefore never names more
    // ticks than dirs holds.
    in->nb_ticks = static_cast<uint16_t>(in_range ? nb_ticks : 0);
    return in_range && get_runs(r, in) && r->at_end();
}

bool get_body(Reader *r, NetMessage *m)
{
    // CHECK and FINAL share one body, and so do GOODBYE and INPUTS. An unknown type is a malformed
    // message.
    switch (m->type) {
    case MSG_HELLO: return get_hello(r, &m->hello);
    case MSG_ACCEPT: return get_accept(r, &m->accept);
    case MSG_REFUSE: return get_refuse(r, &m->refuse);
    case MSG_CHECK:
    case MSG_FINAL: return get_check(r, &m->check);
    case MSG_RESUME: return get_resume(r, &m->resume);
    case MSG_GOODBYE:
    case MSG_INPUTS: return get_inputs(r, &m->inputs);
    case MSG_REJOIN: return r->get_as(&m->rejoin.token, 8) && r->at_end();
    case MSG_REJOINED: return r->at_end();
    // again must be exactly 0 or 1.
    case MSG_REMATCH: return r->get_as(&m->rematch.again, 1) && m->rematch.again <= 1 && r->at_end();
    default: return false;
    }
}

} // namespace

size_t net_encode(const NetMessage &m, uint8_t *buf, size_t size)
{
    Writer w{buf, size, 0, true};
    // The type byte comes first, and net_decode dispatches on it.
    w.put(m.type, 1);
    switch (m.type) {
    case MSG_HELLO: put_hello(&w, m.hello); break;
    case MSG_ACCEPT: w.put(m.accept.level, 1), w.put(m.accept.seed, 4), w.put(m.accept.token, 8); break;
    case MSG_REFUSE: put_refuse(&w, m.refuse); break;
    case MSG_CHECK:
    case MSG_FINAL: w.put(m.check.tick, 4), w.put(m.check.checksum, 8); break;
    case MSG_RESUME: w.put(m.resume.pause_tick, 4); break;
    case MSG_REJOIN: w.put(m.rejoin.token, 8); break;
    case MSG_REJOINED: break;
    case MSG_REMATCH: w.put(m.rematch.again, 1); break;
    case MSG_GOODBYE:
    case MSG_INPUTS:
        // put_runs reads dirs up to nb_ticks, and dirs holds only NET_MAX_INPUT_SPAN entries.
        if (m.inputs.nb_ticks > NET_MAX_INPUT_SPAN)
            return 0;
        put_inputs(&w, m.inputs);
        break;
    default: return 0;
    }
    // Returns 0 both when buf is too small and when the message exceeds NET_MAX_DATAGRAM, because
    // a receiver would drop a longer datagram unread.
    return w.ok && w.pos <= NET_MAX_DATAGRAM ? w.pos : 0;
}

bool net_decode(const uint8_t *data, size_t size, NetMessage *m)
{
    // Matches the encoder's limit: an empty or overlong datagram is never parsed.
    if (data == nullptr || size == 0 || size > NET_MAX_DATAGRAM)
        return false;
    Reader r{data, size, 0};
    // Only the member that type names is written. The other members of m keep whatever values they
    // held before.
    if (!r.get_as(&m->type, 1))
        return false;
    return get_body(&r, m);
}
