// The per-frame update pass: rebuild the map, draw walls, move, react and draw every particle, trace streamlines.
#pragma once
#include "gfx/frame_buffer.h"

extern bool paused;   // when set, particles do not move and the air does not step

void update_pass(FrameBuffer& buf);
