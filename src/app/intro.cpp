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


// Lowers the timer to 50 at most and never raises it, so repeated clicks do not restart a fade
// under way.
void hurry_intro() {
    if (loop.intro_timer > FADE_FRAMES - 1) loop.intro_timer = FADE_FRAMES - 1;
}

bool intro_showing() { return loop.intro_timer > 0; }

bool intro_untouched() { return loop.intro_timer >= FADE_FRAMES; }

void end_intro() { loop.intro_timer = 0; }

namespace {

constexpr int INTRO_X = 16, INTRO_Y = 20;
// The intro's blends at full opacity, recorded at its first frame: it stands still until it fades. Room for
// a blend on every pixel of the area; the text needs far fewer (-1: not recorded yet).
constexpr int INTRO_BLENDS_MAX = SIM_W * SIM_H;
TextBlend intro_blends[INTRO_BLENDS_MAX];
int intro_blend_count = -1;

}  // namespace

void draw_intro(FrameBuffer& buf) {
    if (loop.intro_timer == 0) return;
    loop.intro_timer--;
    int alpha = loop.intro_timer <= FADE_FRAMES ? 5 * loop.intro_timer : 255;
    if (alpha == 255) {
        if (intro_blend_count < 0)
            intro_blend_count = text_blends(INTRO_X, INTRO_Y, intro_text, 255, 255, 255, 255, intro_blends, INTRO_BLENDS_MAX);
        if (intro_blend_count >= 0) return replay_text_blends(buf, intro_blends, intro_blend_count);
    }
    draw_text(buf, INTRO_X, INTRO_Y, intro_text, 255, 255, 255, alpha);
}
