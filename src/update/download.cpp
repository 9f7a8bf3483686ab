// The update download: a GET stepped once per frame under a progress box, the detached signature fetched
// beside it and checked before anything else looks at the bytes, and the unpacking of the "BuTT" package.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "format/container.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "net/http/http.h"
#include "net/request_limits.h"
#include "net/server_reply.h"
#include "platform/platform.h"
#include "ui/message_box.h"
#include "format/container.h"
#include "update/update.h"

namespace {

constexpr int YELLOW_R = 255, YELLOW_G = 216, YELLOW_B = 32;
constexpr int BAR_X = 154, BAR_Y = 208, BAR_W = 236, BAR_H = 13;
constexpr int TEXT_CENTRE_X = 272, TEXT_Y = 210;

void fill_span(FrameBuffer& buf, int x, int y, int w, int h, uint32_t colour) {
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) buf.pixels[j * FB_W + i] = colour;
}

void draw_centred(FrameBuffer& buf, const char* text, int r, int g, int b) {
    draw_text(buf, TEXT_CENTRE_X - (text_width(text) - 1) / 2, TEXT_Y, text, r, g, b, 255);
}

// The signature file beside the package; false when it is missing, malformed or does not sign this version
// with this package.
bool signature_checks(const char* url, const char* version, const char* package, int length) {
    if (!update_key_configured()) return false;
    size_t n = std::strlen(url) + sizeof UPDATE_SIGNATURE_SUFFIX;
    char* sig_url = (char*)std::malloc(n);
    if (!sig_url) return false;
    std::snprintf(sig_url, n, "%s%s", url, UPDATE_SIGNATURE_SUFFIX);
    int status = 0, sig_length = 0;
    HttpLimits sig_limits = request_limits(RequestId::UPDATE_FILE);
    sig_limits.answer_max = SHORT_ANSWER_MAX;
    sig_limits.deadline_seconds = SMALL_DEADLINE_SECONDS;
    char* sig = http_get(sig_url, &status, &sig_length, &sig_limits);
    std::free(sig_url);
    bool ok = status == 200 && update_signature_valid(version, package, length, sig, sig_length);
    std::free(sig);
    return ok;
}

}  // namespace

void draw_download_progress(FrameBuffer& buf, int total, int received) {
    clear_rect(buf, 150, 160, 244, 64);   // x 151..393, y 161..223
    draw_rect_inclusive(buf, 152, 162, 240, 60, 192, 192, 192);
    draw_text(buf, 160, 170, "Please wait", YELLOW_R, YELLOW_G, YELLOW_B, 255);
    draw_text(buf, 160, 188, "Downloading update...", 255, 255, 255, 255);
    if (total > 0) {
        // 64-bit products: a package of some megabytes would overflow received * 236 in 32 bits.
        int64_t got = received < 0 ? 0 : received > total ? total : received;
        int width = (int)(got * BAR_W / total);
        int percent = (int)(got * 100 / total);
        fill_span(buf, BAR_X, BAR_Y, width, BAR_H, (uint32_t)(YELLOW_R << 16 | YELLOW_G << 8 | YELLOW_B));
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", percent);
        int shade = percent < 50 ? 192 : 0;
        draw_centred(buf, text, shade, shade, shade);
    } else {
        draw_centred(buf, "Waiting...", YELLOW_R, YELLOW_G, YELLOW_B);
    }
    draw_rect_inclusive(buf, 152, 206, 240, 16, 192, 192, 192);
}

UpdateUnpack update_unpack(const char* package, int length, char** exe, int* exe_length) {
    *exe = nullptr;
    *exe_length = 0;
    if (!package || length <= 15) return UPDATE_TOO_SHORT;
    if (std::memcmp(package, "BuTT", 4) != 0) return UPDATE_BAD_MAGIC;
    const unsigned char* p = (const unsigned char*)package;
    uint32_t size = (uint32_t)p[4] | (uint32_t)p[5] << 8 | (uint32_t)p[6] << 16 | (uint32_t)p[7] << 24;
    // An empty executable would leave nothing that runs in place of the program.
    if (size == 0 || size > UPDATE_EXECUTABLE_MAX) return UPDATE_BAD_SIZE;
    char* out = (char*)std::malloc(size);
    if (!out) return UPDATE_NO_MEMORY;
    unsigned int produced = 0;
    ContainerRead rc = container_unpack((const uint8_t*)package, (size_t)length, UPDATE_HEADER_BYTES,
                                        (uint8_t*)out, size, &produced);
    UpdateUnpack result = UPDATE_UNPACKED;
    if (rc == ContainerRead::NO_ROOM) result = UPDATE_BAD_SIZE;
    else if (rc == ContainerRead::NO_MEMORY) result = UPDATE_NO_MEMORY;
    else if (rc != ContainerRead::OK) result = UPDATE_BAD_STREAM;
    else if (produced != size) result = UPDATE_BAD_SIZE;
    if (result != UPDATE_UNPACKED) {
        std::free(out);
        return result;
    }
    *exe = out;
    *exe_length = (int)produced;
    return UPDATE_UNPACKED;
}

char* download_update(FrameBuffer& buf, const char* url, int major, int minor, int* length) {
    *length = 0;
    // Whoever can change the answers could offer an older signed build; only a newer version is fetched.
    if (!update_is_newer(major, minor)) {
        error_box(buf, 0, UPDATE_NOT_NEWER_TEXT);
        return nullptr;
    }
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d", major, minor);
    HttpRequest* request = http_start(nullptr, url ? url : "", nullptr, 0, false);
    ServerProblem problem;
    if (!request) {
        problem_for_url(&problem, HTTP_INTERNAL_CLIENT_ERROR, url);
        error_box(buf, 0, problem.text);
        return nullptr;
    }
    http_set_limits(request, request_limits(RequestId::UPDATE_FILE));
    while (!http_step(request)) {
        // Escape or the window's close gives the download up; the program goes on as it was.
        bool cancel = cancel_pending();
        poll_events();
        if (cancel) {
            http_abort(request);
            return nullptr;
        }
        int total = 0, received = 0;
        http_progress(request, &total, &received);
        draw_download_progress(buf, total, received);
        present_frame(buf);
    }
    int status = 0, body_length = 0;
    char* body = http_collect(request, &status, &body_length);
    if (status != 200) {
        std::free(body);
        problem_for_url(&problem, status, url);
        error_box(buf, 0, problem.text);
        return nullptr;
    }
    if (!body) {
        error_box(buf, 0, UPDATE_NO_DATA_TEXT);
        return nullptr;
    }
    // Nothing of an unsigned download is unpacked, let alone written.
    if (!signature_checks(url, version, body, body_length)) {
        std::free(body);
        error_box(buf, 0, UPDATE_SIGNATURE_TEXT);
        return nullptr;
    }
    char* exe = nullptr;
    int exe_length = 0;
    UpdateUnpack result = update_unpack(body, body_length, &exe, &exe_length);
    std::free(body);
    if (result != UPDATE_UNPACKED) {
        error_box(buf, 0, UPDATE_CORRUPT_TEXT);
        return nullptr;
    }
    *length = exe_length;
    return exe;
}
