// The version check stepped frame by frame against the scripted loopback server, and the new-version notice.
#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <thread>
#include "app/version_check.h"
#include "gfx/font.h"
#include "http/script_server.h"
#include "net/http/http.h"
#include "net/server_config.h"
#include "platform/platform.h"

namespace {

// Drives the version check without the application: a server address is configured, a request is
// started and the poll is called once per simulated frame until the request pointer becomes null.
// The tests then look at the loop state, at the request the scripted server received, or at the
// state the request is in between polls. Parsing of version text and the notice's drawing and
// clicking are checked directly, with no server. The configuration is global, so the fixture
// resets it after each test.
void use_server(const std::string& url) {
    std::string arg = "server:" + url;
    char name[] = "zubrik";
    char* argv[] = {name, arg.data()};
    server_config_init(2, argv);
}

// Runs the poll once per frame until the request is answered; at most 20000 frames.
int frames_until_answered(LoopState& loop) {
    int frames = 0;
    // The limit turns a request that never ends into a failed expectation in the caller instead of
    // a hang.
    while (loop.version_request && frames < 20000) {
        version_check_poll(loop);
        frames++;
        // The pause gives the loopback traffic time to arrive; at 200 microseconds a frame, the
        // limit allows at least 4 seconds.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return frames;
}

std::string reply(int status, const std::string& body) {
    // The reason phrase is a plain X because only the status number matters, and Content-Length
    // follows from the body so the two always agree.
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

class VersionCheck : public ::testing::Test {
protected:
    void SetUp() override { version_check_init(""); }
    // Runs even when an ASSERT has ended a test early, perhaps with a request still in the loop
    // state; the server address is reset afterwards.
    void TearDown() override {
        version_check_exit(loop);
        server_config_reset();
    }
    LoopState loop{};
};

TEST_F(VersionCheck, ComparesTheServersVersionWithOurs) {
    // Our own version is 24.9, as the "same version" row shows. The parts compare as numbers,
    // major first: 24.10 is newer because 10 > 9, while 23.99 is older despite its larger minor. A
    // 404 gives no version even if its body reads 25.0. The two numbers stay 0 unless the version
    // is newer.
    struct Case { const char* what; int status; std::string body; bool newer; int major, minor; };
    const Case cases[] = {
        {"later minor", 200, "24.10", true, 24, 10},
        {"later major", 200, "25.0\n", true, 25, 0},
        {"same version", 200, "24.9", false, 0, 0},
        {"older", 200, "23.99", false, 0, 0},
        {"letters", 200, "version twenty-five", false, 0, 0},
        {"major only", 200, "25", false, 0, 0},
        {"not found", 404, "25.0", false, 0, 0},
    };
    for (const Case& c : cases) {
        ScriptServer server({{reply(c.status, c.body), ScriptReply::CLOSE}});
        use_server(server.url());
        // Clears the previous row's answer, so an earlier "newer" cannot carry over into a row
        // that expects none.
        loop = LoopState{};
        version_check_start(loop);
        ASSERT_NE(loop.version_request, nullptr);
        frames_until_answered(loop);
        EXPECT_EQ(loop.version_request, nullptr) << c.what;
        EXPECT_EQ(loop.new_version_available, c.newer) << c.what;
        EXPECT_EQ(loop.new_major, c.major) << c.what;
        EXPECT_EQ(loop.new_minor, c.minor) << c.what;
        ASSERT_EQ(server.requests().size(), 1u) << c.what;
        // Comparing the whole request means that an extra or missing header fails as well.
        EXPECT_EQ(server.requests()[0],
                  "GET /zubrik/version.txt HTTP/1.1\nHost: " + server.host() + "\nConnection: close\n\n");
    }
}

TEST_F(VersionCheck, RefusedConnectionStaysSilent) {
    use_server("http://127.0.0.1:" + std::to_string(ScriptServer::refused_port()));
    version_check_start(loop);
    frames_until_answered(loop);
    EXPECT_EQ(loop.version_request, nullptr);
    EXPECT_FALSE(loop.new_version_available);
}

TEST_F(VersionCheck, StepsTheRequestOnEverySixteenthFrame) {
    ScriptServer server({{reply(200, "24.10"), ScriptReply::CLOSE}});
    use_server(server.url());
    version_check_start(loop);
    ASSERT_EQ(loop.version_request->state, HTTP_RESOLVE);
    // The poll acts only at phase 0 and the phase wraps after 16 calls. This call makes the first
    // step and leaves phase 1; the next 15 only count back to 0, and the 17th makes the second
    // step.
    version_check_poll(loop);   // phase 0: one step
    EXPECT_EQ(loop.version_request->state, HTTP_RESOLVED);
    for (int i = 0; i < 15; i++) version_check_poll(loop);
    EXPECT_EQ(loop.version_request->state, HTTP_RESOLVED);
    EXPECT_EQ(loop.version_poll_phase, 0);
    version_check_poll(loop);
    EXPECT_EQ(loop.version_request->state, HTTP_CONNECTING);
    int frames = frames_until_answered(loop);   // starts at phase 1, so it ends on a multiple of 16
    // From phase 1, 15 polls pass before the 16th makes a step, so steps, and with them the
    // answer, fall on polls 16, 32, 48 and so on.
    EXPECT_EQ(frames % 16, 0);
    EXPECT_TRUE(loop.new_version_available);
}

TEST_F(VersionCheck, ParsesTwoDecimalNumbers) {
    // White space may surround either number and anything after the second is ignored, so 26.1.3
    // reads as 26.1. Both numbers and the dot are required. A number too large for an int is held
    // at 2147483647 rather than wrapping.
    struct Case { const char* text; bool ok; int major, minor; };
    const Case cases[] = {
        {"24.10", true, 24, 10}, {" 25.0\n", true, 25, 0}, {"24. 7", true, 24, 7}, {"26.1.3", true, 26, 1},
        {"24.", false, 0, 0}, {".5", false, 0, 0}, {"24,10", false, 0, 0}, {"", false, 0, 0},
        {"99999999999.1", true, 2147483647, 1},
    };
    for (const Case& c : cases) {
        int major = 0, minor = 0;
        EXPECT_EQ(version_parse(c.text, &major, &minor), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(major, c.major) << c.text;
            EXPECT_EQ(minor, c.minor) << c.text;
        }
    }
    EXPECT_FALSE(version_parse(nullptr, nullptr, nullptr));
}

TEST_F(VersionCheck, NoticeIsDrawnInItsFrameAndClickedThere) {
    static FrameBuffer fb;
    // White tells pixels the notice clears to 0 from pixels it never touches.
    for (uint32_t& p : fb.pixels) p = 0xFFFFFF;
    version_notice_draw(loop, fb);
    EXPECT_EQ(fb.pixels[370 * FB_W + 480], 0xFFFFFFu) << "nothing drawn without a newer version";

    loop.new_version_available = true;
    version_notice_draw(loop, fb);
    // The frame runs from x = 493 - w to 498 and y = 362 to 375, so only its left side moves with
    // the text. One cleared pixel surrounds it, from 492 - w to 499 and 361 to 376, and beyond
    // that the picture stays white.
    int w = text_width(VERSION_NOTICE_TEXT);
    auto at = [](int x, int y) { return fb.pixels[y * FB_W + x]; };
    const uint32_t yellow = 0xFFD820;
    EXPECT_EQ(at(493 - w, 362), yellow);
    EXPECT_EQ(at(498, 375), yellow);
    EXPECT_EQ(at(498, 362), yellow);
    EXPECT_EQ(at(493 - w, 375), yellow);
    EXPECT_EQ(at(492 - w, 361), 0u);   // cleared margin
    EXPECT_EQ(at(499, 376), 0u);
    EXPECT_EQ(at(500, 376), 0xFFFFFFu);
    EXPECT_EQ(at(491 - w, 370), 0xFFFFFFu);
    EXPECT_EQ(at(499, 377), 0xFFFFFFu);
    int text_pixels = 0;
    // Covers only the inside of the frame, where a pixel that is not 0 belongs to the text.
    for (int y = 363; y < 375; y++)
        for (int x = 494 - w; x < 498; x++) text_pixels += at(x, y) != 0;
    EXPECT_GT(text_pixels, 40);

    struct Click { int x, y; unsigned buttons, prev; bool hit; };
    // The yellow frame itself counts as a hit but the cleared margin does not: x = 498 hits and
    // 499 misses. Whichever button is used, it must have gone down in this frame, so one held
    // since the last frame does not click again.
    const Click clicks[] = {
        {493 - w, 362, BUTTON_LEFT, 0, true}, {498, 375, BUTTON_RIGHT, 0, true}, {480, 368, BUTTON_MIDDLE, 0, true},
        {492 - w, 368, BUTTON_LEFT, 0, false}, {499, 368, BUTTON_LEFT, 0, false}, {480, 361, BUTTON_LEFT, 0, false},
        {480, 376, BUTTON_LEFT, 0, false}, {480, 368, 0, 0, false}, {480, 368, BUTTON_LEFT, BUTTON_LEFT, false},
    };
    for (const Click& c : clicks) {
        loop.mouse_x = c.x;
        loop.mouse_y = c.y;
        loop.buttons = c.buttons;
        loop.prev_buttons = c.prev;
        EXPECT_EQ(version_notice_clicked(loop), c.hit) << c.x << "," << c.y;
    }
    loop.new_version_available = false;
    // The same place and a fresh press would hit if a newer version were known, so only the flag
    // can refuse it.
    loop.mouse_x = 480;
    loop.mouse_y = 368;
    loop.buttons = BUTTON_LEFT;
    loop.prev_buttons = 0;
    EXPECT_FALSE(version_notice_clicked(loop));
}

}  // namespace
