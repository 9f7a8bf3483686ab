// The simulation save format: a 12-byte header and one bzip2 body holding walls, fans, particles and signs of
// a rectangle of grid cells. Writer, reader (replace or merge at a position) and a quick preview renderer.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"
#include "sim/signs.h"

enum LoadResult : int { LOAD_OK = 0, LOAD_CORRUPT = 1, LOAD_NEWER = 2, LOAD_TOO_LARGE = 3 };

constexpr int SAVE_VERSION = 24;
constexpr int SAVE_HEADER_SIZE = 12;
// Largest body the format can hold: every wall byte, two fan bytes per cell, five bytes per pixel, the sign
// count and sixteen signs of 255 characters (1,087,825 bytes).
constexpr int SAVE_BODY_MAX = GRID_CELLS + 2 * GRID_CELLS + 5 * SIM_W * SIM_H + 1 + SIGN_COUNT * (6 + 255);
static_assert(SAVE_BODY_MAX == 1087825);

// Quantisation of fan and particle velocities into one byte each, and back.
uint8_t save_quantise_fan(float v);
float save_unquantise_fan(uint8_t b);
uint8_t save_quantise_velocity(float v);
float save_unquantise_velocity(uint8_t b);

// Saves the pixel rectangle (x, y, w, h), x, y >= 0, turned into whole cells and cut to the grid. Returns a
// buffer from malloc (the caller frees it with free) and its length in *length, or nullptr when compression
// fails.
uint8_t* save_write(int x, int y, int w, int h, int* length);

// Loads a save. replace: clears the simulation first (used with 0, 0); otherwise merges the save with its
// top-left at the pixel (x, y), pushed back inside the grid near the right or bottom edge.
LoadResult save_read(const uint8_t* data, int length, bool replace, int x, int y);

// The message the server browser shows for a result; empty for LOAD_OK.
const char* load_result_message(LoadResult r);

// Renders a save into a new W x H picture (malloc, 0x00RRGGBB, row-major) of its walls and particle types;
// nullptr when the save cannot be read.
uint32_t* save_preview(const uint8_t* data, int length, int* w, int* h);
