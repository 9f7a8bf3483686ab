// Pictures and recordings of the simulation area from the keyboard: Ctrl+P writes a PNG into pictures/ of the
// user's data folder; G starts and stops an animated GIF into recordings/ (one frame of every two, at most
// 60 seconds, then it stops by itself). A small red mark shows a recording; it is never part of it.
#pragma once
#include "gfx/frame_buffer.h"

constexpr int RECORD_EVERY = 2;         // frames of the loop per recorded frame
constexpr int RECORD_MAX_SECONDS = 60;  // a recording ends by itself at this length

// Ctrl+P: the simulation area as it is now, under the first free name; the notice names the file.
void capture_picture(const FrameBuffer& buf);
// G: starts a recording, or finishes the one running.
void capture_toggle_recording();
// Once a frame, after the simulation area and its signs are drawn and before anything is drawn over them.
void capture_frame(const FrameBuffer& buf);
// The recording mark, drawn with the overlays.
void capture_draw_mark(FrameBuffer& buf);
// The lowest row the mark takes while a recording runs, else 0: what is drawn in that corner goes below it.
int capture_mark_bottom();
// At exit: a running recording is finished and kept.
void capture_stop();
