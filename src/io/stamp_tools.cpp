// Copy rectangle and stamp paste: the stamp library and the save format driven by the pointer.
#include "io/stamp_tools.h"
#include <cstdlib>
#include "gfx/draw.h"
#include "format/save_format.h"
#include "io/stamps.h"

// Runs two pointer-driven tools, one step per frame. For a paste, paste_load gets bytes from
// stamp_load and a picture from save_preview, and paste_frame then either shows the picture at the
// position from paste_origin or hands the bytes to save_read there. PasteState owns both buffers,
// and paste_clear releases them when the paste ends. The copy tool takes CopyState from
// FirstCorner through Dragging to Off and passes the chosen rectangle to stamp_save.
void paste_clear(PasteState& paste) {
    std::free(paste.data);
    std::free(paste.image);
    paste = PasteState{};
}

bool paste_load(PasteState& paste, int slot) {
    paste_clear(paste);
    if (slot < 0) return false;
    int size = 0;
    // A successful stamp_load leaves this stamp in slot 0, so the old slot number may name another
    // stamp afterwards.
    uint8_t* data = stamp_load(slot, &size);
    if (!data) return false;
    int w = 0, h = 0;
    uint32_t* image = save_preview(data, size, &w, &h);
    if (!image) {
        std::free(data);
        return false;
    }
    paste.data = data;
    paste.size = size;
    paste.image = image;
    paste.width = w;
    paste.height = h;
    paste.active = true;
    return true;
}

void paste_origin(const PasteState& paste, int x, int y, int* px, int* py) {
    // Taking off half the size centres the stamp, and the division drops to a cell boundary: x =
    // 100 with width 40 gives 82 before snapping.
    int ox = ((x + 2 - paste.width / 2) / CELL_SIZE) * CELL_SIZE;
    int oy = ((y + 2 - paste.height / 2) / CELL_SIZE) * CELL_SIZE;
    if (ox + paste.width > SIM_W) ox = SIM_W - paste.width;
    if (oy + paste.height > SIM_H) oy = SIM_H - paste.height;
    // Checked after the far edge, so a stamp larger than the area starts at 0 instead of at a
    // negative position.
    if (ox < 0) ox = 0;
    if (oy < 0) oy = 0;
    *px = ox;
    *py = oy;
}

void paste_draw_preview(const PasteState& paste, FrameBuffer& buf, int px, int py) {
    if (!paste.image) return;
    for (int j = 0; j < paste.height; j++) {
        int y = py + j;
        if (y < 0 || y >= FB_H) continue;
        for (int i = 0; i < paste.width; i++) {
            int x = px + i;
            if (x < 0 || x >= FB_W) continue;
            uint32_t pic = paste.image[j * paste.width + i];
            uint32_t& bg = buf.pixels[y * FB_W + x];
            // The weights add up to 255 and the divisor is 256, so a channel cannot overflow:
            // white over white gives 254, white over black 127.
            int r = (128 * (int)((pic >> 16) & 0xFF) + 127 * (int)((bg >> 16) & 0xFF)) / 256;
            int g = (128 * (int)((pic >> 8) & 0xFF) + 127 * (int)((bg >> 8) & 0xFF)) / 256;
            int b = (128 * (int)(pic & 0xFF) + 127 * (int)(bg & 0xFF)) / 256;
            bg = pack_rgb(r, g, b);
        }
    }
    draw_dotted_rect(buf, px, py, paste.width, paste.height);
}

void paste_frame(PasteState& paste, FrameBuffer& buf, int x, int y, unsigned buttons, unsigned prev_buttons) {
    if (!paste.active) return;
    int px, py;
    paste_origin(paste, x, y, &px, &py);
    // The position was computed above because paste_clear wipes the size, and the bytes must last
    // until save_read returns.
    if (buttons == 0 && prev_buttons == 1) {
        save_read(paste.data, paste.size, false, px, py);
        paste_clear(paste);
    } else if (buttons == 0 && prev_buttons == 4) {
        paste_clear(paste);
    } else {
        paste_draw_preview(paste, buf, px, py);
    }
}

static void draw_copy_rect(const CopyState& copy, FrameBuffer& buf) {
    int x = copy.cell_x * CELL_SIZE, y = copy.cell_y * CELL_SIZE;
    int w = copy.cells_w * CELL_SIZE, h = copy.cells_h * CELL_SIZE;
    // Trims the outline only; the cell counts in copy stay as they were.
    if (w > SIM_W - x) w = SIM_W - x;
    if (h > SIM_H - y) h = SIM_H - y;
    draw_dotted_rect(buf, x, y, w, h);
}

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool copy_frame(CopyState& copy, FrameBuffer& buf, int x, int y, unsigned buttons) {
    if (copy.mode == CopyMode::FirstCorner) {
        copy.cell_x = clamp_int(x / CELL_SIZE, 0, GRID_W - 1);
        copy.cell_y = clamp_int(y / CELL_SIZE, 0, GRID_H - 1);
        copy.cells_w = copy.cells_h = 1;
        if (buttons == 4) {
            copy.mode = CopyMode::Off;
            return false;
        }
        if (buttons == 1) copy.mode = CopyMode::Dragging;
        draw_copy_rect(copy, buf);
        return true;
    }
    if (copy.mode == CopyMode::Dragging) {
        // The anchor stays fixed and the size is at least 1, so the rectangle grows only right and
        // down: with cell_x = 10, pointer cell 14 gives 4 cells and pointer cell 7 gives -3,
        // raised to 1.
        copy.cells_w = clamp_int((x + 2) / CELL_SIZE - copy.cell_x, 1, GRID_W);
        copy.cells_h = clamp_int((y + 2) / CELL_SIZE - copy.cell_y, 1, GRID_H);
        if (buttons == 0) {
            stamp_save(copy.cell_x * CELL_SIZE, copy.cell_y * CELL_SIZE, copy.cells_w * CELL_SIZE,
                       copy.cells_h * CELL_SIZE);
            copy.mode = CopyMode::Off;
            return false;
        }
        draw_copy_rect(copy, buf);
        return true;
    }
    return false;
}
