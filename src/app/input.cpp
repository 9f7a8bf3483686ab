// The mouse branches of a frame, in the order they are tested, and the previews they draw.
#include "app/input.h"
#include <cstdio>
#include <cstring>
#include "app/intro.h"
#include "app/last_session.h"
#include "app/loop_state.h"
#include "app/menu.h"
#include "sim/tools.h"
#include "app/undo.h"
#include "app/zoom.h"
#include "gfx/draw.h"
#include "platform/platform.h"
#include "io/stamp_tools.h"
#include "sim/air.h"
#include "sim/paint.h"
#include "sim/signs.h"
#include "sim/walls.h"
#include "ui/sign_editor.h"

// Turns one frame's mouse state into painting, sign edits, pasting, copying, zooming, or palette
// and menu clicks. input_mouse takes the first branch that fits and hands a button held over the
// simulation to held_in_simulation. The press fixes the stroke's button, mode and starting point
// in the shared loop state, later frames read them, and the release finishes the stroke and closes
// its undo edit. loop.prev_buttons is read but not set here, so it must hold the previous frame's
// buttons. draw_cursor_outline uses the show_cursor flag that input_mouse leaves.
static bool is_fan_cell_at(int px, int py) {
    // The range is checked in pixels, before the division: a slightly negative coordinate would
    // round toward zero and pass for the first cell.
    if (!(px >= 0 && px < SIM_W && py >= 0 && py < SIM_H)) return false;
    return wall_map.code[(py / CELL_SIZE) * GRID_W + px / CELL_SIZE] == WALL_FAN;
}

void input_wheel(int wheel) {
    if (wheel == 0) return;
    int r = loop.brush_radius + wheel;
    loop.brush_radius = r < 0 ? 0 : r > BRUSH_RADIUS_MAX ? BRUSH_RADIUS_MAX : r;
    loop.tip_id = TIP_BRUSH_RADIUS;   // the radius shows on the tip line while it changes
    loop.tip_timer = FADE_FRAMES;
    // The outline shows the radius only for element tools, so one of the two picked elements takes
    // over, the right button's first. With no element on either button the tool stays.
    if (loop.current_tool > TOOL_LAST_ELEMENT) {
        if (loop.right_tool <= TOOL_LAST_ELEMENT) loop.current_tool = loop.right_tool;
        else if (loop.left_tool <= TOOL_LAST_ELEMENT) loop.current_tool = loop.left_tool;
    }
}

static void finish_stroke(int x, int y) {
    int t = (loop.stroke_button & BUTTON_LEFT) ? loop.left_tool : loop.right_tool;
    if (loop.stroke_mode == StrokeMode::Line) {
        // A line drag that began on a fan with the fan tool has already aimed it during the drag,
        // so the release paints no wall line over it.
        if (!(t == TOOL_FAN && is_fan_cell_at(loop.last_x, loop.last_y)))
            paint_line(loop.last_x, loop.last_y, x, y, loop.brush_radius, tool_material(t));
    } else {
        paint_box(loop.last_x, loop.last_y, x, y, tool_material(t));
    }
}

static int sign_count() {
    int n = 0;
    for (const Sign& s : signs) n += s.text[0] != '\0';
    return n;
}

// The sign editor as one edit, named by what it did to the signs.
static void edit_sign(FrameBuffer& buf, int x, int y) {
    // The signs as they were, kept to compare after the editor returns; being static, the copy is
    // shared by all calls.
    static Sign before[SIGN_COUNT];
    std::memcpy(before, signs, sizeof signs);
    const int count = sign_count();
    undo_begin();
    sign_editor(buf, x, y);
    bool moved = false;
    for (int i = 0; i < SIGN_COUNT; i++) moved |= signs[i].x != before[i].x || signs[i].y != before[i].y;
    const int now = sign_count();
    // A change in the count outranks a move: 3 signs before and 4 after is "sign placed", even if
    // another one shifted. Equal counts fall through to moved, then edited.
    if (undo_commit(now > count ? "sign placed" : now < count ? "sign deleted" : moved ? "sign moved" : "sign edited"))
        last_session_changed();
}

// The name of the edit the held button made, as the undo notice shows it: "box of WATR".
static void edit_label(char* out, size_t size) {
    // Indexed by EditKind, so Stroke, Line, Box and Fill must keep the values 0 to 3 in this
    // order; FanAim is handled before the lookup.
    static const char* const KINDS[] = {"stroke", "line", "box", "fill"};
    if (loop.edit_kind == EditKind::FanAim) std::snprintf(out, size, "fan aimed");
    else std::snprintf(out, size, "%s of %s", KINDS[(int)loop.edit_kind], tool_name(loop.edit_tool));
}

// A press in the simulation area opens an edit; the release that ends the stroke closes it.
static void open_edit(int tool, EditKind kind) {
    // A flood fill leaves stroke_button at 0, so later frames of the same hold come here again;
    // they join the open edit, which keeps its first kind and tool.
    if (undo_edit_open()) return;
    undo_begin();
    loop.edit_kind = kind;
    loop.edit_tool = tool;
}

static void close_edit() {
    if (!undo_edit_open()) return;
    char label[UNDO_LABEL_SIZE];
    edit_label(label, sizeof label);
    if (undo_commit(label)) last_session_changed();
}

// Closes the edit while the button may still be down. A line or box still being dragged is dropped
// unpainted, and held_after_undo keeps the button idle until input_mouse sees a frame with no
// button down.
void input_end_edit() {
    if (!undo_edit_open()) return;
    close_edit();
    loop.stroke_button = 0;
    loop.stroke_mode = StrokeMode::Freehand;
    loop.held_after_undo = true;
}

static void held_in_simulation(FrameBuffer& buf, int x, int y, unsigned b, int modifiers) {
    int t = (b & BUTTON_LEFT) ? loop.left_tool : loop.right_tool;
    if (t == TOOL_SIGN) {
        // Only the first frame of a press opens the editor, or holding the button would open it
        // again and again.
        if (loop.prev_buttons == 0) edit_sign(buf, x, y);
    } else if (loop.stroke_button == 0) {
        // For a line or box this point stays the fixed end of the drag; freehand painting moves it
        // along each frame. Shift and Ctrl are looked at only in this branch, so changing them in
        // mid-drag does not change the mode.
        loop.last_x = x;
        loop.last_y = y;
        bool shift = (modifiers & MOD_SHIFT) != 0, ctrl = (modifiers & MOD_CTRL) != 0;
        bool fan_aim = shift && !ctrl && t == TOOL_FAN && is_fan_cell_at(x, y);
        open_edit(t, shift && ctrl ? EditKind::Fill
                     : ctrl        ? EditKind::Box
                     : fan_aim     ? EditKind::FanAim
                     : shift       ? EditKind::Line
                                   : EditKind::Stroke);
        if (shift && ctrl) {
            if (t != TOOL_STREAMLINE) flood_fill(x, y, tool_material(t), -1, -1);
            loop.stroke_mode = StrokeMode::Freehand;
        } else if (ctrl) {
            loop.stroke_mode = StrokeMode::Box;
            loop.stroke_button = b;
        } else if (shift) {
            loop.stroke_mode = StrokeMode::Line;
            loop.stroke_button = b;
        } else {
            // Painting at the press itself makes a click without movement leave a mark.
            paint_disc(x, y, loop.brush_radius, tool_material(t));
            loop.stroke_mode = StrokeMode::Freehand;
            loop.stroke_button = b;
        }
    } else if (loop.stroke_mode == StrokeMode::Line) {
        // The line is a preview drawn into the picture only; finish_stroke paints the real one at
        // the release.
        draw_contrast_line(loop.last_x, loop.last_y, x, y, buf);
        // The fan is aimed anew each frame by the drag so far: from (100, 100) to (120, 90) gives
        // 20 and -10, each times fan_drag_scale.
        if (t == TOOL_FAN && is_fan_cell_at(loop.last_x, loop.last_y))
            aim_fan(loop.last_x, loop.last_y, (float)(x - loop.last_x) * fan_drag_scale,
                    (float)(y - loop.last_y) * fan_drag_scale);
    } else if (loop.stroke_mode == StrokeMode::Box) {
        int ax = loop.last_x, ay = loop.last_y;
        draw_contrast_line(ax, ay, ax, y, buf);
        draw_contrast_line(ax, y, x, y, buf);
        draw_contrast_line(x, y, x, ay, buf);
        draw_contrast_line(x, ay, ax, ay, buf);
    } else {
        // Joining the last position to this one leaves no gaps when the mouse moves far between
        // two frames.
        paint_line(loop.last_x, loop.last_y, x, y, loop.brush_radius, tool_material(t));
        loop.last_x = x;
        loop.last_y = y;
    }
    loop.current_tool = t;
}

void input_mouse(FrameBuffer& buf, int x, int y, unsigned b, int modifiers) {
    loop.show_cursor = false;
    if (loop.paste.active) {
        // A left release merges the stamp: that frame is one edit.
        const bool merges = b == 0 && loop.prev_buttons == BUTTON_LEFT;
        // The edit must open before paste_frame, which merges the stamp in this same call.
        if (merges) undo_begin();
        paste_frame(loop.paste, buf, x, y, b, loop.prev_buttons);
        if (merges && undo_commit("stamp pasted")) last_session_changed();
        loop.show_cursor = !loop.paste.active;   // only the preview hides the cursor outline
    } else if (loop.copy.mode != CopyMode::Off) {
        if (copy_frame(loop.copy, buf, x, y, b)) {
            loop.tip_id = TIP_COPY_HINT;
            loop.tip_timer = FADE_FRAMES;
        }
        loop.show_cursor = true;
    } else if (input.zoom_key_down && zoom.state != ZoomView::Pinned) {
        zoom_follow(x, y, b, loop.prev_buttons);
        loop.show_cursor = true;
    } else if (b == 0) {
        // The line or box is painted before close_edit so that it belongs to the edit, and before
        // stroke_button is cleared, because finish_stroke picks the tool from it.
        if (loop.stroke_mode != StrokeMode::Freehand && loop.stroke_button != 0) finish_stroke(x, y);
        close_edit();
        loop.stroke_mode = StrokeMode::Freehand;
        loop.stroke_button = 0;
        loop.held_after_undo = false;
        loop.show_cursor = true;
    } else if (loop.held_after_undo) {
        loop.show_cursor = true;   // the button that painted the undone stroke paints nothing more
    } else if (y < SIM_H && loop.prev_buttons == 0 && intro_untouched()) {
        // The click that sends the intro away paints nothing, however long it is held.
        hurry_intro();
        loop.held_after_undo = true;
        loop.show_cursor = true;
    } else {
        hurry_intro();
        if (palette_index_at(x, y) >= 0) {
            palette_press(x, y, b);
        } else if (y < SIM_H) {
            held_in_simulation(buf, x, y, b, modifiers);
        } else if (loop.stroke_button == 0) {
            // A stroke dragged down out of the simulation still has its button set, so it does not
            // press the menu.
            menu_click();
        }
        loop.show_cursor = true;
    }
}

void draw_cursor_outline(FrameBuffer& buf, int x, int y) {
    if (!loop.show_cursor || zoom.state == ZoomView::Following || loop.copy.mode != CopyMode::Off) return;
    auto mark = [&buf](int px, int py) {
        if (px >= 0 && px < SIM_W && py >= 0 && py < SIM_H) contrast_pixel(&buf.pixels[py * FB_W + px]);
    };
    int t = loop.current_tool;
    if (t > TOOL_LAST_ELEMENT) {
        if (!(x >= 0 && x < SIM_W && y >= 0 && y < SIM_H)) return;
        // Rounds down to the cell's top-left corner, so the square shows the cell that would be
        // hit.
        int cx = x / CELL_SIZE * CELL_SIZE, cy = y / CELL_SIZE * CELL_SIZE;
        for (int k = 0; k < 4; k++) {
            mark(cx + k, cy);
            mark(cx + k, cy + 3);
        }
        // Starts at 1 and stops before 3 because the rows above already marked the corners.
        for (int k = 1; k < 3; k++) {
            mark(cx, cy + k);
            mark(cx + 3, cy + k);
        }
        return;
    }
    int r = loop.brush_radius;
    if (r == 0) {
        mark(x, y);
        return;
    }
    for (int i = 0; i <= r; i++)
        for (int j = 0; j <= r; j++) {
            int r2 = r * r;
            // Marks a point inside the circle whose neighbour one step right or down lies outside.
            // With r = 2, (1, 1) gives 2 <= 4 and 1 + 4 = 5 > 4, so it is marked; j = 1, i = 0 has
            // neighbours at 4 and 2, both inside, and is skipped.
            if (!(r2 >= i * i + j * j && (r2 < i * i + (j + 1) * (j + 1) || r2 < (i + 1) * (i + 1) + j * j))) continue;
            mark(x + j, y + i);
            // One quarter is mirrored into the other three; the zero tests keep points on the axes
            // from being marked twice.
            if (i != 0) mark(x + j, y - i);
            if (j != 0) mark(x - j, y + i);
            if (i != 0 && j != 0) mark(x - j, y - i);
        }
}
