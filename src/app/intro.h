// The intro text shown over the simulation area for the first frames of a run.
#pragma once
#include "gfx/frame_buffer.h"

extern const char intro_text[];
// Any key or click on the sandbox shortens the intro text to its fade-out.
void hurry_intro();
// The intro text while its timer runs, fading out over its last frames; counts the timer down.
void draw_intro(FrameBuffer& buf);
