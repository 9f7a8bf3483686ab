// Ctrl+O: the local library in the style of the server browser: a search field over the names, a grid of
// previews with names and dates, newest first, paged; a click opens, Delete (after a confirmation) removes.
#pragma once
#include <string>
#include "gfx/frame_buffer.h"

constexpr int LOCAL_GRID_COLS = 5;
constexpr int LOCAL_GRID_ROWS = 4;
constexpr int LOCAL_PAGE_SIZE = LOCAL_GRID_COLS * LOCAL_GRID_ROWS;

// Runs the browser until Escape, a window-close request or the opening of a simulation closes it. True when
// a simulation was opened (through open_local_save).
bool local_browser(FrameBuffer& buf);
