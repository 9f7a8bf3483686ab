// Text drawing and measuring over the packed glyph tables of font_data.cpp.
#include "gfx/font.h"
#include "gfx/draw.h"

namespace {

// The pixels of one glyph cell in the order they are blended, each on-buffer one handed to blend(word index,
// opacity): every pixel of the w x 10 cell, coverage 0 included; pixels off the buffer still use up their two
// bits. Returns the pen after the glyph.
template <class Blend>
[[gnu::always_inline]] inline int walk_glyph(int x, int y, unsigned char code, int a, Blend&& blend) {
    const uint8_t* p = &font_glyphs[font_offsets[code]];
    int w = (int)(int8_t)*p++;
    int bit = 0;
    uint32_t bits = 0;
    for (int row = 0; row < FONT_ROWS; row++) {
        int py = y + row;
        bool row_in = (unsigned)py < (unsigned)FB_H;
        for (int col = 0; col < w; col++) {
            if (bit == 0) bits = *p++;
            int c = (int)((bits >> bit) & 3);
            bit = (bit + 2) & 7;
            int px = x + col;
            if (row_in && (unsigned)px < (unsigned)FB_W) blend(py * FB_W + px, (a * c) / 3);
        }
    }
    return x + w;
}

// A text's glyphs with its line feeds and colour codes; blend(word index, r, g, b, opacity) for each pixel.
template <class Blend>
[[gnu::always_inline]] inline int walk_text(int x, int y, const char* text, int r, int g, int b, int a, Blend&& blend) {
    int pen_x = x, pen_y = y;
    for (const unsigned char* s = (const unsigned char*)text; *s; s++) {
        if (*s == '\n') {
            pen_x = x;
            pen_y += FONT_LINE_PITCH;
        } else if (*s == '\b') {
            s++;
            switch (*s) {
                case 0: return pen_x;
                case 'b': r = 0; g = 0; b = 255; break;
                case 'g': r = 192; g = 192; b = 192; break;
                case 'o': r = 255; g = 216; b = 32; break;
                case 'r': r = 255; g = 0; b = 0; break;
                case 'w': r = 255; g = 255; b = 255; break;
                default: break;
            }
        } else {
            pen_x = walk_glyph(pen_x, pen_y, *s, a, [&](int at, int o) { blend(at, r, g, b, o); });
        }
    }
    return pen_x;
}

}  // namespace

int draw_glyph(FrameBuffer& buf, int x, int y, unsigned char code, int r, int g, int b, int a) {
    return walk_glyph(x, y, code, a, [&](int at, int o) { blend_word(&buf.pixels[at], r, g, b, o); });
}

int draw_text(FrameBuffer& buf, int x, int y, const char* text, int r, int g, int b, int a) {
    return walk_text(x, y, text, r, g, b, a,
                     [&](int at, int cr, int cg, int cb, int o) { blend_word(&buf.pixels[at], cr, cg, cb, o); });
}

int text_blends(int x, int y, const char* text, int r, int g, int b, int a, TextBlend* out, int max) {
    int n = 0;
    walk_text(x, y, text, r, g, b, a, [&](int at, int cr, int cg, int cb, int o) {
        if (n < max) out[n] = {(uint32_t)at, (uint8_t)cr, (uint8_t)cg, (uint8_t)cb, (uint8_t)o};
        n++;
    });
    return n <= max ? n : -1;
}

void replay_text_blends(FrameBuffer& buf, const TextBlend* blends, int n) {
    for (int i = 0; i < n; i++) {
        const TextBlend& t = blends[i];
        blend_word(&buf.pixels[t.at], t.r, t.g, t.b, t.a);
    }
}

int draw_text_clipped(FrameBuffer& buf, int x, int y, int max_w, const char* text, int r, int g, int b, int a) {
    int pen = x;
    int limit = x + max_w;
    bool fits = false;  // once the rest is known to fit, it keeps fitting: pen + rest stays the same
    for (const unsigned char* s = (const unsigned char*)text; *s; s++) {
        int w = glyph_width(*s);
        // The rest is measured only once a glyph ends within 5 pixels of the limit. With limit 50,
        // pen 40 and a next width of 6, a rest measuring 9 is drawn in full, while one measuring
        // 11 is replaced by three dots.
        if (!fits && pen + w >= limit - 5) {
            if (limit < pen + text_width((const char*)s)) {
                for (int i = 0; i < 3; i++) pen = draw_glyph(buf, pen, y, '.', r, g, b, a);
                return pen;
            }
            fits = true;
        }
        pen = draw_glyph(buf, pen, y, *s, r, g, b, a);
    }
    return pen;
}

int text_width(const char* text) {
    int sum = 0;
    for (const unsigned char* s = (const unsigned char*)text; *s; s++) sum += glyph_width(*s);
    // Leaves out the spacing column after the last glyph, so an empty text measures -1.
    return sum - 1;
}

int text_width_n(const char* text, int n) {
    int sum = 0;
    const unsigned char* s = (const unsigned char*)text;
    for (int i = 0; i < n && s[i]; i++) sum += glyph_width(s[i]);
    return sum - 1;
}

// Finds the caret index nearest to px by comparing it with the middle of each glyph. With two
// glyphs 6 wide, px 3 gives 0, px 4 gives 1 and px 10 gives 2, the end of the text.
int text_index_at(const char* text, int px) {
    const unsigned char* s = (const unsigned char*)text;
    int sum = 0, i = 0;
    for (; s[i]; i++) {
        int w = glyph_width(s[i]);
        if (sum + w / 2 >= px) return i;
        sum += w;
    }
    return i;
}
