// The help screen's text, in two columns of groups, and its modal loop.
#include "app/help.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "platform/platform.h"
#include "ui/modal.h"

// Holds the help text as a table, lays it out in a box and keeps it on screen until it is
// dismissed. draw_help walks the table in order, so the order of rows here is the order on screen,
// and a row of two null pointers moves to the next column. help_screen draws once and then
// presents the same buffer while it polls for a key, a click or a close request.
const HelpLine HELP_LINES[] = {
    {nullptr, "Painting"},
    {"Left / other button", "paint with that tool"},
    {"Shift+drag", "straight line"},
    {"Ctrl+drag", "filled box"},
    {"Ctrl+Shift+click", "flood-fill a closed area"},
    {"Wheel", "brush size"},
    {"Ctrl+Z", "undo the last edit"},
    {"Ctrl+Y, Ctrl+Shift+Z", "redo"},
    {nullptr, "Tools"},
    {"Click the palette", "pick a tool for that button"},
    {"Fan tool, Shift+drag", "aim a fan from the fan"},
    {"Sign tool, click", "place or edit a sign"},
    {"S, then drag", "copy a stamp"},
    {"L, K", "paste a stamp (K: choose)"},
    {nullptr, "View"},
    {"Z (hold)", "zoom window; click to keep it"},
    {"C", "next display mode"},
    {"H", "frames a second and particles"},
    {"F1", "this help"},
    {nullptr, nullptr},
    {nullptr, "Simulation"},
    {"Space", "pause or resume"},
    {"F", "one frame while paused"},
    {"- / +", "slower / faster"},
    {"Clear button", "erase everything"},
    {"Q", "quit (the sandbox comes back)"},
    {"Escape", "close what shows, else ask"},
    {nullptr, "Files"},
    {"P", "frame dump (.ppm)"},
    {"Ctrl+S", "save on this computer"},
    {"Ctrl+O", "open a simulation kept here"},
    {"Ctrl+P", "picture (.png)"},
    {"G, G again", "record a GIF, up to 60 s"},
    {nullptr, "Online"},
    {"Command bar", "open, save, tag, sign in"},
};
const int HELP_LINE_COUNT = (int)(sizeof HELP_LINES / sizeof HELP_LINES[0]);

namespace {

// The second column starts at 8 + 10 + 262 = 280, and its descriptions may reach 280 + 104 + 152 =
// 536, exactly the right edge 8 + 528. Widening a column means widening the box.
constexpr int BOX_X = 8, BOX_Y = 8, BOX_W = 528, BOX_H = 368;

}  // namespace

void draw_help(FrameBuffer& buf) {
    darken_screen(buf);
    clear_rect(buf, BOX_X, BOX_Y, BOX_W, BOX_H);
    draw_rect_inclusive(buf, BOX_X, BOX_Y, BOX_W, BOX_H, 192, 192, 192);
    draw_text(buf, BOX_X + 10, BOX_Y + 8, "Keys and mouse", 255, 216, 32, 255);
    draw_text(buf, BOX_X + 200, BOX_Y + 8, "Any key or click closes this help.", 160, 160, 160, 255);
    int x = BOX_X + 10, y = BOX_Y + 30;
    for (int i = 0; i < HELP_LINE_COUNT; i++) {
        const HelpLine& l = HELP_LINES[i];
        // This test must come before the heading test, because a column break has null keys as
        // well and would otherwise hand a null text to draw_text.
        if (!l.keys && !l.what) {
            x += HELP_COLUMN_W;
            y = BOX_Y + 30;
            continue;
        }
        if (!l.keys) {
            // A gap separates a group from the one above it; the first heading of a column gets
            // none, so both columns start on the same row.
            if (y > BOX_Y + 30) y += 6;
            draw_text(buf, x, y, l.what, 255, 216, 32, 255);
            y += FONT_LINE_PITCH + 2;
            continue;
        }
        draw_text_clipped(buf, x, y, HELP_KEYS_W, l.keys, 255, 255, 255, 255);
        draw_text_clipped(buf, x + HELP_KEYS_W, y, HELP_WHAT_W, l.what, 192, 192, 192, 255);
        y += FONT_LINE_PITCH;
    }
}

void help_screen(FrameBuffer& buf) {
    // A button still down from before would count as a new press against prev = 0 and close the
    // help at once. When the wait returns true, the help is not shown.
    if (read_mouse().buttons != 0 && wait_for_release()) return;
    draw_help(buf);
    unsigned prev = 0;
    for (;;) {
        if (poll_events()) return;
        MouseState m = read_mouse();
        present_frame(buf);
        if (next_key()) return;   // any key closes the help; the keys after it are the sandbox's
        if (fresh_press(m.buttons, prev)) break;
        prev = m.buttons;
    }
    wait_for_release();   // the click that closed the help paints nothing
}
