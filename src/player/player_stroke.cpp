// The player's freehand stroke, painting as the desktop's held mouse button does.
#include "player/player_stroke.h"
#include "sim/tools.h"

namespace {

// Keeps the one stroke in progress and turns its points into dabs and lines, with tool and radius
// fixed at the press.
struct Stroke {
    bool held;
    Material material;
    int radius;
    int last_x, last_y;
};
Stroke stroke;

}  // namespace

void stroke_press(int x, int y, int tool, int radius) {
    // Every field is set anew, so a press needs no release before it.
    stroke.held = true;
    stroke.material = tool_material(tool);
    stroke.radius = radius < 0 ? 0 : radius > STROKE_RADIUS_MAX ? STROKE_RADIUS_MAX : radius;
    stroke.last_x = x;
    stroke.last_y = y;
    paint_disc(x, y, stroke.radius, stroke.material);
}

void stroke_move(int x, int y) {
    if (!stroke.held) return;
    paint_line(stroke.last_x, stroke.last_y, x, y, stroke.radius, stroke.material);
    // The next line starts where this one ended, which keeps the stroke joined.
    stroke.last_x = x;
    stroke.last_y = y;
}

void stroke_release() { stroke.held = false; }

void stroke_reset() { stroke = Stroke{}; }
