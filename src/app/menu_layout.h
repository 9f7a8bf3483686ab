// The menu band's layout: the slot of each palette tool, the command bar's buttons with the columns their
// clicks and tips answer to, and the hints shown as tips. The drawing, the hit tests and the tips read these
// numbers (src/app/menu.cpp), and the build writes them for the end-to-end scripts (tools/menu-layout).
#pragma once
#include <cstddef>
#include <cstdint>
#include "gfx/frame_buffer.h"
#include "sim/tools.h"

constexpr int PALETTE_Y = SIM_H;              // palette rows 384..423
constexpr int COMMAND_BAR_Y = PALETTE_Y + 40; // command bar rows 424..443

// ---- The palette ----

// A tool's slot: SLOT_W x SLOT_H frame-buffer pixels from its top left corner (x, y). Its swatch is the 26 x 14
// pixels from (x + 3, y + 3), its selection frame the outline from (x + 1, y + 1) to (x + 30, y + 18).
constexpr int SLOT_W = 32, SLOT_H = 20;
struct Slot {
    int x, y;
};

// The slot of every palette tool, in palette index order (sim/tools.h): two rows under the simulation area,
// filled column by column. Adding a tool: its slot here.
inline constexpr Slot PALETTE_SLOTS[] = {
    {0, 384},   {0, 404},   {32, 384},  {32, 404},  {64, 384},  {64, 404},  {96, 384},  {96, 404},
    {128, 384}, {128, 404}, {160, 384}, {160, 404}, {192, 384}, {192, 404}, {224, 384}, {224, 404},
    {256, 384}, {256, 404}, {288, 384}, {288, 404}, {320, 384}, {320, 404}, {352, 384}, {352, 404},
    {384, 384}, {384, 404}, {416, 384}, {416, 404}, {448, 384}, {448, 404}, {480, 384}, {480, 404},
    {512, 384}, {512, 404},
};

// ---- The command bar ----

enum class Command : uint8_t { Open, Reload, Save, Tags, Clear, SignIn, DisplayMode, Pause };

// A button: its frame, the outline from (x, BAR_FRAME_Y) to (x + w, BAR_FRAME_Y + BAR_FRAME_H); its icon at
// (icon_x, icon_y) and its text from (text_x, BAR_TEXT_Y) (text_x 0: none). A press on any row of the bar in
// columns hit_first..hit_last acts on it, and so does its tip answer there (at scale s window columns
// hit_first * s .. hit_last * s; one fewer where tip_stops_short).
struct BarButton {
    Command command;
    int x, w;
    int icon_x, icon_y;
    int text_x;
    int hit_first, hit_last;
    bool tip_stops_short;
};
constexpr int BAR_FRAME_Y = 426, BAR_FRAME_H = 14;
constexpr int BAR_TEXT_Y = 430;

// The buttons from left to right. Where two answer to one column (476: sign in and display mode), both act on
// a click and the first one's tip shows.
inline constexpr BarButton COMMAND_BAR[] = {
    // command, x, w, icon_x, icon_y, text_x, hit_first, hit_last, tip_stops_short
    {Command::Open, 1, 16, 4, 428, 0, 1, 17, false},
    {Command::Reload, 19, 16, 23, 428, 0, 19, 35, false},
    {Command::Save, 37, 150, 40, 428, 58, 37, 187, false},
    {Command::Tags, 189, 176, 192, 428, 210, 189, 365, false},
    {Command::Clear, 367, 16, 371, 428, 0, 367, 383, true},
    {Command::SignIn, 385, 91, 388, 429, 406, 385, 476, false},
    {Command::DisplayMode, 478, 14, 481, 429, 0, 476, 491, false},
    {Command::Pause, 494, 14, 496, 428, 0, 494, 509, false},
};
constexpr int COMMAND_COUNT = (int)(sizeof COMMAND_BAR / sizeof COMMAND_BAR[0]);

// The save button's columns up to its separator: the quick save of the user's own online save.
constexpr int QUICK_SAVE_LAST = 55;
// How wide the tags may run before they are cut.
constexpr int TAGS_TEXT_WIDTH = 154;
// Where the administrator's mark stands (over the sign-in button), and the mark of an AMD processor.
constexpr int ADMIN_MARK_X = 463, ADMIN_MARK_Y = 428;
constexpr int AMD_MARK_X = 465, AMD_MARK_Y = 429;

constexpr const BarButton& bar_button(Command c) {
    for (const BarButton& b : COMMAND_BAR)
        if (b.command == c) return b;
    return COMMAND_BAR[0];
}

// ---- Hints: the tips that are no tool's ----

// A tip id is a palette index (0 .. TOOL_COUNT - 1) or TIP_HINT_BASE + a Hint.
enum class Hint : int {
    AddTags, EditTags, QuickSave, SaveAs, SignIn, SignInAgain, Open, Pause, Resume, Reload, Clear, DisplayMode,
    Admin, CopyArea, BrushRadius,
};
struct HintRow {
    Hint hint;
    const char* text;   // for BrushRadius, the format of the radius
    uint32_t colour;    // 0xRRGGBB
};
inline constexpr HintRow HINTS[] = {
    {Hint::AddTags, "Add simulation tags.", 0xFFFFFF},
    {Hint::EditTags, "Add and remove simulation tags.", 0xFFFFFF},
    {Hint::QuickSave, "Save the simulation under the current name.", 0xFFFFFF},
    {Hint::SaveAs, "Save the simulation under a new name.", 0xFFFFFF},
    {Hint::SignIn, "Sign into the Simulation Server.", 0xFFFFFF},
    {Hint::SignInAgain, "Sign into the Simulation Server under a new name.", 0xFFFFFF},
    {Hint::Open, "Find & open a simulation", 0xFFFFFF},
    {Hint::Pause, "Pause the simulation", 0xFFFFFF},
    {Hint::Resume, "Resume the simulation", 0xFFFFFF},
    {Hint::Reload, "Reload the simulation", 0xFFFFFF},
    {Hint::Clear, "Erase all particles and walls", 0xFFFFFF},
    {Hint::DisplayMode, "Change display mode", 0xFFFFFF},
    {Hint::Admin, "Annuit C\245ptis", 0xFFFFFF},
    {Hint::CopyArea, "Click-and-drag to specify a rectangle to copy (right click = cancel).", 0xFFD820},
    {Hint::BrushRadius, "Brush radius: %d", 0xFFFFFF},
};
constexpr int HINT_COUNT = (int)(sizeof HINTS / sizeof HINTS[0]);
constexpr int TIP_HINT_BASE = 256;
constexpr int tip_of(Hint h) { return TIP_HINT_BASE + (int)h; }
constexpr int TIP_COPY_HINT = tip_of(Hint::CopyArea);
constexpr int TIP_BRUSH_RADIUS = tip_of(Hint::BrushRadius);
// Where the tips are drawn.
constexpr int TIP_X = 16, TIP_Y = 360;

// ---- What the compiler checks of the layout ----

constexpr bool spans_overlap(int a0, int a1, int b0, int b1) { return a0 <= b1 && b0 <= a1; }   // inclusive
constexpr bool layout_sane() {
    if ((int)(sizeof PALETTE_SLOTS / sizeof PALETTE_SLOTS[0]) != TOOL_COUNT) return false;
    for (int i = 0; i < TOOL_COUNT; i++) {
        const Slot& s = PALETTE_SLOTS[i];
        // inside the window, below the simulation area
        if (s.x < 0 || s.x + SLOT_W > FB_W || s.y < PALETTE_Y || s.y + SLOT_H > FB_H) return false;
        for (int j = 0; j < i; j++) {
            const Slot& o = PALETTE_SLOTS[j];
            if (spans_overlap(s.x, s.x + SLOT_W - 1, o.x, o.x + SLOT_W - 1) &&
                spans_overlap(s.y, s.y + SLOT_H - 1, o.y, o.y + SLOT_H - 1))
                return false;
        }
        // clear of every button's frame and columns where it reaches into the command bar
        if (s.y + SLOT_H > COMMAND_BAR_Y)
            for (const BarButton& b : COMMAND_BAR)
                if (spans_overlap(s.x, s.x + SLOT_W - 1, b.x < b.hit_first ? b.x : b.hit_first,
                                  b.x + b.w > b.hit_last ? b.x + b.w : b.hit_last))
                    return false;
    }
    for (int c = 0; c < COMMAND_COUNT; c++) {
        const BarButton& b = COMMAND_BAR[c];
        if ((int)b.command != c || b.x < 0 || b.x + b.w >= FB_W || b.hit_first < 0 || b.hit_last >= FB_W ||
            b.hit_first > b.hit_last || BAR_FRAME_Y < COMMAND_BAR_Y || BAR_FRAME_Y + BAR_FRAME_H >= FB_H)
            return false;
    }
    for (int h = 0; h < HINT_COUNT; h++)
        if ((int)HINTS[h].hint != h) return false;
    return TIP_HINT_BASE >= TOOL_COUNT;
}
static_assert(layout_sane(), "one slot per tool, every slot inside the window and clear of the others and of the "
                             "command bar's buttons; the buttons and hints in their order");
