// Limits that hold under abuse, each with a short window set by option: connections per address, the
// deadline of a whole request, the memory budget for bodies in flight, failed logins, uploads and tag
// requests per address, and the client address a trusted proxy names.
#include "raw_socket.h"
#include "server_harness.h"

#include "protocol/check.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The server's resident memory in KiB.
long resident_kib(int pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    // Stays -1 when no line of the status file matches, the same value as for a file that can't be
    // opened.
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

// "Connection: close" has the server end the connection after its answer, so read_until_closed
// returns then instead of waiting out its time.
const std::string VERSION_REQUEST = "GET /zubrik/version.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

TEST(Limits, SlowConnectionsBeyondThePerAddressLimitAreRefusedWhileAnotherAddressIsServed) {
    TestServer server;
    ASSERT_TRUE(server.start({"--limit", "connections=4", "--client-version", "30.1"}));
    std::vector<int> slow;
    for (int i = 0; i < 4; ++i) {
        int fd = connect_from(server, "127.0.0.1");
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_text(fd, "G"));  // a request that trickles in and never ends
        slow.push_back(fd);
    }
    // Gives the server time to take in all four connections before the extra one arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int round = 0; round < 3; ++round) {
        int extra = connect_from(server, "127.0.0.1");
        ASSERT_GE(extra, 0);
        // The result is ignored, since the server may already have closed this connection.
        send_text(extra, VERSION_REQUEST);
        bool closed = false;
        auto start = Clock::now();
        std::string answer = read_until_closed(extra, 2000, &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(answer, "") << "beyond the limit: closed without an answer";
        // Well below the 2000 ms that the read would wait, so the server closed it promptly.
        EXPECT_LT(ms_since(start), 1000.0);
        close(extra);

        int other = connect_from(server, "127.0.0.2");
        ASSERT_GE(other, 0);
        start = Clock::now();
        ASSERT_TRUE(send_text(other, VERSION_REQUEST));
        answer = read_until_closed(other, 2000, &closed);
        double served_ms = ms_since(start);
        close(other);
        // The blank line that ends the headers is part of the search, so the version must stand at
        // the very start of the body.
        EXPECT_NE(answer.find("\r\n\r\n30.1"), std::string::npos) << answer;
        EXPECT_LT(served_ms, 1000.0) << "the other address is served at once";
        std::printf("another address served in %.1f ms while 127.0.0.1 holds its 4 slow connections\n", served_ms);
        // One more byte per round keeps the slow requests moving but incomplete. A failed send
        // doesn't matter here.
        for (int fd : slow) send_text(fd, "E");
    }
    for (int fd : slow) close(fd);
    // The server has to notice the closed connections before their places can be used again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int again = connect_from(server, "127.0.0.1");
    ASSERT_TRUE(send_text(again, VERSION_REQUEST));
    bool closed = false;
    EXPECT_NE(read_until_closed(again, 2000, &closed).find("30.1"), std::string::npos) << "the slots came back";
    close(again);
}

TEST(Limits, TricklingRequestIsClosedAtItsDeadline) {
    TestServer server;
    ASSERT_TRUE(server.start({"--request-seconds", "2"}));
    int fd = connect_from(server, "127.0.0.1");
    ASSERT_GE(fd, 0);
    auto start = Clock::now();
    // The header is never finished. Its 252 bytes at one every 100 ms would take about 25 seconds,
    // so the request can't run out before the 2 second deadline.
    const std::string request = "POST /zubrik/save.php HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(200, 'p');
    bool closed = false;
    for (size_t i = 0; i < request.size() && ms_since(start) < 6000; ++i) {
        if (!send_text(fd, request.substr(i, 1))) break;  // one byte every 100 ms: never idle
        // This read is both the pause between two bytes and the check for the server closing.
        read_until_closed(fd, 100, &closed);
        if (closed) break;
    }
    double ms = ms_since(start);
    close(fd);
    EXPECT_TRUE(closed);
    // The clock starts after the connection is made, so the server's own count may be slightly
    // ahead; 100 ms of slack allows for that. A timeout restarted by each byte would miss the
    // upper bound.
    EXPECT_GE(ms, 1900.0);
    EXPECT_LT(ms, 3500.0);
    std::printf("trickling request closed after %.0f ms (deadline 2000 ms)\n", ms);
    EXPECT_EQ(get(server, "/zubrik/version.txt").status, 200);
}

TEST(Limits, RequestLineAndHeadersMustArriveWithinTheHeaderDeadline) {
    TestServer server;
    ASSERT_TRUE(server.start({"--header-seconds", "1", "--client-version", "30.1"}));
    struct Case {
        const char* what;
        std::string trickle;  // sent one byte every 100 ms
    };
    const Case cases[] = {{"a connection that sends nothing", ""},
                          {"headers trickling in", "GET /zubrik/version.txt HTTP/1.1\r\nX-Padding: " + std::string(100, 'p')}};
    for (const Case& c : cases) {
        int fd = connect_from(server, "127.0.0.1");
        ASSERT_GE(fd, 0);
        auto start = Clock::now();
        bool closed = false;
        for (size_t i = 0; !closed && ms_since(start) < 4000; ++i) {
            if (i < c.trickle.size()) send_text(fd, c.trickle.substr(i, 1));
            read_until_closed(fd, 100, &closed);
        }
        double ms = ms_since(start);
        close(fd);
        EXPECT_TRUE(closed) << c.what;
        EXPECT_GE(ms, 900.0) << c.what;
        EXPECT_LT(ms, 2500.0) << c.what;
    }
    // A kept connection may wait between requests longer than that: the deadline starts with a request's bytes.
    int fd = connect_from(server, "127.0.0.1");
    ASSERT_GE(fd, 0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(send_text(fd, "GET /zubrik/version.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
        bool closed = false;
        EXPECT_NE(read_until_closed(fd, 300, &closed).find("30.1"), std::string::npos) << "round " << round;
        EXPECT_FALSE(closed);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    close(fd);
}

TEST(Limits, BodiesBeyondTheBudgetGet503AndTheMemoryReturns) {
    TestServer server;
    // One address may fill the whole budget here, so that a single client can show where it ends.
    ASSERT_TRUE(server.start({"--body-budget", "48", "--address-body-budget", "48", "--limit", "connections=200"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long start_kib = resident_kib(server.pid);
    const size_t body = FORM_BYTES_MAX - 1;
    const std::string head = "POST /zubrik/save.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-type: "
                             "multipart/form-data, boundary=b\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n";
    const std::string chunk(64 * 1024, 'x');
    constexpr int CONNECTIONS = 60;
    std::vector<int> open_fds;
    for (int i = 0; i < CONNECTIONS; ++i) {
        int fd = connect_from(server, "127.0.0.1");
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_text(fd, head));
        // All of the body but its last byte. The budget is taken as the bytes arrive; a body beyond it is
        // read and dropped, and answered 503 once it is in.
        for (size_t sent = 0; sent + 1 < body;) {
            size_t n = std::min(chunk.size(), body - 1 - sent);
            if (!send_text(fd, chunk.substr(0, n))) break;
            sent += n;
        }
        open_fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long peak_kib = resident_kib(server.pid);
    EXPECT_EQ(get(server, "/zubrik/version.txt").status, 200) << "requests without a body are still served";
    size_t held = 0;
    int busy = 0;
    for (int fd : open_fds) {
        send_text(fd, "x");
        bool closed = false;
        std::string answer = read_until_closed(fd, 2000, &closed);
        if (answer.rfind("HTTP/1.1 503", 0) == 0) {
            EXPECT_NE(answer.find("The server is busy. Please try again in a minute."), std::string::npos);
            ++busy;
        } else {
            EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << "a held body reaches the handlers: " << answer;
            ++held;
        }
        close(fd);
    }
    EXPECT_GT(busy, 0);
    EXPECT_LE(held * body, (size_t)48 << 20) << "never more bodies than the budget";
    long end_kib = peak_kib;
    for (int i = 0; i < 50 && end_kib > start_kib + 16 * 1024; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        end_kib = resident_kib(server.pid);
    }
    std::printf("memory: %ld KiB at start, %ld KiB with %zu bodies held (%d refused with 503), %ld KiB after\n",
                start_kib, peak_kib, held, busy, end_kib);
    EXPECT_GT(peak_kib, start_kib + 24 * 1024) << "the held bodies are in memory";
#ifndef __SANITIZE_ADDRESS__
    // (AddressSanitizer's allocator keeps freed memory in quarantine: only a plain build can tell.)
    EXPECT_LT(end_kib, start_kib + 16 * 1024) << "and given back afterwards";
#endif
}

TEST(Limits, FailedLoginsReachTheLimitAndItLiftsAfterTheWindow) {
    TestServer server;
    ASSERT_TRUE(server.add_user("alice", "alice-pw"));
    ASSERT_TRUE(server.start({"--limit", "logins=3/2"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(form(server, "/zubrik/login.php", "alice", "guess", {}).body, "Wrong user name or password.");
    // The right password is refused as well: once the address has reached its limit, a correct
    // sign-in doesn't get past it.
    Answer a = form(server, "/zubrik/login.php", "alice", "alice-pw", {});
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.body, "Too many wrong sign-ins from your address. Please wait a few minutes and try again.");
    // Just past the 2 second window of "logins=3/2".
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(form(server, "/zubrik/login.php", "alice", "alice-pw", {}).body, "OK");
}

TEST(Limits, UploadsAndTagRequestsPerAddress) {
    TestServer server;
    ASSERT_TRUE(server.add_user("alice", "alice-pw"));
    ASSERT_TRUE(server.start({"--limit", "uploads=2/60", "--limit", "tags=2/60"}));
    const Fields upload = {{"name", "Sim"}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}};
    std::string id;
    for (int i = 0; i < 2; ++i) {
        Answer a = form(server, "/zubrik/save.php", "alice", "alice-pw", upload);
        ASSERT_EQ(a.body.compare(0, 3, "OK "), 0) << a.body;
        // The tag requests below need a save that exists, so the id of the last accepted upload is
        // kept.
        id = a.body.substr(3);
    }
    Answer a = form(server, "/zubrik/save.php", "alice", "alice-pw", upload);
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.body, "Too many uploads from your address. Please wait a few minutes and try again.");
    // Uploads are already used up here, yet tags are accepted: the two are counted apart.
    EXPECT_EQ(form(server, "/zubrik/tagadd.php", "alice", "alice-pw", {{"id", id}, {"tag", "a"}}).body, "OK a");
    EXPECT_EQ(form(server, "/zubrik/tagadd.php", "alice", "alice-pw", {{"id", id}, {"tag", "b"}}).body, "OK a b");
    a = form(server, "/zubrik/tagadd.php", "alice", "alice-pw", {{"id", id}, {"tag", "c"}});
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.body, "Too many tag changes and votes from your address. Please wait a few minutes and try again.");
    // The tag from the refused request must not have been stored.
    EXPECT_EQ(get(server, "/zubrik/tags.php?id=" + id).body, "a b");
}

// Behind a proxy every connection comes from the proxy; only the proxy named by --trust-proxy may say
// whose request it carries.
TEST(Limits, TheTrustedProxyNamesTheClientAddress) {
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        TestServer server;
        ASSERT_TRUE(server.add_user("alice", "alice-pw"));
        std::vector<std::string> args = {"--limit", "logins=1/60"};
        if (trusted) args.insert(args.end(), {"--trust-proxy", "127.0.0.1"});
        ASSERT_TRUE(server.start(args));
        auto login = [&](const char* real_ip, const char* password) {
            return raw(server, "/zubrik/login.php", "",
                       {{"X-Auth-User", "alice"}, {"X-Real-IP", real_ip},
                        {"X-Auth-Hash", auth_hash("alice", password, {})}});
        };
        EXPECT_EQ(login("203.0.113.5", "guess").status, 200);
        EXPECT_EQ(login("203.0.113.5", "alice-pw").status, 429);
        EXPECT_EQ(login("203.0.113.6", "alice-pw").body, trusted ? "OK" : "Too many wrong sign-ins from your "
                                                                         "address. Please wait a few minutes and "
                                                                         "try again.");
        server.stop();
        std::string log = read_file(server.log_path);
        EXPECT_EQ(log.find(" address=203.0.113.5 method=GET route=login") != std::string::npos, trusted) << log;
    }
}

}  // namespace
