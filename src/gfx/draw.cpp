// Lines, rectangles and images built on the pixel primitives of draw.h.
#include "gfx/draw.h"
#include <cstring>

static inline void contrast_at(FrameBuffer& buf, int x, int y) {
    // A negative coordinate becomes a huge unsigned value, so one comparison per axis rejects both
    // sides. The limit is SIM_H, not FB_H, which keeps contrast pixels out of the palette rows and
    // command bar.
    if ((unsigned)x >= (unsigned)SIM_W || (unsigned)y >= (unsigned)SIM_H) return;
    contrast_pixel(&buf.pixels[y * FB_W + x]);
}

void draw_contrast_line(int x1, int y1, int x2, int y2, FrameBuffer& buf) {
    int dx = x2 > x1 ? x2 - x1 : x1 - x2;
    int dy = y2 > y1 ? y2 - y1 : y1 - y2;
    bool x_major = dx >= dy;
    // Walk the major axis upwards from the end point with the smaller major coordinate.
    int a0 = x_major ? x1 : y1, b0 = x_major ? y1 : x1;
    int a1 = x_major ? x2 : y2, b1 = x_major ? y2 : x2;
    // Both coordinates swap together, so the loop can count upwards while b still steps towards
    // its own end.
    if (a1 < a0) {
        int t = a0; a0 = a1; a1 = t;
        t = b0; b0 = b1; b1 = t;
    }
    int major = a1 - a0, minor = b1 > b0 ? b1 - b0 : b0 - b1;
    int step = b1 > b0 ? 1 : -1;
    // A single point has major 0; the slope is then 0 instead of a division by zero, and the loop
    // plots one pixel.
    float slope = major == 0 ? 0.0f : (float)minor / (float)major;
    float err = 0.0f;
    int b = b0;
    for (int a = a0; a <= a1; a++) {
        if (x_major) contrast_at(buf, a, b);
        else contrast_at(buf, b, a);
        err += slope;
        // err holds how far the true line has moved from row b. From (0,0) to (4,2) the slope is
        // 0.5, so b takes the values 0, 1, 1, 2, 2.
        if (err >= 0.5f) {
            b += step;
            err -= 1.0f;
        }
    }
}

void draw_dotted_rect(FrameBuffer& buf, int x, int y, int w, int h) {
    for (int i = 0; i < w; i += 2) {
        contrast_at(buf, x + i, y);
        contrast_at(buf, x + i, y + h - 1);
    }
    for (int j = 2; j < h; j += 2) {
        contrast_at(buf, x, y + j);
        contrast_at(buf, x + w - 1, y + j);
    }
}

// Clips the closed column range [x0, x1] to the buffer; false when nothing is left.
static inline bool clip_span(int& x0, int& x1) {
    if (x0 < 0) x0 = 0;
    if (x1 > FB_W - 1) x1 = FB_W - 1;
    return x0 <= x1;
}

static inline void put_full(FrameBuffer& buf, int x, int y, uint32_t c) {
    if ((unsigned)x >= (unsigned)FB_W || (unsigned)y >= (unsigned)FB_H) return;
    buf.pixels[y * FB_W + x] = c;
}

void draw_rect_inclusive(FrameBuffer& buf, int x, int y, int w, int h, int r, int g, int b) {
    uint32_t c = pack_rgb(r, g, b);
    int x0 = x, x1 = x + w;
    if (w >= 0 && clip_span(x0, x1)) {
        const int rows[2] = {y, y + h};
        for (int row : rows) {
            if ((unsigned)row >= (unsigned)FB_H) continue;
            uint32_t* p = &buf.pixels[row * FB_W];
            for (int i = x0; i <= x1; i++) p[i] = c;
        }
    }
    // The two horizontal edges already hold the corners, so the sides need only the rows strictly
    // between them.
    if (h >= 2) {
        int j0 = y + 1 < 0 ? 0 : y + 1, j1 = y + h - 1 > FB_H - 1 ? FB_H - 1 : y + h - 1;
        for (int j = j0; j <= j1; j++) {
            put_full(buf, x, j, c);
            put_full(buf, x + w, j, c);
        }
    }
}

void fill_rect(FrameBuffer& buf, int x, int y, int w, int h, int r, int g, int b, int a) {
    // The inside spans x+1..x+w-1, so an extent of 2 leaves one pixel and anything smaller none.
    if (w < 2 || h < 2) return;
    int x0 = x + 1, x1 = x + w - 1;
    int y0 = y + 1 < 0 ? 0 : y + 1, y1 = y + h - 1 > FB_H - 1 ? FB_H - 1 : y + h - 1;
    if (!clip_span(x0, x1)) return;
    for (int j = y0; j <= y1; j++) {
        uint32_t* p = &buf.pixels[j * FB_W];
        for (int i = x0; i <= x1; i++) blend_word(&p[i], r, g, b, a);
    }
}

// Callers keep the rectangle inside the buffer; it is clipped anyway so a stray one cannot write past it.
void clear_rect(FrameBuffer& buf, int x, int y, int w, int h) {
    if (w < 2 || h < 2) return;
    int x0 = x + 1, x1 = x + w - 1;
    int y0 = y + 1 < 0 ? 0 : y + 1, y1 = y + h - 1 > FB_H - 1 ? FB_H - 1 : y + h - 1;
    // Past this test x1 - x0 + 1 is at least 1; a negative count cast to size_t would become an
    // enormous memset.
    if (!clip_span(x0, x1)) return;
    for (int j = y0; j <= y1; j++)
        std::memset(&buf.pixels[j * FB_W + x0], 0, sizeof(uint32_t) * (size_t)(x1 - x0 + 1));
}

void draw_dotted_vline(FrameBuffer& buf, int x, int y, int len, int r, int g, int b, int a) {
    // len is an offset, not a count: len 4 blends y, y+2 and y+4.
    for (int j = 0; j <= len; j += 2) blend_pixel_full(buf, x, y + j, r, g, b, a);
}

void darken_screen(FrameBuffer& buf) {
    for (uint32_t& p : buf.pixels) {
        // Shifting rounds down, so 255 becomes 62. Each further call darkens the result again.
        uint32_t r = ((p >> 16 & 0xFF) * 63) >> 8;
        uint32_t g = ((p >> 8 & 0xFF) * 63) >> 8;
        uint32_t b = ((p & 0xFF) * 63) >> 8;
        p = r << 16 | g << 8 | b;
    }
}
