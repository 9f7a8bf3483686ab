// The release wait every modal screen runs before and after its loop, and the notice drawn over a modal
// screen's picture.
#include "ui/modal.h"
#include <cstdio>
#include <cstring>
#include "gfx/draw.h"
#include "gfx/font.h"
#include "platform/frame_pacer.h"

bool wait_for_release() {
    for (;;) {
        if (poll_events()) return true;
        if (read_mouse().buttons == 0) return false;
    }
}

namespace {

constexpr int NOTICE_Y = 356;   // pen row of the notice, in the bottom of the simulation area

char notice[256];
int64_t notice_until;
FrameBuffer composed;   // the screen's picture with the notice, as presented
FrameBuffer backdrop;

}  // namespace

void modal_notice(const char* text) {
    std::snprintf(notice, sizeof notice, "%s", text);
    notice_until = FramePacer::now_ns() + MODAL_NOTICE_NS;
}

const char* modal_notice_showing() {
    if (!notice[0] || FramePacer::now_ns() >= notice_until) return nullptr;
    return notice;
}

void modal_notice_clear() { notice[0] = '\0'; }

void present_modal(const FrameBuffer& buf) {
    const char* text = modal_notice_showing();
    if (!text) {
        present_frame(buf);
        return;
    }
    std::memcpy(composed.pixels, buf.pixels, sizeof composed.pixels);
    const int w = text_width(text) + 1, x = (SIM_W - w) / 2;
    clear_rect(composed, x - 9, NOTICE_Y - 8, w + 17, 24);
    draw_rect_inclusive(composed, x - 8, NOTICE_Y - 7, w + 15, 23, 255, 216, 32);
    draw_text(composed, x, NOTICE_Y, text, 255, 255, 255, 255);
    present_frame(composed);
}

void keep_backdrop(const FrameBuffer& buf) { std::memcpy(backdrop.pixels, buf.pixels, sizeof backdrop.pixels); }

void restore_backdrop(FrameBuffer& buf) { std::memcpy(buf.pixels, backdrop.pixels, sizeof buf.pixels); }
