// One simulation frame in the order the frame loop runs it.
#include "sim/sim_frame.h"
#include <cstring>
#include "gfx/display.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/update.h"
#include "sim/walls.h"

void simulate_frame(FrameBuffer& buf) {
    air_prepare();
    if (!paused) air_step();
    if (display_mode == DISPLAY_VELOCITY || display_mode == DISPLAY_PRESSURE) {
        draw_air_view(buf, air.pressure, air.vx, air.vy);
    } else if (display_mode == DISPLAY_PERSISTENT) {
        draw_persist_background(buf);
    } else {
        std::memset(buf.pixels, 0, sizeof(uint32_t) * SIM_W * SIM_H);
    }
    update_pass(buf);
    if (display_mode == DISPLAY_PERSISTENT) store_persist(buf);
    else if (display_mode == DISPLAY_FIRE) render_fire(buf);
}

void simulation_clear() {
    particle_clear_all();
    walls_clear();
    air_clear();
    clear_fire_and_trails();
}
