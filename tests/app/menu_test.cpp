// The menu band: palette swatches and frames, the command bar's grey levels, hover tips and command-bar clicks,
// each at the places the layout table (app/menu_layout.h) gives, and a few of those places by hand.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include "app/input.h"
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
#include "sim/tools.h"
#include "sim/walls.h"

namespace {

// What the command-bar actions were asked to do.
struct Calls {
    // Counters of the calls, one per action; the fakes below raise them and do none of the real
    // work.
    int browser, reload, save_dialog, save_to_server, tags, login, prefs;
    int reload_size;
    // Set by a test before the click. A result of 0 stands for a cancelled dialog, and the save
    // tests expect an upload after 1 and 2.
    int save_dialog_result;
    // Off after SetUp, so a login attempt fails unless the test asks for success.
    bool login_signs_in;
};
// Global because the fakes are plain functions and have no fixture to write into. SetUp clears it,
// so counts do not carry over from one test to the next.
Calls calls;

void fake_browser() { calls.browser++; }
// The bytes are ignored; the size is kept to show that the click handed over current_save's
// length.
void fake_reload(const unsigned char*, int size) { calls.reload++, calls.reload_size = size; }
// The comma counts the call first and then returns the prepared answer.
int fake_save_dialog() { return calls.save_dialog++, calls.save_dialog_result; }
void fake_save_to_server() { calls.save_to_server++; }
void fake_tags() { calls.tags++; }
// Signing in changes the session itself, as the menu judges success by the state it finds after
// the call and writes the preferences if somebody is signed in.
void fake_login() {
    calls.login++;
    if (calls.login_signs_in) server_session.logged_in = true;
}
void fake_prefs() { calls.prefs++; }

// The menu reads its input from globals, so each test starts from a full reset of them. The code
// under test draws into fb, and ref takes a picture built by hand for comparison. Both are on the
// heap because a frame buffer is large.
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
        // The hover tests leave this at 2, which would shift the window coordinates of a later
        // test.
        screen_scale = 1;
        calls = Calls{};
        // The order must be that of the fields in menu_actions. Five of the fakes have the same
        // signature, so two of them swapped would still compile and count under the wrong name.
        menu_actions = {fake_browser, fake_reload, fake_save_dialog, fake_save_to_server, fake_tags, fake_login,
                        fake_prefs};
        std::memset(fb->pixels, 0, sizeof fb->pixels);
        std::memset(ref->pixels, 0, sizeof ref->pixels);
    }
    void TearDown() override {
        // Takes the fakes out again, so that later tests in the same program do not call them.
        menu_actions_reset();
        current_save_reset();
    }
    // There is no bounds check: x must stay below FB_W and y below FB_H.
    uint32_t px(int x, int y) const { return fb->pixels[y * FB_W + x]; }
    // A held mouse in this frame, in frame-buffer pixels.
    static void press(int x, int y, unsigned buttons, unsigned prev = 0) {
        // With prev left at 0 the press is fresh. Passing the same button in prev as well makes it
        // one held since the frame before, which is how the tests tell buttons that act once from
        // those that act on every frame.
        loop.mouse_x = x, loop.mouse_y = y, loop.buttons = buttons, loop.prev_buttons = prev;
    }
    // Leaves last_save alone, so a save set online here has no bytes to reload until a test
    // allocates some.
    static void go_online(bool own) {
        current_save.is_online = true;
        current_save.is_own = own;
        std::strcpy(current_save.save_id, "1234");
        std::strcpy(current_save.save_name, "Volcano");
        std::strcpy(current_save.save_tags, "lava fire");
    }
    // Does not touch is_admin; a test that wants an administrator sets that flag itself.
    static void sign_in(const char* name) {
        std::strcpy(server_session.user_name, name);
        server_session.logged_in = true;
    }
};

// Differs from the fixed colours below, so a sample shows whether the swatch colour, a fixed
// colour or nothing was drawn.
constexpr uint32_t C = 0x123456;   // swatch colour handed in
constexpr uint32_t GREY = 0x808080, BORDER = 0xA0A0A0, RED = 0xFF0000, WHITE = 0xFFFFFF;

// Swatch pixel (column s 1..26, row k 1..14) of tool i drawn with colour C.
uint32_t swatch(const FrameBuffer& fb, int i, int s, int k) {
    // The swatch's (1, 1) is 3 pixels right of and below the slot's corner: for the slot at (0,
    // 384) it is pixel (3, 387), and (26, 14) is (28, 400). Values of 0, 27 or 15 read the rim
    // around the swatch.
    const int x0 = PALETTE_SLOTS[i].x, y0 = PALETTE_SLOTS[i].y;
    return fb.pixels[(y0 + 2 + k) * FB_W + x0 + 2 + s];
}

// The palette indices of the tools the cases below look at.
const int STNE = tool_index(ToolKind::Element, EL_STNE), SOLID = tool_index(ToolKind::Wall, WALL_SOLID),
          CONDUCTOR = tool_index(ToolKind::Wall, WALL_CONDUCTOR), EWALL = tool_index(ToolKind::Wall, WALL_EWALL),
          DETECTOR = tool_index(ToolKind::Wall, WALL_DETECTOR), FAN = tool_index(ToolKind::Wall, WALL_FAN),
          ABSORB = tool_index(ToolKind::Wall, WALL_ABSORB), AIR_ONLY = tool_index(ToolKind::Wall, WALL_AIR_ONLY),
          SOLID_ONLY = tool_index(ToolKind::Wall, WALL_GRANULAR_ONLY),
          LIQUID_ONLY = tool_index(ToolKind::Wall, WALL_LIQUID_ONLY);

// All tools are drawn once into the same buffer and then sampled. The samples sit on both sides of
// an edge or of a change in the pattern: the solid wall is lit at (1, 1) and (26, 14) and black
// one pixel outside. Stone is sampled in its corners, clear of the name drawn in the middle.
TEST_F(MenuTest, SwatchPatterns) {
    struct Case { int tool, s, k; uint32_t want; };
    const int E = TOOL_WALL_ERASER, ST = TOOL_STREAMLINE, SG = TOOL_SIGN;
    const Case cases[] = {
        {SOLID, 1, 1, C}, {SOLID, 26, 14, C}, {SOLID, 0, 1, 0}, {SOLID, 27, 1, 0}, {SOLID, 1, 0, 0}, {SOLID, 1, 15, 0},
        {STNE, 1, 1, C}, {STNE, 26, 14, C},
        {CONDUCTOR, 2, 1, GREY}, {CONDUCTOR, 1, 2, GREY}, {CONDUCTOR, 2, 2, C}, {CONDUCTOR, 26, 14, C},
        {CONDUCTOR, 25, 14, GREY},
        // E-wall: row k lights up to column k + 5, odd rows in a broken pattern.
        {EWALL, 7, 2, C}, {EWALL, 8, 2, 0}, {EWALL, 19, 14, C}, {EWALL, 20, 14, 0},
        {EWALL, 6, 1, C}, {EWALL, 5, 1, 0}, {EWALL, 7, 1, C}, {EWALL, 8, 1, 0},
        // Dots: odd rows, starting at column 1 or 2 by turns; even rows empty.
        {DETECTOR, 1, 1, C}, {DETECTOR, 2, 1, 0}, {DETECTOR, 1, 3, 0}, {DETECTOR, 2, 3, C}, {DETECTOR, 1, 5, C},
        {DETECTOR, 1, 13, C}, {DETECTOR, 2, 2, 0}, {DETECTOR, 1, 14, 0}, {FAN, 26, 3, C}, {ABSORB, 25, 1, C},
        {AIR_ONLY, 26, 1, 0}, {SOLID_ONLY, 2, 7, C},
        {LIQUID_ONLY, 2, 2, C}, {LIQUID_ONLY, 1, 2, 0}, {LIQUID_ONLY, 2, 1, 0}, {LIQUID_ONLY, 26, 14, C},
        // Wall eraser: dots in 1..12, column 13 empty, 14..26 solid, the red cross over it.
        {E, 11, 1, C}, {E, 12, 1, 0}, {E, 13, 5, 0}, {E, 14, 2, C}, {E, 26, 14, C},
        {E, 10, 4, RED}, {E, 11, 4, RED}, {E, 17, 4, RED}, {E, 18, 4, RED}, {E, 17, 11, RED},
        {E, 10, 11, RED}, {E, 14, 7, RED}, {E, 15, 7, RED}, {E, 16, 7, C},
        {0, 12, 5, RED}, {0, 16, 5, RED}, {0, 13, 5, C}, {0, 1, 1, C}, {0, 14, 5, C},
        // Streamline and sign: grey border, black inside, the wave of the streamline in white.
        {ST, 1, 1, BORDER}, {ST, 26, 7, BORDER}, {ST, 13, 14, BORDER}, {ST, 2, 2, 0},
        {ST, 9, 5, WHITE}, {ST, 16, 8, WHITE}, {ST, 21, 11, WHITE}, {ST, 26, 8, WHITE},
        {SG, 1, 14, BORDER}, {SG, 26, 1, BORDER}, {SG, 2, 2, 0},
    };
    // The two -1 stand for the left and right tool and match no index, so no selection frame is
    // drawn.
    for (int i = 0; i < TOOL_COUNT; i++) draw_palette_item(*fb, i, -1, -1, C);
    for (const Case& c : cases)
        EXPECT_EQ(swatch(*fb, c.tool, c.s, c.k), c.want) << "tool " << c.tool << " s " << c.s << " k " << c.k;
}

// Tool 7 is drawn as the choice of both buttons, of the left, of the right and of neither. Red for
// left and blue for right add up to magenta, 0xFF00FF, when both hold it.
TEST_F(MenuTest, SelectionFrames) {
    struct Case { int left, right; uint32_t want; };
    for (Case c : {Case{7, 7, 0xFF00FF}, Case{7, 3, RED}, Case{3, 7, 0x0000FF}, Case{3, 4, 0}}) {
        // Needed for the last case, which expects black where the earlier ones left a frame.
        std::memset(fb->pixels, 0, sizeof fb->pixels);
        draw_palette_item(*fb, 7, c.left, c.right, 0);
        const int x0 = PALETTE_SLOTS[7].x, y0 = PALETTE_SLOTS[7].y;
        for (auto [x, y] : {std::pair{x0 + 1, y0 + 1}, {x0 + 30, y0 + 1}, {x0 + 1, y0 + 18}, {x0 + 30, y0 + 18},
                            {x0 + 15, y0 + 18}, {x0 + 1, y0 + 9}})
            EXPECT_EQ(px(x, y), c.want) << c.left << "," << c.right << " at " << x << "," << y;
        // The frame is one pixel wide and one pixel inside the slot, so the slot's own corners
        // stay black, and so does the gap at offset 2 before the swatch begins at offset 3.
        EXPECT_EQ(px(x0, y0), 0u);
        EXPECT_EQ(px(x0 + 31, y0 + 19), 0u);
        EXPECT_EQ(px(x0 + 2, y0 + 2), 0u);
    }
}

// The name is centred on the item and drawn in white on dark swatches, black on light ones.
TEST_F(MenuTest, ElementNamesAreCentredInAContrastingColour) {
    // Level is the grey of the text, 255 for white and 0 for black. The last two cases differ by
    // one step of blue, 0x2C against 0x2B, and lie on either side of the limit between light and
    // dark.
    struct Case { int tool; uint32_t colour; int level; };
    for (Case c : {Case{5, 0x000000, 255}, Case{2, 0x2030D0, 255}, Case{1, 0xFFE0A0, 0}, Case{11, 0xFFFFFF, 0},
                   Case{14, 0x404060, 255}, Case{21, 0x64642C, 0}, Case{21, 0x64642B, 255}}) {
        SCOPED_TRACE(c.tool);
        std::memset(fb->pixels, 0, sizeof fb->pixels);
        std::memset(ref->pixels, 0, sizeof ref->pixels);
        draw_palette_item(*fb, c.tool, -1, -1, c.colour);
        const int x0 = PALETTE_SLOTS[c.tool].x, y0 = PALETTE_SLOTS[c.tool].y;
        for (int k = 1; k <= 14; k++)
            for (int s = 1; s <= 26; s++) ref->pixels[(y0 + 2 + k) * FB_W + x0 + 2 + s] = c.colour;
        // The tool number also serves as the element number here, so the cases must use tools for
        // which the two are equal.
        const char* name = elements.name[c.tool];
        // The middle of a 32 pixel slot is x0 + 16, and half the width is rounded down: a name 21
        // pixels wide would start at x0 + 6.
        draw_text(*ref, x0 + 16 - text_width(name) / 2, y0 + 6, name, c.level, c.level, c.level, 255);
        // The whole buffer is compared, so a pixel drawn outside the swatch fails the test as
        // well.
        EXPECT_EQ(std::memcmp(fb->pixels, ref->pixels, sizeof fb->pixels), 0);
    }
}

// Here the colours come from the tool table and the selection from loop, where the tests above
// passed both in.
TEST_F(MenuTest, MenuDrawUsesTheTableColoursAndTheLoopsTools) {
    loop.left_tool = CONDUCTOR, loop.right_tool = SOLID;
    menu_draw(*fb);
    EXPECT_EQ(swatch(*fb, CONDUCTOR, 2, 2), 0xC0C0C0u);
    EXPECT_EQ(swatch(*fb, DETECTOR, 1, 1), 0xFF8080u);
    EXPECT_EQ(swatch(*fb, FAN, 1, 1), 0x8080FFu);
    EXPECT_EQ(swatch(*fb, AIR_ONLY, 1, 1), 0x3C3C3Cu);
    EXPECT_EQ(swatch(*fb, SOLID_ONLY, 1, 1), 0x575757u);
    EXPECT_EQ(swatch(*fb, SOLID, 1, 1), GREY);
    EXPECT_EQ(swatch(*fb, EL_PLNT, 1, 1), elements.colour[EL_PLNT]);
    EXPECT_EQ(px(PALETTE_SLOTS[CONDUCTOR].x + 1, PALETTE_SLOTS[CONDUCTOR].y + 1), RED) << "left tool";
    EXPECT_EQ(px(PALETTE_SLOTS[SOLID].x + 1, PALETTE_SLOTS[SOLID].y + 1), 0x0000FFu) << "right tool";
    EXPECT_EQ(px(1, 426), WHITE) << "the command bar follows";
    // Every tool stands in its slot with its own swatch colour.
    for (int i = 0; i < TOOL_COUNT; i++) {
        // Patterned swatches and the erasers with their cross do not simply show their colour;
        // SwatchPatterns samples them. For the rest the corner (26, 14) lies outside the name.
        if (TOOLS[i].swatch != Swatch::Plain || tool_erases(i)) continue;
        EXPECT_EQ(swatch(*fb, i, 26, 14), tool_colour(i)) << i;
    }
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
        // A case only switches things on, so the state of the one before has to go first.
        session_reset();
        current_save_reset();
        if (c.signed_in) sign_in("anna");
        if (c.online) go_online(c.own);
        std::memset(fb->pixels, 0, sizeof fb->pixels);
        draw_command_bar(*fb);
        // The level goes into all three channels: 128 gives 0x808080, a dimmed button, and 255
        // gives white.
        auto grey = [](int l) { return (uint32_t)(l << 16 | l << 8 | l); };
        // Each button's frame from the layout table, in its level: lit unless it cannot act.
        for (const BarButton& b : COMMAND_BAR) {
            const int level = b.command == Command::Reload ? c.reload
                              : b.command == Command::Save ? c.save
                              : b.command == Command::Tags ? c.tags : 255;
            // The frame includes both of its ends, so a button of width w covers w + 1 columns.
            // The one from x 1 to 17 has w = 16. The columns just outside, here 0 and 18, must
            // stay black, which keeps neighbours apart.
            EXPECT_EQ(px(b.x, BAR_FRAME_Y), grey(level)) << b.x;
            EXPECT_EQ(px(b.x + b.w, BAR_FRAME_Y + BAR_FRAME_H), grey(level)) << b.x;
            EXPECT_EQ(px(b.x, 433), grey(level)) << b.x;
            EXPECT_EQ(px(b.x - 1, 433), 0u) << b.x;
            EXPECT_EQ(px(b.x + b.w + 1, 433), 0u) << b.x;
        }
        // And by hand, where the frames of a few stand.
        for (auto [x0, x1] : {std::pair{1, 17}, {19, 35}, {189, 365}, {494, 508}, {478, 492}}) {
            // Tested against black only, since the level of these frames changes from case to
            // case.
            EXPECT_NE(px(x0, 426), 0u) << x0;
            EXPECT_NE(px(x1, 440), 0u) << x1;
        }
        EXPECT_EQ(px(0, 426), 0u);
        EXPECT_EQ(px(18, 426), 0u);
        EXPECT_EQ(px(1, 425), 0u);
        EXPECT_EQ(px(1, 441), 0u);
        // The separator of the quick save: every second row from 427 to 439 at x 55.
        bool separator = c.online && c.own;
        // The separator takes the save button's grey. It needs an online save that is the user's
        // own; being online is not enough, as the second case shows.
        for (int y = 427; y <= 439; y += 2) EXPECT_EQ(px(55, y), separator ? grey(c.save) : 0u) << y;
        EXPECT_EQ(px(55, 428), 0u);
        EXPECT_EQ(px(55, 441), 0u);
    }
}

TEST_F(MenuTest, PauseButtonIsFilledWhitePausedAndFramedRunning) {
    draw_command_bar(*fb);
    EXPECT_EQ(px(494, 426), WHITE);
    // While the simulation runs, just the frame is white and the pixel inside its corner is black.
    // Paused, the same pixel turns white.
    EXPECT_EQ(px(495, 427), 0u);
    paused = true;
    std::memset(fb->pixels, 0, sizeof fb->pixels);
    draw_command_bar(*fb);
    for (auto [x, y] : {std::pair{494, 426}, {508, 440}, {495, 427}, {508, 426}, {494, 440}})
        EXPECT_EQ(px(x, y), WHITE) << x << "," << y;
    // The filled button keeps to columns 494..508, the same as the frame. Clicks reach one column
    // further, see PauseButtonReactsOnFreshPressesUpToX509.
    EXPECT_EQ(px(493, 433), 0u);
    EXPECT_EQ(px(509, 433), 0u);
}

TEST_F(MenuTest, CommandBarTextsComeFromTheState) {
    // With no name the save button shows the placeholder; a local simulation's name (a kept or opened file)
    // shows as an online one's does.
    auto bar = [this] {
        // Starts from black and returns a copy of all the pixels as bytes, so two states of the
        // bar can be compared with == after fb has been drawn over.
        std::memset(fb->pixels, 0, sizeof fb->pixels);
        draw_command_bar(*fb);
        return std::string((const char*)fb->pixels, sizeof fb->pixels);
    };
    std::string plain = bar();
    // The name alone must change nothing: the bar goes by logged_in.
    std::strcpy(server_session.user_name, "anna");   // not signed in: still "[sign in]"
    EXPECT_EQ(bar(), plain);
    std::strcpy(current_save.save_name, "Pond");
    EXPECT_NE(bar(), plain);
    current_save.save_name[0] = '\0';
    // The button's text area gets the texts; the reference draws them where the bar should.
    sign_in("anna");
    go_online(false);
    // Empty tags on an online save bring out the placeholder that the reference draws below.
    current_save.save_tags[0] = '\0';
    std::string online = bar();
    std::memset(ref->pixels, 0, sizeof ref->pixels);
    std::memcpy(ref->pixels, plain.data(), sizeof ref->pixels);
    // The reference begins as the plain bar, and its three text areas are blanked before the
    // expected texts go in. An area is at most 100 columns wide and ends before x 476, so the one
    // at 406 has 70.
    for (int y = 427; y <= 439; y++)
        for (int x : {58, 210, 406})
            for (int i = 0; i < 100 && x + i < 476; i++) ref->pixels[y * FB_W + x + i] = 0;
    draw_text(*ref, 58, 430, "Volcano", 255, 255, 255, 255);
    draw_text(*ref, 210, 430, "[no tags set]", 255, 255, 255, 255);
    draw_text(*ref, 406, 430, "anna", 255, 255, 255, 255);
    // Only the text areas are compared. Signing in and going online also brighten the frames, so
    // the rest of the bar differs from the plain one.
    for (int y = 427; y <= 439; y++)
        for (int x : {58, 210, 406})
            for (int i = 0; i < 100 && x + i < 476; i++) {
                size_t k = (size_t)y * FB_W + x + i;
                ASSERT_EQ(((const uint32_t*)online.data())[k], ref->pixels[k]) << x + i << "," << y;
            }
}

TEST_F(MenuTest, HoverOverAPaletteToolFadesItsTipInAndOut) {
    const int x = PALETTE_SLOTS[STNE].x + 10, y = PALETTE_SLOTS[STNE].y + 10;
    // The timer rises by one per call and stops at 51, so frames 52 to 60 show that it holds
    // there.
    for (int frame = 1; frame <= 60; frame++) {
        menu_hover(x, y);
        EXPECT_EQ(loop.tip_id, STNE);
        EXPECT_EQ(loop.tip_timer, frame < 51 ? frame : 51) << frame;
    }
    menu_draw_tip(*fb);
    // At a timer of 51 the tip is fully opaque.
    draw_text(*ref, 16, 360, "Stone: Heavy particles. Meltable.", 255, 255, 255, 255);
    EXPECT_EQ(std::memcmp(fb->pixels, ref->pixels, sizeof fb->pixels), 0);
    for (int frame = 1; frame <= 51; frame++) {
        menu_hover(200, 200);
        EXPECT_EQ(loop.tip_timer, 51 - frame);
        EXPECT_EQ(loop.tip_id, STNE) << "the tip fades out where it was";
    }
    // One call more than the fade needs, to show that the timer stops at 0; a tip with a timer of
    // 0 draws nothing.
    menu_hover(200, 200);
    EXPECT_EQ(loop.tip_timer, 0);
    std::memset(fb->pixels, 0, sizeof fb->pixels);
    menu_draw_tip(*fb);
    for (uint32_t p : fb->pixels) ASSERT_EQ(p, 0u);
}

TEST_F(MenuTest, PaletteHoverFindsEachSlotAtEitherScale) {
    for (int scale : {1, 2})
        for (int i = 0; i < TOOL_COUNT; i++) {
            const Slot& s = PALETTE_SLOTS[i];
            screen_scale = scale;
            for (auto [dx, dy] : {std::pair{0, 0}, {SLOT_W - 1, 0}, {0, SLOT_H - 1}, {SLOT_W - 1, SLOT_H - 1}}) {
                // Without this the id found for the corner before would pass for a hit.
                loop.tip_timer = 0;
                loop.tip_id = -1;
                // The pointer is in window pixels. At scale 2 the x is the second of the two
                // window columns of a frame pixel: column 31 becomes 63, which must still belong
                // to the first slot, while 64 belongs to the next.
                menu_hover((s.x + dx) * scale + scale - 1, (s.y + dy) * scale);
                EXPECT_EQ(loop.tip_id, i) << scale << ": slot of " << i;
            }
        }
    // By hand, the corners of a few.
    struct Case { int scale, wx, wy, tip; };
    // Worked by hand for scale 2: (127, 808) halves to (63, 404), which is column 1 and the lower
    // row, so tool 1 * 2 + 1 = 3. One row higher, 807 halves to 403 and gives tool 2.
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
    // USER, ONLINE and OWN are all signed in: without a save, with someone else's and with their
    // own. ADMIN is signed in without a save. NOBODY and PAUSED are signed out.
    enum { NOBODY, USER, ONLINE, OWN, ADMIN, PAUSED };
    struct Case { int scale, wx, state, tip; };   // tip -1: no row matches, the timer falls
    const int SIGN_IN = tip_of(Hint::SignIn), AGAIN = tip_of(Hint::SignInAgain), ADMIN_TIP = tip_of(Hint::Admin),
              MODE = tip_of(Hint::DisplayMode), PAUSE = tip_of(Hint::Pause), RESUME = tip_of(Hint::Resume),
              EDIT_TAGS = tip_of(Hint::EditTags), ADD_TAGS = tip_of(Hint::AddTags), CLEAR = tip_of(Hint::Clear),
              QUICK = tip_of(Hint::QuickSave), SAVE_AS = tip_of(Hint::SaveAs), OPEN = tip_of(Hint::Open),
              RELOAD = tip_of(Hint::Reload);
    // Samples lie on the first and last columns of the hints and just past them. At scale 2 the
    // end of the tags hint is 365 * 2 = 730, so 731 shows nothing, although halving it would give
    // 365 again.
    const Case cases[] = {
        {1, 476, NOBODY, SIGN_IN}, {1, 476, USER, AGAIN}, {1, 400, ADMIN, ADMIN_TIP}, {1, 477, NOBODY, MODE},
        {1, 491, NOBODY, MODE}, {1, 492, NOBODY, -1}, {1, 493, NOBODY, -1},
        {1, 494, NOBODY, PAUSE}, {1, 509, NOBODY, PAUSE}, {1, 509, PAUSED, RESUME}, {1, 510, NOBODY, -1},
        {1, 189, OWN, EDIT_TAGS}, {1, 365, ONLINE, ADD_TAGS}, {1, 200, USER, -1}, {1, 366, OWN, -1},
        {1, 367, NOBODY, CLEAR}, {1, 382, NOBODY, CLEAR}, {1, 383, NOBODY, -1}, {1, 384, NOBODY, -1},
        {1, 37, NOBODY, -1}, {1, 55, OWN, QUICK}, {1, 56, OWN, SAVE_AS}, {1, 55, ONLINE, SAVE_AS},
        {1, 187, USER, SAVE_AS}, {1, 0, NOBODY, -1}, {1, 1, NOBODY, OPEN}, {1, 17, NOBODY, OPEN}, {1, 18, OWN, -1},
        {1, 19, ONLINE, RELOAD}, {1, 35, ONLINE, RELOAD}, {1, 19, NOBODY, -1},
        // In window pixels at scale 2 the bounds are the doubled values themselves.
        {2, 730, OWN, EDIT_TAGS}, {2, 731, OWN, -1}, {2, 765, NOBODY, CLEAR}, {2, 766, NOBODY, -1},
        {2, 110, OWN, QUICK}, {2, 111, OWN, SAVE_AS}, {2, 1018, NOBODY, PAUSE}, {2, 1019, NOBODY, -1},
        {2, 952, NOBODY, SIGN_IN}, {2, 953, NOBODY, MODE},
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
        // The start values tell the outcomes apart: a match sets the id and raises the timer to
        // 11, while a miss keeps 1000 and lowers it to 9.
        loop.tip_id = 1000;
        loop.tip_timer = 10;
        menu_hover(c.wx, 430 * c.scale);
        EXPECT_EQ(loop.tip_id, c.tip < 0 ? 1000 : c.tip);
        EXPECT_EQ(loop.tip_timer, c.tip < 0 ? 9 : 11);
    }
}

TEST_F(MenuTest, TipTimerStaysWithin0And51) {
    loop.tip_timer = 51;
    // The pointer is over the open button, which would raise the timer, and below over the
    // simulation area, which would lower it. Both ends must hold.
    menu_hover(10, 430);
    EXPECT_EQ(loop.tip_timer, 51);
    loop.tip_timer = 0;
    menu_hover(10, 10);
    EXPECT_EQ(loop.tip_timer, 0);
}

// Each button's hint shows over its first and last column from the layout table, for a user who may use it.
TEST_F(MenuTest, EveryButtonsHintShowsOverItsColumns) {
    sign_in("anna");
    go_online(false);
    for (const BarButton& b : COMMAND_BAR)
        for (int x : {b.hit_first, b.hit_last - (b.tip_stops_short ? 1 : 0)}) {
            loop.tip_id = -1;
            menu_hover(x, 430);
            const char* text = tool_tip_text(loop.tip_id);
            ASSERT_NE(text, nullptr) << x;
            EXPECT_GE(loop.tip_id, TIP_HINT_BASE) << x;
        }
}

TEST_F(MenuTest, EveryTipText) {
    // Indexed by the value of Hint, so the order must be that of the enumeration, and a new hint
    // needs its text at the matching place.
    const char* hints[] = {
        "Add simulation tags.", "Add and remove simulation tags.", "Save the simulation under the current name.",
        "Save the simulation under a new name.", "Sign into the Simulation Server.",
        "Sign into the Simulation Server under a new name.", "Find & open a simulation", "Pause the simulation",
        "Resume the simulation", "Reload the simulation", "Erase all particles and walls", "Change display mode",
        "Annuit C\xA5ptis", "Click-and-drag to specify a rectangle to copy (right click = cancel).",
    };
    for (int h = 0; h <= (int)Hint::CopyArea; h++) EXPECT_STREQ(tool_tip_text(tip_of((Hint)h)), hints[h]) << h;
    EXPECT_STREQ(tool_tip_text(TIP_COPY_HINT), hints[(int)Hint::CopyArea]);
    loop.brush_radius = 4;
    EXPECT_STREQ(tool_tip_text(TIP_BRUSH_RADIUS), "Brush radius: 4");
    for (int i = 0; i < TOOL_COUNT; i++) EXPECT_STREQ(tool_tip_text(i), tool_tip(i)) << i;
    EXPECT_STREQ(tool_tip_text(0), "Eraser: Erases particles.");
    EXPECT_STREQ(tool_tip_text(1), "Dust: Very light dust. Flammable.");
    // The ids just outside the two ranges, tools from 0 and hints from TIP_HINT_BASE, have no text
    // and give null.
    for (int id : {-1, TOOL_COUNT, TIP_HINT_BASE - 1, TIP_HINT_BASE + HINT_COUNT})
        EXPECT_EQ(tool_tip_text(id), nullptr) << id;
}

// The wheel shows the brush radius on the tip line, in full, and it fades out like any tip once the pointer
// rests over the simulation area.
TEST_F(MenuTest, TheWheelShowsTheBrushRadius) {
    loop.brush_radius = 2;
    // The tip appears at full strength at once, without the fade-in of a hover.
    input_wheel(1);
    EXPECT_EQ(loop.tip_id, TIP_BRUSH_RADIUS);
    EXPECT_EQ(loop.tip_timer, 51);
    menu_draw_tip(*fb);
    draw_text(*ref, 16, 360, "Brush radius: 3", 255, 255, 255, 255);
    EXPECT_EQ(std::memcmp(fb->pixels, ref->pixels, sizeof fb->pixels), 0);
    // From 3 the wheel would go to -2 and stops at 0. The text is asked for again here and shows
    // the new radius.
    input_wheel(-5);
    EXPECT_STREQ(tool_tip_text(loop.tip_id), "Brush radius: 0");
    menu_hover(200, 200);
    EXPECT_EQ(loop.tip_id, TIP_BRUSH_RADIUS);
    EXPECT_EQ(loop.tip_timer, 50);
}

TEST_F(MenuTest, CopyHintIsDrawnInOrange) {
    loop.tip_id = TIP_COPY_HINT;
    loop.tip_timer = 51;
    menu_draw_tip(*fb);
    // This id has its own colour. The ordinary tip below is white.
    draw_text(*ref, 16, 360, tool_tip_text(TIP_COPY_HINT), 255, 216, 32, 255);
    EXPECT_EQ(std::memcmp(fb->pixels, ref->pixels, sizeof fb->pixels), 0);
    loop.tip_id = tip_of(Hint::Pause);
    loop.tip_timer = 20;
    std::memset(fb->pixels, 0, sizeof fb->pixels);
    std::memset(ref->pixels, 0, sizeof ref->pixels);
    menu_draw_tip(*fb);
    // Opacity is five times the timer: 20 gives 100, and the full 51 gives 255.
    draw_text(*ref, 16, 360, "Pause the simulation", 255, 255, 255, 100);
    EXPECT_EQ(std::memcmp(fb->pixels, ref->pixels, sizeof fb->pixels), 0);
}

// The index is (y - 384) / 20 + x / 32 * 2, so (100, 415) is 1 + 3 * 2 = 7. The middle button sets
// the right tool, and with left and right both down the left one decides. The tool not chosen
// keeps its default, 1 on the left and 0 on the right.
TEST_F(MenuTest, PalettePressChoosesTheToolOfTheSlot) {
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
        EXPECT_EQ(loop.current_tool, c.buttons & BUTTON_LEFT ? c.left : c.right);
    }
    // Every slot picks its own tool.
    for (int i = 0; i < TOOL_COUNT; i++) {
        loop = LoopState{};
        // The slot's last pixel is pressed, so a slot cut short by one column or row would pick
        // the wrong tool.
        palette_press(PALETTE_SLOTS[i].x + SLOT_W - 1, PALETTE_SLOTS[i].y + SLOT_H - 1, BUTTON_RIGHT);
        EXPECT_EQ(loop.right_tool, i);
    }
    loop = LoopState{};
    // The press lies on tool 2 but is ignored, and the defaults stay as they were.
    loop.stroke_button = BUTTON_LEFT;   // a stroke held from the simulation area
    palette_press(40, 390, BUTTON_LEFT);
    EXPECT_EQ(loop.left_tool, 1);
    EXPECT_EQ(loop.current_tool, 0);
    // Rows 383 and 424 are the first ones above and below the palette, which covers 384..423.
    EXPECT_EQ(palette_index_at(10, 383), -1);
    EXPECT_EQ(palette_index_at(10, 424), -1);
}

// One entry in each kind of state is set by hand to a value other than zero, so that a part left
// out of the clearing shows up. Pause, display mode and tools belong to the user and must survive.
TEST_F(MenuTest, ClearEmptiesTheSimulationAndKeepsPauseModeAndTools) {
    paused = true;
    set_display_mode(DisplayMode::Persistent);
    loop.left_tool = 9, loop.right_tool = 23;
    particles.p[5].type = EL_DUST;
    // The particle is written straight into its slot, so it also has to be entered as live by
    // hand.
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

    // Column 383 still takes the click, although the hint over this button ends at 382.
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
    // Clearing changes no preference, so nothing is written.
    EXPECT_EQ(calls.prefs, 0);
}

// The button is drawn up to 508 but takes clicks at 509 too. A press held from the frame before
// does not toggle, or the simulation would flip between paused and running on every frame.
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

// Column 476 belongs to two buttons, and one click there runs both actions.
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
    // Column 400 belongs to the sign-in alone, so the second write of the preferences can only
    // come from there.
    press(400, 430, BUTTON_LEFT, BUTTON_LEFT);
    menu_click();
    EXPECT_EQ(calls.login, 3);
    EXPECT_EQ(calls.prefs, 2) << "a successful sign-in writes the preferences";
}

// Left steps forward through the four modes and wraps from 3 to 0; right and middle step back and
// wrap from 0 to 3. Left and right together leave 2 at 2, and even then the notice is shown and
// the preferences are written.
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
    // The press is a fresh one on the pause button and would toggle it if no stroke were held.
    loop.stroke_button = BUTTON_LEFT;
    press(500, 430, BUTTON_LEFT);
    menu_click();
    EXPECT_FALSE(paused);
    loop.stroke_button = 0;
    // Row 423 is the last of the palette, so the bar must not take it, although x is that of the
    // pause button.
    press(500, 423, BUTTON_LEFT);
    menu_click();
    EXPECT_FALSE(paused);
    press(500, 430, 0);
    menu_click();
    EXPECT_FALSE(paused);
}

TEST_F(MenuTest, SignedOutSaveAndTagsDoNothingAndReloadNeedsOnlyAnOnlineSave) {
    go_online(true);
    // The columns are inside the save and tags buttons and at their edges. The save is online and
    // the user's own, so being signed out is the one thing that stops them.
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
    // The mouse is still held on the button and the bytes are still there; going offline alone
    // stops the reload.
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
    // The same held press acts as soon as the save is online. Tags go by the state of the buttons
    // and need no fresh press, and the save need not be the user's own.
    menu_click();
    press(365, 430, BUTTON_LEFT, BUTTON_LEFT);
    menu_click();
    EXPECT_EQ(calls.tags, 2);
}

TEST_F(MenuTest, OpenRunsTheBrowserThenClearsTrailsAndGlow) {
    // Traces of the old simulation. The fake browser does not touch them, so it is menu_click that
    // sets them to zero.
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
    // dialog_result is what the fake dialog answers, and the last two fields are the calls
    // expected. Column 55 is the last that saves at once. At 54 the same click asks first if the
    // save is not the user's own, and at 100 the answer 0 cancels the upload.
    struct Case { int x; bool own; int dialog_result; int dialogs, uploads; };
    for (Case c : {Case{54, true, 0, 0, 1}, Case{55, true, 0, 0, 1}, Case{56, true, 1, 1, 1},
                   Case{54, false, 2, 1, 1}, Case{100, true, 0, 1, 0}}) {
        SCOPED_TRACE(c.x);
        ScriptedPlatform sp;
        platform_install(&sp);
        // Two frames with the button down, one with it up, and a spare one. A count of exactly 3
        // polls shows that the wait stops at the first release and leaves the spare frame.
        sp.frame().mouse(c.x, 430, BUTTON_LEFT).frame().mouse(c.x, 430, BUTTON_LEFT).frame().mouse(c.x, 430, 0);
        sp.frame().mouse(c.x, 430, 0);
        calls = Calls{};
        // Must come after calls is cleared, which would set the answer back to 0.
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
    // The changes pile up, since nothing is reset between them. Each step is therefore compared
    // with the one before it already in place.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply();
        // The changes are plain functions without captures and cannot reach fb, so this one is
        // recognised by its label and carried out here. It alters pixels without altering any
        // state, which a check of the state alone would not notice.
        if (std::strcmp(c.what, "drawn over") == 0)
            for (int x = 0; x < FB_W; x++) fb->pixels[(SIM_H + 30) * FB_W + x] = 0x123456;
        menu_draw_band(*fb);
        // Only the reference is blanked. The kept band in fb has to replace whatever the previous
        // step left there.
        std::memset(ref->pixels + SIM_H * FB_W, 0, sizeof(uint32_t) * FB_W * (FB_H - SIM_H));
        menu_draw(*ref);
        // Just the rows from SIM_H down are compared, as these are the ones the band covers.
        ASSERT_EQ(std::memcmp(fb->pixels + SIM_H * FB_W, ref->pixels + SIM_H * FB_W,
                              sizeof(uint32_t) * FB_W * (FB_H - SIM_H)), 0);
    }
}

}  // namespace
