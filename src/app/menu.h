// The menu band under the simulation area: the palette of 34 tools, the command bar, their tool tips and what a
// click on a command-bar button does.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"

constexpr int PALETTE_Y = 384;       // palette rows 384..423
constexpr int COMMAND_BAR_Y = 424;   // command bar rows 424..443
constexpr int TIP_COPY_HINT = 269;

// The 34 palette items in index order with the selection frames of loop.left_tool and
// loop.right_tool, then the command bar.
void menu_draw(FrameBuffer& buf);
// The whole menu band (rows SIM_H..FB_H-1) cleared and drawn by menu_draw, kept as drawn pixels and copied
// back while nothing it is drawn from has changed.
void menu_draw_band(FrameBuffer& buf);
// One palette item: swatch in `colour`, the element's name for tools 1..21, the selection frame.
void draw_palette_item(FrameBuffer& buf, int index, int left_tool, int right_tool, uint32_t colour);
// The command bar from the ServerSession, the CurrentSave, paused, display_mode and cpu_is_amd.
void draw_command_bar(FrameBuffer& buf);

// Palette tool under frame-buffer pixel (x, y): (y - 384) / 20 + (x / 32) * 2, or -1 off the palette rows or
// past tool 33.
int palette_index_at(int x, int y);
// A held button over the palette: with no stroke in progress the tool under the pointer becomes current_tool
// and left_tool (left button) or right_tool (any other button).
void palette_press(int x, int y, unsigned buttons);

// The tool-tip hover for the pointer at window pixels (wx, wy), after the zoom mapping but before the
// division by screen_scale (the button bounds are whole window pixels).
void menu_hover(int wx, int wy);
// The command bar's part of the mouse branch: acts when a button is held over rows 424..443 and no stroke is
// in progress, from loop.mouse_x, loop.buttons and loop.prev_buttons. May set loop.buttons to 0 (after a save,
// whose dialog waited for the buttons to be released).
void menu_click();
// The text of loop.tip_id at (16, 360), faded by loop.tip_timer.
void menu_draw_tip(FrameBuffer& buf);
// Tool-tip text of an identifier (0..33 palette tools, 256..269 command-bar hints and the copy hint); nullptr
// for any other.
const char* tool_tip_text(int tip_id);

// The command-bar actions that open screens of their own. Each starts out as a no-op hook in menu.cpp; the
// frame loop points them at the real screens as those arrive (tests point them at recorders).
struct MenuActions {
    void (*server_browser)();
    void (*reload_save)(const unsigned char* data, int size);   // replaces the simulation with the bytes
    int (*save_dialog)();                                       // 0 = cancelled
    void (*save_to_server)();
    void (*tag_dialog)();
    void (*login_dialog)();
    void (*write_preferences)();
};
extern MenuActions menu_actions;
// Points every action back at its no-op hook.
void menu_actions_reset();
