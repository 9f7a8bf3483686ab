// A PNG picture of the simulation area (the top SIM_W x SIM_H pixels of the frame buffer), written with
// libpng through the atomic file writer.
#pragma once
#include <cstdint>
#include <string>
#include "gfx/frame_buffer.h"

// Writes the simulation area of buf to path as an 8-bit RGB PNG; false (path untouched) when it cannot.
bool png_write(const char* path, const FrameBuffer& buf);
// The same for any w x h picture (w up to 4096) of 0x00RRGGBB words, rows `stride` words apart.
bool png_write_pixels(const char* path, const uint32_t* pixels, int w, int h, int stride);

// The first name "PREFIX0001.EXT", "PREFIX0002.EXT", ... under folder that names no file yet (up to 9999);
// "" when all are taken. The folder is not created here.
std::string first_free_name(const std::string& folder, const char* prefix, const char* ext);
