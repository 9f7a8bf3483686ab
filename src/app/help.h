// The F1 help screen: every key and mouse action, grouped, over the paused simulation.
#pragma once
#include "gfx/frame_buffer.h"

struct HelpLine {
    const char* keys;     // nullptr starts a group: `what` is its heading (both nullptr: the next column)
    const char* what;
};
extern const HelpLine HELP_LINES[];
// Each column's width, and the part of it the keys take; a text drawn into its part is cut with "..."
// where it would come closer than HELP_CLIP_MARGIN to the part's end.
constexpr int HELP_COLUMN_W = 262;
constexpr int HELP_KEYS_W = 104;
constexpr int HELP_WHAT_W = HELP_COLUMN_W - HELP_KEYS_W - 6;
constexpr int HELP_CLIP_MARGIN = 5;
extern const int HELP_LINE_COUNT;

// Draws the help over a darkened copy of the frame and waits until any key, a click or a window-close
// request closes it. The simulation does not run meanwhile.
void help_screen(FrameBuffer& buf);
// The help drawn into buf (for help_screen and tests).
void draw_help(FrameBuffer& buf);
