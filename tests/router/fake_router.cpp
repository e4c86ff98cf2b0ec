// fake_router.cpp: a home router that speaks UPnP and NAT-PMP badly, for the router tests: it
// answers discovery, then sends garbage ("garbage") or nothing at all ("slow") where the device
// description and the NAT-PMP answers should be. Runs in the rig's router namespace until killed.
//
//   kavix_fake_router garbage|slow LAN_ADDRESS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// SSDP_PORT and NATPMP_PORT are the standard discovery and NAT-PMP ports; HTTP_PORT must match the
// LOCATION that answer_discovery sends, because that is where clients fetch the description.
constexpr uint16_t SSDP_PORT = 1900;
constexpr uint16_t NATPMP_PORT = 5351;
constexpr uint16_t HTTP_PORT = 5000;
const char SSDP_GROUP[] = "239.255.255.250";
constexpr size_t BUFFER = 2048;
constexpr size_t GARBAGE_BYTES = 16;

// Binds a socket of the given type to address:port, setting SO_REUSEADDR before bind; any failure,
// including socket() itself through the fd < 0 check, ends the process with status 1 instead of
// returning.
int bound_socket(int type, const char *address, uint16_t port)
{
    int fd = socket(AF_INET, type, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        std::perror("bind");
        _exit(1);
    }
    return fd;
}

// Reads one datagram and answers only one that starts with M-SEARCH; anything else arriving on the
// group is read and dropped.
void answer_discovery(int fd, const std::string &lan)
{
    char data[BUFFER];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    ssize_t got = recvfrom(fd, data, sizeof data - 1, 0, reinterpret_cast<sockaddr *>(&from), &size);
    if (got <= 0 || std::strncmp(data, "M-SEARCH", 8) != 0)
        return;
    std::string answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
                         "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                         "USN: uuid:00000000-0000-0000-0000-000000000001::urn:schemas-upnp-org:device:"
                         "InternetGatewayDevice:1\r\nLOCATION: http://" +
                         lan + ":" + std::to_string(HTTP_PORT) + "/rootDesc.xml\r\n\r\n";
    // The reply goes to the sender's own address and port, not to the multicast group.
    sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), size);
}

// Byte i is 0xa5 XOR the low byte of i*37, so i=0 gives 0xa5 and i=1 gives 0xa5^0x25 = 0x80; every
// run yields the same bytes.
void garbage(uint8_t *out, size_t n)
{
    for (size_t i = 0; i < n; i++)
        out[i] = static_cast<uint8_t>(0xa5 ^ (i * 37));
}

// The datagram is always read, so poll stops reporting it; in slow mode nothing is sent back,
// otherwise 16 pattern bytes stand where a NAT-PMP reply belongs.
void answer_natpmp(int fd, bool slow)
{
    uint8_t data[BUFFER];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    if (recvfrom(fd, data, sizeof data, 0, reinterpret_cast<sockaddr *>(&from), &size) <= 0 || slow)
        return;
    uint8_t answer[GARBAGE_BYTES];
    garbage(answer, sizeof answer);
    sendto(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr *>(&from), size);
}

// The description request: garbage under a valid header, or a connection held open in silence.
void answer_http(int listener, bool slow, std::vector<int> *held)
{
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0)
        return;
    if (slow) {
        // Slow mode keeps the connection in held, never read and never closed, so the client waits
        // out its own timeout; held grows by one per connection for the life of the process.
        held->push_back(fd);
        return;
    }
    char request[BUFFER];
    // One read takes whatever part of the request has arrived, and its content is never examined.
    if (read(fd, request, sizeof request) > 0) {
        uint8_t body[GARBAGE_BYTES * 4];
        garbage(body, sizeof body);
        // Content-Length matches the 64-byte body, so only the XML is nonsense, not the HTTP
        // framing.
        std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                             std::to_string(sizeof body) + "\r\n\r\n";
        // SHUT_WR ends the response before close, so the client sees the full body.
        if (write(fd, header.data(), header.size()) > 0 && write(fd, body, sizeof body) > 0)
            shutdown(fd, SHUT_WR);
    }
    close(fd);
}

} // namespace

// "ready" is printed and flushed only after all three sockets are bound, so whoever reads stdout
// knows requests will now be answered.
int main(int argc, char **argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "garbage") != 0 && std::strcmp(argv[1], "slow") != 0)) {
        std::fprintf(stderr, "usage: kavix_fake_router garbage|slow LAN_ADDRESS\n");
        return 2;
    }
    bool slow = std::strcmp(argv[1], "slow") == 0;
    std::string lan = argv[2];
    int ssdp = bound_socket(SOCK_DGRAM, "0.0.0.0", SSDP_PORT);
    ip_mreq group{};
    inet_pton(AF_INET, SSDP_GROUP, &group.imr_multiaddr);
    inet_pton(AF_INET, lan.c_str(), &group.imr_interface);
    if (setsockopt(ssdp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
        std::perror("IP_ADD_MEMBERSHIP");
        return 1;
    }
    int natpmp = bound_socket(SOCK_DGRAM, lan.c_str(), NATPMP_PORT);
    int http = bound_socket(SOCK_STREAM, lan.c_str(), HTTP_PORT);
    listen(http, 8);
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<int> held;
    // Each ready socket is served once per round; a failed poll simply polls again.
    for (;;) {
        pollfd fds[3] = {{ssdp, POLLIN, 0}, {natpmp, POLLIN, 0}, {http, POLLIN, 0}};
        if (poll(fds, 3, -1) <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            answer_discovery(ssdp, lan);
        if (fds[1].revents & POLLIN)
            answer_natpmp(natpmp, slow);
        if (fds[2].revents & POLLIN)
            answer_http(http, slow, &held);
    }
}
