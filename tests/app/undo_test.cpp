// Undo and redo driven through the frame loop: every kind of edit comes back exactly, both ways; the history's
// limits; Ctrl+Z never zooms.
#include <cstdlib>
#include <cstring>
#include "app/last_session.h"
#include "app/snapshot.h"
#include "sim/tools.h"
#include "app/undo.h"
#include "app/zoom.h"
#include "app_fixture.h"
#include "app/intro.h"
#include "gfx/display.h"
#include "format/save_format.h"
#include "io/stamps.h"
#include "net/current_save.h"
#include "sim/random.h"
#include "sim/signs.h"
#include "sim/state_dump.h"
#include "sim/walls.h"

namespace {

constexpr int CTRL_Z = 26;   // the character a keyboard types for Ctrl+Z

class UndoTest : public AppFixture {
protected:
    // Paused, in the velocity view, with elements that do not glow: a frame without input changes nothing,
    // so the state before an edit is the state when the edit begins.
    void start_still() {
        start();
        end_intro();   // the click that sends the intro away paints nothing
        paused = true;
        set_display_mode(DisplayMode::Velocity);
        sp.frame();
        run_frames(1);
    }
    // The whole state but what even a paused frame changes: the random sequence's place, the order of the
    // free records and which of two particles on one pixel the map shows (the map is rebuilt in a random
    // direction). The frames of the script around
    // an edit are not part of it; the test below checks those bits straight through the history.
    static std::vector<uint8_t> state() {
        std::vector<uint8_t> s;
        snapshot_take(s);
        constexpr size_t RECORDS = 8;   // after the dump's magic, one plane per field, the types first
        constexpr size_t PLANE = (size_t)PARTICLE_CAPACITY * 4;
        for (int i = 0; i < PARTICLE_CAPACITY; i++) {
            int32_t type;
            std::memcpy(&type, s.data() + RECORDS + (size_t)i * 4, 4);
            if (type != 0) continue;
            for (size_t f = 0; f < sizeof(Particle) / 4; f++) std::memset(s.data() + RECORDS + f * PLANE + i * 4, 0, 4);
        }
        // The free-list head and the position map, which the rebuild derives from the records.
        std::memset(s.data() + RECORDS + sizeof particles.p, 0, sizeof particles.free_head + sizeof position_map);
        std::memset(s.data() + STATE_DUMP_SIZE + sizeof signs, 0, sizeof(RandState));
        return s;
    }
    void run_script() {
        while (!sp.script.empty()) ASSERT_TRUE(app_frame());
    }
    void press_key(int sym, int unicode, int mods) {
        sp.frame().mods(mods).key(sym, unicode);
        sp.frame().mods(0);
        run_script();
    }
};

struct EditCase {
    const char* name;
    void (*prepare)(ScriptedPlatform& sp);   // state before the edit (not an edit itself)
    void (*edit)(ScriptedPlatform& sp);
    const char* label;
};

void no_preparation(ScriptedPlatform&) {}

void drag(ScriptedPlatform& sp, int mods, int x1, int y1, int x2, int y2) {
    sp.frame().mods(mods).mouse(x1, y1, BUTTON_LEFT);
    sp.frame().mouse((x1 + x2) / 2, (y1 + y2) / 2, BUTTON_LEFT);
    sp.frame().mouse(x2, y2, BUTTON_LEFT);
    sp.frame().mouse(x2, y2, 0).mods(0);
    sp.frame();
}

const EditCase EDITS[] = {
    {"freehand stroke", no_preparation, [](ScriptedPlatform& sp) { drag(sp, 0, 100, 100, 160, 120); },
     "stroke of WATR"},
    {"line", no_preparation, [](ScriptedPlatform& sp) { drag(sp, MOD_LSHIFT, 100, 100, 300, 200); },
     "line of WATR"},
    {"box", no_preparation, [](ScriptedPlatform& sp) { drag(sp, MOD_LCTRL, 100, 100, 140, 130); },
     "box of WATR"},
    {"flood fill", [](ScriptedPlatform&) { paint_box(50, 50, 120, 52, element_material(EL_DUST)); },
     [](ScriptedPlatform& sp) { drag(sp, MOD_LCTRL | MOD_LSHIFT, 300, 300, 300, 300); }, "fill of WATR"},
    {"fan aimed",
     [](ScriptedPlatform&) {
         paint_box(200, 200, 220, 210, wall_material(WALL_FAN));
         loop.left_tool = TOOL_FAN;
     },
     [](ScriptedPlatform& sp) { drag(sp, MOD_LSHIFT, 205, 205, 260, 180); }, "fan aimed"},
    {"stamp pasted",
     [](ScriptedPlatform&) {
         paint_box(20, 20, 40, 40, element_material(EL_STNE));
         stamp_save(16, 16, 32, 32);
         particle_clear_all();
     },
     [](ScriptedPlatform& sp) {
         sp.frame().mouse(300, 200, 0).key(KEY_L);
         sp.frame().mouse(300, 200, BUTTON_LEFT);
         sp.frame().mouse(300, 200, 0);
         sp.frame();
     },
     "stamp pasted"},
    {"sign placed", [](ScriptedPlatform&) { loop.left_tool = TOOL_SIGN; },
     [](ScriptedPlatform& sp) {
         sp.frame().mouse(200, 100, BUTTON_LEFT);
         sp.frame().mouse(200, 100, 0);
         sp.text("Hi");
         sp.frame().key(KEY_RETURN);
         sp.frame().frame();
     },
     "sign placed"},
    {"Clear", [](ScriptedPlatform&) { paint_box(100, 100, 200, 150, element_material(EL_WATR)); },
     [](ScriptedPlatform& sp) {
         sp.frame().mouse(375, 430, BUTTON_LEFT);
         sp.frame().mouse(375, 430, 0);
         sp.frame();
     },
     "Clear"},
    {"reloaded simulation",
     [](ScriptedPlatform&) {
         paint_box(60, 60, 90, 90, element_material(EL_OIL));
         int n = 0;
         uint8_t* bytes = save_write(0, 0, SIM_W, SIM_H, &n);
         current_save.last_save = bytes;
         current_save.last_save_size = n;
         current_save.is_online = true;
         particle_clear_all();
     },
     [](ScriptedPlatform& sp) {
         sp.frame().mouse(27, 430, BUTTON_LEFT);
         sp.frame().mouse(27, 430, 0);
         sp.frame();
     },
     "reloaded simulation"},
};

TEST_F(UndoTest, EveryKindOfEditComesBackExactlyBothWays) {
    for (const EditCase& c : EDITS) {
        SCOPED_TRACE(c.name);
        start_still();
        loop.left_tool = EL_WATR;
        c.prepare(sp);
        const std::vector<uint8_t> before = state();
        c.edit(sp);
        run_script();
        const std::vector<uint8_t> after = state();
        ASSERT_NE(before, after) << "the edit changed nothing";
        ASSERT_EQ(undo_step_count(), 1);
        // Paused, only the edit changed the sandbox: it is kept for the next start all the same.
        const std::string session = last_session_path();
        EXPECT_TRUE(last_session_flush(session) && std::filesystem::exists(session));

        press_key(KEY_Z, CTRL_Z, MOD_LCTRL);
        EXPECT_TRUE(state() == before);
        EXPECT_EQ(std::string(notice_text), std::string("Undid: ") + c.label);
        press_key(KEY_Y, 25, MOD_LCTRL);
        EXPECT_TRUE(state() == after);
        EXPECT_EQ(std::string(notice_text), std::string("Redid: ") + c.label);
        press_key(KEY_Z, CTRL_Z, MOD_LCTRL);
        press_key(KEY_Z, CTRL_Z, MOD_LCTRL | MOD_LSHIFT);   // Ctrl+Shift+Z redoes too
        EXPECT_TRUE(state() == after);
        app_exit();
        current_save_reset();
        stamps_reset();
        std::filesystem::remove_all(dir / "zubrik");
        std::filesystem::remove_all("stamps");
    }
}

// Straight through the history: the state at the edit's start, the random sequence's place included.
TEST_F(UndoTest, UndoPutsBackTheStateOfTheEditsStartBitForBit) {
    start_still();
    paint_box(100, 100, 200, 120, element_material(EL_FIRE));
    std::vector<uint8_t> at_begin, now;
    snapshot_take(at_begin);
    undo_begin();
    for (int k = 0; k < 50; k++) sim_rand();
    paint_box(300, 100, 320, 120, element_material(EL_GAS));
    signs[3] = Sign{10, 20, 1, "note"};
    ASSERT_TRUE(undo_commit("box of GAS"));
    const char* label = nullptr;
    ASSERT_TRUE(undo(&label));
    snapshot_take(now);
    EXPECT_TRUE(now == at_begin);
    EXPECT_STREQ(label, "box of GAS");
}

TEST_F(UndoTest, ANewEditAfterAnUndoDropsTheRedoSteps) {
    start_still();
    loop.left_tool = EL_WATR;
    drag(sp, 0, 100, 100, 120, 100);
    drag(sp, 0, 100, 200, 120, 200);
    run_script();
    ASSERT_EQ(undo_step_count(), 2);
    press_key(KEY_Z, CTRL_Z, MOD_LCTRL);
    const std::vector<uint8_t> one_stroke = state();
    drag(sp, MOD_LCTRL, 300, 300, 310, 310);
    run_script();
    EXPECT_EQ(undo_step_count(), 2);
    press_key(KEY_Y, 25, MOD_LCTRL);
    EXPECT_STREQ(notice_text, "Nothing to redo.");
    press_key(KEY_Z, CTRL_Z, MOD_LCTRL);
    EXPECT_STREQ(notice_text, "Undid: box of WATR");
    EXPECT_TRUE(state() == one_stroke);
}

TEST_F(UndoTest, CtrlZWhilePaintingTakesBackTheStrokeSoFar) {
    start_still();
    loop.left_tool = EL_WATR;
    const std::vector<uint8_t> before = state();
    sp.frame().mouse(100, 100, BUTTON_LEFT);
    sp.frame().mouse(150, 100, BUTTON_LEFT).mods(MOD_LCTRL).key(KEY_Z, CTRL_Z);
    sp.frame().mouse(190, 120, BUTTON_LEFT).mods(0);   // still held: paints nothing
    sp.frame().mouse(190, 120, 0);
    run_script();
    EXPECT_STREQ(notice_text, "Undid: stroke of WATR");
    EXPECT_TRUE(state() == before);
    EXPECT_FALSE(undo_edit_open());
}

TEST_F(UndoTest, CtrlZNeverOpensTheZoomWindow) {
    start_still();
    for (int unicode : {CTRL_Z, (int)'z'}) {   // the control character, and a layout that still types 'z'
        sp.frame().mods(MOD_LCTRL).key(KEY_Z, unicode).mouse(200, 200, 0);
        sp.frame().frame().mods(0);
        run_script();
        EXPECT_FALSE(input.zoom_key_down) << unicode;
        EXPECT_EQ(zoom.state, ZoomView::Off) << unicode;
    }
    sp.frame().key(KEY_Z, 'z').mouse(200, 200, 0);   // plain Z still zooms
    run_script();
    EXPECT_EQ(zoom.state, ZoomView::Following);
}

// Steps whose velocities are noise do not compress: the history keeps under its bound by dropping the oldest.
TEST_F(UndoTest, TheHistoryKeepsToItsBoundsDroppingTheOldest) {
    start_still();
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<uint8_t> first;
    snapshot_take(first);
    int commits = 0;
    while (commits < 150 && undo_step_count() == commits) {
        undo_begin();
        for (int i = 0; i < 150000; i++) {
            particles.p[i].vx = (float)next();
            particles.p[i].vy = (float)next();
        }
        ASSERT_TRUE(undo_commit("noise"));
        commits++;
        EXPECT_LE(undo_bytes(), UNDO_BYTES_MAX);
    }
    ASSERT_LT(undo_step_count(), commits) << "64 MB held " << commits << " incompressible steps";
    EXPECT_GE(undo_step_count(), 30);
    // Undoing keeps each redo state too, so it may drop more of the oldest steps; the bound still holds.
    const char* label = nullptr;
    int undone = 0;
    while (undo(&label)) undone++;
    EXPECT_GT(undone, 10);
    EXPECT_LE(undo_bytes(), UNDO_BYTES_MAX);
    std::vector<uint8_t> oldest;
    snapshot_take(oldest);
    EXPECT_FALSE(oldest == first) << "the oldest steps were dropped, so the first state is out of reach";

    undo_reset();
    particle_clear_all();   // small steps: now the count bounds the history
    for (int k = 0; k < UNDO_STEPS_MAX + 5; k++) {
        undo_begin();
        particle_create(-1, 10 + k % 500, 10 + k / 500, EL_DUST);
        ASSERT_TRUE(undo_commit("dab"));
    }
    EXPECT_EQ(undo_step_count(), UNDO_STEPS_MAX);
}

}  // namespace
