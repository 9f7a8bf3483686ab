// The simulation part of one frame, shared by the application and zubrik-sim.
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

// Everything the clear command empties: particles, walls, charges, air and fire glow (signs are the caller's).
void simulation_clear();
