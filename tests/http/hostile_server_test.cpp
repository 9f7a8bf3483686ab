// The engine against a hostile server: sizes beyond what a request can carry, lines without end, a body that
// never ends and a trickle that never stops are cut off with a status of their own while memory stays small.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include "http/hostile_peer.h"
#include "net/http/http.h"

namespace {

class HostileServer : public ::testing::Test {
protected:
    void SetUp() override { http_init(nullptr); }
    void TearDown() override {
        http_set_clock(nullptr);
        http_shutdown();
    }
};

// Steps a request to its end (at most ten seconds), noting the largest buffers it held on the way.
struct Outcome {
    int status = 0;
    uint32_t most_held = 0;
};
Outcome run(HttpRequest* r, const std::function<void()>& each_step = {}) {
    Outcome o;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!http_step(r) && std::chrono::steady_clock::now() < end) {
        o.most_held = std::max(o.most_held, r->body_capacity + r->line_capacity);
        if (each_step) each_step();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    o.most_held = std::max(o.most_held, r->body_capacity + r->line_capacity);
    int length = 0;
    std::free(http_collect(r, &o.status, &length));
    return o;
}

HttpRequest* start(const HostilePeer& peer, uint32_t answer_max, int deadline) {
    HttpRequest* r = http_start(nullptr, peer.url().c_str(), nullptr, 0, false);
    HttpLimits limits;
    limits.answer_max = answer_max;
    limits.deadline_seconds = deadline;
    http_set_limits(r, limits);
    return r;
}

TEST_F(HostileServer, SizesBeyondTheRequestEndItWithLittleHeld) {
    const std::string filler(4096, 'x');
    struct Case {
        const char* what;
        std::string head;   // sent first
        bool then_filler;   // then bytes without end
        int status;
    } cases[] = {
        {"a huge Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 1073741823\r\n\r\n", true,
         HTTP_ANSWER_TOO_LARGE},
        {"a huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3fffffff\r\n", true,
         HTTP_ANSWER_TOO_LARGE},
        {"a status line without end", "HTTP/1.1 200 ", true, HTTP_MALFORMED_RESPONSE},
        {"a header line without end", "HTTP/1.1 200 OK\r\nX-Long: ", true, HTTP_MALFORMED_RESPONSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostilePeer peer([&](long i, std::string* out) {
            if (i == 0) *out = c.head;
            else if (c.then_filler && i < 100000) *out = filler;
            else return false;
            return true;
        });
        Outcome o = run(start(peer, 64 * 1024, 60));
        EXPECT_EQ(o.status, c.status);
        EXPECT_LT(o.most_held, 256u * 1024) << "nothing grows toward what the server declares";
    }
}

TEST_F(HostileServer, AChunkedBodyWithoutEndStopsAtTheLimit) {
    HostilePeer peer([](long i, std::string* out) {
        *out = i == 0 ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" : "400\r\n" + std::string(1024, 'y') + "\r\n";
        return i < 100000;
    });
    Outcome o = run(start(peer, 100 * 1024, 60));
    EXPECT_EQ(o.status, HTTP_ANSWER_TOO_LARGE);
    // Socket buffers on loopback hold a few megabytes; a client that went on reading would take all 100 MB.
    EXPECT_LT(peer.bytes_sent(), 32L << 20) << "the client stopped reading soon after the limit";
}

int64_t trickle_now;
int64_t trickle_clock() { return trickle_now; }

TEST_F(HostileServer, ATrickleMeetsTheWholeDeadline) {
    // One byte at a time for as long as the client listens; the clock moves a second whenever a byte has come,
    // so the silence time-out never fires and only the whole deadline can end it.
    http_set_clock(trickle_clock);
    trickle_now = 1000;
    HostilePeer peer([](long i, std::string* out) {
        static const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        *out = i < (long)head.size() ? std::string(1, head[(size_t)i]) : std::string("z");
        return i < 200000;
    });
    HttpRequest* r = start(peer, 1 << 20, 30);
    uint32_t seen = 0;
    Outcome o = run(r, [&] {
        uint32_t now_seen = r->line_length + r->body_length + (r->status == 200);
        if (now_seen != seen) trickle_now++;
        seen = now_seen;
    });
    EXPECT_EQ(o.status, HTTP_REQUEST_TIMED_OUT);
    EXPECT_GE(trickle_now - 1000, 30);
    EXPECT_LE(trickle_now - 1000, 32) << "ended at the deadline";
}

bool always() { return true; }

TEST_F(HostileServer, AWaitingCallerCanCancel) {
    HostilePeer peer([](long, std::string*) { return false; });   // accepts and never answers
    HttpRequest* r = http_start(nullptr, peer.url().c_str(), nullptr, 0, false);
    HttpLimits limits;
    limits.cancelled = always;
    http_set_limits(r, limits);
    int status = 0, length = 0;
    auto t0 = std::chrono::steady_clock::now();
    std::free(http_collect(r, &status, &length));
    EXPECT_EQ(status, HTTP_CANCELLED);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

}  // namespace
