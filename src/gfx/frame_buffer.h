// The frame buffer everything on screen is drawn into, and the geometry shared by every layer.
#pragma once
#include <cstdint>

constexpr int SIM_W = 544;          // simulation area, pixels
constexpr int SIM_H = 384;
constexpr int FB_W = 544;           // whole frame: simulation area, palette rows 384..423, command bar 424..443
constexpr int FB_H = 444;
constexpr int GRID_W = 136;         // air, wall, charge and fire grids: one cell per 4 x 4 pixels
constexpr int GRID_H = 96;
constexpr int CELL_SIZE = 4;
constexpr int GRID_CELLS = GRID_W * GRID_H;

// 544 x 444 words of 0x00RRGGBB, row-major.
struct FrameBuffer {
    uint32_t pixels[FB_W * FB_H];
};
