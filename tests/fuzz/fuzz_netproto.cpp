// fuzz_netproto.cpp: libFuzzer target of the network message parser. Any datagram is either
// refused or read into a message that writes back to bytes which read back to the same message.
#include "netproto.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The fields a message of that type carries, as bytes: written and read back, they must match.
size_t canonical(const NetMessage &m, uint8_t *buf, size_t size)
{
    return net_encode(m, buf, size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    NetMessage m;
    std::memset(&m, 0xa5, sizeof m);  // nothing the parser leaves unset may be read as set
    if (!net_decode(data, size, &m))
        return 0;
    uint8_t once[NET_MAX_DATAGRAM], twice[NET_MAX_DATAGRAM];
    size_t n = canonical(m, once, sizeof once);
    if (n == 0)
        std::abort();  // an accepted message must be writable
    NetMessage back;
    if (!net_decode(once, n, &back))
        std::abort();
    size_t n2 = canonical(back, twice, sizeof twice);
    if (n2 != n || std::memcmp(once, twice, n) != 0)
        std::abort();
    return 0;
}
