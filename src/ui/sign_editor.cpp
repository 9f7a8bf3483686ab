// Sign drawing and the sign editor: choose the sign under the pointer or a free slot, then a modal loop with a
// text field, three justification buttons, Delete for an existing sign, and OK.
#include "ui/sign_editor.h"
#include <cstring>
#include "gfx/draw.h"
#include "gfx/font.h"
#include "platform/platform.h"
#include "ui/modal.h"
#include "ui/text_field.h"

// Keeps signs in the shared signs array, where an empty text is what marks a slot as free, so
// deleting a sign just clears its text. Drawing and hit testing take their rectangle from the same
// geometry, which keeps clicks in step with the picture. The editor works on a local text field
// and justification and copies them into the slot on OK, Enter or a window-close request. A turn
// of its loop polls events, draws, then handles the pointer and last the queued keys, so a change
// shows in the next turn's picture.
bool sign_in_use(const Sign& s) { return s.text[0] != 0; }

// The anchor (s.x, s.y) lies on the left edge, the middle or the right edge of the box for
// justification 0, 1 and 2. With a text width of 39, a is 40 and w is 44; an anchor at x 100 gives
// a left edge of 100, 78 or 56.
SignBox sign_box(const Sign& s) {
    int a = text_width(s.text) + 1;
    SignBox b;
    b.w = a + 4;
    if (s.justification == 0) b.x = s.x;
    else if (s.justification == 1) b.x = s.x - (a + 4) / 2;
    else b.x = s.x - a - 4;
    // The box normally sits above its anchor, but one nearer than 19 rows to the top gets it
    // below. At y 19 the box covers rows 1 to 15, at y 18 rows 22 to 36; either way its near edge
    // is 4 rows from the anchor.
    b.y = s.y < 19 ? s.y + 4 : s.y - 18;
    return b;
}

int sign_at(int x, int y) {
    for (int i = 0; i < SIGN_COUNT; i++) {
        if (!sign_in_use(signs[i])) continue;
        SignBox b = sign_box(signs[i]);
        if (x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + SIGN_BOX_H) return i;
    }
    return -1;
}

// Clips to the frame buffer, because a box near the edge of the screen can reach past it.
static void put_pixel(FrameBuffer& buf, int x, int y, uint32_t c) {
    if (x >= 0 && x < FB_W && y >= 0 && y < FB_H) buf.pixels[y * FB_W + x] = c;
}

void draw_signs(FrameBuffer& buf) {
    for (int i = 0; i < SIGN_COUNT; i++) {
        const Sign& s = signs[i];
        if (!sign_in_use(s)) continue;
        SignBox b = sign_box(s);
        for (int y = b.y + 1; y <= b.y + SIGN_BOX_H - 1; y++)
            for (int x = b.x + 1; x <= b.x + b.w - 1; x++) put_pixel(buf, x, y, 0);
        draw_rect_inclusive(buf, b.x, b.y, b.w, SIGN_BOX_H, 192, 192, 192);
        draw_text(buf, b.x + 3, b.y + 3, s.text, 255, 255, 255, 255);
        // The four-pixel pointer starts at the anchor and stops one row short of the box. It leans
        // right for justification 0, runs straight for 1 and leans left for 2, always towards the
        // side where the box lies.
        int dx = 1 - s.justification;
        int dy = s.y < 19 ? 1 : -1;
        for (int k = 0; k < 4; k++) put_pixel(buf, s.x + k * dx, s.y + k * dy, 0xC0C0C0);
    }
}

static void draw_editor(FrameBuffer& buf, bool is_new, const TextField& field, int justification) {
    draw_rect_inclusive(buf, 176, 152, 192, 80, 192, 192, 192);
    clear_rect(buf, 176, 152, 192, 80);   // rows 153..231, x 177..367
    draw_text(buf, 184, 160, is_new ? "New sign:" : "Edit sign:", 255, 255, 255, 255);
    draw_glyph(buf, 188, 175, GLYPH_SIGN_FILL, 32, 64, 128, 255);
    draw_glyph(buf, 188, 175, GLYPH_SIGN, 255, 255, 255, 255);
    draw_rect_inclusive(buf, 184, 172, 176, 16, 192, 192, 192);
    text_field_draw(buf, field);
    draw_text(buf, 184, 198, "Justify:", 255, 255, 255, 255);
    draw_toggle_button(buf, 226, 194, GLYPH_JUSTIFY_LEFT, justification == 0);
    draw_toggle_button(buf, 244, 194, GLYPH_JUSTIFY_CENTRE, justification == 1);
    draw_toggle_button(buf, 262, 194, GLYPH_JUSTIFY_RIGHT, justification == 2);
    if (!is_new) {
        draw_glyph(buf, 314, 197, GLYPH_DISC, 160, 48, 32, 255);
        draw_glyph(buf, 314, 197, GLYPH_CIRCLE_BAR, 255, 255, 255, 255);
        draw_text(buf, 328, 198, "Delete", 255, 255, 255, 255);
        draw_rect_inclusive(buf, 310, 194, 50, 15, 255, 255, 255);
    }
    draw_text(buf, 181, 221, "OK", 255, 255, 255, 255);
    draw_rect_inclusive(buf, 176, 216, 192, 16, 192, 192, 192);
}

// Clearing the text before the copy leaves zeros behind a shorter new text. An empty field
// therefore frees the slot, just as Delete does.
static void store(Sign& s, const TextField& field, int justification) {
    size_t n = strnlen(field.text, SIGN_TEXT_SIZE - 1);
    std::memset(s.text, 0, sizeof s.text);
    std::memcpy(s.text, field.text, n);
    s.justification = justification;
}

enum class EditorKey { Stay, Store, Leave };

// The queued keys in order, into the field, up to Enter (keep the sign) or an Escape with the field
// unfocused (leave it as it was); an Escape in the focused field only unfocuses it.
static EditorKey editor_keys(TextField& field) {
    while (next_key()) {
        // The field sees the key first; Enter and Escape change nothing in its text, so what is
        // stored holds all that was typed before them.
        text_field_key(field);
        if (key_is_enter(input.key_sym)) return EditorKey::Store;
        if (input.key_sym != KEY_ESCAPE) continue;
        if (!field.focused) return EditorKey::Leave;
        field.focused = false;
    }
    return EditorKey::Stay;
}

void sign_editor(FrameBuffer& buf, int mx, int my) {
    int slot = sign_at(mx, my);
    bool is_new = slot < 0;
    if (is_new) {
        for (int i = 0; i < SIGN_COUNT && slot < 0; i++)
            if (!sign_in_use(signs[i])) slot = i;
        if (slot < 0) return;
        // The text stays empty until something is stored, so leaving with Escape gives the slot
        // back without any cleanup.
        signs[slot].x = mx;
        signs[slot].y = my;
        signs[slot].justification = 1;
    }
    Sign& sign = signs[slot];
    // Since prev starts at 0, a button still held from opening the editor would otherwise count as
    // a fresh press.
    wait_for_release();

    TextField field;
    text_field_init(field, 201, 177, 158, "[message]", sign.text, true);
    int justification = sign.justification;
    darken_screen(buf);

    unsigned prev = 0;
    for (;;) {
        if (poll_events()) {
            store(sign, field, justification);
            break;
        }
        MouseState m = read_mouse();
        draw_editor(buf, is_new, field, justification);
        present_modal(buf);
        text_field_pointer(m.x, m.y, m.buttons, field);
        if (fresh_press(m.buttons, prev)) {
            // The hit areas are 18 pixels wide against 16 drawn, so neighbours meet without a gap:
            // 226 to 243, then 244 to 261.
            if (m.y >= 194 && m.y <= 211) {
                if (m.x >= 226 && m.x <= 243) justification = 0;
                else if (m.x >= 244 && m.x <= 261) justification = 1;
                else if (m.x >= 262 && m.x <= 279) justification = 2;
            }
            // The sign icon left of the text acts as a second OK.
            if ((m.x >= 185 && m.x <= 198 && m.y >= 174 && m.y <= 187) ||
                (m.x >= 176 && m.x <= 367 && m.y >= 216 && m.y <= 232)) {
                store(sign, field, justification);
                break;
            }
            if (!is_new && m.x >= 310 && m.x <= 360 && m.y >= 194 && m.y <= 211) {
                std::memset(sign.text, 0, sizeof sign.text);
                break;
            }
        }
        prev = m.buttons;
        EditorKey key = editor_keys(field);
        // Leave skips the store, so an existing sign keeps its old text and justification.
        if (key == EditorKey::Store) store(sign, field, justification);
        if (key != EditorKey::Stay) break;
    }
    // Keeps the click that closed the editor from still being held when the caller next reads the
    // mouse.
    wait_for_release();
}
