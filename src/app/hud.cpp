// The frames-a-second overlay: a ring of the last frames' times and the few lines drawn from it.
#include "app/hud.h"
#include <cstdio>
#include "gfx/draw.h"
#include "gfx/font.h"
#include "platform/frame_pacer.h"
#include "sim/particles.h"

namespace {

// Keeps the times of recent frames in a ring and turns them into the overlay's figures.
// hud_record_frame overwrites the oldest record once the ring is full, hud_frames_last_second
// walks back from the newest, and draw_hud formats the result. The records must arrive in time
// order, because the walk stops at the first one that is too old.
constexpr int RING = MAX_FRAME_PACE + 1;   // enough for a second at the fastest pace the HUD counts exactly
constexpr int64_t SECOND_NS = 1000000000;

struct FrameRecord {
    int64_t at_ns, sim_ns;
};
FrameRecord ring[RING];
int ring_next, ring_used;

}  // namespace

// The records themselves may stay: ring_used limits how far back the count reads, so old entries
// are out of reach.
void hud_reset() { ring_next = ring_used = 0; }

void hud_record_frame(int64_t now_ns, int64_t sim_ns) {
    ring[ring_next] = {now_ns, sim_ns};
    ring_next = (ring_next + 1) % RING;
    if (ring_used < RING) ring_used++;
}

int hud_frames_last_second(int64_t now_ns, double* sim_ms) {
    int frames = 0;
    int64_t sim = 0;
    for (int k = 1; k <= ring_used; k++) {
        // Adding RING keeps the index from going negative: with ring_next at 0, k = 1 gives RING -
        // 1, the newest record.
        const FrameRecord& r = ring[(ring_next - k + RING) % RING];
        if (now_ns - r.at_ns >= SECOND_NS) break;
        frames++;
        sim += r.sim_ns;
    }
    *sim_ms = frames ? (double)sim / frames / 1e6 : 0.0;
    return frames;
}

void draw_hud(FrameBuffer& buf, int64_t now_ns, int pace, bool paused) {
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
    const int x = SIM_W - w - 12, y = 4, h = n * FONT_LINE_PITCH + 6;
    fill_rect(buf, x - 4, y, w + 10, h, 0, 0, 0, 160);
    for (int i = 0; i < 4; i++) draw_text(buf, x, y + 4 + i * FONT_LINE_PITCH, lines[i], 255, 255, 255, 255);
    if (paused) draw_text(buf, x, y + 4 + 4 * FONT_LINE_PITCH, "PAUSED", 255, 216, 32, 255);
}
