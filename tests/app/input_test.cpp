// Strokes, strokes' modifiers, fills, fan aiming, the wheel and the zoom window, played through whole frames.
#include "app_fixture.h"
#include <cstring>
#include "sim/tools.h"
#include "app/input.h"
#include "app/intro.h"
#include "app/zoom.h"
#include "sim/air.h"
#include "sim/walls.h"

namespace {

class Input : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        start();
        end_intro();     // the click that sends the intro away paints nothing
        paused = true;   // painted particles stay where they are
    }
};

TEST_F(Input, ShiftDragPaintsOneLineAtRelease) {
    loop.brush_radius = 0;
    sp.frame().mods(MOD_LSHIFT).mouse(10, 10, BUTTON_LEFT);
    sp.frame().mouse(60, 30, BUTTON_LEFT).frame().mouse(100, 50, BUTTON_LEFT);
    run_frames(3);
    EXPECT_EQ(live_particles(), 0) << "nothing is painted while the line is dragged";
    sp.frame().mods(0).mouse(100, 50, 0);
    run_frames(1);
    // From (10, 10) to (100, 50) there are 91 columns and 40 steps down, so 131 particles. The
    // pointer's stop at (60, 30) leaves no trace, since only the two ends count.
    EXPECT_EQ(live_particles(EL_DUST), 91 + 40) << "one pixel per column of the major axis and one per minor step";
    EXPECT_EQ(loop.stroke_button, 0u);
}

TEST_F(Input, CtrlDragPaintsOneBoxAndTheMiddleButtonUsesTheRightTool) {
    loop.right_tool = EL_WATR;
    sp.frame().mods(MOD_LCTRL).mouse(20, 20, BUTTON_MIDDLE).frame().mouse(24, 22, BUTTON_MIDDLE);
    sp.frame().mods(0).mouse(24, 22, 0);
    // Runs the press and the drag but not the release, to show that the box stays unpainted until
    // the button is up.
    run_frames(2);
    EXPECT_EQ(live_particles(), 0);
    run_frames(1);
    // The 5 x 3 rectangle with radius-1 dabs: one pixel wider on each side, without the four outer corners.
    EXPECT_EQ(live_particles(EL_WATR), 7 * 5 - 4);
    EXPECT_EQ(live_particles(EL_DUST), 0);
}

TEST_F(Input, FreehandJoinsThePointerPositionsOfConsecutiveFrames) {
    loop.brush_radius = 0;
    sp.frame().mouse(50, 50, BUTTON_LEFT).frame().mouse(80, 50, BUTTON_LEFT).frame().mouse(80, 70, BUTTON_LEFT);
    sp.frame().mouse(80, 70, 0);
    run_frames(4);
    // The first leg covers columns 50 to 80, 31 particles, and the second adds rows 51 to 70, 20
    // more; the shared corner counts once. Together with the two loops below, the total also rules
    // out stray particles.
    EXPECT_EQ(live_particles(EL_DUST), 31 + 20);
    for (int x = 50; x <= 80; x++) EXPECT_NE(position_map.e[50 * SIM_W + x], 0u) << x;
    for (int y = 50; y <= 70; y++) EXPECT_NE(position_map.e[y * SIM_W + 80], 0u) << y;
}

TEST_F(Input, LineReleasedOverTheMenuBandFinishesAtThePointer) {
    loop.brush_radius = 0;
    // The line is vertical, so cutting it at the bottom of the sandbox only changes the number of
    // rows: 14 of them, 370 to 383, lie inside.
    sp.frame().mods(MOD_LSHIFT).mouse(100, 370, BUTTON_LEFT).frame().mouse(100, 400, BUTTON_LEFT);
    sp.frame().mods(0).mouse(100, 400, 0);
    run_frames(3);
    EXPECT_EQ(live_particles(EL_DUST), 384 - 370) << "rows 370..383 of the line to (100, 400)";
    EXPECT_EQ(loop.left_tool, EL_DUST) << "the palette under the pointer did not take the press";
    EXPECT_EQ(loop.stroke_button, 0u);
}

TEST_F(Input, ShiftCtrlFillsAndRepeatsExceptWithTheStreamlineTool) {
    // A closed box of METL around a 10 x 10 hole.
    for (int i = 0; i < 12; i++) {
        particle_create(-1, 100 + i, 100, EL_METL);
        particle_create(-1, 100 + i, 111, EL_METL);
        particle_create(-1, 100, 100 + i, EL_METL);
        particle_create(-1, 111, 100 + i, EL_METL);
    }
    // Taken from the table and not calculated, because the loop asks for each corner of the box
    // twice.
    int walls = live_particles();
    loop.left_tool = TOOL_STREAMLINE;
    sp.frame().mods(MOD_LSHIFT | MOD_LCTRL).mouse(105, 105, BUTTON_LEFT).frame().mouse(0, 395, 0);
    run_frames(2);
    EXPECT_EQ(live_particles(), walls);
    // The streamline tool must leave no walls behind either, so the particle count alone would not
    // be enough.
    for (int c = 0; c < GRID_CELLS; c++) ASSERT_EQ(wall_map.code[c], 0) << c;

    loop.left_tool = EL_DUST;
    sp.frame().mods(MOD_LSHIFT | MOD_LCTRL).mouse(105, 105, BUTTON_LEFT);
    run_frames(1);
    // The box spans 100 to 111 in both directions, which leaves 101 to 110 inside: 10 x 10 = 100
    // particles.
    EXPECT_EQ(live_particles(EL_DUST), 100);
    EXPECT_EQ(loop.stroke_button, 0u) << "a fill starts no stroke";
    // Emptying the hole and holding on: the fill runs again in the next frame.
    for (int i = 0; i < PARTICLE_CAPACITY; i++)
        if (particles.p[i].type == EL_DUST) particle_remove(i);
    sp.frame().mouse(105, 106, BUTTON_LEFT);
    run_frames(1);
    EXPECT_EQ(live_particles(EL_DUST), 100);
}

TEST_F(Input, PalettePressDuringAStrokeKeepsTheTool) {
    sp.frame().mouse(50, 50, BUTTON_LEFT).frame().mouse(48, 394, BUTTON_LEFT);
    run_frames(2);
    EXPECT_EQ(loop.left_tool, EL_DUST);
    // The button has to come up before the palette accepts a press. The first of these frames ends
    // the stroke, the second is a new press at the same place.
    sp.frame().mouse(48, 394, 0).frame().mouse(48, 394, BUTTON_LEFT);
    run_frames(2);
    EXPECT_EQ(loop.left_tool, EL_WATR) << "index (394 - 384) / 20 + (48 / 32) * 2";
    // Column 208 / 32 = 6 and row (404 - 384) / 20 = 1 give index 1 + 6 * 2 = 13.
    sp.frame().mouse(48, 394, 0).frame().mouse(48 + 32 * 5, 404, BUTTON_RIGHT);
    run_frames(2);
    EXPECT_EQ(loop.right_tool, 13);
}

TEST_F(Input, FanLineFromAFanCellAimsTheFanAndPaintsNothing) {
    // Cells are 4 pixels wide, so these are the neighbours (10, 10) and (11, 10). The drag starts
    // at (41, 41), inside the first.
    wall_map.code[(40 / 4) * GRID_W + 40 / 4] = WALL_FAN;
    wall_map.code[(40 / 4) * GRID_W + 44 / 4] = WALL_FAN;
    loop.left_tool = TOOL_FAN;
    sp.frame().mods(MOD_LSHIFT).mouse(41, 41, BUTTON_LEFT).frame().mouse(61, 31, BUTTON_LEFT);
    sp.frame().mods(0).mouse(61, 31, 0);
    run_frames(3);
    int fans = 0;
    for (int c = 0; c < GRID_CELLS; c++) fans += wall_map.code[c] == WALL_FAN;
    EXPECT_EQ(fans, 2);
    for (int cx : {10, 11}) {
        int c = 10 * GRID_W + cx;
        // The drag goes 20 pixels right and 10 up, and each is multiplied by 0.005. The
        // neighbouring fan gets the same aim although the line started in the other cell.
        EXPECT_EQ(air.fan_vx[c], 20.0f * 0.005f);
        EXPECT_EQ(air.fan_vy[c], -10.0f * 0.005f);
    }
    // Started off any fan cell, the same drag paints a line of fan walls.
    sp.frame().mods(MOD_LSHIFT).mouse(200, 200, BUTTON_LEFT).frame().mouse(220, 200, BUTTON_LEFT);
    sp.frame().mods(0).mouse(220, 200, 0);
    run_frames(3);
    fans = 0;
    for (int c = 0; c < GRID_CELLS; c++) fans += wall_map.code[c] == WALL_FAN;
    // Pixels 200 to 220 touch cells 50 to 55, six new fan walls beside the two from before.
    EXPECT_EQ(fans, 2 + 6);
}

TEST_F(Input, WheelClampsTheRadiusAndShowsTheRoundBrush) {
    loop.current_tool = 31;
    // Nine steps up pass the upper limit from any radius of 0 or more, and twenty down pass the
    // lower one from 6, so both ends are reached without knowing the starting radius.
    sp.frame().wheel(9);
    run_frames(1);
    EXPECT_EQ(loop.brush_radius, 6);
    EXPECT_EQ(loop.current_tool, EL_NONE) << "the right tool, the eraser, is an element tool";
    sp.frame().wheel(-20);
    run_frames(1);
    EXPECT_EQ(loop.brush_radius, 0);
}

// The click that sends the untouched intro away paints nothing, however long it is held; the next one paints.
// Once a key or a palette click has set the intro fading, a click in the area paints at once.
TEST_F(Input, TheClickThatEndsTheIntroPaintsNothing) {
    loop.intro_timer = INTRO_FRAMES - 5;
    sp.frame().mouse(100, 100, BUTTON_LEFT).frame().mouse(120, 100, BUTTON_LEFT).frame().mouse(120, 100, 0);
    run_frames(3);
    EXPECT_EQ(live_particles(), 0);
    EXPECT_LT(loop.intro_timer, FADE_FRAMES) << "the intro fades out";
    sp.frame().mouse(100, 100, BUTTON_LEFT).frame().mouse(100, 100, 0);
    run_frames(2);
    EXPECT_GT(live_particles(EL_DUST), 0);
    particle_clear_all();
    loop.intro_timer = FADE_FRAMES - 1;   // already fading
    sp.frame().mouse(200, 100, BUTTON_LEFT).frame().mouse(200, 100, 0);
    run_frames(2);
    EXPECT_GT(live_particles(EL_DUST), 0);
}

// Lit pixels of the last presented frame in the 21 x 21 square around (x, y): the cursor outline on black.
static int lit_around(const ScriptedPlatform& sp, int x, int y) {
    int n = 0;
    for (int j = y - 10; j <= y + 10; j++)
        for (int i = x - 10; i <= x + 10; i++) n += sp.last_pixel(i, j) != 0;
    return n;
}

TEST_F(Input, CursorOutlineByToolAndMode) {
    // The intro text would count as lit pixels around the pointer.
    loop.intro_timer = 0;
    struct Case {
        const char* what;
        void (*setup)();
        int lit;   // lit pixels around the pointer; -1: only check that the outline is missing
    };
    const Case cases[] = {
        {"round brush of radius 2", [] {}, 8},
        {"radius 0 marks the pointer's pixel", [] { loop.brush_radius = 0; }, 1},
        {"a wall tool outlines the cell", [] { loop.current_tool = 31; }, 12},
        {"copy mode hides it", [] { loop.copy.mode = CopyMode::FirstCorner; }, -1},
        {"a following zoom window hides it", [] { input.zoom_key_down = true; }, -1},
    };
    for (const Case& c : cases) {
        // Sets everything a case may have changed, since the setup functions capture nothing and
        // work on globals. The pointer at (101, 101) lies in the cell from 100 to 103, whose 4 x 4
        // border has 16 - 4 = 12 pixels.
        loop.brush_radius = 2;
        loop.current_tool = EL_DUST;
        loop.copy = CopyState{};
        input.zoom_key_down = false;
        zoom_reset();
        c.setup();
        sp.frame().mouse(101, 101, 0);
        run_frames(1);
        if (c.lit >= 0) {
            EXPECT_EQ(lit_around(sp, 101, 101), c.lit) << c.what;
        } else {
            // One pixel is tested instead of the whole square, so other things drawn near the
            // pointer in these modes do not matter.
            EXPECT_EQ(sp.last_pixel(99, 101), 0u) << c.what;   // a point of the radius-2 outline
        }
        if (c.lit == 1) {
            EXPECT_EQ(sp.last_pixel(101, 101), 0xC0C0C0u) << c.what;
        }
        // Repeated after the checks so that the last case, too, leaves no copy mode or zoom window
        // behind.
        loop.copy = CopyState{};
        input.zoom_key_down = false;
        zoom_reset();
    }
}

TEST_F(Input, PastePreviewHidesTheCursorButTheFrameThatEndsThePasteShowsIt) {
    loop.intro_timer = 0;
    // A paste put together by hand, so no stamp file is needed: an 8-byte buffer with its size,
    // and 16 zeroed pixels for a 4 x 4 picture.
    loop.paste = PasteState{true, (uint8_t*)calloc(1, 8), 8, (uint32_t*)calloc(16, 4), 4, 4};
    sp.frame().mouse(101, 101, BUTTON_RIGHT);
    run_frames(1);
    EXPECT_EQ(sp.last_pixel(99, 101), 0u) << "no outline under the preview";
    sp.frame().mouse(101, 101, 0);
    run_frames(1);
    EXPECT_FALSE(loop.paste.active) << "a right release cancels";
    // The release ends the paste and the outline appears in that same frame, so the paste must be
    // handled before the cursor is drawn.
    EXPECT_EQ(lit_around(sp, 101, 101), 8);
}

TEST_F(Input, ZoomFollowsPinsAndUnpins) {
    sp.frame().key('z', 'z').mouse(5, 5, 0);
    run_frames(1);
    EXPECT_EQ(zoom.state, ZoomView::Following);
    // The source square starts 8 pixels left of and above the pointer but never below 0: 5 - 8
    // gives 0, and 300 - 8 gives 292 further down. The window is 16 x 8 = 128 pixels wide and
    // stands on the side away from the pointer, at 544 - 128 = 416 or at 0.
    EXPECT_EQ(zoom.src_x, 0);
    EXPECT_EQ(zoom.src_y, 0);
    EXPECT_EQ(zoom.win_x, 416);
    sp.frame().mouse(300, 200, 0);
    run_frames(1);
    EXPECT_EQ(zoom.src_x, 292);
    EXPECT_EQ(zoom.src_y, 192);
    EXPECT_EQ(zoom.win_x, 0);
    // Released without a click: gone.
    sp.frame().key_up('z');
    run_frames(1);
    EXPECT_EQ(zoom.state, ZoomView::Off);
    // Held, clicked and released: pinned, and it stays after the key is up.
    sp.frame().key('z', 'z').mouse(100, 100, 0).frame().mouse(100, 100, BUTTON_LEFT).frame().mouse(100, 100, 0);
    sp.frame().key_up('z').frames(2);
    run_frames(6);
    EXPECT_EQ(zoom.state, ZoomView::Pinned);
    EXPECT_EQ(live_particles(), 0) << "nothing is painted while the zoom follows";
    // The pinned window over the source square at (92, 92) maps the pointer onto its source pixels:
    // (416 + 8 * 3 + 5, 8 * 2) -> (92 + 3, 92 + 2).
    loop.brush_radius = 0;
    // Two frames with the pointer still, a press and a release, must leave one particle with
    // radius 0. Its place is (95, 94), as 29 / 8 = 3 and 16 / 8 = 2.
    sp.frame().mouse(416 + 8 * 3 + 5, 8 * 2, BUTTON_LEFT).frame().mouse(416 + 8 * 3 + 5, 8 * 2, 0);
    run_frames(2);
    ASSERT_EQ(live_particles(), 1);
    EXPECT_NE(position_map.e[(92 + 2) * SIM_W + 92 + 3], 0u);
    // Pressing the key again unpins the window.
    sp.frame().key('z', 'z');
    run_frames(1);
    EXPECT_EQ(zoom.state, ZoomView::Following);
}

TEST_F(Input, ZoomWindowShowsTheSourceEnlargedWithAGrid) {
    // Sets the zoom state directly and calls the drawing function without a frame, so nothing else
    // is drawn into the buffer.
    zoom.state = ZoomView::Pinned;
    zoom.src_x = 0;
    zoom.src_y = 0;
    zoom.win_x = 416;
    zoom.win_y = 0;
    static FrameBuffer fb;   // (static for its size; cleared, since the marks depend on what is under them)
    std::memset(fb.pixels, 0, sizeof fb.pixels);
    fb.pixels[1 * FB_W + 2] = 0x00FF00;
    draw_zoom_window(fb);
    // Source pixel (2, 1) becomes the block that starts at 416 + 2 * 8 and row 8; this reads a
    // point in its middle.
    EXPECT_EQ(fb.pixels[(8 + 3) * FB_W + 416 + 16 + 3], 0x00FF00u);
    EXPECT_EQ(fb.pixels[(8 + 7) * FB_W + 416 + 16 + 3], 0u) << "the eighth row of a cell is black";
    EXPECT_EQ(fb.pixels[(8 + 3) * FB_W + 416 + 16 + 7], 0u) << "the eighth column of a cell is black";
    EXPECT_EQ(fb.pixels[50 * FB_W + 414], 0xC0C0C0u) << "the grey outer frame";
    EXPECT_EQ(fb.pixels[16 * FB_W + 5], 0xC0C0C0u) << "the row under the source square is marked";

    // The window in the top-left corner: the parts of its frame left of column 0 and above row 0 are dropped.
    static FrameBuffer left;
    std::memset(left.pixels, 0, sizeof left.pixels);
    // The window's top is still 0 from the first half, so with its left side at 0 it touches both
    // edges. Column -1 would otherwise index the end of the row above, or fall in front of the
    // buffer in row 0.
    zoom.src_x = 300;
    zoom.src_y = 100;
    zoom.win_x = 0;
    left.pixels[100 * FB_W + 300] = 0xFF0000;
    draw_zoom_window(left);
    EXPECT_EQ(left.pixels[0], 0xFF0000u) << "source pixel (0, 0) of the square fills the block at the corner";
    EXPECT_EQ(left.pixels[128 * FB_W + 60], 0xC0C0C0u) << "bottom of the grey frame";
    EXPECT_EQ(left.pixels[60 * FB_W + 128], 0xC0C0C0u) << "right side of the grey frame";
    EXPECT_EQ(left.pixels[127 * FB_W + 60], 0u) << "right and bottom of the black frame";
    // The source square covers 300 to 315 and 100 to 115, and the marks stand one pixel outside
    // it, so they do not hide the pixels being enlarged.
    EXPECT_EQ(left.pixels[99 * FB_W + 299], 0xC0C0C0u) << "corner mark of the source square";
    EXPECT_EQ(left.pixels[116 * FB_W + 316], 0xC0C0C0u) << "opposite corner mark";
}

}  // namespace
