// The scripted-screen fixture of every modal-screen test (message boxes, sign editor, stamp browser, login,
// server browser, save and tag dialogs): a scripted platform installed at scale 1 that can ask the test for
// more frames, a clean input state, a frame buffer to draw into, and what the presented frames show.
#pragma once
#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "gfx/font.h"
#include "gfx/frame_buffer.h"
#include "platform/scripted_platform.h"
#include "ui/message_box.h"

constexpr int SCREEN_WAIT_SECONDS = 10;

// A scripted platform that asks the test for more frames whenever its script runs dry. `feed` appends frames
// and returns true, or returns false to let the script end (every later poll is a window-close request).
// `on_present` sees every presented frame.
class DrivenPlatform : public ScriptedPlatform {
public:
    std::function<bool(DrivenPlatform&)> feed;
    std::function<void()> on_present;
    void restart_feeding() { dry = false; }
    void begin_poll() override {
        if (script.empty() && feed && !dry) dry = !feed(*this);
        ScriptedPlatform::begin_poll();
    }
    void present(const FrameBuffer& fb, int scale) override {
        ScriptedPlatform::present(fb, scale);
        if (on_present) on_present();
    }

private:
    bool dry = false;
};

// One step of a driven script: wait (quiet frames, 1 ms apart, at most SCREEN_WAIT_SECONDS) until `until`
// holds, then append the frames of `then`.
struct Step {
    std::function<bool()> until;
    std::function<void(ScriptedPlatform&)> then;
};

// Where every screen test starts: scale 1, a clean input state, the platform installed, a black frame buffer.
inline void start_screen_test(ScriptedPlatform& platform, FrameBuffer& buf) {
    screen_scale = 1;
    input = InputState{};
    platform_install(&platform);
    std::memset(buf.pixels, 0, sizeof buf.pixels);
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { start_screen_test(sp, buf); }
    void TearDown() override { platform_install(nullptr); }

    // A new script on the fixture's platform, for one case of a table: nothing queued, nothing presented, no
    // feeding, `keep` frames kept. The platform stays installed.
    DrivenPlatform& new_script(size_t keep = 4) {
        sp = DrivenPlatform{};
        sp.keep = keep;
        platform_install(&sp);
        return sp;
    }

    // A pixel of the frame buffer, and of the last presented frame.
    uint32_t px(int x, int y) const { return buf.pixels[y * FB_W + x]; }
    uint32_t shown(int x, int y) const { return sp.last_pixel(x, y); }

    // Plays the steps through the platform; a step whose condition does not come true in time fails the test.
    void drive(std::vector<Step> steps) {
        size_t next = 0;
        auto started = std::chrono::steady_clock::now();
        sp.restart_feeding();
        sp.feed = [steps = std::move(steps), next, started](DrivenPlatform& p) mutable {
            while (next < steps.size()) {
                Step& s = steps[next];
                if (s.until && !s.until()) {
                    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(SCREEN_WAIT_SECONDS)) {
                        ADD_FAILURE() << "step " << next << " did not come about in time";
                        return false;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    p.frame();
                    return true;
                }
                started = std::chrono::steady_clock::now();
                next++;
                if (s.then) {
                    s.then(p);
                    if (!p.script.empty()) return true;
                }
            }
            return false;
        };
    }

    // True when the last presented frame shows a message box whose message (from y 188, x 160, laid out in
    // lines as the boxes do) is exactly `message` in white and, when a title is given, whose title is exactly
    // it in the error colour.
    bool box_shows(const char* message, const char* title = nullptr) const {
        if (sp.presented.empty()) return false;
        static char laid_out[MESSAGE_TEXT_SIZE];
        int lines = message_box_lines(message, laid_out);
        return box_rows_show(188, lines, laid_out, 255, 255, 255) &&
               (!title || box_rows_show(170, 1, title, 255, 64, 32));
    }

    // The run on s ended showing the error box with this title and line, or, with no title, presented
    // nothing. Takes over s's frames.
    void expect_message(const ScriptedPlatform& s, const char* title, const std::string& line) {
        sp.presented = s.presented;
        if (title) {
            EXPECT_TRUE(box_shows(line.c_str(), title)) << title << ": " << line;
        } else {
            EXPECT_EQ(s.presented_count, 0);
        }
    }

    // Counts the pixels of exactly colour c inside the rectangle x0..x1, y0..y1 of the last presented frame.
    int count_colour(uint32_t c, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) n += shown(x, y) == c;
        return n;
    }

    DrivenPlatform sp;
    static inline FrameBuffer buf;

private:
    // Text rows of a message box (x 153..391, from y0 over `lines` lines) match the text drawn alone at x 160.
    bool box_rows_show(int y0, int lines, const char* text, int r, int g, int b) const {
        static FrameBuffer ref;
        std::memset(ref.pixels, 0, sizeof ref.pixels);
        draw_text(ref, 160, y0, text, r, g, b, 255);
        for (int y = y0; y < y0 + FONT_LINE_PITCH * (lines - 1) + FONT_ROWS; y++)
            for (int x = 153; x <= 391; x++)
                if (shown(x, y) != ref.pixels[y * FB_W + x]) return false;
        return true;
    }
};
