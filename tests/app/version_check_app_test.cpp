// The version check inside the running application, through the scripted platform, against the scripted
// loopback server.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "app/version_check.h"
#include "app_fixture.h"
#include "gfx/font.h"
#include "http/script_server.h"

namespace {

// Starts the whole application against a scripted HTTP server or a refused port and runs frames
// until the version request is gone. The outcome is then read twice, from the flag in the loop
// state and from one pixel of the last picture. The server address has to be set before start(),
// through an argument in one test and the environment in the other.
class VersionCheckInApp : public AppFixture {
protected:
    // Runs frames until the version request is answered (at most 3000 frames).
    void run_until_answered() {
        sp.frames(3000);
        for (int i = 0; i < 3000 && loop.version_request; i++) ASSERT_TRUE(app_frame());
        // A null request means it is finished, whether it succeeded or failed; reaching the frame
        // limit with it still open fails here.
        EXPECT_EQ(loop.version_request, nullptr);
        sp.frame();
        ASSERT_TRUE(app_frame());   // one more frame shows the result
    }
    // This pixel is the lower right corner of the notice's yellow frame, so it does not depend on
    // the text.
    uint32_t notice_corner() { return sp.last_pixel(498, 375); }
};

TEST_F(VersionCheckInApp, NewerVersionShowsTheNotice) {
    struct Case { const char* body; bool shown; };
    // 24.10 must count as newer than 24.9, which comparing the versions as text would get wrong.
    for (Case c : {Case{"24.10", true}, Case{"24.9", false}, Case{"letters", false}}) {
        std::string body = c.body;
        ScriptServer server({{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                              ScriptReply::CLOSE}});
        start({"server:" + server.url()});
        run_until_answered();
        EXPECT_EQ(loop.new_version_available, c.shown) << c.body;
        EXPECT_EQ(notice_corner() == 0xFFD820u, c.shown) << c.body;
        EXPECT_EQ(app_exit(), 0);
        ASSERT_EQ(server.requests().size(), 1u) << c.body;
        // The 31 characters stop just before the minor digit of the HTTP version, so either 1.0 or
        // 1.1 is accepted.
        EXPECT_EQ(server.requests()[0].substr(0, 31), "GET /zubrik/version.txt HTTP/1.");
    }
}

TEST_F(VersionCheckInApp, RefusedConnectionStaysSilent) {
    setenv("ZUBRIK_SERVER", ("http://127.0.0.1:" + std::to_string(ScriptServer::refused_port())).c_str(), 1);
    start();
    run_until_answered();
    EXPECT_FALSE(loop.new_version_available);
    EXPECT_NE(notice_corner(), 0xFFD820u);
    EXPECT_EQ(app_exit(), 0);
    // The environment belongs to the whole test process, so the variable is removed before other
    // tests run.
    unsetenv("ZUBRIK_SERVER");
}

}  // namespace
