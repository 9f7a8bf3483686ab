// The version check: one GET of the version file stepped without blocking from the frame loop, the comparison
// with this build's version, and the notice with its frame in the bottom right of the simulation area.
#include "app/version_check.h"
#include "net/request_limits.h"
#include <cstdint>
#include <cstdlib>
#include "app/app.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "net/http/http.h"
#include "net/server_config.h"
#include "platform/platform.h"
#include "update/update.h"

static constexpr int NOTICE_R = 255, NOTICE_G = 216, NOTICE_B = 32;
// The request this module started and has not dropped yet, so that a start-up run again (with the loop state
// reset in between) does not lose the earlier one.
static HttpRequest* pending_request;

static void drop_pending(LoopState& loop) {
    http_abort(pending_request);
    pending_request = nullptr;
    loop.version_request = nullptr;
}

void version_check_init(const char* proxy_text) {
    http_init(proxy_text && *proxy_text ? proxy_text : nullptr);
}

void version_check_start(LoopState& loop) {
    char url[SERVER_URL_MAX + 64];
    drop_pending(loop);
    if (!server_url(url, sizeof url, VERSION_PATH)) return;
    loop.version_request = pending_request = http_start(nullptr, url, nullptr, 0, false);
    http_set_limits(pending_request, request_limits(RequestId::VERSION));
}

// One decimal number as scanf's %d reads it (leading blanks, optional sign), saturating.
static const char* parse_int(const char* s, int* out) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') s++;
    if (*s < '0' || *s > '9') return nullptr;
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        if (v <= INT32_MAX) v = v * 10 + (*s - '0');
    if (v > INT32_MAX) v = INT32_MAX;
    *out = negative ? (int)-v : (int)v;
    return s;
}

bool version_parse(const char* text, int* major, int* minor) {
    if (!text) return false;
    int a, b;
    const char* s = parse_int(text, &a);
    if (!s || *s != '.') return false;
    s = parse_int(s + 1, &b);
    if (!s) return false;
    *major = a;
    *minor = b;
    return true;
}

void version_check_poll(LoopState& loop) {
    if (!loop.version_request) return;
    if (loop.version_poll_phase == 0 && http_step(loop.version_request)) {
        int status = 0, length = 0;
        char* body = http_collect(loop.version_request, &status, &length);
        loop.version_request = pending_request = nullptr;
        int major, minor;
        if (status == 200 && version_parse(body, &major, &minor) && update_is_newer(major, minor)) {
            loop.new_version_available = true;
            loop.new_major = major;
            loop.new_minor = minor;
        }
        std::free(body);
    }
    loop.version_poll_phase = (loop.version_poll_phase + 1) % 16;
}

void version_check_exit(LoopState& loop) {
    drop_pending(loop);
    http_shutdown();
}

bool version_notice_clicked(const LoopState& loop) {
    const unsigned pressed = loop.buttons & (BUTTON_LEFT | BUTTON_MIDDLE | BUTTON_RIGHT);
    if (!loop.new_version_available || !pressed || loop.prev_buttons != 0) return false;
    int w = text_width(VERSION_NOTICE_TEXT);
    return loop.mouse_x >= 493 - w && loop.mouse_x <= 498 && loop.mouse_y >= 362 && loop.mouse_y <= 375;
}

void version_notice_click(LoopState& loop) {
    if (!version_notice_clicked(loop)) return;
    update_offer(frame_buffer, loop.new_major, loop.new_minor);
}

void version_notice_draw(const LoopState& loop, FrameBuffer& fb) {
    if (!loop.new_version_available) return;
    int w = text_width(VERSION_NOTICE_TEXT);
    int x0 = 492 - w < 0 ? 0 : 492 - w;
    for (int y = 361; y <= 376; y++)
        for (int x = x0; x <= 499; x++) fb.pixels[y * FB_W + x] = 0;
    draw_text(fb, 496 - w, 365, VERSION_NOTICE_TEXT, NOTICE_R, NOTICE_G, NOTICE_B, 255);
    draw_rect_inclusive(fb, 493 - w, 362, w + 5, 13, NOTICE_R, NOTICE_G, NOTICE_B);
}
