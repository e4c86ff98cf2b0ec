// test_hostaddresses.cpp: a host answers from the address the guest knocked at, so that a guest
// joins by any address of the machine (each one the waiting screen lists, and the rest of
// 127/8), and a second host on the same port is still refused.
#include "kavix.h"
#include "netgame.h"
#include "netscreens.h"
#include "netpair.h"
#include "netsession.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int64_t HANDSHAKE_LIMIT_MS = 10000; // ENet's first retry of the connection comes within a second
constexpr int SERVICE_PAUSE_MS = 2;
constexpr int MAX_ADDRESSES = 8;

NetSetup setup_of() { return NetSetup{1, 640, 480, 7}; }

bool service_until(NetSession *a, NetSession *b, const std::function<bool()> &done)
{
    int64_t start = monotonic_ms();
    while (!done()) {
        if (monotonic_ms() - start > HANDSHAKE_LIMIT_MS)
            return false;
        net_service(a, monotonic_ms() - start);
        net_service(b, monotonic_ms() - start);
        usleep(SERVICE_PAUSE_MS * 1000);
    }
    return true;
}

class HostAddresses : public ::testing::Test {
protected:
    void TearDown() override
    {
        net_close(&guest_, false);
        net_close(&host_, false);
    }
    NetSession host_{}, guest_{};
};

TEST_F(HostAddresses, EveryAddressOfTheMachineIsAnswered)
{
    char listed[MAX_ADDRESSES][NET_ADDRESS_SIZE];
    int n = machine_addresses(listed, MAX_ADDRESSES);
    ASSERT_GT(n, 0);
    std::vector<std::string> addresses(listed, listed + n);
    // Loopback addresses no interface lists: the host learns of them at the first knock.
    addresses.insert(addresses.end(), {"127.0.0.2", "127.1.2.3"});
    for (const std::string &address : addresses) {
        SCOPED_TRACE(address);
        NetSetup setup = setup_of();
        char err[NET_MESSAGE_SIZE];
        ASSERT_TRUE(net_host(&host_, 0, &setup, err, sizeof err)) << err;
        ASSERT_TRUE(net_join(&guest_, address.c_str(), net_port(&host_), &setup, err, sizeof err)) << err;
        EXPECT_TRUE(service_until(&host_, &guest_, [&] {
            return net_state(&host_) == NET_RUNNING && net_state(&guest_) == NET_RUNNING;
        })) << net_message(&guest_);
        net_close(&guest_, false);
        net_close(&host_, false);
    }
}

TEST_F(HostAddresses, ASecondHostOnTheSamePortIsRefused)
{
    NetSetup setup = setup_of();
    char err[NET_MESSAGE_SIZE];
    ASSERT_TRUE(net_host(&host_, 0, &setup, err, sizeof err)) << err;
    NetSession second{};
    EXPECT_FALSE(net_host(&second, net_port(&host_), &setup, err, sizeof err));
    EXPECT_EQ(std::string(err), "Cannot listen on UDP port " + std::to_string(net_port(&host_)) +
                                    " (is another game using it?)");
    net_close(&second, false);
}

} // namespace
