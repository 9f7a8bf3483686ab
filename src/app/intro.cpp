// The intro text (title, how to use the tools, the credit lines) and its timer.
#include "app/intro.h"
#include "app/loop_state.h"
#include "gfx/font.h"

const char intro_text[] =
    "\brZubrik\n"
    "\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\n"
    "\bwMaterials on the bottom right are walls, materials on the bottom left are particles.\n"
    "\n"
    "\bgPick your material from the bottom bar using mouse left/right buttons.\n"
    "Draw freeform lines by dragging your mouse left/right button across the drawing area.\n"
    "Shift+drag will create straight lines of particles.\n"
    "Ctrl+drag will result in filled rectangles.\n"
    "Ctrl+Shift+click will flood-fill a closed area.\n"
    "\n"
    "\boUse 'Z' for a zoom tool. Click to make the drawable zoom window stay around.\n"
    "Use 'S' to save parts of the window as 'stamps'.\n"
    "'L' will load the most recent stamp, 'K' shows a library of stamps you saved.\n"
    "\n"
    "\brZubrik - a physics sandbox\n"
    "\bwShare your simulations on the Simulation Server from the command bar.\n"
    "\n"
    "\bgWritten by the Zubrik developers.\n"
    "\n"
    "\bgThanks to everyone who plays, builds and shares simulations,\n"
    "\bgand to the authors of the free libraries Zubrik is built on.\n"
    "\n"
    "\bwPress F1 to see every key and mouse action.";


void hurry_intro() {
    if (loop.intro_timer > FADE_FRAMES - 1) loop.intro_timer = FADE_FRAMES - 1;
}

bool intro_showing() { return loop.intro_timer > 0; }

bool intro_untouched() { return loop.intro_timer >= FADE_FRAMES; }

void end_intro() { loop.intro_timer = 0; }

void draw_intro(FrameBuffer& buf) {
    if (loop.intro_timer == 0) return;
    loop.intro_timer--;
    int alpha = loop.intro_timer <= FADE_FRAMES ? 5 * loop.intro_timer : 255;
    draw_text(buf, 16, 20, intro_text, 255, 255, 255, alpha);
}
