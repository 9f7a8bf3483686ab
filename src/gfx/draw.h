// Pixel, line and rectangle primitives over the FrameBuffer, and the dialogs' darkened backdrop. The per-pixel
// ones are inline because the particle drawing calls them millions of times a second.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"

constexpr uint32_t CONTRAST_LIGHT = 0xC0C0C0;
constexpr uint32_t CONTRAST_DARK = 0x404040;

// Packs components 0..255 into 0x00RRGGBB.
inline uint32_t pack_rgb(int r, int g, int b) { return ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b; }

// Blends (r, g, b) with opacity a over *p: (new * a + old * (255 - a)) >> 8 per component; a = 255 writes
// without reading. Shared by every blending primitive and the glyph drawing.
inline void blend_word(uint32_t* p, int r, int g, int b, int a) {
    if (a == 255) {
        *p = pack_rgb(r, g, b);
        return;
    }
    uint32_t old = *p;
    int ia = 255 - a;
    int nr = (r * a + (int)(old >> 16) * ia) >> 8;
    int ng = (g * a + (int)((old >> 8) & 0xFF) * ia) >> 8;
    int nb = (b * a + (int)(old & 0xFF) * ia) >> 8;
    *p = pack_rgb(nr, ng, nb);
}

// One blended pixel, clipped to the whole buffer (the menu band included).
inline void blend_pixel_full(FrameBuffer& buf, int x, int y, int r, int g, int b, int a) {
    if ((unsigned)x >= (unsigned)SIM_W || (unsigned)y >= (unsigned)FB_H) return;
    blend_word(&buf.pixels[y * FB_W + x], r, g, b, a);
}

// Replaces the pixel by a grey that stands out against its own value (light on dark, dark on light).
inline void contrast_pixel(uint32_t* p) {
    uint32_t v = *p;
    int s = (int)(v & 0xFF) + 2 * (int)(v >> 16) + 3 * (int)((v >> 8) & 0xFF);
    *p = s < 512 ? CONTRAST_LIGHT : CONTRAST_DARK;
}

// One-pixel line of contrast pixels, both end points included; simulation area.
void draw_contrast_line(int x1, int y1, int x2, int y2, FrameBuffer& buf);
// Dotted outline of the w x h pixels at (x, y) in contrast pixels; simulation area.
void draw_dotted_rect(FrameBuffer& buf, int x, int y, int w, int h);

// The three rectangle operations take a corner and an extent: the outline runs from (x, y) to (x+w, y+h)
// inclusive, the inside is x+1..x+w-1, y+1..y+h-1. All clip to the whole buffer.
// The outline of the (w + 1) x (h + 1) pixels from (x, y) to (x + w, y + h), both corners included.
void draw_rect_inclusive(FrameBuffer& buf, int x, int y, int w, int h, int r, int g, int b);
void fill_rect(FrameBuffer& buf, int x, int y, int w, int h, int r, int g, int b, int a);
void clear_rect(FrameBuffer& buf, int x, int y, int w, int h);

// Blended pixels (x, y), (x, y+2), ... up to y+len inclusive; whole buffer.
void draw_dotted_vline(FrameBuffer& buf, int x, int y, int len, int r, int g, int b, int a);
// Darkens the whole buffer to 63/256 of its brightness: the backdrop of the modal dialogs.
void darken_screen(FrameBuffer& buf);
