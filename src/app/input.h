// Mouse and wheel handling of a frame: painting strokes, line and box modes, fills, fan aiming, the sign tool,
// stamp placement and the copy rectangle, and the cursor outline.
#pragma once
#include "gfx/frame_buffer.h"

#include "sim/paint.h"
#include "sim/walls.h"

constexpr int BRUSH_RADIUS_MAX = PAINT_RADIUS_MAX;
constexpr float fan_drag_scale = 0.005f;

// The wheel changes the brush radius, which then shows on the tip line (TIP_BRUSH_RADIUS).
void input_wheel(int wheel);
// After the zoom key transitions: exactly one mouse branch, with the pointer in frame-buffer
// pixels (already mapped through the zoom window). The frame loop keeps loop.buttons as the next frame's
// prev_buttons (a branch may clear it, as the save button does after its dialog).
void input_mouse(FrameBuffer& buf, int x, int y, unsigned buttons, int modifiers);
// Ends the edit of a held button now (its step is kept), and the button does nothing more until it is let
// go: an undo while painting takes back the stroke so far.
void input_end_edit();
// The cursor outline of the current tool, when this frame's branch asked for it.
void draw_cursor_outline(FrameBuffer& buf, int x, int y);
