// The tag dialog: the tags and votes of the simulation on screen, each action one tag request.
#pragma once
#include "gfx/frame_buffer.h"

// Runs the tag dialog over buf (darkened once) until it is closed: the tag rows with delete icons (own save
// or admin) and vote icons (somebody else's save or admin), the add row and Close.
void tag_dialog(FrameBuffer& buf);
