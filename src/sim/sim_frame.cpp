// One simulation frame in the order the frame loop runs it, and the reset of everything it works on.
#include "sim/sim_frame.h"
#include <chrono>
#include <cstring>
#include "gfx/clear_words.h"
#include "gfx/display.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/signs.h"
#include "sim/update.h"
#include "sim/walls.h"

// Each frame steps the air, lays down the background the display mode wants, runs the particle
// pass on that same buffer, then finishes two of the modes. While this pointer is null, no time is
// read.
SimFrameClock* sim_frame_clock;

static double clock_ns() {
    return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A paused frame still runs every stage; only the air and particle passes are told.
void simulate_frame(FrameBuffer& buf, bool paused) {
    SimFrameClock* clock = sim_frame_clock;
    double t0 = clock ? clock_ns() : 0.0;
    air_frame(paused);
    double t1 = clock ? clock_ns() : 0.0;
    if (display_mode == DisplayMode::Velocity || display_mode == DisplayMode::Pressure) {
        draw_air_view(buf, air.pressure, air.vx, air.vy);
    } else if (display_mode == DisplayMode::Persistent) {
        draw_persist_background(buf);
    } else {
        // Must come before update_pass, or it would wipe whatever that pass wrote.
        clear_words(buf.pixels, (size_t)SIM_W * SIM_H);
    }
    double t2 = clock ? clock_ns() : 0.0;
    update_pass(buf, paused);
    double t3 = clock ? clock_ns() : 0.0;
    if (display_mode == DisplayMode::Persistent) store_persist(buf);
    else if (display_mode == DisplayMode::Fire) render_fire(buf);
    if (clock) {
        double t4 = clock_ns();
        clock->air_ns += t1 - t0;
        clock->update_ns += t3 - t2;
        // Display time lies on both sides of the update: times 0, 2, 3, 8, 9 give air 2, update 5,
        // display 1 + 1.
        clock->display_ns += (t2 - t1) + (t4 - t3);
        clock->frames++;
    }
}

void simulation_reset() {
    particle_clear_all();
    // Zero means an empty pixel, so no entry still points at a cleared record.
    std::memset(position_map.e, 0, sizeof position_map.e);
    walls_clear();
    air_clear();
    signs_clear();
}
