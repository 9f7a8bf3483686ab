// zubrik-sim's paint script: strokes, frames and display modes replayed in order after the run's frames.
#pragma once
#include "gfx/frame_buffer.h"

// Runs the script at path, one command a line (blank lines and lines starting with # are skipped):
//   press X Y TOOL RADIUS   start a freehand stroke with palette tool TOOL and its first dab
//   move X Y                the line of dabs from the last point
//   release                 end the stroke
//   step N                  N frames          paused N   N paused frames
//   mode M                  choose display mode M (0..3) as the C key does
// The frames are drawn into buf. Returns 0, or the exit status after printing what is wrong and where.
int run_paint_script(const char* path, FrameBuffer& buf);
