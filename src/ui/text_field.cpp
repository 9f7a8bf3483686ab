// The text field: pointer focus and caret, editing keys with a width-based length limit, and drawing; and the
// icon toggle button.
#include "ui/text_field.h"
#include <cstring>
#include "gfx/draw.h"
#include "gfx/font.h"
#include "platform/platform.h"
#include "ui/modal.h"

// Edits one line of text in a record the caller owns, taking keys from the shared input that
// next_key fills. Pointer handling sets focus and caret, key handling changes the text at that
// caret, and drawing only reads the record. Measuring, caret placement and drawing work on the
// displayed form, so a hidden field is laid out by its bullets. The editing steps rely on a
// terminated text and a caret between 0 and its length.
static int single_glyph_width(unsigned char c) {
    char s[2] = {(char)c, 0};
    return text_width(s) + 1;
}

// One bullet stands for one byte, so a caret index found in the displayed text is also valid in
// field.text.
void text_field_displayed(const TextField& field, char* out) {
    size_t n = strnlen(field.text, TEXT_FIELD_SIZE - 1);
    if (field.hidden) std::memset(out, PASSWORD_GLYPH, n);
    else std::memcpy(out, field.text, n);
    out[n] = 0;
}

void text_field_init(TextField& field, int x, int y, int width, const char* placeholder, const char* text,
                     bool focused, bool hidden) {
    // The reset zeroes the text, which terminates the copy below even at its full 255 bytes. It
    // also means text must not point into this same field, as it would be wiped before being
    // copied.
    field = TextField{};
    field.x = x;
    field.y = y;
    field.width = width;
    field.left_margin = 1;
    field.placeholder = placeholder;
    field.focused = focused;
    field.hidden = hidden;
    if (text) std::memcpy(field.text, text, strnlen(text, TEXT_FIELD_SIZE - 1));
    field.cursor = (int)std::strlen(field.text);
}

void text_field_select_all(TextField& field) {
    field.cursor = (int)std::strlen(field.text);
    // An empty text is never marked selected.
    field.selected = field.text[0] != 0;
}

// A key while the whole text is selected: a character or a deletion takes the text away first, a caret
// movement ends the selection at the start or the end.
static void replace_selection(TextField& f) {
    // Any key ends the selection, including those that leave the text alone. text_field_key still
    // handles the same key afterwards: a character is then inserted into the emptied text, while
    // Backspace or Delete finds nothing more to remove.
    f.selected = false;
    switch (input.key_sym) {
    case KEY_LEFT:
    case KEY_HOME:
        f.cursor = 0;
        return;
    case KEY_RIGHT:
    case KEY_END:
        return;
    case KEY_BACKSPACE:
    case KEY_DELETE:
        f.text[0] = 0;
        f.cursor = 0;
        return;
    default:
        if (input.key_char >= 32 && input.key_char <= 126) {
            f.text[0] = 0;
            f.cursor = 0;
        }
        return;
    }
}

// Backspace, Delete and the caret keys; false for any other key.
static bool edit_key(TextField& f, int len) {
    bool ctrl = (input.key_modifiers & MOD_CTRL) != 0;
    switch (input.key_sym) {
    case KEY_BACKSPACE:
        if (ctrl) {
            // Ctrl+Backspace removes everything before the caret. The + 1 carries the terminator
            // along: in "abcdef" with the caret at 4, the three bytes "ef" and its terminator move
            // to the front.
            std::memmove(f.text, f.text + f.cursor, (size_t)(len - f.cursor + 1));
            f.cursor = 0;
        } else if (f.cursor > 0) {
            std::memmove(f.text + f.cursor - 1, f.text + f.cursor, (size_t)(len - f.cursor + 1));
            f.cursor--;
        }
        return true;
    case KEY_DELETE:
        // Ctrl+Delete cuts the text at the caret. The plain form closes the gap over one
        // character, and its count already includes the terminator: in "abc" with the caret at 1,
        // two bytes move and "ac" remains.
        if (ctrl) f.text[f.cursor] = 0;
        else if (f.cursor < len) std::memmove(f.text + f.cursor, f.text + f.cursor + 1, (size_t)(len - f.cursor));
        return true;
    case KEY_LEFT:
        if (f.cursor > 0) f.cursor--;
        return true;
    case KEY_RIGHT:
        if (f.cursor < len) f.cursor++;
        return true;
    case KEY_HOME:
        f.cursor = 0;
        return true;
    case KEY_END:
        f.cursor = len;
        return true;
    default:
        return false;
    }
}

void text_field_key(TextField& f) {
    if (!f.focused || (input.key_sym == 0 && input.key_char == 0)) return;
    const int c = input.key_char;
    if (f.selected) replace_selection(f);
    // Measured only now, because replacing a selection may just have emptied the text.
    int len = (int)std::strlen(f.text);
    // The byte counts of the moves in edit_key and of the insertion below come from len - cursor,
    // so a caret outside the text would make them run out of bounds.
    if (f.cursor < 0) f.cursor = 0;
    if (f.cursor > len) f.cursor = len;
    if (edit_key(f, len)) return;
    // Letters beyond ASCII (é, ä, a snowman) have no glyph: refused with the rule, the text kept as it is.
    if (c > 127) modal_notice(NAMES_RULE);
    // Characters above 127 also end here after their notice; control codes and 127 are dropped
    // silently.
    if (c < 32 || c > 126) return;
    if (len >= TEXT_FIELD_SIZE - 1) return;
    char shown[TEXT_FIELD_SIZE];
    text_field_displayed(f, shown);
    int used = text_width(shown) + 1;
    int add = single_glyph_width(f.hidden ? PASSWORD_GLYPH : (unsigned char)c);
    // Keeps the text clear of the 11-pixel mark. A field 158 wide has a limit of 147: with 140
    // used, a glyph of 6 fits and one of 7 is refused.
    if (used + add >= f.width - 11) return;
    // Shifts the tail and its terminator to open a gap at the caret; the length check above
    // guarantees room for the extra byte.
    std::memmove(f.text + f.cursor + 1, f.text + f.cursor, (size_t)(len - f.cursor + 1));
    f.text[f.cursor] = (char)c;
    f.cursor++;
}

// Acts on held buttons, not just on a new press, so the caret follows a drag and dragging out of
// the field drops the focus.
void text_field_pointer(int mx, int my, unsigned buttons, TextField& f) {
    if (buttons != 0) {
        f.selected = false;
        bool in_rows = my >= f.y - 5 && my <= f.y + 10;
        // Tested before the general case because the clear mark lies inside the field, where a
        // press would otherwise only place the caret.
        if (in_rows && mx >= f.x + f.width - 11 && mx <= f.x + f.width - 1) {
            f.focused = true;
            f.cursor = 0;
            f.text[0] = 0;
        } else if (!in_rows || mx < f.x - f.left_margin || mx >= f.x + f.width) {
            f.focused = false;
            return;
        } else {
            f.focused = true;
            char shown[TEXT_FIELD_SIZE];
            text_field_displayed(f, shown);
            f.cursor = text_index_at(shown, mx - f.x);
        }
    }
}

// The pointer goes first so that a click can focus the field for keys queued in the same turn. The
// loop uses up Enter and Escape too, so a screen that needs them must run its own loop over
// text_field_key.
void text_field_handle(int mx, int my, unsigned buttons, TextField& f) {
    text_field_pointer(mx, my, buttons, f);
    while (next_key()) text_field_key(f);
}

void text_field_draw(FrameBuffer& buf, const TextField& f) {
    char shown[TEXT_FIELD_SIZE];
    text_field_displayed(f, shown);
    if (shown[0]) {
        // Filled before the text is drawn, so the letters stay visible on top of the bar.
        if (f.selected && f.focused) fill_rect(buf, f.x - 2, f.y - 3, text_width(shown) + 3, 13, 48, 80, 160, 255);
        draw_text(buf, f.x, f.y, shown, 255, 255, 255, 255);
        draw_glyph(buf, f.x + f.width - 11, f.y - 1, CLEAR_MARK_GLYPH, 128, 128, 128, 255);
    } else if (!f.focused && f.placeholder) {
        draw_text(buf, f.x, f.y, f.placeholder, 128, 128, 128, 255);
    }
    if (f.focused) {
        // The caret stands after the first cursor characters as displayed, bullets included.
        int cx = f.x + text_width_n(shown, f.cursor);
        if (cx < 0 || cx >= FB_W) return;
        for (int y = f.y - 3; y <= f.y + 8; y++)
            if (y >= 0 && y < FB_H) buf.pixels[y * FB_W + cx] = 0xFFFFFF;
    }
}

void draw_toggle_button(FrameBuffer& buf, int x, int y, unsigned char glyph, bool selected) {
    char s[2] = {(char)glyph, 0};
    if (selected) {
        // Fills the same 16 x 16 square that the unselected outline encloses, so toggling does not
        // shift the button.
        for (int py = y; py <= y + 15; py++) {
            if (py < 0 || py >= FB_H) continue;
            for (int px = x; px <= x + 15; px++)
                if (px >= 0 && px < FB_W) buf.pixels[py * FB_W + px] = 0xFFFFFF;
        }
        draw_text(buf, x + 3, y + 2, s, 0, 0, 0, 255);
    } else {
        draw_rect_inclusive(buf, x, y, 15, 15, 255, 255, 255);
        draw_text(buf, x + 3, y + 2, s, 255, 255, 255, 255);
    }
}
