// bench_portmap.cpp: what asking the home router costs the host: the time from hosting to the
// line the waiting screen shows (router answering by UPnP alone, by both protocols, or not at
// all), and the waiting screen's frames per second while the router is asked. The router is the
// router tests' rig (network namespaces and miniupnpd: run as root).
#include "draw.h"
#include "kavix.h"
#include "portmap.h"
#include "testenv.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr uint16_t BENCH_PORT = 27714;
constexpr int POLL_US = 200;
const char *const SERVICES[] = {"upnp", "both", "none"};

double seconds_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The rig for one benchmark: up on construction, down on destruction.
struct BenchRig {
    explicit BenchRig(const char *service)
    {
        name = "kvxb" + std::to_string(getpid());
        folder = "/tmp/" + name;
        std::string up = "mkdir -p " + folder + " && MINIUPNPD=/opt/kavix-rig/miniupnpd " KAVIX_SOURCE_DIR
                         "/tests/router/rig.sh up " + name + " " + folder + " " + service + " public >/dev/null 2>&1";
        ok = std::system(up.c_str()) == 0;
    }
    ~BenchRig()
    {
        std::string down = KAVIX_SOURCE_DIR "/tests/router/rig.sh down " + name + " " + folder + " >/dev/null 2>&1; rm -rf " + folder;
        if (std::system(down.c_str()) != 0)
            std::fprintf(stderr, "rig %s left behind\n", name.c_str());
    }
    // Runs f in a process of its own inside the home machine's namespace (a thread there would
    // still read the routing table of the process's namespace); f's result back, or -1.
    template <class F> double in_home(F f)
    {
        std::string path = "/var/run/netns/" + name + "-home1";
        int fds[2];
        if (pipe(fds) != 0)
            return -1;
        double result = -1;
        std::thread t([&] {
            int ns = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
                return;
            close(ns);
            pid_t child = fork();
            if (child == 0) {
                double r = f();
                _exit(write(fds[1], &r, sizeof r) == sizeof r ? 0 : 1);
            }
            if (child > 0 && read(fds[0], &result, sizeof result) != sizeof result)
                result = -1;
            if (child > 0)
                waitpid(child, nullptr, 0);
        });
        t.join();
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    // Starts the asking from a thread inside the home machine's namespace: the asking threads stay
    // there, while this process goes on drawing.
    void start_asking_at_home()
    {
        std::string path = "/var/run/netns/" + name + "-home1";
        std::thread t([&] {
            int ns = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (ns >= 0 && setns(ns, CLONE_NEWNET) == 0)
                portmap_open(BENCH_PORT);
            if (ns >= 0)
                close(ns);
        });
        t.join();
    }
    std::string name, folder;
    bool ok = false;
};

void wait_while_asking()
{
    while (portmap_status().state == PORTMAP_ASKING)
        std::this_thread::sleep_for(std::chrono::microseconds(POLL_US));
}

// From hosting to the waiting screen's line: mapped, or why not.
void BM_PortMapTimeToShown(benchmark::State &state)
{
    const char *service = SERVICES[state.range(0)];
    BenchRig rig(service);
    if (!rig.ok) {
        state.SkipWithError("the router rig could not be made (run as root, scripts/setup.sh test)");
        return;
    }
    int saved = net_open_port;
    net_open_port = YES;
    for (auto _ : state) {
        // Negative when the line showed no mapping.
        double took = rig.in_home([] {
            double start = seconds_now();
            portmap_open(BENCH_PORT);
            wait_while_asking();
            double shown = seconds_now() - start;
            bool mapped = portmap_status().state == PORTMAP_OPEN;
            portmap_close();
            return mapped ? shown : -shown;
        });
        state.counters["mapped"] = took > 0;
        state.SetIterationTime(took > 0 ? took : -took);
    }
    net_open_port = saved;
    state.SetLabel(service);
}
BENCHMARK(BM_PortMapTimeToShown)->DenseRange(0, 2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Frames of the waiting screen drawn per second, with the router being asked (1) or not (0):
// the asking runs on its own threads and must not slow the screen.
void BM_WaitingScreenWhileAsking(benchmark::State &state)
{
    bool asking = state.range(0) != 0;
    BenchRig rig("upnp");
    if (!rig.ok) {
        state.SkipWithError("the router rig could not be made (run as root, scripts/setup.sh test)");
        return;
    }
    int saved = net_open_port;
    net_open_port = YES;
    InfoScreen s = {"Waiting for the other player", {{"Port 27714", INFO_TEXT},
                    {"Asking the router to open UDP port 27714...", INFO_TEXT},
                    {"This machine's addresses :", INFO_TEXT}, {"192.168.77.11", INFO_TYPED},
                    {"Escape to cancel", INFO_HINT}}, 5};
    int64_t frames = 0;
    // The asking runs in this process, on its own threads, asked again each time it is done.
    for (auto _ : state) {
        if (asking && portmap_status().state != PORTMAP_ASKING) {
            state.PauseTiming();
            portmap_close();
            rig.start_asking_at_home();
            state.ResumeTiming();
        }
        draw_info_screen(&s);
        frames++;
    }
    portmap_close();
    net_open_port = saved;
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaitingScreenWhileAsking)->Arg(0)->Arg(1)->MinTime(3.0)->Unit(benchmark::kMicrosecond);

} // namespace
