// The stamp browser: each turn clears the screen, draws every preview centred in its 136 x 96 cell of the grid
// and recomputes the answer from the pointer; a left click or Enter takes it, a right click or Escape gives -1.
#include "ui/stamp_browser.h"
#include <cstring>
#include "gfx/draw.h"
#include "io/stamps.h"
#include "platform/platform.h"
#include "ui/modal.h"

// Draws the previews; returns the slot whose preview contains (mx, my), or -1.
static_assert(STAMP_COUNT == 16, "the browser shows the library as a 4 x 4 grid");

static int draw_grid(FrameBuffer& buf, int mx, int my) {
    int answer = -1;
    for (int s = 0; s < STAMP_COUNT; s++) {
        const StampSlot& slot = stamp_slots[s];
        if (!slot.name[0] || !slot.preview) continue;
        int w = slot.preview_w, h = slot.preview_h;
        int left = (s % 4) * 136 + 68 - w / 2;
        int top = (s / 4) * 96 + 48 - h / 2;
        for (int y = 0; y < h; y++) {
            int py = top + y;
            if (py < 0 || py >= FB_H) continue;
            for (int x = 0; x < w; x++) {
                int px = left + x;
                if (px >= 0 && px < FB_W) buf.pixels[py * FB_W + px] = slot.preview[y * w + x];
            }
        }
        draw_dotted_rect(buf, left, top, w, h);
        if (mx >= left && mx < left + w && my >= top && my < top + h) answer = s;
    }
    return answer;
}

int stamp_browser(FrameBuffer& buf) {
    wait_for_release();
    int answer = -1;
    for (;;) {
        if (poll_events()) break;
        MouseState m = read_mouse();
        std::memset(buf.pixels, 0, sizeof buf.pixels);
        answer = draw_grid(buf, m.x, m.y);
        present_frame(buf);
        if (m.buttons == BUTTON_LEFT) break;
        if (m.buttons == BUTTON_RIGHT) {
            answer = -1;
            break;
        }
        bool closed = false;
        while (!closed && next_key()) {
            if (input.key_sym == KEY_ESCAPE) answer = -1;
            closed = key_is_enter(input.key_sym) || input.key_sym == KEY_ESCAPE;
        }
        if (closed) break;
    }
    wait_for_release();
    return answer;
}
