// The intro text shown over the simulation area for the first frames of a run.
#pragma once
#include "gfx/frame_buffer.h"

extern const char intro_text[];
// The line that stands for the intro under the notice of a restored session or an opened file.
constexpr const char START_HINT[] = "F1 shows every key and mouse action.";
// Any key or click on the sandbox shortens the intro text to its fade-out.
void hurry_intro();
// The intro text is on the screen (still fading out counts).
bool intro_showing();
// The intro text is on the screen and not yet on its way out (no key or click has hurried it).
bool intro_untouched();
// The intro text goes at once (Escape; a restored session, which gets a short notice instead).
void end_intro();
// The intro text while its timer runs, fading out over its last frames; counts the timer down.
void draw_intro(FrameBuffer& buf);
