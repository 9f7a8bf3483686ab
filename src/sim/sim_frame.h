// The simulation part of one frame and the reset of the whole simulation state, shared by the application,
// the save reader and zubrik-sim.
#pragma once
#include "gfx/frame_buffer.h"

// air_prepare; air_step unless paused; the background by display mode; update_pass; then the
// persistence store in display mode 2 or the fire glow in mode 3.
void simulate_frame(FrameBuffer& buf, bool paused);

// While set, simulate_frame adds the time of its parts to it (for benchmarks): the air, the update pass and
// the display background and after-step.
struct SimFrameClock {
    double air_ns, update_ns, display_ns;
    long frames;
};
extern SimFrameClock* sim_frame_clock;

// Empties the whole simulation: particles (the table chained free in index order), the position map, walls,
// charges, air with its fans, and signs. Display state (fire glow, trails) and the pause state are the caller's.
void simulation_reset();
