// Attacks from many loopback addresses at once, each within the per-address limits: slow connections that
// fill every slot of the server, and connections that hold request bodies open. Ordinary requests and uploads
// from other addresses must be answered throughout; their latency is measured and printed.
#include "raw_socket.h"
#include "server_harness.h"

#include "metrics_text.h"
#include "store/limits.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Connections from each of the addresses that send the opening at once, then one byte every interval, and
// never finish their request; one the server closes is opened again from the same address at the next tick.
// Runs in a thread of its own until stopped (at most max_seconds).
class Trickle {
public:
    struct Plan {
        std::vector<std::string> addresses;
        std::vector<int> per_address;  // connections from each
        std::string opening;
        char tick_byte = 'a';
        int interval_ms = 1000;
        int max_seconds = 60;
    };

    Trickle(int port, Plan plan) : port_(port), plan_(std::move(plan)) {}
    ~Trickle() { stop(); }

    void start() { thread_ = std::thread([this] { run(); }); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int open() const { return open_; }
    int reopened() const { return reopened_; }

private:
    struct Slot {
        std::string from;
        int fd = -1;
    };

    void open_slot(Slot* s) {
        s->fd = connect_from_port(port_, s->from.c_str());
        if (s->fd >= 0 && !send_text(s->fd, plan_.opening)) {
            close(s->fd);
            s->fd = -1;
        }
    }

    // Closes the slots the server has closed; the count of those still open.
    int reap(std::vector<Slot>* slots) {
        std::vector<pollfd> fds;
        for (const Slot& s : *slots) fds.push_back({s.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), 0);
        int live = 0;
        for (size_t i = 0; i < slots->size(); ++i) {
            Slot& s = (*slots)[i];
            char buf[512];
            if (s.fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && recv(s.fd, buf, sizeof buf, 0) <= 0) {
                close(s.fd);
                s.fd = -1;
            }
            live += s.fd >= 0;
        }
        return live;
    }

    void run() {
        std::vector<Slot> slots;
        for (size_t a = 0; a < plan_.addresses.size(); ++a)
            for (int k = 0; k < plan_.per_address[a]; ++k) slots.push_back({plan_.addresses[a], -1});
        auto until = Clock::now() + std::chrono::seconds(plan_.max_seconds);
        bool first = true;
        while (!stop_ && Clock::now() < until) {
            for (Slot& s : slots) {
                if (s.fd >= 0) {
                    send(s.fd, &plan_.tick_byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                } else {
                    open_slot(&s);
                    if (!first && s.fd >= 0) ++reopened_;
                }
            }
            first = false;
            auto next = Clock::now() + std::chrono::milliseconds(plan_.interval_ms);
            while (!stop_ && Clock::now() < next) {
                open_ = reap(&slots);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        for (Slot& s : slots)
            if (s.fd >= 0) close(s.fd);
        open_ = 0;
    }

    int port_;
    Plan plan_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> open_{0};
    std::atomic<int> reopened_{0};
};

std::vector<std::string> addresses(const char* prefix, int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

struct Latencies {
    std::vector<double> ms;
    int unanswered = 0;

    void print(const char* what) {
        std::sort(ms.begin(), ms.end());
        if (ms.empty()) return;
        std::printf("%s: %zu answered, %d not; median %.1f ms, 90th percentile %.1f ms, slowest %.1f ms\n", what,
                    ms.size(), unanswered, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
    }
};

const std::string SEARCH = "GET /zubrik/search.php?s=0&n=16&q= HTTP/1.1\r\nHost: x\r\n";

// Searches from 127.0.0.2 every quarter second for the time given.
Latencies searches(const TestServer& server, int seconds) {
    Latencies l;
    auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        double ms = 0;
        std::string answer = exchange_from(server, "127.0.0.2", SEARCH, 5000, &ms);
        if (answer.rfind("HTTP/1.1 200", 0) == 0) l.ms.push_back(ms);
        else ++l.unanswered;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return l;
}

// The value of one sample of the metrics text, or -1.
double metric(int metrics_port, const std::string& sample) {
    std::string text = metrics_of(metrics_port);
    size_t at = text.find("\n" + sample + " ");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + sample.size() + 2);
}

TEST(ManyAddresses, SlowConnectionsFillingEverySlotLeaveOthersServed) {
    TestServer server;
    int metrics_port = free_loopback_port();
    ASSERT_TRUE(server.start({"--header-seconds", "5", "--metrics", "127.0.0.1:" + std::to_string(metrics_port)}));
    Latencies before = searches(server, 1);
    // 16 connections from each of 32 addresses, one byte a second: 512, every slot of the server.
    Trickle::Plan plan;
    plan.addresses = addresses("127.0.4.", 32);
    plan.per_address.assign(32, 16);
    plan.opening = "GET /zubrik/search.php?q=slow HTTP/1.1\r\nHost: x\r\nX-Padding: ";
    Trickle attack(port_of(server), plan);
    attack.start();
    auto filling = Clock::now();
    while (attack.open() < 500 && ms_since(filling) < 15000) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(attack.open(), 500) << "the attack holds the server's slots";
    Latencies during = searches(server, 12);
    int held = attack.open();
    attack.stop();
    before.print("searches from another address before the attack");
    during.print("searches from another address under 512 slow connections from 32 addresses");
    std::printf("attack: %d connections open at the end, %d opened again after the server closed them\n", held,
                attack.reopened());
    EXPECT_EQ(during.unanswered, 0);
    ASSERT_FALSE(during.ms.empty());
    EXPECT_LT(during.ms.back(), 3000.0) << "every search is answered at once, not after the attackers' deadlines";
    EXPECT_GT(metric(metrics_port, "zubrik_connections_refused_total{reason=\"shed\"}"), 0)
        << "the server was full and made room";
    EXPECT_GT(metric(metrics_port, "zubrik_connections_refused_total{reason=\"header_deadline\"}"), 0);
}

// Three addresses hold request bodies open with at most the per-address number of connections: either headers
// alone declaring near-limit bodies, or whole bodies but their last byte.
struct BodyHold {
    const char* name;
    size_t body_bytes_sent;  // at once, after the headers
};

class HeldBodies : public ::testing::TestWithParam<BodyHold> {};

TEST_P(HeldBodies, UploadsFromOthersSucceed) {
    TestServer server;
    ASSERT_TRUE(server.add_user("alice", "alice-pw"));
    int metrics_port = free_loopback_port();
    ASSERT_TRUE(server.start({"--metrics", "127.0.0.1:" + std::to_string(metrics_port)}));
    const size_t declared = FORM_BYTES_MAX - 1;
    Trickle::Plan plan;
    plan.addresses = addresses("127.0.5.", 3);
    plan.per_address = {16, 16, 14};
    plan.opening = "POST /zubrik/save.php HTTP/1.1\r\nHost: x\r\nContent-type: multipart/form-data, boundary=b\r\n"
                   "Content-Length: " + std::to_string(declared) + "\r\n\r\n" + std::string(GetParam().body_bytes_sent, 'x');
    plan.tick_byte = 'x';
    plan.interval_ms = GetParam().body_bytes_sent ? 60000 : 2000;  // whole bodies wait; headers-only drip
    Trickle attack(port_of(server), plan);
    attack.start();
    auto filling = Clock::now();
    while (attack.open() < 46 && ms_since(filling) < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(attack.open(), 46);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double held_bytes = metric(metrics_port, "zubrik_body_budget_bytes");
    Latencies uploads;
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        Answer a = form(server, "/zubrik/save.php", "alice", "alice-pw",
                        {{"name", "Held " + std::to_string(i)}, {"data:save.bin", sample_save()},
                         {"thumb:thumb.bin", sample_thumb()}});
        if (a.status == 200 && a.body.rfind("OK ", 0) == 0) uploads.ms.push_back(ms_since(start));
        else ++uploads.unanswered;
        EXPECT_EQ(a.body.substr(0, 3), "OK ") << a.status << " " << a.body;
    }
    EXPECT_EQ(attack.open(), 46) << "the attack was still holding its connections";
    attack.stop();
    uploads.print((std::string("uploads from another address while 46 connections of 3 addresses hold ") +
                   GetParam().name).c_str());
    std::printf("bodies held by the attack: %.0f bytes of the budget\n", held_bytes);
    EXPECT_LE(held_bytes, 3.0 * (16 << 20)) << "each address holds at most its share";
}

INSTANTIATE_TEST_SUITE_P(Attacks, HeldBodies,
                         ::testing::Values(BodyHold{"headers only, declaring near-limit bodies", 0},
                                           BodyHold{"whole bodies but the last byte", FORM_BYTES_MAX - 2}),
                         [](const ::testing::TestParamInfo<BodyHold>& info) {
                             return info.param.body_bytes_sent ? std::string("WholeBodies") : std::string("HeadersOnly");
                         });

}  // namespace
