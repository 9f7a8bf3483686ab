// The straightforward implementation of the simulation's frame, the yardstick of the real one: a plain update
// pass with no fast path, and the whole frame built on it.
#pragma once
#include "gfx/frame_buffer.h"

// The update pass written out as the rules read (the position map's rebuild, the walls, every particle in
// index order, the streamlines), giving the same bytes, pixels and random draws as update_pass.
void reference_pass(FrameBuffer& buf, bool paused);
// Switches the plain version of every fast path on, or back to what was in force before: sim_plain_paths, the
// one-by-one rebuild (rebuild_with_avx2) and the fire glow without AVX2.
void use_plain_paths(bool on);
// One frame as simulate_frame runs it, the plain way: the air prepared and stepped by the scalar loops every
// frame, the background, the reference pass and the trail store or the fire glow. Between use_plain_paths(true)
// and use_plain_paths(false) every part of it takes its plain version.
void reference_frame(FrameBuffer& buf, bool paused);
