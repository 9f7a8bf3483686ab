// Ctrl+O: the local library in the style of the server browser: a search field over the names, a grid of
// previews with names and dates, newest first, paged; a click opens, Delete (after a confirmation) removes.
#pragma once
#include <string>
#include "gfx/frame_buffer.h"

// Runs the browser until Escape, a window-close request or the opening of a simulation closes it. True when
// a simulation was opened (through open_local_save).
bool local_browser(FrameBuffer& buf);
