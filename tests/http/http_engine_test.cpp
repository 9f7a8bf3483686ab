// The request engine against the scripted loopback peer: request text, URL splitting, response parsing,
// kept connections, time-out, proxy and failure statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include "http/script_server.h"
#include "net/http/http.h"

namespace {

// Drives the HTTP engine over loopback connections and checks the request text it sends, the
// answers it parses, and the state, socket and status its records end with. A test typically
// scripts the replies of a ScriptServer, starts a record with http_start and finishes it through
// collect or get; step_until and http_step serve the tests that look at a record midway. A kept
// record goes back into http_start for its next request and finally to http_close, while one that
// is not kept ends with http_collect and is not touched afterwards. Clock and proxy belong to the
// engine rather than to a record, so the HttpEngine fixture sets them anew around each test.
const char OK2[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Starts with values no collected answer should have, so a field that http_collect failed to write
// shows up as -1. has_body keeps a null body apart from an empty one, which the string alone
// cannot do.
struct Answer {
    int status = -1;
    int length = -1;
    bool has_body = false;
    std::string body;
};

// Needs no stepping beforehand, because http_collect itself waits for the request to end. The body
// it returns belongs to the caller and is freed here; the length leaves out the terminating NUL,
// so body[a.length] is readable.
Answer collect(HttpRequest* r) {
    Answer a;
    char* body = http_collect(r, &a.status, &a.length);
    if (body) {
        a.has_body = true;
        EXPECT_EQ(body[a.length], 0) << "body must be NUL-terminated";
        a.body.assign(body, (size_t)a.length);
        std::free(body);
    }
    return a;
}

// Runs one request to its end. With kept, the record in *kept is restarted (null makes a new one)
// and the pointer is stored back for the next call; the caller must also pass keep as true, or the
// stored record would not outlive collect.
Answer get(const std::string& url, bool keep = false, HttpRequest** kept = nullptr) {
    HttpRequest* r = http_start(kept ? *kept : nullptr, url.c_str(), nullptr, 0, keep);
    if (kept) *kept = r;
    return collect(r);
}

// Steps until the request reaches the state (or finishes), for at most two seconds.
bool step_until(HttpRequest* r, HttpState target) {
    // Uses the real steady clock, so the limit still holds in tests where the engine's own clock
    // is frozen by fake_clock.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (r->state != target && std::chrono::steady_clock::now() < end) {
        // A true result means the request has finished and will not reach a later state, so
        // waiting on would only use up the two seconds. HTTP_DONE itself can be the target, hence
        // the comparison instead of a plain false.
        if (http_step(r)) return r->state == target;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return r->state == target;
}

// Time in seconds as the engine sees it after http_set_clock(fake_clock). It moves only when a
// test assigns it.
int64_t fake_now;
int64_t fake_clock() { return fake_now; }

class HttpEngine : public ::testing::Test {
protected:
    void SetUp() override {
        http_set_clock(nullptr);
        http_init(nullptr);
    }
    // Runs even when an ASSERT has left the test early, so a fake clock never stays installed for
    // the next test.
    void TearDown() override {
        http_set_clock(nullptr);
        http_shutdown();
    }
};

TEST_F(HttpEngine, RequestTextIsExact) {
    // A body_length of 0 with a non-null body means the body is measured as a C string: "hello"
    // gives Content-Length: 5. An explicit 3 lets "a\0b" through with its NUL inside.
    struct Case {
        const char* what;
        const char* path;
        const char* body;
        int body_length;
        bool keep;
        std::string expected;   // with H for the host
    };
    // The order of the header lines is part of the check: a GET has Connection: close after the
    // added headers, a POST has it before them. Keeping the connection leaves that line out
    // altogether.
    const Case cases[] = {
        {"get", "/a/b?c=1", nullptr, 0, false, "GET /a/b?c=1 HTTP/1.1\nHost: H\nX-One: 1\nX-Two: two words\nConnection: close\n\n"},
        {"kept get", "/k", nullptr, 0, true, "GET /k HTTP/1.1\nHost: H\nX-One: 1\nX-Two: two words\n\n"},
        {"post", "/p", "hello", 0, false,
         "POST /p HTTP/1.1\nHost: H\nConnection: close\nX-One: 1\nX-Two: two words\nContent-Length: 5\n\nhello"},
        {"binary post", "/p", "a\0b", 3, false,
         "POST /p HTTP/1.1\nHost: H\nConnection: close\nX-One: 1\nX-Two: two words\nContent-Length: 3\n\n" +
             std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        ScriptServer server({{OK2, ScriptReply::CLOSE}});
        HttpRequest* r = http_start(nullptr, server.url(c.path).c_str(), c.body, c.body_length, c.keep);
        // Headers go in between http_start and the first step, which here happens inside collect;
        // later the request text may already be on its way.
        http_add_header(r, "X-One", "1");
        http_add_header(r, "X-Two", "two words");
        http_add_header(r, "X-Bad", "v\nX-Injected: 1");   // a line break would add a header: dropped
        // A blank inside a header name is refused as well. Neither bad header appears in the
        // expected texts, so the exact comparison below proves both were dropped.
        http_add_header(r, "X Bad", "v");
        Answer a = collect(r);
        // Collecting leaves a kept record alive, so only that case has something to close.
        if (c.keep) http_close(r);
        EXPECT_EQ(a.status, 200) << c.what;
        EXPECT_EQ(a.body, "ok") << c.what;
        std::string expected = c.expected;
        // "Host: " is six characters long, so the offset lands on the placeholder H and replaces
        // just that one character.
        expected.replace(expected.find("Host: H") + 6, 1, server.host());
        ASSERT_EQ(server.requests().size(), 1u) << c.what;
        EXPECT_EQ(server.requests()[0], expected) << c.what;
    }
}

TEST_F(HttpEngine, SplitsUrls) {
    // The host keeps its port, the path keeps its query, and a URL without a path gets "/".
    struct Case { const char* url; bool ok; const char* host; const char* path; };
    const Case cases[] = {
        {"http://example.org:8080/a/b?x=1", true, "example.org:8080", "/a/b?x=1"},
        {"example.org/zubrik/x", true, "example.org", "/zubrik/x"},   // no scheme
        {"http://example.org", true, "example.org", "/"},
        {"http://h/", true, "h", "/"},
        {"http://", false, "", ""},
        {"", false, "", ""},
        {"http:///path", false, "", ""},
        {"http://example.org:", false, "", ""},
        {"http://example.org:/x", false, "", ""},
        {"https://example.org/x", false, "", ""},   // "https:" is taken as a host ending in ':'
        {"http://h/a b", false, "", ""},            // blanks and line breaks would change the request text
        {"http://h/a\nX-Injected: 1", false, "", ""},
        {"http://h/a\r", false, "", ""},
    };
    for (const Case& c : cases) {
        // Start as null because a refused URL may leave them unset; free accepts null, so both
        // outcomes share the same cleanup.
        char* host = nullptr;
        char* path = nullptr;
        ASSERT_EQ(http_split_url(c.url, &host, &path), c.ok) << c.url;
        if (c.ok) {
            EXPECT_STREQ(host, c.host) << c.url;
            EXPECT_STREQ(path, c.path) << c.url;
        }
        std::free(host);
        std::free(path);
    }
}

TEST_F(HttpEngine, BadUrlFailsAtStartWithoutNetwork) {
    for (const char* url : {"http://", "http://127.0.0.1:", "/just/a/path"}) {
        HttpRequest* r = http_start(nullptr, url, nullptr, 0, false);
        // The failure is already there when http_start returns: no step has run and no socket was
        // opened. A finished record still accepts http_step, which just reports the end again, and
        // it must still be collected.
        EXPECT_EQ(r->state, HTTP_DONE) << url;
        EXPECT_EQ(r->socket, -1) << url;
        EXPECT_TRUE(http_step(r));
        Answer a = collect(r);
        EXPECT_EQ(a.status, 601) << url;
        EXPECT_FALSE(a.has_body);
    }
}

TEST_F(HttpEngine, ParsesResponses) {
    std::string big(70000, 'x');
    // A repeating alphabet makes a misplaced block visible: losing or repeating 4096 bytes shifts
    // the letters by 4096 mod 26 = 14, which a run of equal letters would hide from the content
    // comparison.
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)('a' + i % 26);
    struct Case {
        const char* what;
        std::string reply;
        ScriptReply::After after;
        int status;
        bool has_body;
        std::string body;
    };
    // HANG leaves the connection open after the reply, so those answers must end by their own
    // length or last chunk, not by a close. Chunk sizes are hexadecimal: "a" announces ten bytes,
    // and what follows the semicolon is ignored. Header matching is exact: "content-length" counts
    // as no length at all, and "Chunked" or "chunked, x" falls back to Content-Length. An answer
    // cut short ends with 600 but still hands over the bytes that came.
    const Case cases[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", ScriptReply::HANG, 200, true, "hello"},
        {"line feeds only", "HTTP/1.1 404 Not Found\nContent-Length: 3\n\nnop", ScriptReply::HANG, 404, true, "nop"},
        {"body over many receives", "HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n" + big, ScriptReply::HANG,
         200, true, big},
        {"one chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         ScriptReply::HANG, 200, true, "hello"},
        {"chunk extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na;ext=1\r\n0123456789\r\n0\r\n\r\n",
         ScriptReply::HANG, 200, true, "0123456789"},
        {"chunks and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\nX-Trailer: 1\r\n\r\n",
         ScriptReply::HANG, 200, true, "abcde"},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nextra", ScriptReply::HANG, 200, false, ""},
        {"no length", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nnot read", ScriptReply::HANG, 200, false, ""},
        {"chunked in other case", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\nContent-Length: 3\r\n\r\nabc",
         ScriptReply::HANG, 200, true, "abc"},
        {"chunked with trailing text", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, x\r\nContent-Length: 3\r\n\r\nabc",
         ScriptReply::HANG, 200, true, "abc"},
        {"length in lower case", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello", ScriptReply::HANG, 200, false,
         ""},
        {"interim 100", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
         ScriptReply::HANG, 201, true, "ok"},
        {"status line without space", "HTTP/1.1\r\nContent-Length: 2\r\n\r\nok", ScriptReply::HANG, 603, false, ""},
        {"closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", ScriptReply::CLOSE, 600, true,
         "hello"},
        {"closed mid-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", ScriptReply::CLOSE, 600,
         true, "hel"},
        {"closed before answering", "", ScriptReply::CLOSE, 600, false, ""},
    };
    for (const Case& c : cases) {
        ScriptServer server({{c.reply, c.after}});
        Answer a = get(server.url("/x"));
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.has_body, c.has_body) << c.what;
        // Holds without a body too: the length must then be 0, not left unwritten.
        EXPECT_EQ(a.length, (int)c.body.size()) << c.what;
        // Compared as a bool so that a failure prints at most 80 characters instead of two
        // 70000-byte strings.
        EXPECT_TRUE(a.body == c.body) << c.what << ": " << a.body.substr(0, 80);
    }
}

TEST_F(HttpEngine, KeptConnectionIsReusedUntilConnectionClose) {
    // One reply per request, in order. The third announces the close, which should move the fourth
    // request to a new connection.
    ScriptServer server({{OK2},
                         {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo"},
                         {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\nthree", ScriptReply::CLOSE},
                         {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfour"}});
    HttpRequest* r = nullptr;
    EXPECT_EQ(get(server.url("/1"), true, &r).body, "ok");
    EXPECT_EQ(r->state, HTTP_READY);
    // Remembered to prove reuse: the same descriptor after the restart, before any step, means
    // nothing was closed or reconnected.
    int first_socket = r->socket;
    EXPECT_TRUE(fcntl(first_socket, F_GETFD) & FD_CLOEXEC) << "a kept connection must not outlive an exec";

    r = http_start(r, server.url("/2").c_str(), nullptr, 0, true);
    EXPECT_EQ(r->state, HTTP_READY) << "same host: no lookup, no connect";
    EXPECT_EQ(r->socket, first_socket);
    // Finished but not yet collected, which is when the progress figures can be compared with the
    // complete three-byte body.
    ASSERT_TRUE(step_until(r, HTTP_DONE));
    int total = -1, received = -1;
    http_progress(r, &total, &received);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(received, 3);
    EXPECT_EQ(collect(r).body, "two");

    EXPECT_EQ(get(server.url("/3"), true, &r).body, "three");
    // The server's Connection: close overrides the caller's wish to keep: the record survives, but
    // its socket is gone and it must begin with the lookup again.
    EXPECT_EQ(r->state, HTTP_RESOLVE);
    EXPECT_EQ(r->socket, -1);

    r = http_start(r, server.url("/4").c_str(), nullptr, 0, true);
    EXPECT_EQ(r->state, HTTP_RESOLVE) << "after Connection: close the next start resolves again";
    EXPECT_EQ(collect(r).body, "four");
    http_close(r);

    // Connection index of each request: the first three share connection 0, the fourth came over
    // connection 1.
    EXPECT_EQ(server.request_connections(), (std::vector<int>{0, 0, 0, 1}));
    for (const std::string& req : server.requests())
        EXPECT_EQ(req.find("Connection"), std::string::npos) << req;
}

TEST_F(HttpEngine, KeptConnectionIsDroppedWhenTheAnswerLeavesItUnusable) {
    struct Case { const char* what; std::string reply; ScriptReply::After after; };
    // In these cases the end of the answer is unknown or does not match the end of the received
    // bytes. On a reused connection, leftovers such as the second "HTTP/1.1 200 OK" would be read
    // as the start of the next answer.
    const Case cases[] = {
        {"no length", "HTTP/1.1 200 OK\r\n\r\n", ScriptReply::KEEP},
        {"malformed", "HTTP/1.1\r\n\r\n", ScriptReply::KEEP},
        {"bytes behind the answer", std::string(OK2) + "HTTP/1.1 200 OK\r\n", ScriptReply::KEEP},
        {"truncated", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", ScriptReply::CLOSE},
    };
    for (const Case& c : cases) {
        ScriptServer server({{c.reply, c.after}, {OK2}});
        HttpRequest* r = nullptr;
        get(server.url("/a"), true, &r);
        // Checked after collecting: the record itself stays usable, only its connection has been
        // given up.
        EXPECT_EQ(r->state, HTTP_RESOLVE) << c.what;
        EXPECT_EQ(r->socket, -1) << c.what;
        EXPECT_EQ(get(server.url("/b"), true, &r).body, "ok") << c.what;
        http_close(r);
        // One connection for the spoiled answer and one for the request after it.
        EXPECT_EQ(server.connections(), 2) << c.what;
    }
}

TEST_F(HttpEngine, RestartForAnotherHostReconnects) {
    ScriptServer a({{OK2}});
    ScriptServer b({{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}});
    HttpRequest* r = nullptr;
    EXPECT_EQ(get(a.url("/"), true, &r).body, "ok");
    // Makes sure a live connection to the first server exists; otherwise the RESOLVE state below
    // would prove nothing about the change of host.
    ASSERT_EQ(r->state, HTTP_READY);
    r = http_start(r, b.url("/other").c_str(), nullptr, 0, true);
    // Seen before any step, so http_start itself lets go of the old socket when the host differs.
    EXPECT_EQ(r->state, HTTP_RESOLVE);
    EXPECT_EQ(r->socket, -1);
    EXPECT_EQ(collect(r).body, "b");
    EXPECT_STREQ(r->connected_host, b.host().c_str());
    http_close(r);
    EXPECT_EQ(a.requests().size(), 1u);
    ASSERT_EQ(b.requests().size(), 1u);
    // The first 21 characters are the whole request line, its line feed and the H of the Host
    // header.
    EXPECT_EQ(b.requests()[0].substr(0, 21), "GET /other HTTP/1.1\nH");
}

TEST_F(HttpEngine, IdleConnectionClosedByServerIsReopenedOnce) {
    // The server closes the kept connection after each answer without saying so.
    ScriptServer server({{OK2, ScriptReply::CLOSE},
                         {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nagain", ScriptReply::CLOSE},
                         {"", ScriptReply::CLOSE}});
    HttpRequest* r = nullptr;
    EXPECT_EQ(get(server.url("/1"), true, &r).body, "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // let the close arrive
    // The record still counts its connection as ready, so the request first meets the closed
    // socket. The engine then connects once more and sends it again, and the caller sees only the
    // 200.
    Answer second = get(server.url("/2"), true, &r);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, "again");
    EXPECT_EQ(server.connections(), 2);
    // The third connection is closed again before any answer: one reopening only, then 600.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Answer third = get(server.url("/3"), true, &r);
    EXPECT_EQ(third.status, 600);
    EXPECT_FALSE(third.has_body);
    // An upper bound instead of an exact count; what matters is that the engine does not go on
    // reconnecting.
    EXPECT_LE(server.connections(), 4);
    http_close(r);
    std::vector<std::string> reqs = server.requests();
    // Guards the index below.
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].substr(0, 15), "GET /2 HTTP/1.1");
}

TEST_F(HttpEngine, SilentServerTimesOutFifteenSecondsAfterLastProgress) {
    ScriptServer server({{"", ScriptReply::HANG}});
    // Installed before http_start, so that the times the engine notes for this request come from
    // fake_now.
    http_set_clock(fake_clock);
    fake_now = 1000;
    HttpRequest* r = http_start(nullptr, server.url("/").c_str(), nullptr, 0, false);
    ASSERT_TRUE(step_until(r, HTTP_RECEIVING));
    // Exactly 15 seconds of silence is still allowed; the request ends only when more than 15 have
    // passed, at 1016.
    fake_now = 1015;
    EXPECT_FALSE(http_step(r));
    EXPECT_FALSE(http_step(r));
    fake_now = 1016;
    EXPECT_TRUE(http_step(r));
    Answer a = collect(r);
    EXPECT_EQ(a.status, 605);
    EXPECT_FALSE(a.has_body);

    // Bytes that arrive renew the time: it runs from the last of them, not from the start.
    ScriptServer partial({{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel", ScriptReply::HANG}});
    fake_now = 2000;
    r = http_start(nullptr, partial.url("/").c_str(), nullptr, 0, false);
    ASSERT_TRUE(step_until(r, HTTP_RECEIVING));
    // Moved on before the body is read, so the last progress falls at 2010 and not at the start.
    fake_now = 2010;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The reply crosses a real socket, so its arrival is awaited in real time while the engine's
    // clock stands still.
    while (r->body_length < 3 && std::chrono::steady_clock::now() < end) {
        EXPECT_FALSE(http_step(r));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(r->body_length, 3u);
    // 25 seconds after the start but only 15 after the last bytes, so the request must still be
    // running; at 2026 it is over the limit.
    fake_now = 2025;
    EXPECT_FALSE(http_step(r));
    fake_now = 2026;
    EXPECT_TRUE(http_step(r));
    a = collect(r);
    EXPECT_EQ(a.status, 605);
    // A time-out does not discard what had arrived: the partial body comes with the failure
    // status.
    EXPECT_EQ(a.body, "hel");
}

TEST_F(HttpEngine, ProxyGetsTheWholeUrlAndNoLookupHappens) {
    ScriptServer proxy({{OK2, ScriptReply::CLOSE}});
    // Replaces the proxy-less setup made by SetUp; http_init may be called again on a running
    // engine.
    http_init(proxy.host().c_str());
    // Looked up directly, this URL would be refused; through the proxy the host is never resolved.
    std::string url = "http://127.0.0.1:" + std::to_string(ScriptServer::refused_port()) + "/zubrik/version.txt";
    Answer a = get(url);
    EXPECT_EQ(a.status, 200);
    ASSERT_EQ(proxy.requests().size(), 1u);
    std::string host = url.substr(7, url.find('/', 7) - 7);
    EXPECT_EQ(proxy.requests()[0], "GET " + url + " HTTP/1.1\nHost: " + host + "\nConnection: close\n\n");
}

TEST_F(HttpEngine, FailureStatuses) {
    int refused = ScriptServer::refused_port();
    EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(refused) + "/").status, 600);
    // The part after the colon need not be a number: it is looked up as a service name, so an
    // unknown one fails in the lookup (602) and not in connecting (600).
    EXPECT_EQ(get("http://127.0.0.1:no-such-service/").status, 602);

    http_init("127.0.0.1:no-such-service");   // proxy cannot be resolved: the engine stays unavailable
    EXPECT_EQ(get("http://127.0.0.1/").status, 604);
    http_init(nullptr);
    // TearDown will shut the engine down a second time, so http_shutdown has to tolerate being
    // called when it is already down.
    http_shutdown();
    EXPECT_EQ(get("http://127.0.0.1/").status, 604);

    // A kept record made while the engine is unavailable survives its collection like any kept record.
    HttpRequest* kept = nullptr;
    EXPECT_EQ(get("http://127.0.0.1/", true, &kept).status, 604);
    // Back at RESOLVE rather than DONE, so the same record can be started again, as the next line
    // does.
    EXPECT_EQ(kept->state, HTTP_RESOLVE);
    EXPECT_EQ(get("http://127.0.0.1/", true, &kept).status, 604);
    http_close(kept);

    // Set to values other than the expected ones, so the checks show that http_collect writes both
    // results even for a null record.
    int status = 0, length = -1;
    EXPECT_EQ(http_collect(nullptr, &status, &length), nullptr);
    EXPECT_EQ(status, 600);
    EXPECT_EQ(length, 0);
}

TEST_F(HttpEngine, BodyMakesAPostWithItsLength) {
    ScriptServer server({{OK2, ScriptReply::CLOSE}});
    int status = 0, length = 0;
    // A zero length again means the body is measured, here to 3, and having a body is what turns
    // the request into a POST.
    char* body = http_collect(http_start(nullptr, server.url("/p").c_str(), "k=v", 0, false), &status, &length);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(status, 200);
    EXPECT_STREQ(body, "ok");
    std::free(body);
    EXPECT_EQ(server.requests()[0],
              "POST /p HTTP/1.1\nHost: " + server.host() + "\nConnection: close\nContent-Length: 3\n\nk=v");
}

TEST_F(HttpEngine, RestartOfABusyRecordEndsTheProcess) {
    // The statement runs in a child process, since the engine exits with code 1 there. The server
    // is created inside it because its thread would not carry over from the parent. The message is
    // matched against the child's standard error.
    EXPECT_EXIT(
        {
            ScriptServer server({{"", ScriptReply::HANG}});
            HttpRequest* r = http_start(nullptr, server.url("/").c_str(), nullptr, 0, true);
            step_until(r, HTTP_RECEIVING);
            http_start(r, server.url("/").c_str(), nullptr, 0, true);
        },
        ::testing::ExitedWithCode(1), "HTTP: unclean request restart state.\n");
}

TEST_F(HttpEngine, StatusTexts) {
    struct Case { int code; const char* text; };
    // Covers the edges and gaps of the known codes: 99 lies just below the first, 208 just after
    // 207, 508 between known neighbours, and 608 just past the engine's own codes, which run from
    // 600 to 607.
    const Case cases[] = {
        {100, "Continue"}, {102, "Processing"}, {200, "OK"}, {203, "Non-Authoritative Information"},
        {207, "Multi-Status"}, {306, "Switch Proxy"}, {307, "Temporary Redirect"},
        {407, "Proxy Authentication Required"}, {414, "Request URI Too Long"},
        {416, "Requested Range Not Satisfiable"}, {425, "Unordered Collection"}, {426, "Upgrade Required"},
        {505, "HTTP Version Not Supported"}, {509, "Bandwidth Limit Exceeded"}, {510, "Not Extended"},
        {600, "Internal Client Error"}, {601, "Unsupported Protocol"}, {602, "Server Not Found"},
        {603, "Malformed Response"}, {604, "Network Not Available"}, {605, "Request Timed Out"},
        {606, "Answer Too Large"}, {607, "Cancelled"},
        {0, "Unknown Status Code"}, {99, "Unknown Status Code"}, {208, "Unknown Status Code"},
        {418, "Unknown Status Code"}, {508, "Unknown Status Code"}, {608, "Unknown Status Code"},
    };
    for (const Case& c : cases) EXPECT_STREQ(http_status_text(c.code), c.text) << c.code;
}

}  // namespace
