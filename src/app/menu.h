// The menu band under the simulation area: the palette of every tool (sim/tools.h), the command bar, their tool
// tips and what a click on a command-bar button does. Where each stands: src/app/menu_layout.h.
#pragma once
#include <cstdint>
#include "app/menu_layout.h"
#include "gfx/frame_buffer.h"

// Every palette tool in its slot with the selection frames of loop.left_tool and loop.right_tool, then the
// command bar.
void menu_draw(FrameBuffer& buf);
// The whole menu band (rows SIM_H..FB_H-1) cleared and drawn by menu_draw, kept as drawn pixels and copied
// back while nothing it is drawn from has changed.
void menu_draw_band(FrameBuffer& buf);
// One palette item in its slot: swatch in `colour`, the element's name on an element tool, the selection frame.
void draw_palette_item(FrameBuffer& buf, int index, int left_tool, int right_tool, uint32_t colour);
// The command bar from the ServerSession, the CurrentSave, paused, display_mode and cpu_is_amd.
void draw_command_bar(FrameBuffer& buf);

// Palette tool whose slot holds frame-buffer pixel (x, y), or -1.
int palette_index_at(int x, int y);
// A held button over the palette: with no stroke in progress the tool under the pointer becomes current_tool
// and left_tool (left button) or right_tool (any other button).
void palette_press(int x, int y, unsigned buttons);

// The tool-tip hover for the pointer at window pixels (wx, wy), after the zoom mapping but before the
// division by screen_scale (the button bounds are whole window pixels).
void menu_hover(int wx, int wy);
// The command bar's part of the mouse branch: acts when a button is held over the bar's rows and no stroke is
// in progress, from loop.mouse_x, loop.buttons and loop.prev_buttons. May set loop.buttons to 0 (after a save,
// whose dialog waited for the buttons to be released).
void menu_click();
// The text of loop.tip_id at (TIP_X, TIP_Y), faded by loop.tip_timer.
void menu_draw_tip(FrameBuffer& buf);
// Tool-tip text of a tip id (a palette index, or tip_of a Hint); nullptr for any other.
const char* tool_tip_text(int tip_id);

// The command-bar actions that open screens of their own. Each starts out as a no-op hook in menu.cpp;
// app_startup points them at the real screens (tests point them at recorders).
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
