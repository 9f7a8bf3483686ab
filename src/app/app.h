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

// While set, app_frame adds the time of its parts to it (for the window benchmark): the simulation; the signs,
// the recording's capture and the last session's tick; the menu band with the version poll; the event poll,
// keys and mouse; what is drawn over the picture (the HUD apart); the HUD; and the present.
struct AppFrameClock {
    double sim_ns, signs_ns, menu_ns, input_ns, overlays_ns, hud_ns, present_ns;
    long frames;
};
extern AppFrameClock* app_frame_clock;
// How many names past frame_dump_number a frame dump tries before it gives up.
constexpr int FRAME_DUMP_SEARCH = 10000;
// Writes the simulation area of the frame buffer as "frame%04d.ppm" under the first number at or above
// frame_dump_number whose file does not exist yet (an existing file is never touched), and moves the number
// past it.
void write_frame_dump();
// The pace one step slower (direction < 0) or faster (> 0) than `pace` among 15, 30, 60, 120, 240 frames a
// second and flat out (0); a pace between two steps moves to the nearer one in that direction.
int next_pace(int pace, int direction);
