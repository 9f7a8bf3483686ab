// Font and text (placeholder bodies until the font is built).
#include "gfx/font.h"
#include <cstring>

int draw_text(FrameBuffer&, int x, int, const char*, int, int, int, int) { return x; }
int draw_glyph(FrameBuffer&, int x, int, unsigned char, int, int, int, int) { return x; }
int draw_text_clipped(FrameBuffer&, int x, int, int, const char*, int, int, int, int) { return x; }
int text_width(const char* text) { return (int)std::strlen(text) * 6 - 1; }
int text_width_n(const char* text, int n) {
    int len = (int)std::strlen(text);
    return (n < len ? n : len) * 6 - 1;
}
int text_index_at(const char*, int) { return 0; }
