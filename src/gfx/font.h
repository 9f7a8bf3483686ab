// The built-in anti-aliased bitmap font and the text drawing built on it.
#pragma once
#include "gfx/frame_buffer.h"

int draw_text(FrameBuffer& buf, int x, int y, const char* text, int r, int g, int b, int a);
int draw_glyph(FrameBuffer& buf, int x, int y, unsigned char code, int r, int g, int b, int a);
int draw_text_clipped(FrameBuffer& buf, int x, int y, int max_w, const char* text, int r, int g, int b, int a);
int text_width(const char* text);
int text_width_n(const char* text, int n);
int text_index_at(const char* text, int px);
