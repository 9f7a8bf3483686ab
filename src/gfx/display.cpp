// Display modes: the air view, the fading trail image, the fire glow with its in-place spread and decay, and
// the notice that names a newly chosen mode.
#include "gfx/display.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "gfx/draw.h"
#include "gfx/font.h"

FireGrid fire_grid;
int display_mode = DISPLAY_FIRE;
uint32_t persistence_buffer[SIM_W * SIM_H];
int persist_phase;
char notice_text[64] = "[?]";
int notice_timer;
int glow_kernel[10][10];

static const char* const MODE_NAMES[4] = {
    "Velocity Display", "Pressure Display", "Persistent Display", "Fire Display",
};
constexpr int NOTICE_FRAMES = 51;
constexpr int NOTICE_Y = 182;

void set_display_mode(int mode) {
    display_mode = mode;
    notice_timer = NOTICE_FRAMES;
    // A mode outside 0..3 (only a damaged preferences file gives one) has no name; the notice stays blank.
    const char* name = mode >= 0 && mode < 4 ? MODE_NAMES[mode] : "";
    std::snprintf(notice_text, sizeof notice_text, "%s", name);
    if (mode == DISPLAY_PERSISTENT) std::memset(persistence_buffer, 0, sizeof persistence_buffer);
    if (mode == DISPLAY_FIRE) std::memset(&fire_grid, 0, sizeof fire_grid);
}

// Air value to a colour level: 0 at 0, 255 from 8 up. Values at or below 0 (and NaN) give 0.
static inline int air_level(float v) {
    if (v > 8.0f) return 255;
    if (v > 0.0f) return (int)(v * 31.875f);
    return 0;
}

void draw_air_view(FrameBuffer& buf, const float* pressure, const float* vx, const float* vy) {
    if (display_mode != DISPLAY_VELOCITY && display_mode != DISPLAY_PRESSURE) return;
    bool velocity = display_mode == DISPLAY_VELOCITY;
    for (int cy = 0; cy < GRID_H; cy++) {
        uint32_t* row = &buf.pixels[cy * CELL_SIZE * FB_W];
        for (int cx = 0; cx < GRID_W; cx++) {
            int c = cy * GRID_W + cx;
            float p = pressure[c];
            uint32_t colour;
            if (velocity) {
                colour = pack_rgb(air_level(std::fabs(vx[c])), p >= 0.0f ? air_level(p) : 0, air_level(std::fabs(vy[c])));
            } else {
                colour = p > 0.0f ? pack_rgb(air_level(p), 0, 0) : pack_rgb(0, 0, air_level(-p));
            }
            uint32_t* block = row + cx * CELL_SIZE;
            for (int j = 0; j < CELL_SIZE; j++, block += FB_W) {
                block[0] = colour;
                block[1] = colour;
                block[2] = colour;
                block[3] = colour;
            }
        }
    }
}

void draw_persist_background(FrameBuffer& buf) {
    std::memcpy(buf.pixels, persistence_buffer, sizeof persistence_buffer);
}

void store_persist(FrameBuffer& buf) {
    if (persist_phase == 0) {
        for (int i = 0; i < SIM_W * SIM_H; i++) {
            uint32_t v = buf.pixels[i];
            // Bit 7 of each colour byte set where that byte is not 0; subtracting one there cannot borrow.
            uint32_t nonzero = (v | ((v & 0x7F7F7Fu) + 0x7F7F7Fu)) & 0x808080u;
            persistence_buffer[i] = v - (nonzero >> 7);
        }
    } else {
        std::memcpy(persistence_buffer, buf.pixels, sizeof persistence_buffer);
    }
    persist_phase = (persist_phase + 1) % 3;
}

void init_glow_kernel() {
    for (int py = -3; py <= 6; py++) {
        for (int px = -3; px <= 6; px++) {
            float sum = 0.0f;
            for (int b = 0; b < CELL_SIZE; b++) {
                for (int a = 0; a < CELL_SIZE; a++) {
                    int dx = px - a, dy = py - b;
                    if (dx < -4 || dx > 3 || dy < -4 || dy > 3) continue;
                    sum += std::exp(-0.1f * (float)(dx * dx + dy * dy));
                }
            }
            glow_kernel[py + 3][px + 3] = (int)(15.9375f * sum);
        }
    }
}

// Adds the glow of one cell to the 10 x 10 pixels around it that lie in the simulation area.
static void glow_cell(FrameBuffer& buf, int cx, int cy, int r, int g, int b) {
    int x0 = cx * CELL_SIZE, y0 = cy * CELL_SIZE;
    int px_lo = x0 - 3 < 0 ? -x0 : -3, px_hi = x0 + 6 > SIM_W - 1 ? SIM_W - 1 - x0 : 6;
    int py_lo = y0 - 3 < 0 ? -y0 : -3, py_hi = y0 + 6 > SIM_H - 1 ? SIM_H - 1 - y0 : 6;
    for (int py = py_lo; py <= py_hi; py++) {
        uint32_t* row = &buf.pixels[(y0 + py) * FB_W + x0];
        const int* weights = glow_kernel[py + 3] + 3;
        for (int px = px_lo; px <= px_hi; px++) {
            int w = weights[px];
            uint32_t old = row[px];
            int nr = ((int)(old >> 16) * 255 + r * w) >> 8;
            int ng = ((int)((old >> 8) & 0xFF) * 255 + g * w) >> 8;
            int nb = ((int)(old & 0xFF) * 255 + b * w) >> 8;
            row[px] = pack_rgb(nr > 255 ? 255 : nr, ng > 255 ? 255 : ng, nb > 255 ? 255 : nb);
        }
    }
}

// New value of one cell of one plane: itself plus an eighth of each neighbour inside the grid, halved,
// less 4. Earlier cells of the pass already hold their new values.
static inline uint8_t decay_cell(const uint8_t* plane, int cx, int cy) {
    int c = cy * GRID_W + cx;
    int n = plane[c];
    bool left = cx > 0, right = cx < GRID_W - 1;
    if (cy > 0) {
        const uint8_t* up = plane + c - GRID_W;
        if (left) n += up[-1] >> 3;
        n += up[0] >> 3;
        if (right) n += up[1] >> 3;
    }
    if (left) n += plane[c - 1] >> 3;
    if (right) n += plane[c + 1] >> 3;
    if (cy < GRID_H - 1) {
        const uint8_t* down = plane + c + GRID_W;
        if (left) n += down[-1] >> 3;
        n += down[0] >> 3;
        if (right) n += down[1] >> 3;
    }
    int half = n >> 1;
    return (uint8_t)(half > 4 ? half - 4 : 0);
}

static bool row_has_fire(int cy) {
    const uint8_t* r = fire_grid.fire_r + cy * GRID_W;
    const uint8_t* g = fire_grid.fire_g + cy * GRID_W;
    const uint8_t* b = fire_grid.fire_b + cy * GRID_W;
    unsigned any = 0;
    for (int cx = 0; cx < GRID_W; cx++) any |= (unsigned)(r[cx] | g[cx] | b[cx]);
    return any != 0;
}

void render_fire(FrameBuffer& buf) {
    // A row whose cells and neighbours are all 0 stays 0 and has no glow, so it is skipped whole: only
    // rows next to something glowing are worked through, which keeps an empty area cheap.
    bool had_fire[GRID_H];
    for (int cy = 0; cy < GRID_H; cy++) had_fire[cy] = row_has_fire(cy);
    bool above_has_fire = false;   // row cy - 1 after its own update
    for (int cy = 0; cy < GRID_H; cy++) {
        bool below = cy + 1 < GRID_H && had_fire[cy + 1];
        if (!above_has_fire && !had_fire[cy] && !below) continue;
        bool any = false;
        for (int cx = 0; cx < GRID_W; cx++) {
            int c = cy * GRID_W + cx;
            int r = fire_grid.fire_r[c], g = fire_grid.fire_g[c], b = fire_grid.fire_b[c];
            if (r | g | b) glow_cell(buf, cx, cy, r, g, b);
            uint8_t nr = decay_cell(fire_grid.fire_r, cx, cy);
            uint8_t ng = decay_cell(fire_grid.fire_g, cx, cy);
            uint8_t nb = decay_cell(fire_grid.fire_b, cx, cy);
            fire_grid.fire_r[c] = nr;
            fire_grid.fire_g[c] = ng;
            fire_grid.fire_b[c] = nb;
            any |= (nr | ng | nb) != 0;
        }
        above_has_fire = any;
    }
}

void draw_mode_notice(FrameBuffer& buf) {
    if (notice_timer == 0) return;
    notice_timer--;
    if (notice_text[0] == '\0') return;
    int glyphs = text_width(notice_text) + 1;
    draw_text(buf, (545 - glyphs) / 2, NOTICE_Y, notice_text, 255, 255, 255, 5 * notice_timer);
}

void clear_fire_and_trails() {
    std::memset(persistence_buffer, 0, sizeof persistence_buffer);
    std::memset(&fire_grid, 0, sizeof fire_grid);
}

void display_reset() {
    display_mode = DISPLAY_FIRE;
    persist_phase = 0;
    std::strcpy(notice_text, "[?]");
    notice_timer = 0;
    clear_fire_and_trails();
}
