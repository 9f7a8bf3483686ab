// The download's progress box: the bar and its percentage with a known length, "Waiting..." without one,
// drawn frame by frame through the scripted platform while a loopback peer sends the package.
#include <string>
#include "gfx/font.h"
#include "http/hostile_peer.h"
#include "http/script_server.h"
#include <chrono>
#include <thread>
#include "update_fixture.h"

using namespace update_test;

namespace {

constexpr uint32_t YELLOW = 0xFFD820;

uint32_t at(const uint32_t* frame, int x, int y) { return frame[y * FB_W + x]; }

// Yellow pixels of row 208 from the bar's left end on.
int bar_width(const uint32_t* frame) {
    int w = 0;
    while (w < 240 && at(frame, 154 + w, 208) == YELLOW) w++;
    return w;
}

// The bar's rows with only the given text drawn at its centred place, and the given bar.
bool text_row_matches(const uint32_t* frame, const char* text, int r, int g, int b, int width) {
    static FrameBuffer ref;
    std::memset(ref.pixels, 0, sizeof ref.pixels);
    for (int y = 208; y <= 220; y++)
        for (int x = 154; x < 154 + width; x++) ref.pixels[y * FB_W + x] = YELLOW;
    draw_text(ref, 272 - (text_width(text) - 1) / 2, 210, text, r, g, b, 255);
    for (int y = 207; y <= 221; y++)
        for (int x = 153; x <= 391; x++)
            if (at(frame, x, y) != ref.pixels[y * FB_W + x]) return false;
    return true;
}

TEST(DownloadProgress, BarAndPercentage) {
    struct Case { int total, received, width; const char* text; bool black; };
    const Case cases[] = {
        {100, 100, 236, "100%", true},
        {100, 50, 118, "50%", true},
        {100, 49, 115, "49%", false},
        {1000, 1, 0, "0%", false},
        {200, 1, 1, "0%", false},
        {50000000, 50000000, 236, "100%", true},   // megabytes: no overflow of received x 236
        {50000000, 24999999, 117, "49%", false},
    };
    static FrameBuffer buf;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.received) + "/" + std::to_string(c.total));
        for (uint32_t& p : buf.pixels) p = 0x123456;
        draw_download_progress(buf, c.total, c.received);
        EXPECT_EQ(bar_width(buf.pixels), c.width);
        int shade = c.black ? 0 : 192;
        EXPECT_TRUE(text_row_matches(buf.pixels, c.text, shade, shade, shade, c.width));
        EXPECT_EQ(at(buf.pixels, 152, 206), 0xC0C0C0u);
        EXPECT_EQ(at(buf.pixels, 392, 222), 0xC0C0C0u);
        EXPECT_EQ(at(buf.pixels, 152, 162), 0xC0C0C0u);
        EXPECT_EQ(at(buf.pixels, 151, 161), 0u);
        EXPECT_EQ(at(buf.pixels, 150, 161), 0x123456u) << "outside the box stays";
    }
    draw_download_progress(buf, 0, 5000);
    EXPECT_EQ(bar_width(buf.pixels), 0);
    EXPECT_TRUE(text_row_matches(buf.pixels, "Waiting...", 255, 216, 32, 0));
}

// Looks at every frame the download presents.
class ProgressWatcher : public ScriptedPlatform {
public:
    std::vector<int> widths;   // bar width of each progress frame, -1 for a "Waiting..." frame
    int other = 0;             // frames that are neither
    void present(const FrameBuffer& fb, int scale) override {
        if (at(fb.pixels, 161, 172) == 0 && bar_width(fb.pixels) == 0 &&
            text_row_matches(fb.pixels, "Waiting...", 255, 216, 32, 0)) {
            widths.push_back(-1);
        } else if (bar_width(fb.pixels) > 0) {
            widths.push_back(bar_width(fb.pixels));
        } else {
            other++;
        }
        ScriptedPlatform::present(fb, scale);
    }
};

// Bytes that bzip2 cannot shrink, made without the simulation's random source.
std::string noise(size_t n) {
    std::string s(n, 0);
    uint32_t x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = (char)x;
    }
    return s;
}

class DownloadTest : public UpdateTest {};

TEST_F(DownloadTest, KnownLengthFillsTheBar) {
    std::string package = package_of(noise(300000));
    ScriptServer server({{answer_200(package), ScriptReply::CLOSE}, {answer_200(key.sign_update("24.10", package)), ScriptReply::CLOSE}});
    update_set_key_hex(key.hex.c_str());
    ProgressWatcher watch;
    watch.keep = 1;
    platform_install(&watch);
    int length = 0;
    char* exe = download_update(buf, server.url("/p.bin").c_str(), 24, 10, &length);
    ASSERT_NE(exe, nullptr);
    std::free(exe);
    EXPECT_EQ(watch.other, 0);
    ASSERT_GT(watch.widths.size(), 20u) << "one frame per step of at most 4096 bytes";
    // "Waiting..." only until the headers have given the length; then a bar that only grows.
    size_t first_bar = 0;
    while (first_bar < watch.widths.size() && watch.widths[first_bar] < 0) first_bar++;
    ASSERT_LT(first_bar, watch.widths.size());
    for (size_t i = first_bar + 1; i < watch.widths.size(); i++) {
        EXPECT_GE(watch.widths[i], watch.widths[i - 1]) << i;
    }
    EXPECT_GT(watch.widths.back(), 200);
    EXPECT_LE(watch.widths.back(), 236);
}

TEST_F(DownloadTest, NoLengthWaitsThroughout) {
    std::string package = package_of(noise(100000));
    ScriptServer server({{answer_chunked(package, 2000), ScriptReply::CLOSE},
                         {answer_200(key.sign_update("24.10", package)), ScriptReply::CLOSE}});
    update_set_key_hex(key.hex.c_str());
    ProgressWatcher watch;
    watch.keep = 1;
    platform_install(&watch);
    int length = 0;
    char* exe = download_update(buf, server.url("/p.bin").c_str(), 24, 10, &length);
    ASSERT_NE(exe, nullptr) << "the chunked package arrived whole";
    EXPECT_EQ(length, 100000);
    std::free(exe);
    EXPECT_EQ(watch.other, 0);
    ASSERT_GT(watch.widths.size(), 20u);
    for (int w : watch.widths) EXPECT_EQ(w, -1);
}

}  // namespace

TEST_F(DownloadTest, EscapeGivesUpADownloadThatTrickles) {
    // A server that sends its headers and then one byte now and then: Escape ends the wait at once, with no
    // executable and no error box.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n";
    HostilePeer peer([&](long i, std::string* out) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        *out = i == 0 ? head : std::string("x");
        return i < 2000;
    });
    update_set_key_hex(key.hex.c_str());
    sp.frames(10).frame().key(KEY_ESCAPE).frames(5);
    int length = 0;
    auto t0 = std::chrono::steady_clock::now();
    char* exe = download_update(buf, peer.url("/p.bin").c_str(), 24, 10, &length);
    EXPECT_EQ(exe, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_LT(peer.bytes_sent(), (long)head.size() + 400);
}
