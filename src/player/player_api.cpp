// The player's C interface over the simulation, the display modes, painting and the save format.
#include "player/player_api.h"
#include <cstdlib>
#include "sim/tools.h"
#include "gfx/display.h"
#include "format/save_format.h"
#include "format/thumbnail.h"
#include "player/player_stroke.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/random.h"
#include "sim/sim_frame.h"

namespace {

// Wraps one global simulation run in plain C calls that share a single PlayerState. zk_reset and
// zk_load set up the run, the step calls advance it through run_frames, and fill_pixels turns the
// result into the RGBA bytes that zk_pixels hands out. The painting and mode calls leave those
// bytes alone, so their effect shows after the next step.
constexpr int PIXEL_BYTES = 4;
constexpr uint8_t OPAQUE = 255;

struct PlayerState {
    FrameBuffer frame;
    alignas(16) uint8_t rgba[SIM_W * SIM_H * PIXEL_BYTES];
    uint32_t frames;
    bool kernels_ready;
};
PlayerState player;

// The simulation area of the frame buffer (0x00RRGGBB words) as canvas bytes R, G, B, 255.
void fill_pixels() {
    // One index walks both buffers with no row stride, which needs frame buffer rows of SIM_W
    // words.
    const uint32_t* src = player.frame.pixels;
    uint8_t* out = player.rgba;
    for (int i = 0; i < SIM_W * SIM_H; i++, out += PIXEL_BYTES) {
        // 0x00FF8040 becomes the bytes 255, 128, 64, 255.
        const uint32_t v = src[i];
        out[0] = (uint8_t)(v >> 16);
        out[1] = (uint8_t)(v >> 8);
        out[2] = (uint8_t)v;
        out[3] = OPAQUE;
    }
}

// The air blur's and the glow's kernels, made once before the first frame as the desktop makes them at start.
void prepare_kernels() {
    if (player.kernels_ready) return;
    air_init_kernel();
    init_glow_kernel();
    player.kernels_ready = true;
}

void run_frames(uint32_t n, bool paused) {
    prepare_kernels();
    for (uint32_t f = 0; f < n; f++) simulate_frame(player.frame, paused);
    if (!paused) player.frames += n;
    // Converted once after the loop, so only the last of n frames reaches rgba; with n at 0 the
    // old frame is converted again.
    fill_pixels();
}

}  // namespace

extern "C" {

// malloc(0) may return null, which a caller would take for lack of memory.
void* zk_alloc(uint32_t n) { return std::malloc(n ? n : 1); }
void zk_free(void* p) { std::free(p); }

void zk_reset() {
    prepare_kernels();
    simulation_reset();
    sim_rand_reset();
    display_reset();
    stroke_reset();
    player.frames = 0;
    // Blackens the picture too, so zk_pixels shows no old frame before the first step.
    for (uint32_t& px : player.frame.pixels) px = 0;
    fill_pixels();
}

int zk_load(const uint8_t* data, uint32_t len) {
    zk_reset();
    // save_read takes an int, so a longer len would not fit the cast below.
    if (!data || len > (uint32_t)INT32_MAX) return LOAD_CORRUPT;
    const LoadResult r = save_read(data, (int)len, true, 0, 0);
    // Drops whatever a failed read had already placed.
    if (r != LOAD_OK) simulation_reset();
    return r;
}

const char* zk_load_message(int result) {
    // Checked before the cast: a number outside the enum's range gets the message for a corrupt
    // save.
    if (result < LOAD_OK || result > LOAD_TOO_LARGE) return load_result_message(LOAD_CORRUPT);
    return load_result_message((LoadResult)result);
}

void zk_step(uint32_t n) { run_frames(n, false); }
void zk_step_paused(uint32_t n) { run_frames(n, true); }
const uint8_t* zk_pixels() { return player.rgba; }
uint32_t zk_frame() { return player.frames; }
uint32_t zk_live() { return (uint32_t)particle_live_count(); }

void zk_set_display_mode(int mode) { set_display_mode(display_mode_from_number(mode)); }
int zk_display_mode() { return (int)display_mode; }

void zk_paint_press(int x, int y, int tool, int radius) { stroke_press(x, y, tool, radius); }
void zk_paint_move(int x, int y) { stroke_move(x, y); }
void zk_paint_release() { stroke_release(); }
int zk_brush_radius_max() { return STROKE_RADIUS_MAX; }

int zk_tool_count() { return TOOL_COUNT; }
const char* zk_tool_name(int tool) { return tool_name(tool); }
const char* zk_tool_tip(int tool) {
    const char* tip = tool_tip(tool);
    return tip ? tip : "";
}
uint32_t zk_tool_colour(int tool) { return tool_colour(tool); }
int zk_tool_kind(int tool) { return tool >= 0 && tool < TOOL_COUNT ? (int)TOOLS[tool].kind : -1; }

uint8_t* zk_save(uint32_t* out_len) {
    int len = 0;
    uint8_t* data = save_write(0, 0, SIM_W, SIM_H, &len);
    // A failed write reports length 0, whatever len holds; out_len may be null.
    if (out_len) *out_len = data ? (uint32_t)len : 0;
    return data;
}

uint8_t* zk_thumb(uint32_t* out_len) {
    int len = 0;
    uint8_t* data = thumb_build(true, &len);
    if (out_len) *out_len = data ? (uint32_t)len : 0;
    return data;
}

}  // extern "C"
