// The application: start-up, one frame of the loop, and exit, callable frame by frame from tests.
#pragma once
#include "gfx/frame_buffer.h"

class PlatformBackend;

extern FrameBuffer frame_buffer;

// Runs the start-up steps on the given backend. Returns -1 to go on into the frame loop, or the process exit
// code when start-up ended the run (1: no window, no SSE3).
int app_startup(int argc, char** argv, PlatformBackend* backend);
// One turn of the frame loop; false when the run has ended (Escape, Q or a window close).
bool app_frame();
// Exit: shuts the network down; returns the exit code (0).
int app_exit();
// Writes the simulation area of the frame buffer as "frame%04d.ppm" and advances the number.
void write_frame_dump();
