// rig.cpp: makes and takes down the router tests' namespaces through rig.sh, and reads the
// router's nftables chain that miniupnpd fills with the mappings it holds.
#include "rig.h"

#include "../e2e/harness.h"
#include "../network/netharness.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace router {

namespace {

// Pause between reads of the nft chain in wait_for_mapping.
constexpr double POLL_S = 0.1;

// Fits only strings without single quotes, such as the mkdtemp folder names used here.
std::string shell_quote(const std::string &s) { return "'" + s + "'"; }

} // namespace

// The prefix comes from the process id, so pid 4321 gives namespaces such as kvx4321-router.
// rig.sh's last output line becomes the router address; on failure error_ holds the whole output
// and router_address_ stays empty.
Rig::Rig(const char *service, const char *wan)
{
    name_ = "kvx" + std::to_string(getpid());
    char tmpl[] = "/tmp/kavix-rig-XXXXXX";
    if (!mkdtemp(tmpl)) {
        error_ = "no scratch folder for the rig";
        return;
    }
    folder_ = tmpl;
    std::string out;
    bool made = e2e::command_output("MINIUPNPD=" KAVIX_MINIUPNPD " FAKE_ROUTER=" KAVIX_FAKE_ROUTER " " KAVIX_RIG " up " + name_ + " " +
                                        shell_quote(folder_) + " " + service + " " + wan + " 2>&1",
                                    &out);
    std::istringstream lines(out);
    std::string last;
    for (std::string line; std::getline(lines, line);)
        last = line;
    if (made)
        router_address_ = last;
    else
        error_ = "the router rig could not be made (network namespaces need root): " + out;
}

// rig.sh down runs even when up failed; the folder is deleted only if no assertion failed,
// otherwise its path is printed.
Rig::~Rig()
{
    std::string ignored;
    e2e::command_output(KAVIX_RIG " down " + name_ + " " + shell_quote(folder_) + " 2>&1", &ignored);
    if (!folder_.empty() && !::testing::Test::HasFailure())
        e2e::command_output("rm -rf " + shell_quote(folder_), &ignored);
    else if (!folder_.empty())
        std::printf("[ kept    ] the router's folder: %s\n", folder_.c_str());
}

// If the chain does not exist, the output is empty and so is the list.
std::vector<int> Rig::mapped_udp_ports() const
{
    std::string out;
    e2e::command_output("ip netns exec " + ns("router") + " nft list chain inet nat prerouting_miniupnpd 2>/dev/null",
                        &out);
    std::vector<int> ports;
    std::istringstream words(out);
    // Each mapping reads "... udp dport PORT dnat ip to ADDRESS:PORT".
    for (std::string word, previous; words >> word; previous = word)
        if (previous == "dport")
            ports.push_back(std::atoi(word.c_str()));
    return ports;
}

bool Rig::port_mapped(int port) const
{
    for (int p : mapped_udp_ports())
        if (p == port)
            return true;
    return false;
}

// Checks before looking at the deadline, so a state already reached returns true even with seconds
// 0; otherwise it returns true once port_mapped equals present.
bool Rig::wait_for_mapping(int port, bool present, double seconds) const
{
    double deadline = net::now() + seconds;
    while (port_mapped(port) != present) {
        if (net::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::duration<double>(POLL_S));
    }
    return true;
}

std::string Rig::daemon_log() const
{
    // A missing log file yields an empty string.
    std::ifstream in(folder_ + "/miniupnpd.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace router
