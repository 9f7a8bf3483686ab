// The thumbnail format: one byte per pixel of the simulation area (element, wall or nothing), raw or bzip2
// compressed behind an 8-byte header, drawn reduced by averaging blocks; and a general image reduction.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"

constexpr int THUMB_VERSION = 22;
constexpr int THUMB_HEADER_SIZE = 8;
constexpr int THUMB_MAP_SIZE = SIM_W * SIM_H;  // 208,896
constexpr uint8_t THUMB_WALL = 255;

// Builds the pixel map of the current simulation: the raw map (length 208,896) or, compressed, the SimThumb
// bytes. The buffer comes from malloc (free it with free); nullptr when compression fails.
uint8_t* thumb_build(bool compressed, int* length);

// Draws a thumbnail reduced by the whole factor n with its top-left at (x, y), clipped to the frame buffer.
// Returns 0 when drawn, 1 unreadable, 2 version above 22, 3 cell size or size other than 4, 136, 96.
int thumb_draw(const uint8_t* data, int length, bool compressed, FrameBuffer& buf, int x, int y, int n);

// A new image of ceil(w / n) x ceil(h / n) pixels (malloc) averaging the non-black pixels of each n x n block;
// nullptr for an empty input or n < 1.
uint32_t* downscale_image(const uint32_t* image, int w, int h, int n, int* out_w, int* out_h);
