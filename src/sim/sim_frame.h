// The simulation part of one frame, shared by the application and zubrik-sim.
#pragma once
#include "gfx/frame_buffer.h"

// air_prepare; air_step unless paused; the background by display mode; update_pass; then the
// persistence store in display mode 2 or the fire glow in mode 3.
void simulate_frame(FrameBuffer& buf);

// Everything the clear command empties: particles, walls, charges, air and fire glow (signs are the caller's).
void simulation_clear();
