// The menu band: palette swatches and frames, the command bar's grey levels, hover tips and command-bar clicks.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include "app/tools.h"
#include "app/loop_state.h"
#include "app/menu.h"
#include "gfx/display.h"
#include "gfx/font.h"
#include "net/current_save.h"
#include "net/session.h"
#include "platform/scripted_platform.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/signs.h"
#include "sim/update.h"
#include "sim/walls.h"

namespace {

// What the command-bar actions were asked to do.
struct Calls {
    int browser, reload, save_dialog, save_to_server, tags, login, prefs;
    int reload_size;
    int save_dialog_result;
    bool login_signs_in;
};
Calls calls;

void fake_browser() { calls.browser++; }
void fake_reload(const unsigned char*, int size) { calls.reload++, calls.reload_size = size; }
int fake_save_dialog() { return calls.save_dialog++, calls.save_dialog_result; }
void fake_save_to_server() { calls.save_to_server++; }
void fake_tags() { calls.tags++; }
void fake_login() {
    calls.login++;
    if (calls.login_signs_in) server_session.logged_in = true;
}
void fake_prefs() { calls.prefs++; }

struct MenuTest : ::testing::Test {
    std::unique_ptr<FrameBuffer> fb = std::make_unique<FrameBuffer>();
    std::unique_ptr<FrameBuffer> ref = std::make_unique<FrameBuffer>();
    void SetUp() override {
        loop = LoopState{};
        session_reset();
        current_save_reset();
        display_reset();
        paused = false;
        cpu_is_amd = false;
        screen_scale = 1;
        calls = Calls{};
        menu_actions = {fake_browser, fake_reload, fake_save_dialog, fake_save_to_server, fake_tags, fake_login,
                        fake_prefs};
        std::memset(fb->pixels, 0, sizeof fb->pixels);
        std::memset(ref->pixels, 0, sizeof ref->pixels);
    }
    void TearDown() override {
        menu_actions_reset();
        current_save_reset();
    }
    uint32_t px(int x, int y) const { return fb->pixels[y * FB_W + x]; }
    // A held mouse in this frame, in frame-buffer pixels.
    static void press(int x, int y, unsigned buttons, unsigned prev = 0) {
        loop.mouse_x = x, loop.mouse_y = y, loop.buttons = buttons, loop.prev_buttons = prev;
    }
    static void go_online(bool own) {
        current_save.is_online = true;
        current_save.is_own = own;
        std::strcpy(current_save.save_id, "1234");
        std::strcpy(current_save.save_name, "Volcano");
        std::strcpy(current_save.save_tags, "lava fire");
    }
    static void sign_in(const char* name) {
        std::strcpy(server_session.user_name, name);
        server_session.logged_in = true;
    }
};

constexpr uint32_t C = 0x123456;   // swatch colour handed in
constexpr uint32_t GREY = 0x808080, BORDER = 0xA0A0A0, RED = 0xFF0000, WHITE = 0xFFFFFF;

// Swatch pixel (column s 1..26, row k 1..14) of tool i drawn with colour C.
uint32_t swatch(const FrameBuffer& fb, int i, int s, int k) {
    int x0 = (i / 2) * 32, y0 = 384 + (i % 2) * 20;
    return fb.pixels[(y0 + 2 + k) * FB_W + x0 + 2 + s];
}

TEST_F(MenuTest, SwatchPatterns) {
    struct Case { int tool, s, k; uint32_t want; };
    const Case cases[] = {
        {31, 1, 1, C}, {31, 26, 14, C}, {31, 0, 1, 0}, {31, 27, 1, 0}, {31, 1, 0, 0}, {31, 1, 15, 0},
        {5, 1, 1, C}, {5, 26, 14, C},
        {22, 2, 1, GREY}, {22, 1, 2, GREY}, {22, 2, 2, C}, {22, 26, 14, C}, {22, 25, 14, GREY},
        // E-wall: row k lights up to column k + 5, odd rows in a broken pattern.
        {23, 7, 2, C}, {23, 8, 2, 0}, {23, 19, 14, C}, {23, 20, 14, 0},
        {23, 6, 1, C}, {23, 5, 1, 0}, {23, 7, 1, C}, {23, 8, 1, 0},
        // Dots: odd rows, starting at column 1 or 2 by turns; even rows empty.
        {24, 1, 1, C}, {24, 2, 1, 0}, {24, 1, 3, 0}, {24, 2, 3, C}, {24, 1, 5, C}, {24, 1, 13, C},
        {24, 2, 2, 0}, {24, 1, 14, 0}, {27, 26, 3, C}, {29, 25, 1, C}, {32, 26, 1, 0}, {33, 2, 7, C},
        {28, 2, 2, C}, {28, 1, 2, 0}, {28, 2, 1, 0}, {28, 26, 14, C},
        // Wall eraser: dots in 1..12, column 13 empty, 14..26 solid, the red cross over it.
        {30, 11, 1, C}, {30, 12, 1, 0}, {30, 13, 5, 0}, {30, 14, 2, C}, {30, 26, 14, C},
        {30, 10, 4, RED}, {30, 11, 4, RED}, {30, 17, 4, RED}, {30, 18, 4, RED}, {30, 17, 11, RED},
        {30, 10, 11, RED}, {30, 14, 7, RED}, {30, 15, 7, RED}, {30, 16, 7, C},
        {0, 12, 5, RED}, {0, 16, 5, RED}, {0, 13, 5, C}, {0, 1, 1, C}, {0, 14, 5, C},
        // Streamline and sign: grey border, black inside, the wave of the streamline in white.
        {25, 1, 1, BORDER}, {25, 26, 7, BORDER}, {25, 13, 14, BORDER}, {25, 2, 2, 0},
        {25, 9, 5, WHITE}, {25, 16, 8, WHITE}, {25, 21, 11, WHITE}, {25, 26, 8, WHITE},
        {26, 1, 14, BORDER}, {26, 26, 1, BORDER}, {26, 2, 2, 0},
    };
    for (int i = 0; i < TOOL_COUNT; i++) draw_palette_item(*fb, i, -1, -1, C);
    for (const Case& c : cases)
        EXPECT_EQ(swatch(*fb, c.tool, c.s, c.k), c.want) << "tool " << c.tool << " s " << c.s << " k " << c.k;
}

TEST_F(MenuTest, SelectionFrames) {
    struct Case { int left, right; uint32_t want; };
    for (Case c : {Case{7, 7, 0xFF00FF}, Case{7, 3, RED}, Case{3, 7, 0x0000FF}, Case{3, 4, 0}}) {
        std::memset(fb->pixels, 0, sizeof fb->pixels);
        draw_palette_item(*fb, 7, c.left, c.right, 0);   // tool 7: column 3, lower row
        int x0 = 96, y0 = 404;
        for (auto [x, y] : {std::pair{x0 + 1, y0 + 1}, {x0 + 30, y0 + 1}, {x0 + 1, y0 + 18}, {x0 + 30, y0 + 18},
                            {x0 + 15, y0 + 18}, {x0 + 1, y0 + 9}})
            EXPECT_EQ(px(x, y), c.want) << c.left << "," << c.right << " at " << x << "," << y;
        EXPECT_EQ(px(x0, y0), 0u);
        EXPECT_EQ(px(x0 + 31, y0 + 19), 0u);
        EXPECT_EQ(px(x0 + 2, y0 + 2), 0u);
    }
}

// The name is centred on the item and drawn in white on dark swatches, black on light ones.
TEST_F(MenuTest, ElementNamesAreCentredInAContrastingColour) {
    struct Case { int tool; uint32_t colour; int level; };
    for (Case c : {Case{5, 0x000000, 255}, Case{2, 0x2030D0, 255}, Case{1, 0xFFE0A0, 0}, Case{11, 0xFFFFFF, 0},
                   Case{14, 0x404060, 255}, Case{21, 0x64642C, 0}, Case{21, 0x64642B, 255}}) {
        SCOPED_TRACE(c.tool);
        std::memset(fb->pixels, 0, sizeof fb->pixels);
        std::memset(ref->pixels, 0, sizeof ref->pixels);
        draw_palette_item(*fb, c.tool, -1, -1, c.colour);
        int x0 = (c.tool / 2) * 32, y0 = 384 + (c.tool % 2) * 20;
        for (int k = 1; k <= 14; k++)
            for (int s = 1; s <= 26; s++) ref->pixels[(y0 + 2 + k) * FB_W + x0 + 2 + s] = c.colour;
        const char* name = elements.name[c.tool];
        draw_text(*ref, x0 + 16 - text_width(name) / 2, y0 + 6, name, c.level, c.level, c.level, 255);
        EXPECT_EQ(std::memcmp(fb->pixels, ref->pixels, sizeof fb->pixels), 0);
    }
}

TEST_F(MenuTest, MenuDrawUsesTheTableColoursAndTheLoopsTools) {
    loop.left_tool = 22, loop.right_tool = 31;
    menu_draw(*fb);
    EXPECT_EQ(swatch(*fb, 22, 2, 2), 0xC0C0C0u);
    EXPECT_EQ(swatch(*fb, 24, 1, 1), 0xFF8080u);
    EXPECT_EQ(swatch(*fb, 27, 1, 1), 0x8080FFu);
    EXPECT_EQ(swatch(*fb, 32, 1, 1), 0x3C3C3Cu);
    EXPECT_EQ(swatch(*fb, 33, 1, 1), 0x575757u);
    EXPECT_EQ(swatch(*fb, 31, 1, 1), GREY);
    EXPECT_EQ(swatch(*fb, 20, 1, 1), elements.colour[20]);
    EXPECT_EQ(px(11 * 32 + 1, 385), RED) << "left tool 22";
    EXPECT_EQ(px(15 * 32 + 1, 405), 0x0000FFu) << "right tool 31";
    EXPECT_EQ(px(1, 426), WHITE) << "the command bar follows";
}

TEST_F(MenuTest, CommandBarGreyLevelsFollowTheSessionAndTheSave) {
    struct Case { const char* what; bool signed_in, online, own; int reload, save, tags; };
    const Case cases[] = {
        {"nobody, offline", false, false, false, 128, 128, 128},
        {"nobody, online", false, true, false, 255, 128, 128},
        {"signed in, offline", true, false, false, 128, 255, 128},
        {"signed in, online", true, true, true, 255, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session_reset();
        current_save_reset();
        if (c.signed_in) sign_in("anna");
        if (c.online) go_online(c.own);
        std::memset(fb->pixels, 0, sizeof fb->pixels);
        draw_command_bar(*fb);
        auto grey = [](int l) { return (uint32_t)(l << 16 | l << 8 | l); };
        struct Corner { int x0, x1; uint32_t level; };
        for (Corner f : {Corner{1, 17, WHITE}, Corner{19, 35, grey(c.reload)}, Corner{37, 187, grey(c.save)},
                         Corner{189, 365, grey(c.tags)}, Corner{367, 383, WHITE}, Corner{385, 476, WHITE},
                         Corner{494, 508, WHITE}, Corner{478, 492, WHITE}}) {
            EXPECT_EQ(px(f.x0, 426), f.level) << f.x0;
            EXPECT_EQ(px(f.x1, 440), f.level) << f.x1;
            EXPECT_EQ(px(f.x0, 433), f.level) << f.x0;
        }
        EXPECT_EQ(px(0, 426), 0u);
        EXPECT_EQ(px(18, 426), 0u);
        EXPECT_EQ(px(1, 425), 0u);
        EXPECT_EQ(px(1, 441), 0u);
        // The separator of the quick save: every second row from 427 to 439 at x 55.
        bool separator = c.online && c.own;
        for (int y = 427; y <= 439; y += 2) EXPECT_EQ(px(55, y), separator ? grey(c.save) : 0u) << y;
        EXPECT_EQ(px(55, 428), 0u);
        EXPECT_EQ(px(55, 441), 0u);
    }
}

TEST_F(MenuTest, PauseButtonIsFilledWhitePausedAndFramedRunning) {
    draw_command_bar(*fb);
    EXPECT_EQ(px(494, 426), WHITE);
    EXPECT_EQ(px(495, 427), 0u);
    paused = true;
    std::memset(fb->pixels, 0, sizeof fb->pixels);
    draw_command_bar(*fb);
    for (auto [x, y] : {std::pair{494, 426}, {508, 440}, {495, 427}, {508, 426}, {494, 440}})
        EXPECT_EQ(px(x, y), WHITE) << x << "," << y;
    EXPECT_EQ(px(493, 433), 0u);
    EXPECT_EQ(px(509, 433), 0u);
}

TEST_F(MenuTest, CommandBarTextsComeFromTheState) {
    // With no name the save button shows the placeholder; a local simulation's name (a kept or opened file)
    // shows as an online one's does.
    auto bar = [this] {
        std::memset(fb->pixels, 0, sizeof fb->pixels);
        draw_command_bar(*fb);
        return std::string((const char*)fb->pixels, sizeof fb->pixels);
    };
    std::string plain = bar();
    std::strcpy(server_session.user_name, "anna");   // not signed in: still "[sign in]"
    EXPECT_EQ(bar(), plain);
    std::strcpy(current_save.save_name, "Pond");
    EXPECT_NE(bar(), plain);
    current_save.save_name[0] = '\0';
    // The button's text area gets the texts; the reference draws them where the bar should.
    sign_in("anna");
    go_online(false);
    current_save.save_tags[0] = '\0';
    std::string online = bar();
    std::memset(ref->pixels, 0, sizeof ref->pixels);
    std::memcpy(ref->pixels, plain.data(), sizeof ref->pixels);
    for (int y = 427; y <= 439; y++)
        for (int x : {58, 210, 406})
            for (int i = 0; i < 100 && x + i < 476; i++) ref->pixels[y * FB_W + x + i] = 0;
    draw_text(*ref, 58, 430, "Volcano", 255, 255, 255, 255);
    draw_text(*ref, 210, 430, "[no tags set]", 255, 255, 255, 255);
    draw_text(*ref, 406, 430, "anna", 255, 255, 255, 255);
    for (int y = 427; y <= 439; y++)
        for (int x : {58, 210, 406})
            for (int i = 0; i < 100 && x + i < 476; i++) {
                size_t k = (size_t)y * FB_W + x + i;
                ASSERT_EQ(((const uint32_t*)online.data())[k], ref->pixels[k]) << x + i << "," << y;
            }
}

TEST_F(MenuTest, HoverOverAPaletteToolFadesItsTipInAndOut) {
    int x = (5 / 2) * 32 + 10, y = 384 + 20 + 10;   // tool 5, STNE
    for (int frame = 1; frame <= 60; frame++) {
        menu_hover(x, y);
        EXPECT_EQ(loop.tip_id, 5);
        EXPECT_EQ(loop.tip_timer, frame < 51 ? frame : 51) << frame;
    }
    menu_draw_tip(*fb);
    draw_text(*ref, 16, 360, "Heavy particles. Meltable.", 255, 255, 255, 255);
    EXPECT_EQ(std::memcmp(fb->pixels, ref->pixels, sizeof fb->pixels), 0);
    for (int frame = 1; frame <= 51; frame++) {
        menu_hover(200, 200);
        EXPECT_EQ(loop.tip_timer, 51 - frame);
        EXPECT_EQ(loop.tip_id, 5) << "the tip fades out where it was";
    }
    menu_hover(200, 200);
    EXPECT_EQ(loop.tip_timer, 0);
    std::memset(fb->pixels, 0, sizeof fb->pixels);
    menu_draw_tip(*fb);
    for (uint32_t p : fb->pixels) ASSERT_EQ(p, 0u);
}

TEST_F(MenuTest, PaletteHoverUsesTheIndexFormulaAtEitherScale) {
    struct Case { int scale, wx, wy, tip; };
    for (Case c : {Case{1, 0, 384, 0}, Case{1, 0, 404, 1}, Case{1, 543, 423, 33}, Case{1, 63, 403, 2},
                   Case{2, 127, 808, 3}, Case{2, 127, 807, 2}, Case{2, 128, 808, 5}, Case{2, 1087, 847, 33}}) {
        screen_scale = c.scale;
        loop.tip_timer = 0;
        loop.tip_id = -1;
        menu_hover(c.wx, c.wy);
        EXPECT_EQ(loop.tip_id, c.tip) << c.scale << ": " << c.wx << "," << c.wy;
        EXPECT_EQ(loop.tip_timer, 1);
    }
}

TEST_F(MenuTest, CommandBarHoverFirstMatchingRowWins) {
    enum { NOBODY, USER, ONLINE, OWN, ADMIN, PAUSED };
    struct Case { int scale, wx, state, tip; };   // tip -1: no row matches, the timer falls
    const Case cases[] = {
        {1, 476, NOBODY, 260}, {1, 476, USER, 261}, {1, 400, ADMIN, 268}, {1, 477, NOBODY, 267},
        {1, 491, NOBODY, 267}, {1, 492, NOBODY, -1}, {1, 493, NOBODY, -1},
        {1, 494, NOBODY, 263}, {1, 509, NOBODY, 263}, {1, 509, PAUSED, 264}, {1, 510, NOBODY, -1},
        {1, 189, OWN, 257}, {1, 365, ONLINE, 256}, {1, 200, USER, -1}, {1, 366, OWN, -1},
        {1, 367, NOBODY, 266}, {1, 382, NOBODY, 266}, {1, 383, NOBODY, -1}, {1, 384, NOBODY, -1},
        {1, 37, NOBODY, -1}, {1, 55, OWN, 258}, {1, 56, OWN, 259}, {1, 55, ONLINE, 259}, {1, 187, USER, 259},
        {1, 0, NOBODY, -1}, {1, 1, NOBODY, 262}, {1, 17, NOBODY, 262}, {1, 18, OWN, -1},
        {1, 19, ONLINE, 265}, {1, 35, ONLINE, 265}, {1, 19, NOBODY, -1},
        // In window pixels at scale 2 the bounds are the doubled values themselves.
        {2, 730, OWN, 257}, {2, 731, OWN, -1}, {2, 765, NOBODY, 266}, {2, 766, NOBODY, -1},
        {2, 110, OWN, 258}, {2, 111, OWN, 259}, {2, 1018, NOBODY, 263}, {2, 1019, NOBODY, -1},
        {2, 952, NOBODY, 260}, {2, 953, NOBODY, 267},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " x " << c.wx << " state " << c.state);
        session_reset();
        current_save_reset();
        paused = c.state == PAUSED;
        if (c.state == USER || c.state == ONLINE || c.state == OWN) sign_in("anna");
        if (c.state == ONLINE || c.state == OWN) go_online(c.state == OWN);
        if (c.state == ADMIN) {
            sign_in("root");
            server_session.is_admin = true;
        }
        screen_scale = c.scale;
        loop.tip_id = 1000;
        loop.tip_timer = 10;
        menu_hover(c.wx, 430 * c.scale);
        EXPECT_EQ(loop.tip_id, c.tip < 0 ? 1000 : c.tip);
        EXPECT_EQ(loop.tip_timer, c.tip < 0 ? 9 : 11);
    }
}

TEST_F(MenuTest, TipTimerStaysWithin0And51) {
    loop.tip_timer = 51;
    menu_hover(10, 430);
    EXPECT_EQ(loop.tip_timer, 51);
    loop.tip_timer = 0;
    menu_hover(10, 10);
    EXPECT_EQ(loop.tip_timer, 0);
}

TEST_F(MenuTest, EveryTipText) {
    const char* want[] = {
        "Wall. Indestructible. Blocks everything. Conductive.",
        "E-Wall. Becomes transparent when electricity is connected.",
        "Detector. Generates electricity when a particle is inside.",
        "Streamline. Set start point of a streamline.",
        "Sign. Click on a sign to edit it or anywhere else to place a new one.",
        "Fan. Accelerates air. Use line tool to set direction and strength.",
        "Wall. Blocks most particles but lets liquids through. Conductive.",
        "Wall. Absorbs particles but lets air currents through.",
        "Erases walls.",
        "Wall. Indestructible. Blocks everything.",
        "Wall. Indestructible. Blocks particles, allows air",
        "Wall. Indestructible. Blocks liquids, allows solids",
    };
    for (int i = 22; i <= 33; i++) EXPECT_STREQ(tool_tip_text(i), want[i - 22]) << i;
    const char* hints[] = {
        "Add simulation tags.", "Add and remove simulation tags.", "Save the simulation under the current name.",
        "Save the simulation under a new name.", "Sign into the Simulation Server.",
        "Sign into the Simulation Server under a new name.", "Find & open a simulation", "Pause the simulation",
        "Resume the simulation", "Reload the simulation", "Erase all particles and walls", "Change display mode",
        "Annuit C\xA5ptis", "Click-and-drag to specify a rectangle to copy (right click = cancel).",
    };
    for (int i = 256; i <= 269; i++) EXPECT_STREQ(tool_tip_text(i), hints[i - 256]) << i;
    EXPECT_STREQ(tool_tip_text(0), "Erases particles.");
    EXPECT_STREQ(tool_tip_text(1), "Very light dust. Flammable.");
    for (int id : {-1, 34, 255, 270}) EXPECT_EQ(tool_tip_text(id), nullptr) << id;
}

TEST_F(MenuTest, CopyHintIsDrawnInOrange) {
    loop.tip_id = TIP_COPY_HINT;
    loop.tip_timer = 51;
    menu_draw_tip(*fb);
    draw_text(*ref, 16, 360, tool_tip_text(TIP_COPY_HINT), 255, 216, 32, 255);
    EXPECT_EQ(std::memcmp(fb->pixels, ref->pixels, sizeof fb->pixels), 0);
    loop.tip_id = 263;
    loop.tip_timer = 20;
    std::memset(fb->pixels, 0, sizeof fb->pixels);
    std::memset(ref->pixels, 0, sizeof ref->pixels);
    menu_draw_tip(*fb);
    draw_text(*ref, 16, 360, "Pause the simulation", 255, 255, 255, 100);
    EXPECT_EQ(std::memcmp(fb->pixels, ref->pixels, sizeof fb->pixels), 0);
}

TEST_F(MenuTest, PalettePressChoosesByTheIndexFormula) {
    struct Case { int x, y; unsigned buttons; int left, right; };
    const Case cases[] = {
        {5, 390, BUTTON_LEFT, 0, 0}, {5, 410, BUTTON_LEFT, 1, 0}, {40, 390, BUTTON_RIGHT, 1, 2},
        {100, 415, BUTTON_MIDDLE, 1, 7}, {543, 423, BUTTON_LEFT, 33, 0}, {352, 384, BUTTON_LEFT | BUTTON_RIGHT, 22, 0},
    };
    for (const Case& c : cases) {
        loop = LoopState{};
        palette_press(c.x, c.y, c.buttons);
        EXPECT_EQ(loop.left_tool, c.left) << c.x << "," << c.y;
        EXPECT_EQ(loop.right_tool, c.right) << c.x << "," << c.y;
        EXPECT_EQ(loop.current_tool, (c.y - 384) / 20 + (c.x / 32) * 2);
    }
    loop = LoopState{};
    loop.stroke_button = BUTTON_LEFT;   // a stroke held from the simulation area
    palette_press(40, 390, BUTTON_LEFT);
    EXPECT_EQ(loop.left_tool, 1);
    EXPECT_EQ(loop.current_tool, 0);
    EXPECT_EQ(palette_index_at(10, 383), -1);
    EXPECT_EQ(palette_index_at(10, 424), -1);
}

TEST_F(MenuTest, ClearEmptiesTheSimulationAndKeepsPauseModeAndTools) {
    paused = true;
    set_display_mode(DisplayMode::Persistent);
    loop.left_tool = 9, loop.right_tool = 23;
    particles.p[5].type = EL_DUST;
    mark_live(5);
    wall_map.code[7] = WALL_SOLID;
    charge_map.charge[7] = 3;
    air.pressure[9] = 4.0f, air.vx[9] = 1.0f, air.vy[9] = 1.0f, air.fan_vx[9] = 1.0f, air.fan_vy[9] = 1.0f;
    fire_grid.fire_g[11] = 50;
    persistence_buffer[11] = 0xFFFFFF;
    std::strcpy(signs[3].text, "hello");
    go_online(true);
    current_save.last_save = (unsigned char*)std::malloc(4);
    current_save.last_save_size = 4;

    press(370, 430, BUTTON_LEFT, BUTTON_LEFT);   // held, not fresh: nothing
    menu_click();
    EXPECT_EQ(particles.p[5].type, EL_DUST);

    press(383, 443, BUTTON_LEFT);
    menu_click();
    EXPECT_EQ(particles.p[5].type, 0);
    EXPECT_EQ(wall_map.code[7], 0);
    EXPECT_EQ(charge_map.charge[7], 0);
    for (float v : {air.pressure[9], air.vx[9], air.vy[9], air.fan_vx[9], air.fan_vy[9]}) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(fire_grid.fire_g[11], 0);
    EXPECT_EQ(persistence_buffer[11], 0u);
    EXPECT_EQ(signs[3].text[0], '\0');
    EXPECT_FALSE(current_save.is_online);
    EXPECT_FALSE(current_save.is_own);
    EXPECT_STREQ(current_save.save_id, "");
    EXPECT_STREQ(current_save.save_name, "");
    EXPECT_STREQ(current_save.save_tags, "");
    EXPECT_TRUE(paused);
    EXPECT_EQ(display_mode, DisplayMode::Persistent);
    EXPECT_EQ(loop.left_tool, 9);
    EXPECT_EQ(loop.right_tool, 23);
    EXPECT_EQ(calls.prefs, 0);
}

TEST_F(MenuTest, PauseButtonReactsOnFreshPressesUpToX509) {
    struct Case { int x; unsigned prev; bool toggles; };
    for (Case c : {Case{494, 0, true}, Case{509, 0, true}, Case{508, 0, true}, Case{493, 0, false},
                   Case{510, 0, false}, Case{500, BUTTON_LEFT, false}}) {
        paused = false;
        press(c.x, 435, BUTTON_LEFT, c.prev);
        menu_click();
        EXPECT_EQ(paused, c.toggles) << c.x;
    }
    paused = true;
    press(509, 430, BUTTON_RIGHT);
    menu_click();
    EXPECT_FALSE(paused);
}

TEST_F(MenuTest, AtX476AClickActsOnSignInAndDisplayMode) {
    press(476, 430, BUTTON_LEFT);
    menu_click();
    EXPECT_EQ(calls.login, 1);
    EXPECT_EQ(display_mode, DisplayMode::Velocity);
    EXPECT_EQ(calls.prefs, 1) << "only the display mode writes; nobody signed in";
    press(476, 430, BUTTON_LEFT, BUTTON_LEFT);   // held: the sign-in acts again, the mode does not
    menu_click();
    EXPECT_EQ(calls.login, 2);
    EXPECT_EQ(display_mode, DisplayMode::Velocity);
    calls.login_signs_in = true;
    press(400, 430, BUTTON_LEFT, BUTTON_LEFT);
    menu_click();
    EXPECT_EQ(calls.login, 3);
    EXPECT_EQ(calls.prefs, 2) << "a successful sign-in writes the preferences";
}

TEST_F(MenuTest, DisplayModeButtonCyclesForwardOnLeftAndBackOnRight) {
    struct Case { unsigned buttons; int from, to; };
    for (Case c : {Case{BUTTON_LEFT, 3, 0}, Case{BUTTON_LEFT, 2, 3}, Case{BUTTON_RIGHT, 3, 2}, Case{BUTTON_RIGHT, 0, 3},
                   Case{BUTTON_MIDDLE, 1, 0}, Case{BUTTON_LEFT | BUTTON_RIGHT, 2, 2}}) {
        display_mode = (DisplayMode)c.from;
        calls.prefs = 0;
        notice_timer = 0;
        press(485, 430, c.buttons);
        menu_click();
        EXPECT_EQ((int)display_mode, c.to) << c.buttons << " from " << c.from;
        EXPECT_EQ(notice_timer, 51);
        EXPECT_EQ(calls.prefs, 1);
    }
    display_mode = DisplayMode::Pressure;
    press(492, 430, BUTTON_LEFT);
    menu_click();
    EXPECT_EQ(display_mode, DisplayMode::Pressure) << "x 492 is past the button";
}

TEST_F(MenuTest, NothingActsDuringAStrokeOrOutsideTheBar) {
    loop.stroke_button = BUTTON_LEFT;
    press(500, 430, BUTTON_LEFT);
    menu_click();
    EXPECT_FALSE(paused);
    loop.stroke_button = 0;
    press(500, 423, BUTTON_LEFT);
    menu_click();
    EXPECT_FALSE(paused);
    press(500, 430, 0);
    menu_click();
    EXPECT_FALSE(paused);
}

TEST_F(MenuTest, SignedOutSaveAndTagsDoNothingAndReloadNeedsOnlyAnOnlineSave) {
    go_online(true);
    for (int x : {40, 54, 187, 189, 300, 365}) {
        press(x, 430, BUTTON_LEFT);
        menu_click();
    }
    EXPECT_EQ(calls.save_dialog + calls.save_to_server + calls.tags, 0);
    press(20, 430, BUTTON_LEFT);
    menu_click();
    EXPECT_EQ(calls.reload, 0) << "no bytes to reload";
    current_save.last_save = (unsigned char*)std::malloc(10);
    current_save.last_save_size = 10;
    press(20, 430, BUTTON_LEFT);
    menu_click();
    press(35, 430, BUTTON_LEFT, BUTTON_LEFT);   // acts on every frame while held
    menu_click();
    EXPECT_EQ(calls.reload, 2);
    EXPECT_EQ(calls.reload_size, 10);
    current_save.is_online = false;
    menu_click();
    EXPECT_EQ(calls.reload, 2);
}

TEST_F(MenuTest, TagsOpenForASignedInUserOnAnOnlineSave) {
    sign_in("anna");
    press(189, 430, BUTTON_LEFT, BUTTON_LEFT);
    menu_click();
    EXPECT_EQ(calls.tags, 0);
    go_online(false);
    menu_click();
    press(365, 430, BUTTON_LEFT, BUTTON_LEFT);
    menu_click();
    EXPECT_EQ(calls.tags, 2);
}

TEST_F(MenuTest, OpenRunsTheBrowserThenClearsTrailsAndGlow) {
    fire_grid.fire_r[0] = 9;
    persistence_buffer[0] = 1;
    press(17, 430, BUTTON_LEFT, BUTTON_LEFT);
    menu_click();
    EXPECT_EQ(calls.browser, 1);
    EXPECT_EQ(fire_grid.fire_r[0], 0);
    EXPECT_EQ(persistence_buffer[0], 0u);
    press(18, 430, BUTTON_LEFT);
    menu_click();
    EXPECT_EQ(calls.browser, 1);
}

// The save button: a quick save left of the separator of an own online save, else the dialog (and an upload
// unless it was cancelled); then it waits for the buttons to be released.
TEST_F(MenuTest, SaveButtonQuickSavesOrAsksThenWaitsForRelease) {
    struct Case { int x; bool own; int dialog_result; int dialogs, uploads; };
    for (Case c : {Case{54, true, 0, 0, 1}, Case{55, true, 0, 0, 1}, Case{56, true, 1, 1, 1},
                   Case{54, false, 2, 1, 1}, Case{100, true, 0, 1, 0}}) {
        SCOPED_TRACE(c.x);
        ScriptedPlatform sp;
        platform_install(&sp);
        sp.frame().mouse(c.x, 430, BUTTON_LEFT).frame().mouse(c.x, 430, BUTTON_LEFT).frame().mouse(c.x, 430, 0);
        sp.frame().mouse(c.x, 430, 0);
        calls = Calls{};
        calls.save_dialog_result = c.dialog_result;
        session_reset();
        sign_in("anna");
        current_save_reset();
        go_online(c.own);
        press(c.x, 430, BUTTON_LEFT);
        menu_click();
        EXPECT_EQ(calls.save_dialog, c.dialogs);
        EXPECT_EQ(calls.save_to_server, c.uploads);
        EXPECT_EQ(sp.polls, 3) << "polled until the button was up";
        EXPECT_EQ(loop.buttons, 0u) << "the buttons count as released for the rest of the frame";
    }
}

// The band kept as drawn pixels follows every input it is drawn from, and restores pixels drawn over it.
TEST_F(MenuTest, KeptBandEqualsAFreshDrawAfterEachChange) {
    struct Change { const char* what; void (*apply)(); };
    const Change changes[] = {
        {"nothing", [] {}},
        {"left tool", [] { loop.left_tool = 7; }},
        {"right tool", [] { loop.right_tool = 30; }},
        {"paused", [] { paused = true; }},
        {"display mode", [] { display_mode = DisplayMode::Velocity; }},
        {"signed in", [] { server_session.logged_in = true; std::strcpy(server_session.user_name, "ada"); }},
        {"user name", [] { std::strcpy(server_session.user_name, "bea"); }},
        {"admin", [] { server_session.is_admin = true; }},
        {"online own save", [] { current_save.is_online = true; current_save.is_own = true; }},
        {"save name", [] { std::strcpy(current_save.save_name, "bridge"); }},
        {"save tags", [] { std::strcpy(current_save.save_tags, "fire water"); }},
        {"amd", [] { server_session.is_admin = false; cpu_is_amd = true; }},
        {"drawn over", [] {}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply();
        if (std::strcmp(c.what, "drawn over") == 0)
            for (int x = 0; x < FB_W; x++) fb->pixels[(SIM_H + 30) * FB_W + x] = 0x123456;
        menu_draw_band(*fb);
        std::memset(ref->pixels + SIM_H * FB_W, 0, sizeof(uint32_t) * FB_W * (FB_H - SIM_H));
        menu_draw(*ref);
        ASSERT_EQ(std::memcmp(fb->pixels + SIM_H * FB_W, ref->pixels + SIM_H * FB_W,
                              sizeof(uint32_t) * FB_W * (FB_H - SIM_H)), 0);
    }
}

}  // namespace
