// Sign boxes, their drawing, and the sign editor driven through the scripted platform.
#include <functional>
#include <string>
#include "gfx/font.h"
#include "sim/signs.h"
#include "ui/sign_editor.h"
#include "support/screen_fixture.h"

namespace {

class SignsTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        signs_clear();
    }
    static void put(int slot, int x, int y, int justification, const char* text) {
        signs[slot].x = x;
        signs[slot].y = y;
        signs[slot].justification = justification;
        std::strcpy(signs[slot].text, text);
    }
    static int used() {
        int n = 0;
        for (const Sign& s : signs) n += s.text[0] != 0;
        return n;
    }
};

using Script = std::function<void(ScriptedPlatform&)>;
Script click(int x, int y) {
    return [=](ScriptedPlatform& s) { s.frame().mouse(x, y, BUTTON_LEFT).frame().mouse(x, y, 0); };
}
Script key(int sym) { return [=](ScriptedPlatform& s) { s.frame().key(sym); }; }
Script type(const char* text) { return [=](ScriptedPlatform& s) { s.text(text); }; }
Script idle() { return [](ScriptedPlatform& s) { s.frame(); }; }
Script quit() { return [](ScriptedPlatform& s) { s.frame().quit(); }; }

TEST_F(SignsTest, BoxGeometry) {
    // "aaaa" is 20 pixels of glyphs (a = 20): the box is 24 wide.
    struct Case { int x, y, justification; int left, top; };
    const Case cases[] = {
        {100, 10, 1, 88, 14},   // near the top the box hangs below the anchor
        {100, 18, 1, 88, 22},
        {100, 19, 1, 88, 1},    // from y 19 on it stands above
        {100, 200, 0, 100, 182},
        {100, 200, 2, 76, 182},
    };
    for (const Case& c : cases) {
        put(0, c.x, c.y, c.justification, "aaaa");
        SignBox b = sign_box(signs[0]);
        EXPECT_EQ(b.x, c.left) << c.y << " " << c.justification;
        EXPECT_EQ(b.y, c.top) << c.y << " " << c.justification;
        EXPECT_EQ(b.w, 24);
    }
    // An odd width is halved toward zero: "aaa" gives a = 15, a box of 19, left edge 100 - 9.
    put(0, 100, 50, 1, "aaa");
    EXPECT_EQ(sign_box(signs[0]).x, 91);
}

TEST_F(SignsTest, HitTestIncludesRightAndBottomEdges) {
    put(0, 100, 10, 1, "aaaa");   // box x 88..112, y 14..28
    struct Case { int x, y, slot; };
    for (Case c : {Case{88, 14, 0}, Case{112, 28, 0}, Case{112, 20, 0}, Case{113, 20, -1}, Case{87, 20, -1},
                   Case{100, 13, -1}, Case{100, 29, -1}})
        EXPECT_EQ(sign_at(c.x, c.y), c.slot) << c.x << "," << c.y;
    // A free slot is never hit, and the first sign in use wins where boxes overlap.
    put(1, 100, 10, 1, "aaaa");
    signs[0].text[0] = 0;
    EXPECT_EQ(sign_at(100, 20), 1);
    put(0, 100, 10, 0, "aaaa");
    EXPECT_EQ(sign_at(100, 20), 0);
}

TEST_F(SignsTest, DrawingBoxTextAndTick) {
    for (uint32_t& p : buf.pixels) p = 0x00FF00;
    put(0, 100, 10, 1, "aaaa");   // box 88..112 x 14..28, tick down from the anchor
    put(1, 300, 100, 0, "aaaa");  // box 300..324 x 82..96, tick up and to the right
    put(2, 450, 100, 2, "aaaa");  // box 426..450, tick up and to the left
    draw_signs(buf);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(px(100, 10 + k), 0xC0C0C0u) << k;
        EXPECT_EQ(px(300 + k, 100 - k), 0xC0C0C0u) << k;
        EXPECT_EQ(px(450 - k, 100 - k), 0xC0C0C0u) << k;
    }
    EXPECT_EQ(px(100, 9), 0x00FF00u);
    EXPECT_EQ(px(304, 96), 0xC0C0C0u);   // the bottom row of the box, not a fifth tick pixel
    EXPECT_EQ(px(88, 14), 0xC0C0C0u);
    EXPECT_EQ(px(112, 28), 0xC0C0C0u);
    EXPECT_EQ(px(89, 15), 0u);           // the inside is cleared
    EXPECT_EQ(px(111, 27), 0u);
    EXPECT_EQ(px(87, 20), 0x00FF00u);
    EXPECT_EQ(px(113, 20), 0x00FF00u);
    EXPECT_EQ(px(100, 29), 0x00FF00u);
    // The text is white at (box x + 3, box y + 3).
    static FrameBuffer ref;
    std::memset(ref.pixels, 0, sizeof ref.pixels);
    draw_text(ref, 91, 17, "aaaa", 255, 255, 255, 255);
    for (int y = 17; y < 27; y++)
        for (int x = 89; x < 112; x++) ASSERT_EQ(px(x, y), ref.pixels[y * FB_W + x]) << x << "," << y;
    // Free slots are not drawn.
    std::memset(buf.pixels, 0, sizeof buf.pixels);
    signs_clear();
    signs[3].x = 50;
    signs[3].y = 50;
    draw_signs(buf);
    for (uint32_t p : buf.pixels) ASSERT_EQ(p, 0u);
}

TEST_F(SignsTest, BoxesOffTheEdgeAreClipped) {
    put(0, 540, 300, 0, "a long sign running off the right edge");
    put(1, 2, 300, 2, "a long sign running off the left edge");
    put(2, 0, 0, 2, "corner");
    put(3, 543, 383, 0, "bottom right");
    draw_signs(buf);
    EXPECT_EQ(px(543, 282), 0xC0C0C0u);   // top row of sign 0 reaches the last column
    EXPECT_EQ(px(0, 282), 0xC0C0C0u);
}

class SignEditorTest : public SignsTest {
protected:
    // Opens the editor at (mx, my): one quiet frame for the release wait, then the script.
    void run(int mx, int my, const std::vector<Script>& steps) {
        DrivenPlatform& fresh = new_script();
        fresh.frame();
        for (const Script& s : steps) s(fresh);
        sign_editor(buf, mx, my);
        left = fresh.script.size();
        presented = fresh.presented_count;
        if (!fresh.presented.empty())        platform_install(&sp);
    }
    size_t left = 0;
    long presented = 0;
};

TEST_F(SignEditorTest, NewSignOutcomes) {
    struct Case { const char* name; std::vector<Script> steps; const char* text; int justification; };
    const Case cases[] = {
        {"Enter stores", {type("hi"), key(KEY_RETURN)}, "hi", 1},
        {"OK button stores", {type("hi"), click(200, 224)}, "hi", 1},
        {"sign icon stores", {type("hi"), click(190, 180)}, "hi", 1},
        {"window close stores", {type("hi"), quit()}, "hi", 1},
        {"Escape twice cancels", {type("hi"), key(KEY_ESCAPE), key(KEY_ESCAPE)}, "", 1},
        {"Escape unfocuses, then Enter stores", {type("hi"), key(KEY_ESCAPE), type("jk"), key(KEY_RETURN)}, "hi", 1},
        {"an empty store leaves the slot free", {key(KEY_RETURN)}, "", 1},
        {"left justification", {type("hi"), click(226, 194), key(KEY_RETURN)}, "hi", 0},
        {"right justification", {type("hi"), click(279, 211), key(KEY_RETURN)}, "hi", 2},
        {"centre again", {type("hi"), click(262, 200), click(250, 200), key(KEY_RETURN)}, "hi", 1},
        {"beside the buttons nothing", {type("hi"), click(280, 200), click(225, 200), key(KEY_RETURN)}, "hi", 1},
        {"no Delete on a new sign", {type("hi"), click(330, 200), key(KEY_RETURN)}, "hi", 1},
        {"a press in the field moves the caret", {type("ac"), click(207, 180), type("b"), key(KEY_RETURN)}, "abc", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signs_clear();
        run(40, 60, c.steps);
        EXPECT_STREQ(signs[0].text, c.text);
        EXPECT_EQ(signs[0].justification, c.justification);
        // The new sign's anchor and justification are taken when the editor opens, even if it is cancelled.
        EXPECT_EQ(signs[0].x, 40);
        EXPECT_EQ(signs[0].y, 60);
        EXPECT_EQ(used(), c.text[0] ? 1 : 0);
    }
}

TEST_F(SignEditorTest, EditingAnExistingSign) {
    put(0, 100, 100, 0, "hello");
    run(100, 90, {type("!"), click(262, 194), key(KEY_RETURN)});
    EXPECT_STREQ(signs[0].text, "hello!");
    EXPECT_EQ(signs[0].justification, 2);
    EXPECT_EQ(used(), 1);
    // Delete empties the sign (now right-justified, its box ends at x 100); what was typed is dropped.
    run(100, 90, {type("xyz"), click(310, 211)});
    EXPECT_EQ(used(), 0);
    EXPECT_EQ(left, 0u);
}

TEST_F(SignEditorTest, RightEdgeOfTheBoxSelectsTheSign) {
    put(0, 100, 10, 1, "aaaa");   // box x 88..112, y 14..28
    run(112, 28, {click(330, 200)});
    EXPECT_EQ(used(), 0);
    // One pixel further right is a new sign, and Delete does not exist there.
    put(0, 100, 10, 1, "aaaa");
    run(113, 28, {type("new"), click(330, 200), key(KEY_RETURN)});
    EXPECT_STREQ(signs[0].text, "aaaa");
    EXPECT_STREQ(signs[1].text, "new");
}

TEST_F(SignEditorTest, DeletedMiddleSlotIsTakenByTheNextSign) {
    put(0, 50, 50, 0, "one");
    put(1, 50, 150, 0, "two");
    put(2, 50, 250, 0, "three");
    run(55, 140, {click(330, 200)});
    EXPECT_EQ(signs[1].text[0], 0);
    run(300, 300, {type("four"), key(KEY_RETURN)});
    EXPECT_STREQ(signs[1].text, "four");
    EXPECT_EQ(signs[1].x, 300);
    EXPECT_STREQ(signs[2].text, "three");
}

TEST_F(SignEditorTest, AllSlotsInUseMakeAClickElsewhereDoNothing) {
    for (int i = 0; i < SIGN_COUNT; i++) put(i, 30 * i + 20, 100, 0, "s");
    for (uint32_t& p : buf.pixels) p = 0x808080;
    run(300, 300, {type("x"), key(KEY_RETURN)});
    EXPECT_EQ(presented, 0);
    EXPECT_EQ(left, 3u);                    // not even the release wait ran
    EXPECT_EQ(px(0, 0), 0x808080u);         // and the screen was not dimmed
    for (int i = 0; i < SIGN_COUNT; i++) EXPECT_STREQ(signs[i].text, "s");
    // A click on one of them still edits it.
    run(22, 90, {type("t"), key(KEY_RETURN)});
    EXPECT_STREQ(signs[0].text, "st");
}

TEST_F(SignEditorTest, DrawsOverTheDimmedScreen) {
    for (uint32_t& p : buf.pixels) p = 0xFFFFFF;
    put(0, 100, 100, 0, "hello");
    run(102, 90, {idle(), idle(), key(KEY_ESCAPE), key(KEY_ESCAPE)});
    EXPECT_EQ(presented, 4);
    // Dimmed once to (255 * 63) >> 8 = 62, not again each frame.
    EXPECT_EQ(shown(10, 10), 0x3E3E3Eu);
    EXPECT_EQ(shown(175, 190), 0x3E3E3Eu);
    EXPECT_EQ(shown(176, 152), 0xC0C0C0u);
    EXPECT_EQ(shown(177, 153), 0u);
    EXPECT_EQ(shown(310, 194), 0xFFFFFFu);   // the Delete frame, only for an existing sign
    static FrameBuffer ref;
    std::memset(ref.pixels, 0, sizeof ref.pixels);
    draw_text(ref, 184, 160, "Edit sign:", 255, 255, 255, 255);
    for (int y = 160; y < 170; y++)
        for (int x = 177; x < 367; x++) ASSERT_EQ(shown(x, y), ref.pixels[y * FB_W + x]) << x << "," << y;

    signs_clear();
    run(102, 90, {key(KEY_ESCAPE), key(KEY_ESCAPE)});
    EXPECT_EQ(shown(310, 194), 0u);
    std::memset(ref.pixels, 0, sizeof ref.pixels);
    draw_text(ref, 184, 160, "New sign:", 255, 255, 255, 255);
    for (int y = 160; y < 170; y++)
        for (int x = 177; x < 367; x++) ASSERT_EQ(shown(x, y), ref.pixels[y * FB_W + x]) << x << "," << y;
}

TEST_F(SignEditorTest, HeldButtonFromTheToolClickIsWaitedOut) {
    // The click that opened the editor is still held over the OK bar: it must not close the editor.
    DrivenPlatform& fresh = new_script();
    fresh.frame().mouse(200, 224, BUTTON_LEFT).frame().frame().mouse(200, 224, 0);
    fresh.text("ok").frame().key(KEY_RETURN);
    sign_editor(buf, 40, 60);
    EXPECT_STREQ(signs[0].text, "ok");
}

}  // namespace
