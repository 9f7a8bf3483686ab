// Shared set-up of the save and tag tests: zubrik-server on a free loopback port with three users, a one-shot
// scripted HTTP peer for answers our server never gives, and the scripted platform the dialogs run on.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gfx/frame_buffer.h"
#include "platform/scripted_platform.h"
#include "support/screen_fixture.h"
#include "support/test_server.h"

namespace savetag {

struct User {
    const char* name;
    const char* password;
    bool admin;
};
inline constexpr User ALICE{"alice", "alice-pw", false};
inline constexpr User BOB{"bob", "bob-pw", false};
inline constexpr User ROOT{"root", "root-pw", true};

// zubrik-server with a temporary data directory holding ALICE, BOB and ROOT. Stopped and removed on destruction.
struct LocalServer : TestServer {
    bool start();
};

struct Reply {
    int status = 0;
    std::string body;
};

// A peer on 127.0.0.1 that answers up to `answers.size()` connections, one request each, with the given raw
// responses in turn, and records what it was sent. It gives up idle_ms after the last activity.
struct ScriptedPeer {
    int idle_ms = 5000;
    std::vector<std::string> answers;
    std::vector<std::string> requests;   // whole request texts, headers and body
    std::string base_url;
    int listener = -1;
    std::thread worker;

    bool start(std::vector<std::string> raw_answers);
    // Waits for the worker; the recorded requests are complete afterwards.
    void finish();
    ~ScriptedPeer();
};

// A raw HTTP/1.1 response with the status and body, framed with Content-Length.
std::string http_answer(int status, const std::string& body);
// The value of a header line of a recorded request ("" when absent).
std::string header_of(const std::string& request, const std::string& name);

// Points the client at base_url ("server:" argument of the program).
void use_server(const std::string& base_url);
// Marks the user signed in as a successful login would.
void sign_in(const User& user);
Reply fetch(const std::string& base_url, const std::string& path);
// Adds a tag to a save as the user, directly; the server's answer.
std::string tag_add_as(const std::string& base_url, const User& user, const std::string& id, const std::string& tag);
// The save lines of a search for the query text (already escaped), votes included.
std::vector<std::string> listing(const std::string& base_url, const std::string& escaped_query);

// Every test starts from an empty simulation, nobody signed in, no server identity, an empty thumbnail cache and
// no search remembered, on the scripted-screen fixture.
class NetScreenTest : public ScreenTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new save of `user` on the server, made the way the command bar makes it; its id.
    std::string upload_as(const User& user, const char* name);
};

}  // namespace savetag
