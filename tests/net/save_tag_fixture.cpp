// The loopback peers of the save and tag tests: zubrik-server with the three users, and a small scripted HTTP
// peer on a thread.
#include "save_tag_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/font.h"
#include "net/current_save.h"
#include "net/http/form.h"
#include "net/http/http.h"
#include "net/http/md5.h"
#include "net/save_upload.h"
#include "net/search.h"
#include "net/server_config.h"
#include "net/server_reply.h"
#include "net/session.h"
#include "net/thumb_cache.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/signs.h"
#include "sim/walls.h"
#include "sim/sim_frame.h"

namespace savetag {

// Gives the tests two kinds of peer and the client state to talk to them. The real server gets its
// three users before it starts, while the scripted peer replays prepared raw answers from a worker
// thread and records the requests. use_server and sign_in set the program's global configuration
// and session; fetch, tag_add_as and listing take a base URL and leave the session alone. The
// screen test class resets those globals around a test, since they would otherwise carry over to
// the next.
bool LocalServer::start() {
    for (const User& u : {ALICE, BOB, ROOT})
        if (!add_user(u.name, u.password, u.admin)) return false;
    return TestServer::start({"--threads", "2"});
}

std::string http_answer(int status, const std::string& body) {
    char head[128];
    // The length counts the bytes of the body, and the close header matches the peer, which ends
    // the connection after one answer.
    std::snprintf(head, sizeof head, "HTTP/1.1 %d X\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n", status,
                  body.size());
    return head + body;
}

std::string header_of(const std::string& request, const std::string& name) {
    // The leading line feed ties the name to the start of a line, so "Length" does not match
    // inside "Content-Length". The match is case-sensitive and takes the first hit.
    std::string key = "\n" + name + ": ";
    size_t at = request.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    size_t end = request.find('\n', at);
    std::string value = request.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return value;
}

bool ScriptedPeer::start(std::vector<std::string> raw_answers) {
    answers = std::move(raw_answers);
    listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the zeroed address is 0, so bind picks a free one and getsockname reads it back
    // for base_url.
    if (bind(listener, (sockaddr*)&a, sizeof a) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, (sockaddr*)&a, &len) != 0)
        return false;
    base_url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    // The worker uses this object without a lock: leave answers alone while it runs, and read
    // requests after finish().
    worker = std::thread([this] {
        for (const std::string& answer : answers) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, idle_ms) <= 0) return;
            int c = accept(listener, nullptr, nullptr);
            if (c < 0) return;
            // Headers end at an empty line (the client ends its lines with a line feed alone).
            std::string req;
            size_t body_at = std::string::npos, want = 0;
            char chunk[8192];
            // Reads on until the header end is known and the announced body is in: with body_at
            // 120 and a Content-Length of 30 it stops at 150 bytes. Without that header want stays
            // 0, and the empty line ends the request.
            while (body_at == std::string::npos || req.size() < body_at + want) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, idle_ms) <= 0) break;
                ssize_t n = recv(c, chunk, sizeof chunk, 0);
                // A closed connection or an error ends the reading, but what arrived is still
                // recorded and answered.
                if (n <= 0) break;
                req.append(chunk, (size_t)n);
                if (body_at == std::string::npos && req.find("\n\n") != std::string::npos) {
                    body_at = req.find("\n\n") + 2;
                    std::string cl = header_of(req, "Content-Length");
                    want = cl.empty() ? 0 : (size_t)std::atol(cl.c_str());
                }
            }
            requests.push_back(req);
            // MSG_NOSIGNAL keeps a client that has already hung up from killing the test process
            // with SIGPIPE.
            if (send(c, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {}
            close(c);
        }
    });
    return true;
}

void ScriptedPeer::finish() {
    // The check allows a second call, as from the destructor, and a peer that never started. With
    // answers left over, the join waits until idle_ms runs out.
    if (worker.joinable()) worker.join();
}

ScriptedPeer::~ScriptedPeer() {
    // The worker polls the listener, so it has to end before the descriptor is closed.
    finish();
    if (listener >= 0) close(listener);
}

void use_server(const std::string& base_url) {
    std::string arg = "server:" + base_url;
    char* argv[] = {(char*)"zubrik", arg.data(), nullptr};
    server_config_init(2, argv);
}

void sign_in(const User& user) {
    session_reset();
    std::snprintf(server_session.user_name, sizeof server_session.user_name, "%s", user.name);
    md5_hex(server_session.auth_key, user.password, 0);
    server_session.logged_in = true;
    server_session.is_admin = user.admin;
}

Reply fetch(const std::string& base_url, const std::string& path) {
    Reply r;
    int length = 0;
    char* body = http_get((base_url + path).c_str(), &r.status, &length);
    if (body) r.body.assign(body, (size_t)length);
    std::free(body);
    return r;
}

std::string tag_add_as(const std::string& base_url, const User& user, const std::string& id, const std::string& tag) {
    char key[33];
    md5_hex(key, user.password, 0);
    const char* names[] = {"id", "tag", nullptr};
    const char* data[] = {id.c_str(), tag.c_str()};
    int status = 0, length = 0;
    char* body = http_form_request((base_url + "/zubrik/tagadd.php").c_str(), names, data, nullptr, user.name, key,
                                   &status, &length);
    // The status is not looked at, so the text of a refusal reaches the caller too.
    std::string out = body ? std::string(body, (size_t)length) : "";
    std::free(body);
    return out;
}

std::vector<std::string> listing(const std::string& base_url, const std::string& escaped_query) {
    Reply r = fetch(base_url, "/zubrik/search.php?s=0&n=50&v=1&q=" + escaped_query);
    std::vector<std::string> lines;
    size_t at = 0;
    while (r.status == 200 && at < r.body.size()) {
        size_t end = r.body.find('\n', at);
        if (end == std::string::npos) end = r.body.size();
        std::string line = r.body.substr(at, end - at);
        // rfind from position 0 is a prefix test; it drops the popular-tag lines that share the
        // answer with the saves.
        if (!line.empty() && line.rfind("TAG ", 0) != 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

void NetScreenTest::SetUp() {
    ScreenTest::SetUp();
    sp.keep = 16;
    http_init(nullptr);
    server_config_reset();
    session_reset();
    current_save_reset();
    thumb_cache_reset();
    search_reset();   // the browser opens on the front page, whatever search a test before this one left
    simulation_reset();
}

void NetScreenTest::TearDown() {
    ScreenTest::TearDown();
    current_save_reset();
    thumb_cache_reset();
    http_shutdown();
}

std::string NetScreenTest::upload_as(const User& user, const char* name) {
    sign_in(user);
    std::snprintf(current_save.save_name, SAVE_NAME_SIZE, "%s", name);
    // Emptied first, so that the id of an earlier save cannot be returned as the new one. The user
    // stays signed in afterwards.
    current_save.save_id[0] = '\0';
    current_save.is_online = current_save.is_own = true;
    ServerProblem problem;
    upload_current_save(current_save_identity(), &problem);
    return current_save.save_id;
}

}  // namespace savetag
