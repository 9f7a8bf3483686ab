// The simulation area of a frame written as a binary PPM picture (the frame dump format).
#pragma once
#include "gfx/frame_buffer.h"

// Writes "P6\n544 384\n255\n" and the 384 simulation rows top to bottom as red, green, blue bytes.
// False when the file cannot be created or written.
bool write_sim_area_ppm(const FrameBuffer& buf, const char* path);

enum class PpmWrite { Written, Exists, Failed };
// The same picture into a new file: an existing file (or link) at the path is left alone and reported.
PpmWrite write_new_sim_area_ppm(const FrameBuffer& buf, const char* path);
