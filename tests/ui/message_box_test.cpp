// The error, information and confirmation boxes and the wait notice, run through the scripted platform.
#include <functional>
#include <string>
#include <vector>
#include "gfx/display.h"
#include "gfx/font.h"
#include "ui/message_box.h"
#include "support/screen_fixture.h"

namespace {

class MessageBoxTest : public ScreenTest {
protected:
    // The rows of the title and the message inside the box, compared against the two texts drawn on black.
    void expect_texts(const char* title, int tr, int tg, int tb, const char* message) {
        static FrameBuffer ref;
        std::memset(ref.pixels, 0, sizeof ref.pixels);
        draw_text(ref, 160, 170, title, tr, tg, tb, 255);
        draw_text(ref, 160, 188, message, 255, 255, 255, 255);
        for (int y : {170, 172, 175, 179, 188, 190, 193, 197}) {
            for (int x = 153; x <= 391; x++) {
                if (shown(x, y) != ref.pixels[y * FB_W + x]) {
                    ADD_FAILURE() << "pixel " << x << "," << y;
                    return;
                }
            }
        }
    }
};

TEST_F(MessageBoxTest, ErrorBoxTitleAndText) {
    struct Case { int code; const char* message; const char* title; const char* line; };
    for (Case c : {Case{404, "Not Found", "HTTP error:", "404 Not Found"},
                   Case{7, "Short", "HTTP error:", "007 Short"},
                   Case{0, "Unsupported CPU. Try another version.", "Error:", "Unsupported CPU. Try another version."}}) {
        SCOPED_TRACE(c.line);
        DrivenPlatform& fresh = new_script();
        fresh.frame().frame().key(KEY_RETURN);   // a frame for the release wait, then one turn of the box
        error_box(buf, c.code, c.message);
        ASSERT_EQ(fresh.presented_count, 1);
        expect_texts(c.title, 255, 64, 32, c.line);
        // Frame, button frame, black surround and the screen outside the cleared rectangle untouched.
        EXPECT_EQ(shown(152, 162), 0xC0C0C0u);
        EXPECT_EQ(shown(392, 222), 0xC0C0C0u);
        EXPECT_EQ(shown(312, 206), 0xC0C0C0u);   // no split: the error box has one wide button
    }
}

TEST_F(MessageBoxTest, DrawsOverTheScreenAndClearsOnlyItsRectangle) {
    for (uint32_t& p : buf.pixels) p = 0x203040;
    sp.frame().frame().key(KEY_ESCAPE);
    info_box(buf, "Saved", "All done");
    EXPECT_EQ(shown(151, 161), 0u);
    EXPECT_EQ(shown(393, 223), 0u);
    EXPECT_EQ(shown(150, 190), 0x203040u);
    EXPECT_EQ(shown(394, 190), 0x203040u);
    EXPECT_EQ(shown(200, 160), 0x203040u);
    EXPECT_EQ(shown(200, 224), 0x203040u);
    expect_texts("Saved", 160, 160, 255, "All done");
}

TEST_F(MessageBoxTest, HeldButtonMustBeReleasedAndPressedAgain) {
    // The box opens while the press that opened it is still held over its button.
    sp.frame().mouse(200, 214, BUTTON_LEFT).frame().frame();   // three polls of the release wait, held
    sp.frame().mouse(200, 214, 0);                              // released: the wait ends
    sp.frame();                                                 // first turn of the box, nothing pressed
    sp.frame().mouse(200, 214, BUTTON_LEFT);                    // fresh press on Dismiss
    sp.frame().frame().mouse(200, 214, 0);                      // release wait after closing
    sp.frames(2);                                               // left for the caller
    error_box(buf, 404, "Not Found");
    EXPECT_EQ(sp.script.size(), 2u);
    EXPECT_EQ(sp.presented_count, 2);
}

TEST_F(MessageBoxTest, ConfirmAnswers) {
    // Each script ends with exactly one frame for the release wait after the box closes.
    using Script = std::function<void(ScriptedPlatform&)>;
    auto click = [](int x, int y) {
        return [=](ScriptedPlatform& s) { s.frame().mouse(x, y, BUTTON_LEFT).frame().mouse(x, y, 0); };
    };
    auto key = [](int sym) { return [=](ScriptedPlatform& s) { s.frame().key(sym, 13).frame(); }; };
    auto then = [](Script a, Script b) { return [=](ScriptedPlatform& s) { a(s); b(s); }; };
    struct Case { const char* name; Script script; int answer; };
    const Case cases[] = {
        {"x 311 cancels", click(311, 214), 0},
        {"x 312 confirms", click(312, 214), 1},
        {"x 152, y 222 cancels", click(152, 222), 0},
        {"x 391, y 206 confirms", click(391, 206), 1},
        {"y 205 does nothing", then(click(200, 205), key(KEY_RETURN)), 1},
        {"y 223 does nothing", then(click(350, 223), key(KEY_ESCAPE)), 0},
        {"x 392 does nothing", then(click(392, 214), key(KEY_ESCAPE)), 0},
        {"x 151 does nothing", then(click(151, 214), key(KEY_RETURN)), 1},
        {"Enter", key(KEY_RETURN), 1},
        {"keypad Enter", key(KEY_KP_ENTER), 1},
        {"Escape", key(KEY_ESCAPE), 0},
        {"window close", [](ScriptedPlatform& s) { s.frame().mouse(350, 214, 0).quit().frame(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrivenPlatform& fresh = new_script();
        fresh.frame();   // the release wait before the box
        c.script(fresh);
        fresh.frame().key('x');
        EXPECT_EQ(confirm_box(buf, "Delete?", "Really delete it?", "Delete"), c.answer);
        EXPECT_EQ(fresh.script.size(), 1u);
        // The caller's next poll sees its own input: a close request was consumed by the box.
        EXPECT_FALSE(poll_events());
        ASSERT_TRUE(next_key());
        EXPECT_EQ(input.key_sym, 'x');
        drop_keys();
    }
}

TEST_F(MessageBoxTest, DoubledWindowHitsInFrameBufferPixels) {
    screen_scale = 2;
    // Window pixels (624, 428) are frame-buffer pixels (312, 214): the confirm button.
    sp.frame().frame().mouse(312, 214, BUTTON_LEFT).frame().mouse(312, 214, 0);
    EXPECT_EQ(sp.script[1].mouse.x, 624);
    EXPECT_EQ(confirm_box(buf, "Delete?", "Really?", "Delete"), 1);
    sp.frame().frame().mouse(311, 214, BUTTON_LEFT).frame().mouse(311, 214, 0);
    EXPECT_EQ(confirm_box(buf, "Delete?", "Really?", "Delete"), 0);
}

TEST_F(MessageBoxTest, ConfirmBoxButtons) {
    sp.frame().frame().key(KEY_ESCAPE);
    confirm_box(buf, "Delete?", "Really?", "Delete");
    EXPECT_EQ(shown(312, 206), 0xC0C0C0u);   // the confirm button's frame starts here
    EXPECT_EQ(shown(312, 214), 0xC0C0C0u);
    EXPECT_EQ(shown(311, 214), 0u);
    // The button text is drawn in the title colour from x 317.
    static FrameBuffer ref;
    std::memset(ref.pixels, 0, sizeof ref.pixels);
    draw_text(ref, 317, 211, "Delete", 255, 216, 32, 255);
    draw_text(ref, 157, 211, "Cancel", 255, 255, 255, 255);
    for (int y = 211; y <= 220; y++)
        for (int x = 153; x <= 391; x++)
            if (x != 312) {
                ASSERT_EQ(shown(x, y), ref.pixels[y * FB_W + x]) << x << "," << y;
            }
}

TEST_F(MessageBoxTest, QuitEndsTheReleaseWaitsAndTheBox) {
    // A close request while the button is still held ends the first wait; the next one closes the box.
    sp.frame().mouse(200, 214, BUTTON_LEFT).quit();
    sp.frame().mouse(200, 214, BUTTON_LEFT).quit();
    sp.frame().mouse(200, 214, BUTTON_LEFT).quit();   // ends the wait after the box
    sp.frame().key('x');
    info_box(buf, "Hello", "World");
    EXPECT_EQ(sp.script.size(), 1u);
    EXPECT_EQ(sp.presented_count, 0);
}

TEST_F(MessageBoxTest, WaitNoticeFrameAndCentring) {
    struct Case { const char* text; int frame_x, frame_w; };
    // 13 A of 6 px and a '.' of 3: a = 81, b = 223.
    for (Case c : {Case{"AAAAAAAAAAAAA.", 224, 96}, Case{"", 264, 15}}) {
        SCOPED_TRACE(c.text);
        DrivenPlatform& fresh = new_script();
        for (uint32_t& p : buf.pixels) p = 0x123456;
        wait_notice(buf, c.text);
        ASSERT_EQ(fresh.presented_count, 1);
        EXPECT_EQ(fresh.polls, 0);
        auto at = [&](int x, int y) { return fresh.last_pixel(x, y); };
        int b = c.frame_x - 1, right = c.frame_x + c.frame_w;   // cleared columns b .. right + 1
        EXPECT_EQ(at(c.frame_x, 180), 0xC0C0C0u);
        EXPECT_EQ(at(right, 204), 0xC0C0C0u);
        EXPECT_EQ(at(b, 190), 0u);
        EXPECT_EQ(at(right + 1, 179), 0u);
        EXPECT_EQ(at(right + 1, 205), 0u);
        EXPECT_EQ(at(b - 1, 190), 0x123456u);
        EXPECT_EQ(at(right + 2, 190), 0x123456u);
        EXPECT_EQ(at(c.frame_x + 5, 178), 0x123456u);
        EXPECT_EQ(at(c.frame_x + 5, 206), 0x123456u);
    }
    // A text wider than the buffer is clipped rather than written outside it.
    DrivenPlatform& fresh = new_script();
    wait_notice(buf, std::string(120, 'W').c_str());
    EXPECT_EQ(fresh.presented_count, 1);
}

}  // namespace

namespace {

TEST(MessageLines, BreakAtSpacesWithinTheBoxAndInsideAWordOnlyWhenItAloneIsTooWide) {
    static char out[MESSAGE_TEXT_SIZE];
    struct Case { std::string message; int lines; };
    std::vector<Case> cases = {
        {"Short.", 1},
        {"Cannot reach the server at 127.0.0.1:8765 (connection refused).", 2},
        {std::string(120, 'w'), 0},   // one word wider than two lines
        {"", 1},
    };
    // A sentence shifted a pixel at a time: somewhere a word ends exactly at the box's edge.
    for (int k = 1; k <= 40; k++)
        cases.push_back({std::string(k, 'i') + " The two passwords differ. Type the same password twice.", -1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        int lines = message_box_lines(c.message.c_str(), out);
        if (c.lines > 0) {
            EXPECT_EQ(lines, c.lines);
        } else if (c.lines == 0) {
            EXPECT_GE(lines, 3);
        }
        // Every character kept in order, a break only where a space was or inside the too-wide word; every
        // line within the box.
        std::string joined, line;
        int breaks = 0;
        for (const char* s = out;; s++) {
            if (*s == '\n' || *s == '\0') {
                EXPECT_LE(text_width(line.c_str()), 231) << line;
                line.clear();
                if (!*s) break;
                breaks++;
                if (c.message[joined.size()] == ' ') joined += ' ';
                else EXPECT_EQ(c.lines, 0) << "a word that fits a line is broken: " << out;
                continue;
            }
            line += *s;
            joined += *s;
        }
        EXPECT_EQ(joined, c.message);
        EXPECT_EQ(breaks, lines - 1);
    }
}

TEST_F(MessageBoxTest, ALongMessageGrowsTheBoxAndMovesItsButtonDown) {
    const char* message = "Cannot reach the server at 127.0.0.1:8765 (connection refused).";
    // A press where the button is for one line lands on the message: the box stays. The press on the moved
    // button closes it.
    sp.frame().frame().mouse(200, 214, BUTTON_LEFT).frame().mouse(200, 214, 0);
    sp.frame().mouse(200, 226, BUTTON_LEFT).frame().mouse(200, 226, 0).frames(3);
    error_box(buf, 0, message);
    EXPECT_TRUE(box_shows(message, "Error:"));
    EXPECT_EQ(shown(152, 218), 0xC0C0C0u);   // the Dismiss frame, one line pitch lower
    EXPECT_EQ(shown(392, 234), 0xC0C0C0u);
    EXPECT_EQ(shown(300, 206), 0u);          // no frame where it was
    EXPECT_EQ(sp.script.size(), 3u) << "closed by the second press";
}

// A notice of words stays readable 2.5 s at the pace in force, then fades; flat out counts as the fastest pace.
TEST(Announce, StaysUpTwoAndAHalfSecondsAtThePace) {
    const int saved = frame_pace;
    struct Case { int pace; int frames; };
    for (Case c : {Case{60, 150 + 51}, Case{15, 150 + 51}, Case{240, 600 + 51}, Case{0, 2500 + 51}}) {
        frame_pace = c.pace;
        announce("Saved as Pond");
        EXPECT_EQ(notice_timer, c.frames) << c.pace;
        EXPECT_STREQ(notice_text, "Saved as Pond");
    }
    frame_pace = saved;
    notice_timer = 0;
}

}  // namespace
