// Message boxes: one loop shared by the three modal boxes, each with its own title colour and buttons; and the
// wait notice shown while the caller does a long blocking job.
#include "ui/message_box.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "gfx/display.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "platform/frame_pacer.h"
#include "platform/platform.h"
#include "ui/modal.h"

namespace {

// The order counts: draw_box picks the title colour as LOOKS[kind], so BOX_ERROR (0) gets 255, 64,
// 32 and BOX_CONFIRM (2) gets 255, 216, 32. A new kind needs its row at the same position.
enum BoxKind { BOX_ERROR, BOX_INFO, BOX_CONFIRM };

struct BoxLook {
    int tr, tg, tb;   // title colour
};

constexpr BoxLook LOOKS[] = {{255, 64, 32}, {160, 160, 255}, {255, 216, 32}};

constexpr int MESSAGE_WIDTH = 231;   // x 160..390, inside the frame

// Extra height of a box whose message takes `lines` lines: the box grows downwards.
int extra_height(int lines) { return FONT_LINE_PITCH * (lines - 1); }

void draw_box(FrameBuffer& buf, BoxKind kind, const char* title, const char* message, int lines,
              const char* button_text) {
    int extra = extra_height(lines);
    clear_rect(buf, 150, 160, 244, 64 + extra);   // x 151..393, y 161..223 for one line
    draw_rect_inclusive(buf, 152, 162, 240, 60 + extra, 192, 192, 192);
    const BoxLook& look = LOOKS[kind];
    draw_text(buf, 160, 170, title, look.tr, look.tg, look.tb, 255);
    draw_text(buf, 160, 188, message, 255, 255, 255, 255);
    int y = 206 + extra;
    if (kind == BOX_CONFIRM) {
        draw_text(buf, 157, y + 5, "Cancel", 255, 255, 255, 255);
        draw_rect_inclusive(buf, 152, y, 160, 16, 192, 192, 192);
        draw_text(buf, 317, y + 5, button_text, 255, 216, 32, 255);
        draw_rect_inclusive(buf, 312, y, 80, 16, 192, 192, 192);
    } else {
        draw_text(buf, 157, y + 5, kind == BOX_ERROR ? "Dismiss" : "OK", 255, 255, 255, 255);
        draw_rect_inclusive(buf, 152, y, 240, 16, 192, 192, 192);
    }
}

// The queued keys up to the first that closes the box: Enter answers 1, Escape 0. The keys after it stay
// queued for the screen underneath. True when the box closes.
bool box_key(int* answer) {
    while (next_key()) {
        if (key_is_enter(input.key_sym) || input.key_sym == KEY_ESCAPE) {
            *answer = input.key_sym != KEY_ESCAPE;
            return true;
        }
    }
    return false;
}

// The common loop: the message laid out once, release wait, one frame per turn until a button, Enter, Escape or a window-close request
// closes the box, release wait. Returns 1 for a confirming answer, 0 otherwise.
int run_box(FrameBuffer& buf, BoxKind kind, const char* title, const char* message, const char* button_text,
            bool outside_cancels = false) {
    static char laid_out[MESSAGE_TEXT_SIZE];
    int lines = message_box_lines(message ? message : "", laid_out);
    int y = 206 + extra_height(lines);
    wait_for_release();
    int answer = 0;
    unsigned prev = 0;
    for (;;) {
        if (poll_events()) {
            answer = 0;
            break;
        }
        MouseState m = read_mouse();
        draw_box(buf, kind, title, laid_out, lines, button_text);
        present_frame(buf);
        const bool outside = m.x < 152 || m.x > 392 || m.y < 162 || m.y > y + 16;
        if (outside_cancels && fresh_press(m.buttons, prev) && outside) {
            answer = 0;
            break;
        }
        if (fresh_press(m.buttons, prev) && m.y >= y && m.y <= y + 16) {
            if (kind != BOX_CONFIRM) {
                if (m.x >= 152 && m.x <= 391) break;
            } else if (m.x >= 152 && m.x <= 311) {
                answer = 0;
                break;
            } else if (m.x >= 312 && m.x <= 391) {
                answer = 1;
                break;
            }
        }
        prev = m.buttons;
        if (box_key(&answer)) break;
    }
    wait_for_release();
    return kind == BOX_CONFIRM ? answer : 0;
}

}  // namespace

int message_box_lines(const char* message, char* out) {
    int lines = 1, line_start = 0, n = 0;
    for (const char* s = message; *s && n < MESSAGE_TEXT_SIZE - 1;) {
        if (*s == '\n') {
            out[n++] = *s++;
            line_start = n;
            lines++;
            continue;
        }
        size_t word = std::strcspn(s, " \n");
        int room = MESSAGE_TEXT_SIZE - 1 - n;
        if ((int)word > room) word = (size_t)room;
        if (word == 0) {   // a space
            out[n++] = *s++;
            continue;
        }
        out[n] = '\0';
        // The width of the line with the word: text_width counts one spacing column less per part.
        bool fits = text_width(out + line_start) + 1 + text_width_n(s, (int)word) <= MESSAGE_WIDTH;
        if (!fits && n > line_start && out[n - 1] == ' ') {
            out[n - 1] = '\n';
            line_start = n;
            lines++;
        }
        for (size_t i = 0; i < word; i++) {
            out[n] = '\0';
            if (n > line_start && text_width(out + line_start) + glyph_width((unsigned char)s[i]) > MESSAGE_WIDTH &&
                n < MESSAGE_TEXT_SIZE - 2) {
                out[n++] = '\n';
                line_start = n;
                lines++;
            }
            out[n++] = s[i];
        }
        s += word;
    }
    out[n] = '\0';
    return lines;
}

// Builds the text on the heap and frees it once run_box has returned, that is, after the box is
// closed. When the allocation fails, no box appears.
void error_box(FrameBuffer& buf, int code, const char* message) {
    if (!message) message = "";
    // 16 covers the longest prefix: an int of up to 11 characters, the space and the terminator
    // make 13.
    size_t size = std::strlen(message) + 16;
    char* text = (char*)std::malloc(size);
    if (!text) return;
    if (code != 0) std::snprintf(text, size, "%03d %s", code, message);
    else std::snprintf(text, size, "%s", message);
    run_box(buf, BOX_ERROR, code != 0 ? "HTTP error:" : "Error:", text, nullptr);
    std::free(text);
}

void info_box(FrameBuffer& buf, const char* title, const char* message) {
    run_box(buf, BOX_INFO, title, message, nullptr);
}

int confirm_box(FrameBuffer& buf, const char* title, const char* message, const char* button_text) {
    return run_box(buf, BOX_CONFIRM, title, message, button_text);
}

int question_box(FrameBuffer& buf, const char* title, const char* message, const char* button_text) {
    return run_box(buf, BOX_CONFIRM, title, message, button_text, true);
}

void wait_notice(FrameBuffer& buf, const char* text) {
    int a = text_width(text) + 1;
    int b = (529 - a) / 2 - 1;
    for (int y = 179; y <= 205; y++)
        for (int x = b; x < b + a + 18; x++)
            if (x >= 0 && x < FB_W) buf.pixels[y * FB_W + x] = 0;
    draw_rect_inclusive(buf, b + 1, 180, a + 15, 24, 192, 192, 192);
    draw_text(buf, b + 9, 188, text, 192, 192, 240, 255);
    present_frame(buf);
}

void announce(const char* text) {
    const int pace = frame_pace > 0 ? frame_pace : MAX_FRAME_PACE;
    const int frames = pace * 5 / 2 + NOTICE_FADE_FRAMES;
    show_notice(text, frames > NOTICE_READ_FRAMES ? frames : NOTICE_READ_FRAMES);
}
