// udp_proxy.cpp: a UDP forwarder for the network tests, standing for a real network between two
// games on one machine: a one-way delay per direction, jitter (which reorders), loss and
// duplication, and the bytes each way counted and printed when it is stopped.
//
// usage: kavix_udp_proxy --to PORT [--listen PORT] [--delay MS] [--delay-up MS] [--delay-down MS]
//                        [--jitter MS] [--loss PERCENT] [--dup PERCENT] [--seed N]
// It listens on 127.0.0.1 (port 0: any free one) and prints "listening PORT" once it does. What
// arrives there ("up") goes to 127.0.0.1:--to; the answers ("down") go back to the last sender.
// SIGTERM or SIGINT stops it: one line per direction, then "seconds S".
// While it runs, signals stand for what real networks do:
//   SIGUSR1  an outage begins, or ends: everything either way is lost meanwhile;
//   SIGHUP   the client side restarts: what goes up leaves from a new port from then on;
//   SIGUSR2  an attacker sends the host verbatim copies of recent up datagrams, from the real
//            source port, REPLAY_COPIES of them, one a millisecond.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int UP = 0;   // from the listening port's peer to --to
constexpr int DOWN = 1; // back
constexpr size_t MAX_DATAGRAM = 65536;
constexpr int IDLE_WAIT_MS = 100;
constexpr int REPLAY_COPIES = 3000;
constexpr size_t RECENT_KEPT = 64;      // up datagrams kept for the copies

struct Settings {
    int listen_port = 0, to_port = 0;
    double delay_ms[2] = {0, 0};
    double jitter_ms = 0, loss = 0, dup = 0; // loss and dup as fractions
    unsigned seed = 1;
};

struct Datagram {
    double due_ms;
    int direction;
    std::string bytes;
};

struct Counts {
    long received = 0, delivered = 0;
    long long bytes_received = 0, bytes_delivered = 0;
};

volatile std::sig_atomic_t stop = 0;
volatile std::sig_atomic_t toggles_asked = 0, restarts_asked = 0, replays_asked = 0;
void on_signal(int) { stop = 1; }
void on_outage(int) { toggles_asked = toggles_asked + 1; }
void on_restart(int) { restarts_asked = restarts_asked + 1; }
void on_replay(int) { replays_asked = replays_asked + 1; }

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool read_settings(int argc, char **argv, Settings *s)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        double v = std::atof(argv[i + 1]);
        if (name == "--listen") s->listen_port = static_cast<int>(v);
        else if (name == "--to") s->to_port = static_cast<int>(v);
        else if (name == "--delay") s->delay_ms[UP] = s->delay_ms[DOWN] = v;
        else if (name == "--delay-up") s->delay_ms[UP] = v;
        else if (name == "--delay-down") s->delay_ms[DOWN] = v;
        else if (name == "--jitter") s->jitter_ms = v;
        else if (name == "--loss") s->loss = v / 100;
        else if (name == "--dup") s->dup = v / 100;
        else if (name == "--seed") s->seed = static_cast<unsigned>(v);
        else return false;
    }
    return argc % 2 == 1 && s->to_port > 0;
}

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int bound_socket(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return -1;
    return fd;
}

class Proxy {
public:
    explicit Proxy(const Settings &s) : s_(s), rng_(s.seed) {}

    bool open()
    {
        front_ = bound_socket(s_.listen_port);
        back_ = bound_socket(0);
        to_ = loopback(s_.to_port);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (front_ < 0 || back_ < 0 || getsockname(front_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        std::printf("listening %d\n", ntohs(a.sin_port));
        std::fflush(stdout);
        return true;
    }

    void run()
    {
        double start = now_ms();
        while (!stop) {
            take_orders();
            pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            if (poll(fds, 2, wait_ms()) > 0) {
                if (fds[0].revents & POLLIN)
                    receive(front_, UP);
                if (fds[1].revents & POLLIN)
                    receive(back_, DOWN);
            }
            deliver_due();
        }
        report((now_ms() - start) / 1000);
    }

private:
    // What the signals asked for, acted on here, outside the handlers.
    void take_orders()
    {
        for (; toggles_seen_ != toggles_asked; toggles_seen_++) {
            cut_ = !cut_;
            queue_.clear();
            std::printf("%s\n", cut_ ? "outage" : "back");
        }
        for (; restarts_seen_ != restarts_asked; restarts_seen_++) {
            close(back_);
            back_ = bound_socket(0);
            std::printf("client side restarted\n");
        }
        for (; replays_seen_ != replays_asked; replays_seen_++) {
            queue_copies();
            std::printf("copies queued\n");
        }
        std::fflush(stdout);
    }

    void queue_copies()
    {
        if (recent_.empty())
            return;
        double start = now_ms();
        for (int i = 0; i < REPLAY_COPIES; i++)
            queue_.push_back({start + i, UP, recent_[static_cast<size_t>(i) % recent_.size()]});
    }

    void keep_recent(const std::string &bytes)
    {
        if (recent_.size() == RECENT_KEPT)
            recent_.erase(recent_.begin());
        recent_.push_back(bytes);
    }

    int wait_ms() const
    {
        if (queue_.empty())
            return IDLE_WAIT_MS;
        double first = queue_.front().due_ms;
        for (const Datagram &d : queue_)
            first = std::min(first, d.due_ms);
        return std::max(0, std::min(IDLE_WAIT_MS, static_cast<int>(first - now_ms()) + 1));
    }

    void receive(int fd, int direction)
    {
        static char buf[MAX_DATAGRAM];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 0 || cut_)
            return;
        if (direction == UP) {
            client_ = from;
            has_client_ = true;
            keep_recent(std::string(buf, static_cast<size_t>(n)));
        }
        counts_[direction].received++;
        counts_[direction].bytes_received += n;
        if (chance_(rng_) < s_.loss)
            return;
        int copies = chance_(rng_) < s_.dup ? 2 : 1;
        for (int c = 0; c < copies; c++)
            queue_.push_back({now_ms() + delay(direction), direction, std::string(buf, static_cast<size_t>(n))});
    }

    // The one-way delay give or take the jitter: datagrams overtake one another.
    double delay(int direction)
    {
        double jitter = (chance_(rng_) * 2 - 1) * s_.jitter_ms;
        return std::max(0.0, s_.delay_ms[direction] + jitter);
    }

    void deliver_due()
    {
        double now = now_ms();
        for (size_t i = 0; i < queue_.size();) {
            if (queue_[i].due_ms > now) {
                i++;
                continue;
            }
            send(queue_[i]);
            queue_[i] = std::move(queue_.back());
            queue_.pop_back();
        }
    }

    void send(const Datagram &d)
    {
        if (d.direction == DOWN && !has_client_)
            return;
        int fd = d.direction == UP ? back_ : front_;
        const sockaddr_in &to = d.direction == UP ? to_ : client_;
        ssize_t n = sendto(fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        if (n < 0)
            return;
        counts_[d.direction].delivered++;
        counts_[d.direction].bytes_delivered += n;
    }

    void report(double seconds) const
    {
        const char *names[2] = {"up", "down"};
        for (int d = UP; d <= DOWN; d++)
            std::printf("%s received %ld datagrams %lld bytes delivered %ld datagrams %lld bytes\n", names[d],
                        counts_[d].received, counts_[d].bytes_received, counts_[d].delivered,
                        counts_[d].bytes_delivered);
        std::printf("seconds %.3f\n", seconds);
        std::fflush(stdout);
    }

    Settings s_;
    std::mt19937 rng_;
    std::uniform_real_distribution<double> chance_{0.0, 1.0};
    int front_ = -1, back_ = -1;
    sockaddr_in to_{}, client_{};
    bool has_client_ = false;
    std::vector<Datagram> queue_;
    std::vector<std::string> recent_;
    bool cut_ = false;
    std::sig_atomic_t toggles_seen_ = 0, restarts_seen_ = 0, replays_seen_ = 0;
    Counts counts_[2];
};

} // namespace

int main(int argc, char **argv)
{
    Settings s;
    if (!read_settings(argc, argv, &s)) {
        std::fprintf(stderr, "usage: %s --to PORT [--listen PORT] [--delay MS] [--delay-up MS] [--delay-down MS] "
                             "[--jitter MS] [--loss PERCENT] [--dup PERCENT] [--seed N]\n", argv[0]);
        return 2;
    }
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = on_outage;
    sigaction(SIGUSR1, &sa, nullptr);
    sa.sa_handler = on_restart;
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = on_replay;
    sigaction(SIGUSR2, &sa, nullptr);
    Proxy proxy(s);
    if (!proxy.open()) {
        std::perror("kavix_udp_proxy");
        return 1;
    }
    proxy.run();
    return 0;
}
