// The frame loop's own variables that live across frames, read and written by the input, menu and zoom code.
#pragma once
#include <cstdint>
#include "io/stamp_tools.h"
#include "version.h"

constexpr int INTRO_FRAMES = 2047;
constexpr int FADE_FRAMES = 51;

struct HttpRequest;

// How a held button paints: dabs along the pointer's path, a straight line (Shift) or a box (Ctrl), the last
// two laid down on release.
enum class StrokeMode : uint8_t { Freehand, Line, Box };
// What an edit by the mouse in the simulation area did, for its name in the undo history.
enum class EditKind : uint8_t { Stroke, Line, Box, Fill, FanAim };

struct LoopState {
    int left_tool = 1;          // palette index (sim/tools.h) of the left button (DUST)
    int right_tool = 0;         // palette index of the other buttons
    int brush_radius = 2;       // 0..6
    int current_tool = 0;       // tool of the stroke in progress or last used
    unsigned stroke_button = 0; // button mask that started the current stroke; 0 = none
    StrokeMode stroke_mode = StrokeMode::Freehand;
    int last_x = 0, last_y = 0; // previous freehand point, or anchor of a line or box
    unsigned prev_buttons = 0;  // mouse buttons of the previous frame
    int intro_timer = INTRO_FRAMES;
    int tip_id = 0, tip_timer = 0;
    HttpRequest* version_request = nullptr;
    int version_poll_phase = 0;
    bool new_version_available = false;
    int new_major = 0, new_minor = 0;
    PasteState paste{};         // stamp being placed
    CopyState copy{};           // stamp-copy rectangle
    bool show_cursor = false;
    bool hud = false;           // the H overlay is shown
    EditKind edit_kind = EditKind::Stroke;   // what the open edit of the held button does (its undo name)
    int edit_tool = 0;                       // and with which tool
    bool held_after_undo = false;            // the buttons held through an undo, or the click that sent the
                                             // intro away, do nothing until let go
    // Mouse of this frame in frame-buffer pixels, after the zoom mapping.
    int mouse_x = 0, mouse_y = 0;
    unsigned buttons = 0;
};

extern LoopState loop;
extern bool paused;   // Space and the pause button: the particles and the air stand still
extern int frame_dump_number;
extern bool cpu_is_amd;
