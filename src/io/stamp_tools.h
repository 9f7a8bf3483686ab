// The stamp tools of the sandbox: the copy rectangle that saves a stamp, and the paste that previews a loaded
// stamp under the pointer and merges it into the simulation on release.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"

struct PasteState {
    bool active;
    uint8_t* data;     // the stamp's save bytes (owned, malloc)
    int size;
    uint32_t* image;   // the stamp rendered by save_preview (owned, malloc)
    int width, height;
};

// The copy rectangle: off, waiting for the first corner (after S), or dragged out to the second.
enum class CopyMode : uint8_t { Off, FirstCorner, Dragging };

struct CopyState {
    CopyMode mode;
    int cell_x, cell_y;    // anchor cell
    int cells_w, cells_h;  // size in cells, at least 1
};

// Frees the stamp bytes and picture and ends the paste.
void paste_clear(PasteState& paste);
// Ends any paste, then loads stamp `slot` (moving it to the front) and renders it; true when a paste is
// active. A negative slot only ends the paste.
bool paste_load(PasteState& paste, int slot);
// Top-left pixel of the stamp centred on the pointer (x, y), snapped to cells and kept inside the area.
void paste_origin(const PasteState& paste, int x, int y, int* px, int* py);
// One frame of an active paste with the pointer at (x, y): a left release merges the stamp there and ends the
// paste, a right release cancels it, otherwise the preview is drawn into buf.
void paste_frame(PasteState& paste, FrameBuffer& buf, int x, int y, unsigned buttons, unsigned prev_buttons);
// The preview alone: the picture blended half over buf and a dotted outline.
void paste_draw_preview(const PasteState& paste, FrameBuffer& buf, int px, int py);

// One frame of copy mode FirstCorner or Dragging with the pointer at (x, y). Draws the copy rectangle into buf and returns true
// when it did (the caller then shows the copy hint); saves the stamp when the drag is released.
bool copy_frame(CopyState& copy, FrameBuffer& buf, int x, int y, unsigned buttons);
