// The full-screen stamp picker: the previews of the stamp library in a 4 x 4 grid; returns the slot pointed at.
#pragma once
#include "gfx/frame_buffer.h"

// The chosen slot 0..15, or -1 when nothing was chosen. Changes nothing in the library.
int stamp_browser(FrameBuffer& buf);
