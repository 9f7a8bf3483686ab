// The built-in anti-aliased bitmap font (10 rows, 2 bits of coverage a pixel) and the text drawing built on it.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"

constexpr int FONT_ROWS = 10;           // every glyph is 10 rows tall
constexpr int FONT_LINE_PITCH = 12;     // a line feed moves the pen this far down

// Glyph of byte value c starts at font_glyphs[font_offsets[c]]: one signed width byte (0..12), then the
// 10 x width coverage values row by row, 2 bits each, four to a byte, first pixel in the low bits, rows not
// padded. Generated from font_glyphs.txt by font_pack.py into font_data.cpp.
extern const int16_t font_offsets[256];
extern const uint8_t font_glyphs[];
extern const int font_glyphs_size;

// Width of the glyph of a byte value, spacing column included.
inline int glyph_width(unsigned char c) { return (int)(int8_t)font_glyphs[font_offsets[c]]; }

int draw_text(FrameBuffer& buf, int x, int y, const char* text, int r, int g, int b, int a);
int draw_glyph(FrameBuffer& buf, int x, int y, unsigned char code, int r, int g, int b, int a);
int draw_text_clipped(FrameBuffer& buf, int x, int y, int max_w, const char* text, int r, int g, int b, int a);
int text_width(const char* text);
int text_width_n(const char* text, int n);
int text_index_at(const char* text, int px);
