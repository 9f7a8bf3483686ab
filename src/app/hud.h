// The H overlay: frames a second actually shown, time spent in the simulation, live particles, the pace.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"

// Notes that a frame is being shown now and took `sim_ns` in the simulation.
void hud_record_frame(int64_t now_ns, int64_t sim_ns);
// Frames shown during the last second before `now_ns`, and their mean simulation time in milliseconds.
int hud_frames_last_second(int64_t now_ns, double* sim_ms);
// Forgets the recorded frames.
void hud_reset();
// The overlay in the top right corner of the simulation area, its box from row `top` down.
void draw_hud(FrameBuffer& buf, int64_t now_ns, int pace, bool paused, int top = 4);
