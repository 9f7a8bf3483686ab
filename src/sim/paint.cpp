// Brush dabs, lines, boxes and the scanline flood fill over the particle table, the position map and the
// wall map.
#include "sim/paint.h"
#include <cstdint>
#include <cstdlib>
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/walls.h"

// One cell, whatever the radius; the position is divided truncating toward zero.
static void paint_wall_cell(int x, int y, int code) {
    if (code < 0 || (code >= WALL_KIND_COUNT && code != WALL_FAN_MARK)) return;
    int cx = x / CELL_SIZE, cy = y / CELL_SIZE;
    if (cx < 0 || cx >= GRID_W || cy < 0 || cy >= GRID_H) return;
    int c = cy * GRID_W + cx;
    if (code == WALL_STREAMLINE) {
        // A streamline start keeps its 3 x 3 neighbourhood free of other starts.
        for (int ny = cy - 1; ny <= cy + 1; ny++) {
            for (int nx = cx - 1; nx <= cx + 1; nx++) {
                if (nx < 0 || nx >= GRID_W || ny < 0 || ny >= GRID_H) continue;
                if (wall_map.code[ny * GRID_W + nx] == WALL_STREAMLINE) return;
            }
        }
    } else if (code == WALL_FAN) {
        air.fan_vx[c] = 0.0f;
        air.fan_vy[c] = 0.0f;
    }
    wall_map.code[c] = (uint8_t)code;
}

int paint_disc(int x, int y, int r, Material m) {
    if (m.layer == MaterialLayer::Walls) {
        paint_wall_cell(x, y, m.code);
        return 1;
    }
    if (m.layer != MaterialLayer::Particles || m.code < 0 || m.code >= ELEMENT_COUNT) return 1;
    if (m.code == EL_NONE) {
        for (int j = -r; j <= r; j++)
            for (int k = -r; k <= r; k++)
                if (j * j + k * k <= r * r) particle_remove_at(x + k, y + j);
        return 1;
    }
    int ok = 1;
    for (int j = -r; j <= r; j++)
        for (int k = -r; k <= r; k++)
            if (j * j + k * k <= r * r && particle_create(-1, x + k, y + j, m.code) < 0) ok = 0;
    return ok;
}

void paint_line(int x1, int y1, int x2, int y2, int r, Material m) {
    bool x_major = std::abs(x2 - x1) >= std::abs(y2 - y1);
    // (u, w): major and minor coordinate.
    int u1 = x_major ? x1 : y1, w1 = x_major ? y1 : x1;
    int u2 = x_major ? x2 : y2, w2 = x_major ? y2 : x2;
    if (u1 > u2) {
        int t = u1; u1 = u2; u2 = t;
        t = w1; w1 = w2; w2 = t;
    }
    int h = u2 - u1, l = std::abs(w2 - w1);
    float slope = h == 0 ? 0.0f : (float)l / (float)h;
    int o = w1 < w2 ? 1 : -1;
    // Walls (not the wall eraser) get the corner dab at every minor step even with a round brush.
    bool extra = r == 0 || (m.layer == MaterialLayer::Walls && m.code != WALL_NONE);
    float e = 0.0f;
    int w = w1;
    for (int u = u1; u <= u2; u++) {
        if (x_major) paint_disc(u, w, r, m);
        else paint_disc(w, u, r, m);
        e = e + slope;
        if (e >= 0.5f) {
            w += o;
            if (extra) {
                if (x_major) paint_disc(u, w, r, m);
                else paint_disc(w, u, r, m);
            }
            e = e - 1.0f;
        }
    }
}

void paint_box(int x1, int y1, int x2, int y2, Material m) {
    int xa = x1 < x2 ? x1 : x2, xb = x1 < x2 ? x2 : x1;
    int ya = y1 < y2 ? y1 : y2, yb = y1 < y2 ? y2 : y1;
    for (int y = ya; y <= yb; y++)
        for (int x = xa; x <= xb; x++) paint_disc(x, y, 1, m);
}

// ---- Flood fill ----

namespace {
enum class FillStage : uint8_t { UP, DOWN };
struct FillFrame {
    int16_t x1, x2, y, xx;
    FillStage stage;
};
struct FillRule {
    Material material;
    int step;
    uint32_t element;
    int wall;
};
}  // namespace

// Every frame on the stack has painted its own run of distinct pixels, so one frame per pixel bounds it.
static FillFrame fill_stack[SIM_W * SIM_H];
static int fill_top;

static inline bool fill_matches(const FillRule& m, int x, int y) {
    if (!in_area(x, y)) return false;
    return (position_map.e[y * SIM_W + x] & 0xFF) == m.element &&
           wall_map.code[(y / CELL_SIZE) * GRID_W + x / CELL_SIZE] == m.wall;
}

// Paints the run through the matching pixel (x, y) and pushes its frame. Returns false when the fill must
// stop: a dab failed, or the material left the start pixel matching (it could never finish).
static bool fill_enter(const FillRule& m, int x, int y) {
    int x1 = x, x2 = x;
    if (x > 3)
        while (x1 > 3 && fill_matches(m, x1 - 1, y)) x1--;
    if (x <= 539)
        while (x2 < 540 && fill_matches(m, x2 + 1, y)) x2++;
    for (int xx = x1; xx <= x2; xx++)
        if (!paint_disc(xx, y, 0, m.material)) return false;
    if (fill_matches(m, x, y)) return false;
    fill_stack[fill_top++] = FillFrame{(int16_t)x1, (int16_t)x2, (int16_t)y, (int16_t)x1, FillStage::UP};
    return true;
}

int flood_fill(int x, int y, Material material, int match_element, int match_wall) {
    const bool walls = material.layer == MaterialLayer::Walls;
    if (match_element == -1) {
        match_element = 0;
        if (material.layer == MaterialLayer::Particles && material.code == EL_NONE) {
            match_element = in_area(x, y) ? (int)(position_map.e[y * SIM_W + x] & 0xFF) : 0;
            if (match_element == 0) return 0;
        }
    }
    if (match_wall == -1) {
        match_wall = WALL_NONE;
        if (walls && material.code == WALL_NONE) {
            if (!in_area(x, y)) return 0;
            match_wall = wall_map.code[(y / CELL_SIZE) * GRID_W + x / CELL_SIZE];
            if (match_wall == WALL_NONE) return 0;
            // Walls that stop particles carry the marker in their pixels: solid and conductor walls always,
            // an E-wall while it is closed (then its pixels, and the clicked one, hold the marker).
            if (match_wall == WALL_SOLID || match_wall == WALL_CONDUCTOR ||
                (match_wall == WALL_EWALL && position_map.e[y * SIM_W + x] == WALL_PIXEL))
                match_element = 0xFF;
        }
    }
    FillRule m{material, walls ? CELL_SIZE : 1, (uint32_t)match_element, match_wall};
    if (!fill_matches(m, x, y)) return 1;

    fill_top = 0;
    if (!fill_enter(m, x, y)) return 0;
    while (fill_top > 0) {
        FillFrame& f = fill_stack[fill_top - 1];
        int fy = f.y;
        if (f.stage == FillStage::UP) {
            if (fy > m.step + 3 && f.xx <= f.x2) {
                int xx = f.xx++;
                if (fill_matches(m, xx, fy - m.step) && !fill_enter(m, xx, fy - m.step)) return 0;
                continue;
            }
            if (fy >= 380 - m.step) {
                fill_top--;
                continue;
            }
            f.stage = FillStage::DOWN;
            f.xx = f.x1;
        }
        if (f.xx <= f.x2) {
            int xx = f.xx++;
            if (fill_matches(m, xx, fy + m.step) && !fill_enter(m, xx, fy + m.step)) return 0;
        } else {
            fill_top--;
        }
    }
    return 1;
}

void aim_fan(int x, int y, float fvx, float fvy) {
    flood_fill(x, y, wall_material(WALL_FAN_MARK), -1, WALL_FAN);
    for (int c = 0; c < GRID_CELLS; c++) {
        if (wall_map.code[c] != WALL_FAN_MARK) continue;
        air.fan_vx[c] = fvx;
        air.fan_vy[c] = fvy;
        wall_map.code[c] = WALL_FAN;
    }
}
