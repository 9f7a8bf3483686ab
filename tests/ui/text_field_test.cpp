// The text field and the toggle button, driven frame by frame through the scripted platform.
#include <functional>
#include <string>
#include <vector>
#include "gfx/font.h"
#include "ui/modal.h"
#include "ui/text_field.h"
#include "support/screen_fixture.h"

namespace {

class TextFieldTest : public ScreenTest {
protected:
    // What an owning screen does each frame: poll, read the mouse, hand both to the field. Runs the script out.
    void drive(TextField& f) {
        while (!poll_events()) {
            MouseState m = read_mouse();
            text_field_handle(m.x, m.y, m.buttons, f);
        }
    }
    TextField field(const char* text, bool focused, bool hidden = false) {
        TextField f;
        text_field_init(f, 201, 177, 158, "[message]", text, focused, hidden);
        return f;
    }
};

TEST_F(TextFieldTest, ClearMarkEmptiesAndKeepsFocusWithoutPlaceholder) {
    // Both ends of the clear mark's columns and rows, on a focused and on an unfocused field.
    struct Case { int mx, my; bool focused_before; };
    for (Case c : {Case{201 + 158 - 11, 177, true}, Case{201 + 158 - 1, 177 - 5, true},
                   Case{201 + 147, 187, false}}) {
        SCOPED_TRACE(c.mx);
        TextField f = field("hello", c.focused_before);
        sp.frame().mouse(c.mx, c.my, BUTTON_LEFT).frame().mouse(c.mx, c.my, 0);
        drive(f);
        EXPECT_STREQ(f.text, "");
        EXPECT_TRUE(f.focused);
        EXPECT_EQ(f.cursor, 0);
        // Focused and empty: only the caret (white, column x - 1) is drawn, no grey placeholder.
        std::memset(buf.pixels, 0, sizeof buf.pixels);
        text_field_draw(buf, f);
        int grey = 0, white = 0;
        for (uint32_t p : buf.pixels) {
            if (p == 0xFFFFFF) white++;
            else if (p != 0) grey++;
        }
        EXPECT_EQ(grey, 0);
        EXPECT_EQ(white, 12);
        EXPECT_EQ(px(200, 174), 0xFFFFFFu);
        EXPECT_EQ(px(200, 185), 0xFFFFFFu);
    }
    // Losing focus brings the placeholder back.
    TextField f = field("", false);
    text_field_draw(buf, f);
    int grey = 0;
    for (uint32_t p : buf.pixels) grey += p != 0 && p != 0xFFFFFF;
    EXPECT_GT(grey, 0);
}

TEST_F(TextFieldTest, TypingStopsAtTheClearMark) {
    // Text plus the next glyph must stay under width - 11 = 147 pixels.
    struct Case { char c; bool hidden; size_t fits; };
    for (Case c : {Case{'a', false, 29},    // 5 px: 29 * 5 = 145, one more would make 150
                   Case{'W', false, 18},    // 8 px: 18 * 8 = 144
                   Case{'a', true, 24}}) {  // dots of 6 px: 24 * 6 = 144
        SCOPED_TRACE(std::string(1, c.c) + (c.hidden ? " hidden" : ""));
        DrivenPlatform& fresh = new_script();
        TextField f = field("", true, c.hidden);
        fresh.text(std::string(60, c.c));
        while (!poll_events()) text_field_handle(0, 0, 0, f);
        EXPECT_EQ(std::strlen(f.text), c.fits);
        EXPECT_EQ(f.cursor, (int)c.fits);
    }
    platform_install(&sp);
    // After 18 W (144 px) a '.' (3 px) reaches 147 and is refused; a '|' (2 px) still fits.
    TextField f = field("WWWWWWWWWWWWWWWWWW", true);
    sp.text(".|.");
    drive(f);
    EXPECT_STREQ(f.text, "WWWWWWWWWWWWWWWWWW|");
    // A wide field holds far more than a narrow one: the width is the limit, not the buffer.
    TextField wide;
    text_field_init(wide, 65, 13, 344, "[search terms]", "", true);
    DrivenPlatform& more = new_script();
    more.text(std::string(100, 'a'));
    while (!poll_events()) text_field_handle(0, 0, 0, wide);
    EXPECT_EQ(std::strlen(wide.text), 66u);   // 66 * 5 = 330 < 333
}

TEST_F(TextFieldTest, HiddenFieldStoresLettersShowsDotsAndPlacesCaretByDots) {
    TextField f = field("", true, true);
    sp.text("abc");
    // A press 9 px right of the text start: on dots (6 px, middles at 3, 9, 15) the caret goes to 1; on the
    // letters themselves (5 px, middles at 2, 7, 12) it would go to 2.
    sp.frame().mouse(201 + 9, 180, BUTTON_LEFT).frame().mouse(0, 0, 0);
    drive(f);
    EXPECT_STREQ(f.text, "abc");
    EXPECT_EQ(f.cursor, 1);
    char shown_text[TEXT_FIELD_SIZE];
    text_field_displayed(f, shown_text);
    EXPECT_STREQ(shown_text, "\x8D\x8D\x8D");
    // The caret sits after the first dot (column x + 5), above the glyph rows.
    text_field_draw(buf, f);
    EXPECT_EQ(px(201 + 5, 174), 0xFFFFFFu);
    EXPECT_EQ(px(201 + 4, 174), 0u);
    // The same press on a visible field lands by the letters' widths.
    TextField plain = field("abc", true);
    sp.frame().mouse(201 + 9, 180, BUTTON_LEFT).frame().mouse(0, 0, 0);
    drive(plain);
    EXPECT_EQ(plain.cursor, 2);
}

TEST_F(TextFieldTest, EditingKeys) {
    struct Case { const char* name; int cursor; int sym; int mods; const char* text; int cursor_after; };
    const Case cases[] = {
        {"ctrl+backspace keeps the right part", 5, KEY_BACKSPACE, MOD_LCTRL, " world", 0},
        {"ctrl+delete cuts at the caret", 5, KEY_DELETE, MOD_RCTRL, "hello", 5},
        {"backspace", 5, KEY_BACKSPACE, 0, "hell world", 4},
        {"backspace at 0", 0, KEY_BACKSPACE, 0, "hello world", 0},
        {"delete", 5, KEY_DELETE, 0, "helloworld", 5},
        {"delete at the end", 11, KEY_DELETE, 0, "hello world", 11},
        {"left at 0", 0, KEY_LEFT, 0, "hello world", 0},
        {"left", 5, KEY_LEFT, 0, "hello world", 4},
        {"right at the end", 11, KEY_RIGHT, 0, "hello world", 11},
        {"home", 5, KEY_HOME, 0, "hello world", 0},
        {"end", 5, KEY_END, 0, "hello world", 11},
        {"insert at the caret", 5, ',', 0, "hello, world", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrivenPlatform& fresh = new_script();
        TextField f = field("hello world", true);
        f.cursor = c.cursor;
        fresh.frame().quick_key(c.sym, c.mods, c.sym < 128 ? c.sym : 0);   // Ctrl let go within the frame
        while (!poll_events()) text_field_handle(0, 0, 0, f);
        EXPECT_STREQ(f.text, c.text);
        EXPECT_EQ(f.cursor, c.cursor_after);
    }
}

TEST_F(TextFieldTest, PressFocusBounds) {
    // x 201, y 177, width 158, left margin 1: inside is x 200..358, y 172..187.
    struct Case { int mx, my; bool focused; };
    const Case cases[] = {
        {250, 177 - 6, false}, {250, 177 - 5, true}, {250, 177 + 10, true}, {250, 177 + 11, false},
        {199, 180, false}, {200, 180, true}, {358, 180, true}, {359, 180, false},
    };
    for (bool start_focused : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mx << "," << c.my << " from " << start_focused);
            DrivenPlatform& fresh = new_script();
            TextField f = field("hi", start_focused);
            fresh.frame().mouse(c.mx, c.my, BUTTON_LEFT).key('x');
            while (!poll_events()) text_field_handle(read_mouse().x, read_mouse().y, read_mouse().buttons, f);
            EXPECT_EQ(f.focused, c.focused);
            // A press outside takes no key that frame; one inside takes it at the new caret.
            EXPECT_EQ(std::strchr(f.text, 'x') != nullptr, c.focused);
        }
    }
}

TEST_F(TextFieldTest, OnlyPrintableAsciiIsTyped) {
    TextField f = field("", true);
    for (int c : {0xE9, 0x20AC, 9, 13, 27, 31, 127, 0})
        sp.frame().key(1000, c);   // a key symbol with no editing meaning, carrying the character
    sp.frame().key(' ', ' ').frame().key('~', '~');
    drive(f);
    EXPECT_STREQ(f.text, " ~");
}

TEST_F(TextFieldTest, UnfocusedFieldTakesNoKeys) {
    TextField f = field("ab", false);
    sp.text("cd");
    sp.frame().key(KEY_BACKSPACE, 8);
    drive(f);
    EXPECT_STREQ(f.text, "ab");
}

TEST_F(TextFieldTest, DrawingTextClearMarkAndCaret) {
    TextField f = field("AB", false);
    text_field_draw(buf, f);
    // No caret without focus: the column left of the text and above it stays black.
    EXPECT_EQ(px(201 + text_width("AB"), 174), 0u);
    f.focused = true;
    text_field_draw(buf, f);
    for (int y = 174; y <= 185; y++) EXPECT_EQ(px(201 + 11, y), 0xFFFFFFu) << y;   // text_width("AB") = 11
    EXPECT_EQ(px(201 + 11, 173), 0u);
    // The clear mark is drawn at (x + width - 11, y - 1), 9 columns wide, in grey.
    bool mark = false;
    for (int y = 176; y < 186; y++)
        for (int x = 348; x < 357; x++) {
            uint32_t p = px(x, y);
            EXPECT_EQ(p >> 16, p & 0xFF);
            mark |= p != 0;
        }
    EXPECT_TRUE(mark);
    // A caret at the very edge of the buffer is clipped, not written outside.
    TextField edge;
    text_field_init(edge, 0, 2, 100, "", "", true);
    text_field_draw(buf, edge);   // caret column -1: must not wrap onto the previous row's last pixel
    for (int y = 0; y < 12; y++) EXPECT_EQ(px(543, y), 0u) << y;
    TextField bottom;
    text_field_init(bottom, 10, 440, 100, "", "", true);
    text_field_draw(buf, bottom);
    EXPECT_EQ(px(9, 443), 0xFFFFFFu);
}

TEST_F(TextFieldTest, ToggleButton) {
    std::memset(buf.pixels, 0, sizeof buf.pixels);
    draw_toggle_button(buf, 100, 100, 0x9D, false);
    EXPECT_EQ(px(100, 100), 0xFFFFFFu);
    EXPECT_EQ(px(115, 115), 0xFFFFFFu);
    EXPECT_EQ(px(101, 101), 0u);
    EXPECT_EQ(px(116, 116), 0u);
    draw_toggle_button(buf, 200, 100, 0x9D, true);
    EXPECT_EQ(px(200, 100), 0xFFFFFFu);
    EXPECT_EQ(px(215, 115), 0xFFFFFFu);
    EXPECT_EQ(px(201, 101), 0xFFFFFFu);
    EXPECT_EQ(px(216, 100), 0u);
    EXPECT_EQ(px(200, 116), 0u);
    bool dark_glyph = false;
    for (int y = 102; y < 112; y++)
        for (int x = 203; x < 212; x++) dark_glyph |= px(x, y) != 0xFFFFFF;
    EXPECT_TRUE(dark_glyph);
    // Selected at the corner of the buffer: the part outside is skipped.
    draw_toggle_button(buf, 536, 436, 0x9E, true);
    EXPECT_EQ(px(543, 437), 0xFFFFFFu);   // above the glyph
    EXPECT_EQ(px(537, 443), 0xFFFFFFu);   // left of the glyph
}

// A typist faster than the frames: every key of a frame reaches the field, in the order pressed, editing keys
// among them.
TEST_F(TextFieldTest, EveryKeyOfAFrameArrivesInOrder) {
    TextField f = field("", true);
    sp.frame().typed("My first box");
    sp.frame().typed("abd").key(KEY_LEFT, 0).typed("c").key(KEY_END, 0).key(KEY_BACKSPACE, 8).typed("!");
    drive(f);
    EXPECT_STREQ(f.text, "My first boxabc!");
    EXPECT_EQ(f.cursor, 16);
}

// Letters the font lacks are refused with the rule as a notice, whatever the key's symbol; the text stays.
TEST_F(TextFieldTest, LettersBeyondAsciiAreRefusedWithTheRule) {
    for (int ch : {0xE9, 0xE4, 0x2603}) {
        SCOPED_TRACE(ch);
        modal_notice_clear();
        TextField f = field("J", true);
        sp.frame().key(0, ch).typed("rgen");
        drive(f);
        EXPECT_STREQ(f.text, "Jrgen");
        ASSERT_NE(modal_notice_showing(), nullptr);
        EXPECT_STREQ(modal_notice_showing(), NAMES_RULE);
        new_script();
    }
    // Shown over the screen's picture, not drawn into its frame buffer.
    std::memset(buf.pixels, 0, sizeof buf.pixels);
    present_modal(buf);
    int lit = 0;
    for (int x = 0; x < FB_W; x++) lit += sp.last_pixel(x, 349) != 0;   // the notice's frame
    EXPECT_GT(lit, 200);
    for (uint32_t p : buf.pixels) ASSERT_EQ(p, 0u);
    modal_notice_clear();
    present_modal(buf);
    for (int x = 0; x < FB_W; x++) ASSERT_EQ(sp.last_pixel(x, 349), 0u);
}

// A selected text is replaced by the first character typed, emptied by Backspace, and kept by End.
TEST_F(TextFieldTest, SelectedTextIsReplacedByTyping) {
    struct Case { std::function<void(ScriptedPlatform&)> keys; const char* text; };
    const Case cases[] = {
        {[](ScriptedPlatform& s) { s.frame().typed("Tower"); }, "Tower"},
        {[](ScriptedPlatform& s) { s.frame().key(KEY_BACKSPACE, 8).typed("x"); }, "x"},
        {[](ScriptedPlatform& s) { s.frame().key(KEY_END, 0).typed(" 2"); }, "Bridge 2"},
        {[](ScriptedPlatform& s) { s.frame().key(KEY_HOME, 0).typed("A "); }, "A Bridge"},
    };
    for (const Case& c : cases) {
        new_script();
        TextField f = field("Bridge", true);
        text_field_select_all(f);
        c.keys(sp);
        drive(f);
        EXPECT_STREQ(f.text, c.text);
    }
}

}  // namespace
