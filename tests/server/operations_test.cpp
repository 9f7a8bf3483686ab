// What an operator relies on: a stop that drains (uploads in flight are answered, none answered is lost, new
// connections are refused, the process ends in time), files under update/ that cannot hold a request, the
// metrics and the health answer, and a request log without secrets.
#include "metrics_text.h"
#include "raw_socket.h"
#include "server_harness.h"

#include "support/loopback.h"
#include "support/pg_cluster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Read from the steady clock, so a change of the wall clock during a test can't upset the time
// limits checked against it.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The three irregular entries and one regular file are put in place first, then each is asked for
// over its own exchange, and the stop is timed last because a request still stuck on an entry
// would show there.
TEST(Operations, FilesUnderUpdateThatAreNotRegularAreNotServedAndTheServerStillStops) {
    TestServer server;
    // mkdir fails on a folder that exists, so this holds only while nothing has made the data
    // directory yet; it has to come before start().
    ASSERT_EQ(mkdir(server.data_dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((server.data_dir + "/update").c_str(), 0700), 0);
    const std::string folder = server.data_dir + "/update/";
    {
        FILE* f = std::fopen((folder + "package.bin").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("BuTT", f);
        // Closing flushes the stdio buffer; until then the four bytes may not be in the file that
        // the server is asked for.
        std::fclose(f);
    }
    // A plain open of a FIFO for reading blocks until a writer comes, and none ever does here.
    // That is why each answer below has a time limit as well as a status.
    ASSERT_EQ(mkfifo((folder + "fifo.bin").c_str(), 0600), 0);
    // The target is relative to the link's own folder, so the link leads to the regular file that
    // is served with 200. Its 404 is therefore about being a link, not about a missing target.
    ASSERT_EQ(symlink("package.bin", (folder + "link.bin").c_str()), 0);
    ASSERT_EQ(mkdir((folder + "folder.bin").c_str(), 0700), 0);
    ASSERT_TRUE(server.start());
    struct Case {
        const char* name;
        const char* status;
    };
    // The regular file comes last: its 200 shows that the folder is served at all, so the 404s
    // mean something, and that the server still answers after the other three.
    const Case cases[] = {{"fifo.bin", "HTTP/1.1 404"}, {"link.bin", "HTTP/1.1 404"},
                          {"folder.bin", "HTTP/1.1 404"}, {"package.bin", "HTTP/1.1 200"}};
    for (const Case& c : cases) {
        double ms = 0;
        std::string answer = exchange_from(server, "127.0.0.1",
                                           std::string("GET /update/") + c.name + " HTTP/1.1\r\nHost: x\r\n", 3000, &ms);
        // Twelve characters cover "HTTP/1.1 " (9) and the three digits of the status. An empty
        // answer gives an empty prefix and fails the comparison without throwing.
        EXPECT_EQ(answer.substr(0, 12), c.status) << c.name << ": " << answer;
        EXPECT_LT(ms, 2000.0) << c.name;
    }
    auto stopping = Clock::now();
    EXPECT_EQ(server.stop(), 0);
    EXPECT_LT(ms_since(stopping), 5000.0);
}

enum class Store { SQLITE, POSTGRES };

// Each test of this fixture runs once per store. SetUp only prepares the database and the users;
// the test body starts the server itself, with the options it needs.
class DrainTest : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override {
        // For SQLite the harness's database setting stays as it is. A fatal failure here keeps the
        // test body from running.
        if (GetParam() == Store::POSTGRES) {
            std::string error;
            server.database = fresh_pg_database(&error);
            ASSERT_FALSE(server.database.empty()) << error;
        }
        // The password is the name plus "-pw"; the slow upload signs with the same rule and the
        // load threads sign in by it, so all three must change together.
        for (const char* u : USERS) ASSERT_TRUE(server.add_user(u, std::string(u) + "-pw"));
    }
    static constexpr const char* USERS[] = {"alice", "bob", "carol", "dave"};
    TestServer server;
};

// A signed upload whose headers and first half go now and whose second half goes when asked.
struct SlowUpload {
    // Negative means no connection. The test that receives the struct checks this and closes the
    // descriptor.
    int fd = -1;
    std::string rest;
};

SlowUpload begin_slow_upload(const TestServer& server, const std::string& name, const std::string& save,
                             const std::string& thumb) {
    std::string body = multipart_body({{"name", name}, {"data:save.bin", save}, {"thumb:thumb.bin", thumb}});
    // X-Auth-Objects lists the fields in the order in which auth_hash gets their values: name,
    // data, thumb. Content-Length counts the whole body, so after the first half the server still
    // has bytes to wait for: of 1001 bytes, 500 go now and 501 stay in rest.
    std::string head = "POST /zubrik/save.php HTTP/1.1\r\nHost: x\r\nContent-type: " + multipart_content_type() +
                       "\r\nX-Auth-User: alice\r\nX-Auth-Objects: name data thumb\r\nX-Auth-Hash: " +
                       auth_hash("alice", "alice-pw", {name, save, thumb}) +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    SlowUpload u;
    u.fd = connect_from(server, "127.0.0.3");
    send_text(u.fd, head + body.substr(0, body.size() / 2));
    u.rest = body.substr(body.size() / 2);
    return u;
}

// Eight threads upload without pause while one more upload is held half sent across the signal.
// After the process has ended, a second start on the same data checks every id that a client was
// given against the bytes it sent.
TEST_P(DrainTest, SigtermUnderLoadAnswersWhatIsInFlightRefusesNewConnectionsAndLosesNoUpload) {
    // The limits are set high so that the load itself is not turned away, and the five seconds of
    // drain leave room for the slow upload, which is finished about half a second after the
    // signal.
    ASSERT_TRUE(server.start({"--drain-seconds", "5", "--limit", "uploads=1000000/60", "--limit",
                              "connections=1000", "--replay-seconds", "0"}));
    std::vector<std::string> saves;
    // Four different sizes, 32x24, 48x32, 64x40 and 80x48, so that an id that returns another
    // upload's bytes is noticed.
    for (int k = 0; k < 4; ++k) saves.push_back(save_of_size(32 + 16 * k, 24 + 8 * k));
    const std::string thumb = sample_thumb();
    std::mutex mutex;
    // Written by all the threads under the mutex; read without it only after they are joined.
    std::map<std::string, size_t> answered;  // save id -> index of its bytes
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
        // The client number is captured by value because the loop goes on changing it; everything
        // else is shared by reference and outlives the threads, which are joined below.
        clients.emplace_back([&, c] {
            const std::string user = USERS[c % 4];
            for (int i = 0; !stop && i < 5000; ++i) {
                // Clients start at different saves and move on by one each time: client 3 sends
                // saves[3], then saves[0], then saves[1].
                size_t which = (size_t)(c + i) % saves.size();
                Answer a = form(server, "/zubrik/save.php", user, user + "-pw",
                                {{"name", "Load " + std::to_string(c) + "-" + std::to_string(i)},
                                 {"data:save.bin", saves[which]}, {"thumb:thumb.bin", thumb}});
                // Only an upload the server confirmed is a promise to keep. Connections refused or
                // cut during the drain are expected and are not recorded. The body is checked too,
                // as a 200 alone need not mean success.
                if (a.status == 200 && a.body.rfind("OK ", 0) == 0) {
                    std::lock_guard<std::mutex> lock(mutex);
                    answered[a.body.substr(3)] = which;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    SlowUpload slow = begin_slow_upload(server, "In flight", saves[0], thumb);
    ASSERT_GE(slow.fd, 0);
    // Gives the server time to read the first half, so that the upload really is under way when
    // the signal arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto signalled = Clock::now();
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    // Long enough for the server to stop listening, yet well inside the drain, so the connection
    // refused next and the upload finished after it both fall in the draining phase.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int late = connect_from(server, "127.0.0.4");
    EXPECT_LT(late, 0) << "new connections are refused while the server drains";
    if (late >= 0) close(late);
    // The upload that was under way when the signal came is still taken and answered.
    ASSERT_TRUE(send_text(slow.fd, slow.rest));
    bool closed = false;
    std::string answer = read_until_closed(slow.fd, 4000, &closed);
    close(slow.fd);
    // The blank line that ends the headers and "OK " make 4 + 3 = 7 characters; what follows them
    // is the save's id.
    size_t at = answer.find("\r\n\r\nOK ");
    ASSERT_NE(at, std::string::npos) << answer;
    std::string slow_id = answer.substr(at + 7);
    int status = wait_child(server.pid, 15);
    double stop_ms = ms_since(signalled);
    // The child has been waited for, so the system may give its number to another process; the
    // harness must not keep it.
    server.pid = -1;
    // Set only once the server is gone, so the load lasts through the whole drain.
    stop = true;
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(status, 0);
    // Five seconds of drain and three of slack, counted from the signal.
    EXPECT_LT(stop_ms, 8000.0) << "the drain is bounded";
    std::printf("stopped %.0f ms after SIGTERM with %zu uploads answered under load\n", stop_ms, answered.size());
    // With few or no answered uploads the loop at the end would pass while proving next to
    // nothing.
    ASSERT_GT(answered.size(), 10u);

    // A new process can only give back what was stored, so this catches uploads that were answered
    // but held in memory alone.
    ASSERT_TRUE(server.start());
    EXPECT_EQ(get(server, "/zubrik/saves/" + slow_id).body, saves[0]);
    for (const auto& [id, which] : answered) ASSERT_EQ(get(server, "/zubrik/saves/" + id).body, saves[which]) << id;
}

// The generator's text becomes part of the test's name, where googletest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, DrainTest, ::testing::Values(Store::SQLITE, Store::POSTGRES),
                         [](const ::testing::TestParamInfo<Store>& info) {
                             return info.param == Store::SQLITE ? std::string("SQLite") : std::string("PostgreSQL");
                         });

TEST(Operations, SigtermStopsWithinTheDrainWhateverTheConnectionsHold) {
    TestServer server;
    ASSERT_TRUE(server.start({"--drain-seconds", "1"}));
    // Idle, half a request line, headers and a body that never ends, and a kept connection after its answer.
    const std::string openings[] = {"", "GET /zubrik/vers",
                                    "POST /zubrik/save.php HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nxx",
                                    "GET /zubrik/version.txt HTTP/1.1\r\nHost: x\r\n\r\n"};
    // The descriptors stay open until the process has ended, so no connection goes away from the
    // client's side and the server has to end them itself.
    std::vector<int> held;
    for (const std::string& opening : openings) {
        int fd = connect_from(server, "127.0.0.1");
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(opening.empty() || send_text(fd, opening));
        held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto signalled = Clock::now();
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    int status = wait_child(server.pid, 15);
    double ms = ms_since(signalled);
    server.pid = -1;
    for (int fd : held) close(fd);
    EXPECT_EQ(status, 0);
    EXPECT_LT(ms, 3000.0) << "one second of drain, then the rest is cut";
    std::printf("stopped %.0f ms after SIGTERM with a body still arriving\n", ms);
}

// The samples after the requests so far, once the counter named has reached at least `least` (the server
// counts a request once its answer is out, so the client may be ahead by a moment).
std::map<std::string, double> metrics_when(int port, const std::string& sample, double least) {
    std::map<std::string, double> samples;
    // At most 100 tries, 20 ms apart, so about two seconds of waiting. If the value is never
    // reached, the last samples are returned and the caller's own comparisons report the
    // difference.
    for (int i = 0; i < 100; ++i) {
        samples.clear();
        std::string problem;
        std::string text = metrics_of(port);
        EXPECT_TRUE(parse_metrics(text, &samples, &problem)) << problem;
        // count() comes first because operator[] would add a missing sample as 0.
        if (samples.count(sample) && samples[sample] >= least) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return samples;
}

TEST(Operations, MetricsAreValidExpositionAndMoveWithTheRequests) {
    TestServer server;
    ASSERT_TRUE(server.add_user("alice", "alice-pw"));
    int port = free_loopback_port();
    // One login is allowed: the wrong password below uses it up, so the right one after it gets
    // 429.
    ASSERT_TRUE(server.start({"--metrics", "127.0.0.1:" + std::to_string(port), "--limit", "logins=1/600"}));
    // The key is the sample's text with its labels, so their order and quoting must match what
    // parse_metrics stores.
    const std::string VERSION = "zubrik_requests_total{route=\"version\",status=\"200\"}";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get(server, "/zubrik/version.txt").status, 200);
    EXPECT_EQ(get(server, "/zubrik/search.php?s=0&n=10&q=").status, 200);
    Answer up = form(server, "/zubrik/save.php", "alice", "alice-pw",
                     {{"name", "Counted"}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}});
    EXPECT_EQ(up.body.substr(0, 3), "OK ");
    EXPECT_EQ(form(server, "/zubrik/login.php", "alice", "wrong", {}).status, 200);
    EXPECT_EQ(form(server, "/zubrik/login.php", "alice", "alice-pw", {}).status, 429);
    EXPECT_EQ(get(server, "/zubrik/saves/99999").status, 404);

    // The last request made: the others were counted before it was.
    std::map<std::string, double> m =
        metrics_when(port, "zubrik_requests_total{route=\"save_file\",status=\"404\"}", 1);
    EXPECT_EQ(m[VERSION], 3);
    EXPECT_EQ(m["zubrik_requests_total{route=\"search\",status=\"200\"}"], 1);
    EXPECT_EQ(m["zubrik_requests_total{route=\"save\",status=\"200\"}"], 1);
    EXPECT_EQ(m["zubrik_requests_total{route=\"login\",status=\"429\"}"], 1);
    EXPECT_EQ(m["zubrik_requests_total{route=\"save_file\",status=\"404\"}"], 1);
    EXPECT_EQ(m["zubrik_limits_hit_total{limit=\"logins\"}"], 1);
    EXPECT_EQ(m["zubrik_request_duration_seconds_count{route=\"version\"}"], 3);
    // Histogram buckets are cumulative, so the +Inf bucket must equal the count.
    EXPECT_EQ(m["zubrik_request_duration_seconds_bucket{route=\"version\",le=\"+Inf\"}"], 3);
    EXPECT_EQ(m["zubrik_saves"], 1);
    EXPECT_EQ(m["zubrik_users"], 1);
    EXPECT_GT(m["zubrik_database_bytes"], 0);
    EXPECT_EQ(m["zubrik_store_up"], 1);
    EXPECT_EQ(m["zubrik_body_budget_limit_bytes"], 64 << 20);

    for (int i = 0; i < 2; ++i) EXPECT_EQ(get(server, "/zubrik/version.txt").status, 200);
    // Three requests before and two now make five.
    m = metrics_when(port, VERSION, 5);
    EXPECT_EQ(m[VERSION], 5) << "the counters move with the requests";
    EXPECT_EQ(m["zubrik_request_duration_seconds_count{route=\"version\"}"], 5);

    EXPECT_EQ(get(server, "/healthz").body, "OK\n");
    // Never started: it only carries the address of the metrics listener, so that get() can be
    // used on it.
    TestServer watch;
    watch.base_url = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(get(watch, "/healthz").status, 200);
    EXPECT_EQ(get(watch, "/zubrik/version.txt").status, 404) << "the operator's listener serves nothing else";
}

TEST(Operations, HealthTurns503WhilePostgresqlIsDownAndBackAfter) {
    // A cluster of its own, because the test stops and restarts it under the running server.
    PgCluster cluster;
    std::string error;
    ASSERT_TRUE(cluster.start(&error)) << error;
    TestServer server;
    server.database = cluster.create_database("health", &error);
    ASSERT_FALSE(server.database.empty()) << error;
    int port = free_loopback_port();
    ASSERT_TRUE(server.start({"--metrics", "127.0.0.1:" + std::to_string(port)}));
    TestServer watch;
    watch.base_url = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(get(server, "/healthz").status, 200);
    EXPECT_EQ(get(watch, "/healthz").status, 200);
    ASSERT_TRUE(cluster.stop());
    Answer down = get(server, "/healthz");
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(down.body, "The database cannot be reached at the moment.\n");
    EXPECT_EQ(get(watch, "/healthz").status, 503);
    std::map<std::string, double> m;
    std::string problem;
    ASSERT_TRUE(parse_metrics(metrics_of(port), &m, &problem)) << problem;
    EXPECT_EQ(m["zubrik_store_up"], 0);
    // Asked with count(), since operator[] would turn a missing gauge into a 0.
    EXPECT_EQ(m.count("zubrik_saves"), 0u) << "no stale gauges while the database is away";
    EXPECT_GT(m["zubrik_store_errors_total{kind=\"unavailable\"}"], 0);
    EXPECT_GT(m["zubrik_store_retries_total"], 0);
    ASSERT_TRUE(cluster.start(&error)) << error;
    // The server was not restarted and gets no grace period: the first request after the
    // database's return must already succeed.
    EXPECT_EQ(get(server, "/healthz").status, 200) << "back by itself";
}

TEST(Operations, TheRequestLogHasOneLineOfFieldsARequestAndNoSecrets) {
    TestServer server;
    ASSERT_TRUE(server.start());
    // Three ways to name a secret: plainly, with a capital letter, and with an escaped letter (%61
    // is "a", so the last name is "pass").
    EXPECT_EQ(get(server, "/zubrik/search.php?q=x&password=hunter2&Key=k3y&p%61ss=s3cret").status, 200);
    EXPECT_EQ(get(server, "/no/such/page").status, 404);
    // The log is read only after the process has ended, so no line is still to be written.
    server.stop();
    std::string log = read_file(server.log_path);
    for (const char* secret : {"hunter2", "k3y", "s3cret"}) EXPECT_EQ(log.find(secret), std::string::npos) << log;
    int lines = 0;
    // Moving on by one character keeps the search from finding the same "time=" again.
    for (size_t at = 0; (at = log.find("time=", at)) != std::string::npos; ++at) {
        // If the last line has no newline, find gives npos and the huge length is cut to the rest
        // of the log.
        std::string line = log.substr(at, log.find('\n', at) - at);
        if (line.find(" method=GET ") == std::string::npos) continue;
        ++lines;
        for (const char* field : {" address=127.0.0.1 ", " route=", " target=", " status=", " bytes=", " ms=", " user=-"})
            EXPECT_NE(line.find(field), std::string::npos) << field << " in " << line;
    }
    EXPECT_EQ(lines, 2);
    // The harmless q keeps its value and the three secrets become "-". The escaped name is logged
    // as it was sent, with its percent sign escaped in turn: p%61ss becomes p%2561ss.
    EXPECT_NE(log.find(" route=search target=/zubrik/search.php?q=x&password=-&Key=-&p%2561ss=- "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" route=web target=/no/such/page status=404 "), std::string::npos) << log;
}

}  // namespace
