// The zoom window: a 128 x 128 magnifier of the 16 x 16 pixels around the pointer, pinnable and drawable.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"

constexpr int ZOOM_SOURCE = 16;
constexpr int ZOOM_FACTOR = 8;

enum class ZoomView : uint8_t { Off, Following, Pinned };

struct ZoomState {
    ZoomView state;
    int src_x, src_y;   // top-left simulation pixel of the source square
    int win_x, win_y;   // top-left frame-buffer pixel of the window
};

extern ZoomState zoom;

void zoom_reset();
// Maps a window-pixel pointer inside the shown window to the window pixel of the source pixel under it.
void zoom_map_pointer(int& mx, int& my, int scale);
// The key transitions of a frame (before the mouse is handled).
void zoom_key_transitions(bool key_down, int key_sym, int zoom_key_sym);
// Follows the simulation-pixel pointer; pins when a click has just been released.
void zoom_follow(int x, int y, unsigned buttons, unsigned prev_buttons);
void draw_zoom_window(FrameBuffer& buf);
