// Display modes: the air view colours, the trail fade, the glow kernel, the in-place fire pass and the notice.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <vector>
#include "gfx/display.h"
#include "gfx/font.h"

namespace {

// Exercises the display passes on a frame buffer in memory and compares exact pixel and cell
// values. The passes share global state, namely the display mode, the fire grid, the trail buffer
// with its phase and the notice timer, so SetUp resets it and blanks both pictures before each
// test. Tests plant values in that state or in the air fields, run one pass and read the result
// from the picture or the grid. The glow kernel has to be built before the fire pass or any
// comparison with it.
struct DisplayTest : ::testing::Test {
    std::unique_ptr<FrameBuffer> fb = std::make_unique<FrameBuffer>();
    // A second picture, in which a test can draw what it expects and compare the two whole.
    std::unique_ptr<FrameBuffer> ref = std::make_unique<FrameBuffer>();
    std::vector<float> pressure = std::vector<float>(GRID_CELLS), vx = std::vector<float>(GRID_CELLS),
                       vy = std::vector<float>(GRID_CELLS);
    void SetUp() override {
        display_reset();
        init_glow_kernel();
        std::memset(fb->pixels, 0, sizeof fb->pixels);
        std::memset(ref->pixels, 0, sizeof ref->pixels);
    }
    uint32_t px(int x, int y) const { return fb->pixels[y * FB_W + x]; }
    // Index of a grid cell, for the air fields and the fire planes; a cell covers 4 by 4 pixels,
    // so cell (10, 20) starts at pixel (40, 80).
    static int cell(int cx, int cy) { return cy * GRID_W + cx; }
};

// Packs the channels without clamping, so each must already lie in 0..255 or it spills into its
// neighbour.
constexpr uint32_t rgb(int r, int g, int b) { return ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b; }

TEST_F(DisplayTest, AirViewColoursFillTheWholeCell) {
    // A channel gets 255 / 8 levels per unit, cut to a whole number and held at 255: 4.0 gives
    // 127, 1.0 gives 31 and 8.5 gives 255. Pressure mode shows positive pressure in red and
    // negative in blue. Velocity mode shows the size of vx in red and of vy in blue, whatever
    // their sign, with positive pressure in green and negative pressure not at all.
    struct Case { DisplayMode mode; float p, vx, vy; uint32_t want; };
    const Case cases[] = {
        {DisplayMode::Pressure, 4.0f, 0, 0, rgb(127, 0, 0)},
        {DisplayMode::Pressure, -100.0f, 0, 0, rgb(0, 0, 255)},
        {DisplayMode::Pressure, 0.0f, 5.0f, 5.0f, rgb(0, 0, 0)},
        {DisplayMode::Pressure, 8.0f, 0, 0, rgb(255, 0, 0)},
        {DisplayMode::Pressure, -1.0f, 0, 0, rgb(0, 0, 31)},
        {DisplayMode::Velocity, -3.0f, -2.0f, 0.0f, rgb(63, 0, 0)},
        {DisplayMode::Velocity, 2.0f, 0.0f, -9.0f, rgb(0, 63, 255)},
        {DisplayMode::Velocity, 0.0f, 8.5f, 1.0f, rgb(255, 0, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << (int)c.mode << " p " << c.p << " vx " << c.vx << " vy " << c.vy);
        display_mode = c.mode;
        std::fill(pressure.begin(), pressure.end(), 0.0f);
        std::fill(vx.begin(), vx.end(), 0.0f);
        std::fill(vy.begin(), vy.end(), 0.0f);
        int i = cell(10, 20);
        pressure[i] = c.p, vx[i] = c.vx, vy[i] = c.vy;
        // The fill shows what the pass writes: cells with still air must turn black, while the
        // band below the simulation keeps this colour.
        std::fill(fb->pixels, fb->pixels + FB_W * FB_H, 0x123456u);
        draw_air_view(*fb, pressure.data(), vx.data(), vy.data());
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) EXPECT_EQ(px(40 + k, 80 + j), c.want) << k << "," << j;
        EXPECT_EQ(px(39, 80), 0u);
        EXPECT_EQ(px(44, 83), 0u);
        EXPECT_EQ(px(40, 84), 0u);
        EXPECT_EQ(px(0, SIM_H), 0x123456u) << "the menu band is not the air view's";
    }
}

TEST_F(DisplayTest, AirViewDrawsNothingInModesTwoAndThree) {
    // A pressure that would colour the first cell in the other two modes, so an untouched pixel
    // there means the pass really did nothing.
    pressure[0] = 5.0f;
    for (DisplayMode mode : {DisplayMode::Persistent, DisplayMode::Fire}) {
        display_mode = mode;
        std::fill(fb->pixels, fb->pixels + FB_W * FB_H, 0x123456u);
        draw_air_view(*fb, pressure.data(), vx.data(), vy.data());
        EXPECT_EQ(px(0, 0), 0x123456u);
        EXPECT_EQ(px(300, 200), 0x123456u);
    }
}

TEST_F(DisplayTest, ModeSwitchesSetTheNoticeAndClearOnlyWhatTheNewModeShows) {
    const char* names[4] = {"Velocity Display", "Pressure Display", "Persistent Display", "Fire Display"};
    DisplayMode mode = display_mode;
    EXPECT_EQ(mode, DisplayMode::Fire);
    // The start-up mode is Fire, number 3, so the first step forward wraps round to 0.
    for (int want : {0, 1, 2, 3}) {   // the C key's cycle from the start-up mode
        mode = next_display_mode(mode, 1);
        // Both buffers are marked again before every switch; only the one belonging to the mode
        // being entered may lose its mark.
        fire_grid.fire_g[7] = 9;
        persistence_buffer[7] = 0xFFFFFF;
        set_display_mode(mode);
        EXPECT_EQ((int)display_mode, want);
        EXPECT_STREQ(notice_text, names[want]);
        EXPECT_EQ(notice_timer, 51);
        EXPECT_EQ(fire_grid.fire_g[7], want == (int)DisplayMode::Fire ? 0 : 9) << want;
        EXPECT_EQ(persistence_buffer[7], want == (int)DisplayMode::Persistent ? 0u : 0xFFFFFFu) << want;
    }
    for (int want : {2, 1, 0, 3}) {   // the right click's cycle
        mode = next_display_mode(mode, -1);
        set_display_mode(mode);
        EXPECT_EQ((int)display_mode, want);
    }
}

TEST_F(DisplayTest, LeavingAndReenteringAModeClearsItsState) {
    set_display_mode(DisplayMode::Fire);
    fire_add(cell(3, 3), 200, 100, 50);
    set_display_mode(DisplayMode::Velocity);
    fire_add(cell(3, 3), 10, 10, 10);
    // 200 + 10 = 210: nothing fades the grid outside Fire mode, which is why entering that mode
    // has to clear it.
    EXPECT_EQ(fire_grid.fire_r[cell(3, 3)], 210) << "outside mode 3 additions pile up";
    set_display_mode(DisplayMode::Fire);
    EXPECT_EQ(fire_grid.fire_r[cell(3, 3)], 0);

    set_display_mode(DisplayMode::Persistent);
    persistence_buffer[1000] = 0x808080;
    // Leaving Persistent mode keeps the trail; it is cleared on the way back in.
    set_display_mode(DisplayMode::Fire);
    EXPECT_EQ(persistence_buffer[1000], 0x808080u);
    set_display_mode(DisplayMode::Persistent);
    EXPECT_EQ(persistence_buffer[1000], 0u);
}

TEST_F(DisplayTest, FireAddSaturates) {
    // Red reaches 200 + 100 = 300 and blue 255 + 1 = 256; both must stop at 255 instead of
    // wrapping round a byte.
    fire_add(5, 200, 0, 255);
    fire_add(5, 100, 1, 1);
    EXPECT_EQ(fire_grid.fire_r[5], 255);
    EXPECT_EQ(fire_grid.fire_g[5], 1);
    EXPECT_EQ(fire_grid.fire_b[5], 255);
}

// A white pixel drawn once leaves a trail that loses one level on every third store.
TEST_F(DisplayTest, TrailOfAWhitePixelFadesOutOverAtMost765Frames) {
    // A store fades by one level when it begins at phase 0. From phase 0 that is stores 1, 4, 7
    // and so on, so the 255th fade is store 1 + 3 * 254 = 763. Starting at phase 1 the first fade
    // is store 3, giving 765, and at phase 2 it is store 2, giving 764.
    struct Case { int start_phase; int black_after; };
    for (Case c : {Case{0, 763}, Case{1, 765}, Case{2, 764}}) {
        SCOPED_TRACE(c.start_phase);
        set_display_mode(DisplayMode::Persistent);
        persist_phase = c.start_phase;
        int frames = 0;
        for (; frames < 1000; frames++) {
            draw_persist_background(*fb);
            // Drawn in the first frame only; from then on the pixel lives by being copied from the
            // trail to the picture and stored again.
            if (frames == 0) fb->pixels[100 * FB_W + 200] = 0xFFFFFF;
            store_persist(*fb);
            if (persistence_buffer[100 * SIM_W + 200] == 0) break;
            uint32_t v = persistence_buffer[100 * SIM_W + 200];
            // The three channels must stay equal, so a fade that borrowed from one channel into
            // the next would show up as a tint.
            ASSERT_TRUE((v >> 16) == (v & 0xFF) && ((v >> 8) & 0xFF) == (v & 0xFF)) << std::hex << v;
        }
        EXPECT_EQ(frames + 1, c.black_after);
    }
}

TEST_F(DisplayTest, TrailFadeLowersEachChannelAloneAndStopsAtZero) {
    // The zero channels beside non-zero ones would wrap or borrow from a neighbour if the fade
    // were a plain subtraction on the whole word.
    fb->pixels[0] = rgb(0, 1, 200);
    fb->pixels[1] = rgb(1, 0, 0);
    fb->pixels[SIM_W * SIM_H - 1] = rgb(128, 0, 255);
    persist_phase = 0;
    store_persist(*fb);
    EXPECT_EQ(persistence_buffer[0], rgb(0, 0, 199));
    EXPECT_EQ(persistence_buffer[1], rgb(0, 0, 0));
    EXPECT_EQ(persistence_buffer[SIM_W * SIM_H - 1], rgb(127, 0, 254));
    EXPECT_EQ(persist_phase, 1);
    // The picture has not changed, so this copy brings back the unfaded 1 and 200: a store
    // replaces the trail, it does not fade what was there.
    store_persist(*fb);   // phases 1 and 2 copy unchanged
    EXPECT_EQ(persistence_buffer[0], rgb(0, 1, 200));
    store_persist(*fb);
    EXPECT_EQ(persist_phase, 0);
}

TEST_F(DisplayTest, GlowKernelIsTheTable) {
    // The peak of 193 lies at offsets 1 and 2, the middle of a 4-pixel cell, and the glow reaches
    // 3 pixels past the cell on every side. The table is not quite mirrored: its first corner is 5
    // and its last is 2.
    const int want[10][10] = {
        {5, 12, 21, 28, 33, 33, 28, 19, 10, 3},
        {12, 26, 44, 60, 70, 70, 60, 40, 21, 8},
        {21, 44, 75, 103, 121, 121, 103, 68, 37, 14},
        {28, 60, 103, 141, 165, 165, 141, 94, 51, 19},
        {33, 70, 121, 165, 193, 193, 165, 109, 59, 22},
        {33, 70, 121, 165, 193, 193, 165, 109, 59, 22},
        {28, 60, 103, 141, 165, 165, 141, 94, 51, 19},
        {19, 40, 68, 94, 109, 109, 94, 62, 34, 12},
        {10, 21, 37, 51, 59, 59, 51, 34, 18, 6},
        {3, 8, 14, 19, 22, 22, 19, 12, 6, 2},
    };
    for (int py = 0; py < 10; py++)
        for (int px = 0; px < 10; px++) EXPECT_EQ(glow_kernel[py][px], want[py][px]) << "py " << py - 3 << " px " << px - 3;
}

// The pass is in place: the upper-left neighbours of a lone cell take their share of it first, and give
// back an eighth of their new values to it and to each other.
TEST_F(DisplayTest, FirePassOverALoneCellIsInPlace) {
    // New value = (old + the sum of each neighbour / 8) / 2 - 4, in whole numbers and not below 0.
    // For 255, the upper left cell gets 31 / 2 - 4 = 11. The cells visited next also receive 1
    // from those already updated, which makes them 12. The centre is (255 + 4) / 2 - 4 = 125, and
    // the cells after it see 125 / 8 = 15 instead of 31, hence 4, 4, 4 and 3. A lone 10 leaves 1
    // and a lone 9 goes out.
    struct Case { int value; int want[3][3]; };
    const Case cases[] = {
        {255, {{11, 12, 12}, {12, 125, 4}, {4, 4, 3}}},
        {10, {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
        {9, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::memset(&fire_grid, 0, sizeof fire_grid);
        fire_grid.fire_r[cell(50, 40)] = fire_grid.fire_g[cell(50, 40)] = fire_grid.fire_b[cell(50, 40)] =
            (uint8_t)c.value;
        render_fire(*fb);
        // The three colour planes start equal and must end equal, so each is held to the same
        // table.
        for (const uint8_t* plane : {fire_grid.fire_r, fire_grid.fire_g, fire_grid.fire_b}) {
            int total = 0;
            for (int i = 0; i < GRID_CELLS; i++) total += plane[i];
            int inside = 0;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    EXPECT_EQ(plane[cell(50 + dx, 40 + dy)], c.want[dy + 1][dx + 1]) << dx << "," << dy;
                    inside += plane[cell(50 + dx, 40 + dy)];
                }
            EXPECT_EQ(total, inside) << "nothing reaches beyond the neighbours";
        }
    }
}

TEST_F(DisplayTest, FirePassAtTheGridEdgesCountsOnlyNeighboursInside) {
    // Corner cells: the missing neighbours add nothing and nothing wraps to the other side.
    fire_grid.fire_r[cell(0, 0)] = 255;
    // The opposite corner behaves differently: its neighbours are visited before it and see the
    // full 255, while those of the first corner see only the updated 123.
    fire_grid.fire_r[cell(GRID_W - 1, GRID_H - 1)] = 255;
    render_fire(*fb);
    EXPECT_EQ(fire_grid.fire_r[cell(0, 0)], 123);
    EXPECT_EQ(fire_grid.fire_r[cell(1, 0)], 3);   // only its new left neighbour feeds it: (123 / 8) >> 1 - 4
    EXPECT_EQ(fire_grid.fire_r[cell(0, 1)], 3);
    // The two corners that were never lit would pick up heat here if a neighbour index ran past
    // the end of a row or column.
    EXPECT_EQ(fire_grid.fire_r[cell(GRID_W - 1, 0)], 0);
    EXPECT_EQ(fire_grid.fire_r[cell(0, GRID_H - 1)], 0);
    // (135, 95): its upper-left neighbours took 11, 12, 12 first and give 1 each back.
    EXPECT_EQ(fire_grid.fire_r[cell(GRID_W - 2, GRID_H - 2)], 11);
    EXPECT_EQ(fire_grid.fire_r[cell(GRID_W - 1, GRID_H - 2)], 12);
    EXPECT_EQ(fire_grid.fire_r[cell(GRID_W - 2, GRID_H - 1)], 12);
    EXPECT_EQ(fire_grid.fire_r[cell(GRID_W - 1, GRID_H - 1)], (255 + 3) / 2 - 4);
}

TEST_F(DisplayTest, GlowOfALoneRedCellOverBlack) {
    fire_grid.fire_r[cell(50, 40)] = 255;
    render_fire(*fb);
    // 255 * 193 >> 8 = 192: the glow is drawn from the cell's value before the pass lowers it to
    // 125.
    EXPECT_EQ(px(201, 161), rgb(192, 0, 0));
    for (int y = 0; y < FB_H; y++)
        for (int x = 0; x < FB_W; x++) {
            // Cell (50, 40) starts at pixel (200, 160), so offsets -3..6 select kernel entries
            // 0..9, and every other pixel in the frame must stay black.
            int dx = x - 200, dy = y - 160;
            uint32_t want = dx >= -3 && dx <= 6 && dy >= -3 && dy <= 6
                                ? rgb((255 * glow_kernel[dy + 3][dx + 3]) >> 8, 0, 0) : 0;
            ASSERT_EQ(px(x, y), want) << x << "," << y;
        }
}

TEST_F(DisplayTest, GlowScalesEveryChannelAndSaturates) {
    std::fill(fb->pixels, fb->pixels + FB_W * SIM_H, rgb(100, 100, 100));
    fire_grid.fire_r[cell(50, 40)] = 255;
    render_fire(*fb);
    // red: (100 * 255 + 255 * 193) >> 8 = 291, held at 255; green and blue: 100 * 255 >> 8.
    EXPECT_EQ(px(201, 161), rgb(255, 99, 99));
    // No glow reaches this pixel, so it keeps 100; the slight loss to 99 happens only under a
    // glow.
    EXPECT_EQ(px(0, 0), rgb(100, 100, 100));
}

TEST_F(DisplayTest, GlowStaysInsideTheSimulationArea) {
    // Marks the menu band, where the glow of the bottom cells would land if it were not cut off.
    std::fill(fb->pixels + FB_W * SIM_H, fb->pixels + FB_W * FB_H, 0x123456u);
    for (int c : {cell(0, 0), cell(GRID_W - 1, 0), cell(0, GRID_H - 1), cell(GRID_W - 1, GRID_H - 1)})
        fire_grid.fire_b[c] = 255;
    render_fire(*fb);
    int lit = 0;
    for (int y = 0; y < SIM_H; y++)
        for (int x = 0; x < SIM_W; x++) {
            if (px(x, y) == 0) continue;
            lit++;
            bool near_corner = (x <= 6 || x >= SIM_W - 7) && (y <= 6 || y >= SIM_H - 7);
            ASSERT_TRUE(near_corner) << x << "," << y;
        }
    // Each corner glow loses 3 of its 10 columns and 3 of its 10 rows, leaving 7 by 7. All of
    // these count as lit, since even the smallest kernel entry gives 255 * 2 >> 8 = 1.
    EXPECT_EQ(lit, 4 * 7 * 7);
    for (int i = FB_W * SIM_H; i < FB_W * FB_H; i++) ASSERT_EQ(fb->pixels[i], 0x123456u) << i;
}

TEST_F(DisplayTest, NoticeIsCentredAndFadesOverFiftyOneFrames) {
    set_display_mode(DisplayMode::Pressure);
    draw_mode_notice(*fb);
    // Drawing is what counts the timer down, from 51 to 50 here, and the text appears with the
    // alpha of 250 used for the reference below.
    EXPECT_EQ(notice_timer, 50);
    int x = (545 - (text_width("Pressure Display") + 1)) / 2;
    draw_text(*ref, x, 182, "Pressure Display", 255, 255, 255, 250);
    EXPECT_EQ(std::memcmp(fb->pixels, ref->pixels, sizeof fb->pixels), 0);
    for (int i = 0; i < 50; i++) draw_mode_notice(*fb);
    EXPECT_EQ(notice_timer, 0);
    std::memset(fb->pixels, 0, sizeof fb->pixels);
    // With the timer at 0 a further call must neither draw nor count below 0.
    draw_mode_notice(*fb);
    EXPECT_EQ(notice_timer, 0);
    for (uint32_t p : fb->pixels) ASSERT_EQ(p, 0u);
}

TEST_F(DisplayTest, ResetGoesBackToTheStartState) {
    set_display_mode(DisplayMode::Persistent);
    // The marks are set after the mode switch, because entering Persistent mode clears the trail
    // buffer itself and would hide a reset that does not.
    persistence_buffer[3] = 7;
    fire_grid.fire_b[3] = 7;
    persist_phase = 2;
    display_reset();
    EXPECT_EQ(display_mode, DisplayMode::Fire);
    EXPECT_EQ(notice_timer, 0);
    EXPECT_EQ(persist_phase, 0);
    EXPECT_EQ(persistence_buffer[3], 0u);
    EXPECT_EQ(fire_grid.fire_b[3], 0);
}

}  // namespace
