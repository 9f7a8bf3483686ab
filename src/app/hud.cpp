// The frames-a-second overlay: the last second counted in slices, and the few lines drawn from it.
#include "app/hud.h"
#include <cstdio>
#include "gfx/draw.h"
#include "gfx/font.h"
#include "sim/particles.h"

namespace {

// The last second in slices of 10 ms, each counting the frames shown in it and their simulation time: any
// number of frames a second fits, counted to the slice.
constexpr int64_t SECOND_NS = 1000000000;
constexpr int SLICES = 100;
constexpr int64_t SLICE_NS = SECOND_NS / SLICES;

struct Slice {
    int64_t index;   // now_ns / SLICE_NS of the slice it counts; -1 when unused
    int frames;
    int64_t sim_ns;
};
Slice slices[SLICES];

}  // namespace

void hud_reset() {
    for (Slice& s : slices) s = {-1, 0, 0};
}

void hud_record_frame(int64_t now_ns, int64_t sim_ns) {
    const int64_t index = now_ns / SLICE_NS;
    Slice& s = slices[index % SLICES];
    if (s.index != index) s = {index, 0, 0};
    s.frames++;
    s.sim_ns += sim_ns;
}

int hud_frames_last_second(int64_t now_ns, double* sim_ms) {
    const int64_t now_index = now_ns / SLICE_NS;
    int frames = 0;
    int64_t sim = 0;
    for (const Slice& s : slices) {
        if (s.index < 0 || s.index > now_index || now_index - s.index >= SLICES) continue;
        frames += s.frames;
        sim += s.sim_ns;
    }
    *sim_ms = frames ? (double)sim / frames / 1e6 : 0.0;
    return frames;
}

void draw_hud(FrameBuffer& buf, int64_t now_ns, int pace, bool paused, int top) {
    double sim_ms = 0;
    int fps = hud_frames_last_second(now_ns, &sim_ms);
    char lines[4][48];
    std::snprintf(lines[0], sizeof lines[0], "%d frames a second", fps);
    std::snprintf(lines[1], sizeof lines[1], "%.2f ms simulation", sim_ms);
    std::snprintf(lines[2], sizeof lines[2], "%d particles", particle_live_count());
    if (pace > 0) std::snprintf(lines[3], sizeof lines[3], "pace %d", pace);
    else std::snprintf(lines[3], sizeof lines[3], "pace: flat out");
    int w = 0;
    for (const char* l : lines) w = text_width(l) > w ? text_width(l) : w;
    const int n = paused ? 5 : 4;
    const int x = SIM_W - w - 12, y = top, h = n * FONT_LINE_PITCH + 6;
    fill_rect(buf, x - 4, y, w + 10, h, 0, 0, 0, 160);
    for (int i = 0; i < 4; i++) draw_text(buf, x, y + 4 + i * FONT_LINE_PITCH, lines[i], 255, 255, 255, 255);
    if (paused) draw_text(buf, x, y + 4 + 4 * FONT_LINE_PITCH, "PAUSED", 255, 216, 32, 255);
}
