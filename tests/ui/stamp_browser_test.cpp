// The stamp browser over a library filled in memory, driven through the scripted platform.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include "io/stamps.h"
#include "ui/stamp_browser.h"
#include "support/screen_fixture.h"

namespace {

class StampBrowserTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        stamps_reset();
    }
    void TearDown() override {
        stamps_reset();
        ScreenTest::TearDown();
    }
    // Slot s gets a w x h preview whose pixel (x, y) is s << 16 | y << 8 | x, so every pixel tells where it came
    // from; a zero size leaves the slot in use without a preview.
    static void fill(int s, int w, int h) {
        std::snprintf(stamp_slots[s].name, sizeof stamp_slots[s].name, "00000000%02x", s);
        if (w == 0) return;
        uint32_t* p = (uint32_t*)std::malloc(sizeof(uint32_t) * w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) p[y * w + x] = (uint32_t)(s << 16 | (y & 0xFF) << 8 | (x & 0xFF));
        stamp_slots[s].preview = p;
        stamp_slots[s].preview_w = w;
        stamp_slots[s].preview_h = h;
    }
    // One quiet frame for the release wait, the script, and one frame for the release wait after.
    int run(const std::function<void(ScriptedPlatform&)>& script) {
        sp.frame();
        script(sp);
        sp.frame().mouse(0, 0, 0);
        return stamp_browser(buf);
    }
};

TEST_F(StampBrowserTest, SlotFiveIsCentredOnItsCell) {
    fill(0, 20, 10);
    fill(5, 20, 10);
    run([](ScriptedPlatform& s) { s.frame().key(KEY_ESCAPE); });
    // Top-left (204 - 10, 144 - 5); interior pixels are the preview's, the border rows are dotted contrast.
    EXPECT_EQ(shown(195, 140), 0x050101u);
    EXPECT_EQ(shown(204, 144), 0x050500u | 10);
    EXPECT_EQ(shown(212, 147), 0x050812u);
    EXPECT_EQ(shown(194, 139), 0xC0C0C0u);   // corner: dark preview pixel turned light
    EXPECT_EQ(shown(195, 139), 0x050001u);   // every second pixel of the top row only
    EXPECT_EQ(shown(193, 144), 0u);
    EXPECT_EQ(shown(214, 144), 0u);
    EXPECT_EQ(shown(58, 43), 0xC0C0C0u);     // slot 0 at (68 - 10, 48 - 5)
}

TEST_F(StampBrowserTest, AnswersFromThePointer) {
    fill(0, 100, 50);   // x 18..117, y 23..72
    fill(1, 100, 50);   // x 154..253
    fill(2, 0, 0);      // in use but without a preview: skipped
    auto at = [](int x, int y, unsigned buttons) {
        return [=](ScriptedPlatform& s) { s.frame().mouse(x, y, buttons); };
    };
    auto key = [](int x, int y, int sym) {
        return [=](ScriptedPlatform& s) { s.frame().mouse(x, y, 0).key(sym); };
    };
    struct Case { const char* name; std::function<void(ScriptedPlatform&)> script; int answer; };
    const Case cases[] = {
        {"left click on slot 1", at(200, 50, BUTTON_LEFT), 1},
        {"left click on the first pixel", at(18, 23, BUTTON_LEFT), 0},
        {"left click on the last pixel", at(117, 72, BUTTON_LEFT), 0},
        {"left click just past it", at(118, 72, BUTTON_LEFT), -1},
        {"left click between previews", at(136, 50, BUTTON_LEFT), -1},
        {"left click on a slot without preview", at(340, 48, BUTTON_LEFT), -1},
        {"right click on a preview", at(200, 50, BUTTON_RIGHT), -1},
        {"Enter", key(200, 50, KEY_RETURN), 1},
        {"Escape", key(200, 50, KEY_ESCAPE), -1},
        {"left and right together do not end it", [](ScriptedPlatform& s) {
             s.frame().mouse(200, 50, BUTTON_LEFT | BUTTON_RIGHT).frame().mouse(50, 50, BUTTON_LEFT);
         }, 0},
        {"middle button does not end it", [](ScriptedPlatform& s) {
             s.frame().mouse(200, 50, BUTTON_MIDDLE).frame().mouse(50, 50, 0).key(KEY_RETURN);
         }, 0},
        {"window close takes the preview under the pointer", [](ScriptedPlatform& s) {
             s.frame().mouse(200, 50, 0).frame().quit();
         }, 1},
        {"window close on the first turn chooses nothing", [](ScriptedPlatform& s) { s.frame().mouse(200, 50, 0).quit(); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sp.script.clear();
        EXPECT_EQ(run(c.script), c.answer);
        EXPECT_TRUE(sp.script.empty());
    }
    // Nothing in the library changed.
    EXPECT_STREQ(stamp_slots[0].name, "0000000000");
    EXPECT_STREQ(stamp_slots[1].name, "0000000001");
}

TEST_F(StampBrowserTest, ButtonHeldAtOpeningIsIgnoredUntilReleased) {
    fill(0, 100, 50);
    fill(1, 100, 50);
    // The K key's frame had the left button down over slot 0; it stays down for two frames.
    sp.frame().mouse(60, 50, BUTTON_LEFT).frame().frame().mouse(60, 50, 0);
    sp.frame().mouse(200, 50, 0).frame().mouse(200, 50, BUTTON_LEFT);
    sp.frame().mouse(200, 50, 0).frames(2);
    EXPECT_EQ(stamp_browser(buf), 1);
    EXPECT_EQ(sp.script.size(), 2u);
    EXPECT_EQ(sp.presented_count, 2);
}

TEST_F(StampBrowserTest, SixteenFullSizePreviewsFillTheAreaAndLeaveTheMenuBlack) {
    for (int s = 0; s < STAMP_COUNT; s++) fill(s, 136, 96);
    for (uint32_t& p : buf.pixels) p = 0x777777;
    run([](ScriptedPlatform& s) { s.frame().key(KEY_ESCAPE); });
    // Every pixel of the area belongs to the preview of its cell (or is a dotted border pixel).
    for (int y = 0; y < SIM_H; y++) {
        for (int x = 0; x < SIM_W; x++) {
            int s = (y / 96) * 4 + x / 136, lx = x % 136, ly = y % 96;
            uint32_t want = (uint32_t)(s << 16 | ly << 8 | lx);
            uint32_t got = shown(x, y);
            bool border = lx == 0 || ly == 0 || lx == 135 || ly == 95;
            if (got != want && !(border && (got == 0xC0C0C0 || got == 0x404040))) {
                ADD_FAILURE() << x << "," << y;
                return;
            }
        }
    }
    for (int y = SIM_H; y < FB_H; y++)
        for (int x = 0; x < FB_W; x++) ASSERT_EQ(shown(x, y), 0u) << x << "," << y;
}

TEST_F(StampBrowserTest, OversizedPreviewIsClippedToTheBuffer) {
    fill(15, 300, 200);   // x 326..625, y 236..435: past the right edge and into the menu band
    EXPECT_EQ(run([](ScriptedPlatform& s) { s.frame().mouse(543, 435, BUTTON_LEFT); }), 15);
    EXPECT_EQ(shown(543, 435), (uint32_t)(15 << 16 | 199 << 8 | 217));
    EXPECT_EQ(shown(300, 436), 0u);
}

}  // namespace
