// The controls for watching a run: the pace keys, single steps, the HUD, the help screen, the wheel, frame
// dumps that never overwrite, and the arguments that explain the program.
#include <cstring>
#include <fstream>
#include <iterator>
#include "app/help.h"
#include "app/hud.h"
#include "gfx/font.h"
#include "app/settings.h"
#include "sim/tools.h"
#include "app_fixture.h"
#include "gfx/display.h"
#include "gfx/frame_buffer.h"
#include "sim/random.h"
#include "sim/sim_frame.h"
#include "sim/state_dump.h"

namespace {

std::string file_bytes(const char* name) {
    std::ifstream f(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class FrameControls : public AppFixture {
protected:
    // A few hundred particles of several kinds falling and burning, so a frame changes many records.
    void lay_scene() {
        for (int x = 100; x < 300; x += 3) {
            particle_create(-1, x, 100, EL_WATR);
            particle_create(-1, x + 1, 120, EL_DUST);
            particle_create(-1, x, 200, EL_FIRE);
            particle_create(-1, x, 202, EL_WOOD);
        }
    }
    std::vector<uint8_t> state() {
        std::vector<uint8_t> s(STATE_DUMP_SIZE);
        state_dump_encode(s.data());
        return s;
    }
};

TEST_F(FrameControls, WheelChangesTheBrushRadiusOnlyWhereverThePointerIs) {
    start();
    const int left = loop.left_tool, right = loop.right_tool;
    // SDL reports the wheel's buttons 4 and 5 as held (masks 8 and 16) during the frame of the step.
    sp.frame().mouse(200, 200, 8).wheel(1);
    sp.frame().mouse(48, 394, 16).wheel(-1).wheel(-1);   // over WATR in the palette
    sp.frame().mouse(48, 394, 8).wheel(1);
    run_frames(1);
    EXPECT_EQ(loop.brush_radius, 3);
    run_frames(2);
    EXPECT_EQ(loop.brush_radius, 2);
    EXPECT_EQ(live_particles(), 0) << "the wheel painted";
    EXPECT_EQ(loop.left_tool, left);
    EXPECT_EQ(loop.right_tool, right);
    EXPECT_EQ(loop.stroke_button, 0u);
}

TEST_F(FrameControls, FWhilePausedRunsExactlyOneSimulationFrame) {
    start();
    lay_scene();
    paused = true;
    sp.frame();
    run_frames(1);   // a paused frame moves nothing
    const std::vector<uint8_t> before = state();
    const RandState rand_before = sim_rand_state;

    sp.frame().key(KEY_F);
    run_frames(1);
    EXPECT_TRUE(paused);
    const std::vector<uint8_t> stepped = state();
    EXPECT_NE(stepped, before);

    // The same frame as the headless simulation runs it, from the same state.
    ASSERT_EQ(state_dump_decode(before.data(), before.size()), STATE_OK);
    sim_rand_state = rand_before;
    static FrameBuffer scratch;
    simulate_frame(scratch, false);
    EXPECT_TRUE(state() == stepped);

    // Paused frames after the step leave the particles where they are (the glow still fades). Only the free
    // records' links may change: the free list follows each frame's sweep.
    ASSERT_EQ(state_dump_decode(stepped.data(), stepped.size()), STATE_OK);
    static ParticleTable after_step;
    std::memcpy(&after_step, &particles, sizeof particles);
    sp.frame().frame();
    run_frames(2);
    int differing = 0;
    for (int k = 0; k < PARTICLE_CAPACITY; k++) {
        const Particle &was = after_step.p[k], &now = particles.p[k];
        if (was.type != now.type || (was.type != EL_NONE && std::memcmp(&was, &now, sizeof was) != 0)) differing++;
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(FrameControls, FWhileRunningIsAnOrdinaryFrame) {
    start();
    lay_scene();
    const std::vector<uint8_t> before = state();
    const RandState rand_before = sim_rand_state;
    sp.frame();
    run_frames(1);
    const std::vector<uint8_t> plain = state();
    ASSERT_EQ(state_dump_decode(before.data(), before.size()), STATE_OK);
    sim_rand_state = rand_before;
    sp.frame().key(KEY_F);
    run_frames(1);
    EXPECT_TRUE(state() == plain);
}

TEST_F(FrameControls, PaceKeysStepThroughThePacesInOrder) {
    start();
    EXPECT_EQ(frame_pace, 60);
    struct Step { int key; int pace; const char* notice; };
    const Step steps[] = {
        {KEY_PLUS, 120, "120 frames a second"}, {KEY_EQUALS, 240, "240 frames a second"},
        {KEY_KP_PLUS, 0, "Flat out"},           {KEY_PLUS, 0, "Flat out"},
        {KEY_MINUS, 240, "240 frames a second"}, {KEY_KP_MINUS, 120, "120 frames a second"},
        {KEY_MINUS, 60, "60 frames a second"},  {KEY_MINUS, 30, "30 frames a second"},
        {KEY_MINUS, 15, "15 frames a second"},  {KEY_MINUS, 15, "15 frames a second"},
    };
    for (const Step& s : steps) {
        sp.frame().key(s.key);
        run_frames(1);
        EXPECT_EQ(frame_pace, s.pace) << s.notice;
        EXPECT_STREQ(notice_text, s.notice);
    }
    // A pace set with fps: between two steps moves to the neighbouring step.
    EXPECT_EQ(next_pace(100, +1), 120);
    EXPECT_EQ(next_pace(100, -1), 60);
    EXPECT_EQ(next_pace(1000, +1), 0);
    EXPECT_EQ(next_pace(1, -1), 15);
}

TEST_F(FrameControls, FpsArgumentSetsThePaceAndABadOneIsIgnored) {
    struct Case { const char* arg; int pace; };
    for (Case c : {Case{"fps:0", 0}, Case{"fps:1000", 1000}, Case{"fps:25", 25}, Case{"fps:1001", 60},
                   Case{"fps:-3", 60}, Case{"fps:", 60}, Case{"fps:6x", 60}}) {
        testing::internal::CaptureStderr();
        start({c.arg});
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(frame_pace, c.pace) << c.arg;
        EXPECT_EQ(err.find("fps:") != std::string::npos, c.pace == 60) << c.arg << ": " << err;
        app_exit();
    }
}

// Neither the HUD nor the help screen is part of what P writes; both are on the screen meanwhile.
TEST_F(FrameControls, HudAndHelpNeverReachAFrameDump) {
    start();
    sp.frame().key(KEY_H).frames(3).key(KEY_P);
    run_frames(4);
    ASSERT_TRUE(loop.hud);
    auto lit = [](const uint32_t* px, int stride, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += px[y * stride + x] != 0;
        return n;
    };
    EXPECT_GT(lit(sp.last_frame().data(), FB_W, 400, 4, 544, 70), 100) << "no HUD on the screen";
    std::string dump = file_bytes("frame0000.ppm");
    ASSERT_EQ(dump.size(), 15u + SIM_W * SIM_H * 3);
    std::vector<uint32_t> rgb(SIM_W * SIM_H);
    for (int i = 0; i < SIM_W * SIM_H; i++)
        rgb[i] = (uint8_t)dump[15 + 3 * i] << 16 | (uint8_t)dump[16 + 3 * i] << 8 | (uint8_t)dump[17 + 3 * i];
    EXPECT_EQ(lit(rgb.data(), SIM_W, 400, 4, 544, 70), 0) << "the HUD is in the dump";

    // F1 shows the help until a key; the P that closes it dumps nothing, the next P dumps the sandbox alone.
    sp.frame().key(KEY_H);
    sp.frame().key(KEY_F1).frame().frame().key(KEY_P);   // help opens, shows a frame, P closes it
    sp.frame().key(KEY_P);
    run_frames(2);
    ASSERT_GE(sp.presented.size(), 2u);
    const std::vector<uint32_t>& help = sp.presented[sp.presented.size() - 2];
    EXPECT_EQ(help[8 * FB_W + 300], 0xC0C0C0u) << "the help box's frame";
    run_frames(1);
    EXPECT_FALSE(std::filesystem::exists("frame0002.ppm"));
    dump = file_bytes("frame0001.ppm");
    ASSERT_EQ(dump.size(), 15u + SIM_W * SIM_H * 3);
    const size_t at = 15 + 3 * (8 * SIM_W + 300);
    EXPECT_NE(dump.substr(at, 3), std::string("\xC0\xC0\xC0", 3)) << "the help is in the dump";
}

// F1 while the intro text stands: every picture that shows the help box shows the help alone inside it, up to
// the key that closes it; the frame after draws the sandbox (with the intro) again.
TEST_F(FrameControls, HelpOpenedDuringTheIntroHidesIt) {
    start();
    sp.keep = 16;
    sp.frame().frame().key(KEY_F1).frames(2).key(KEY_SPACE).frame();
    run_frames(3);
    ASSERT_GT(loop.intro_timer, 0);
    static FrameBuffer alone;
    std::memset(alone.pixels, 0, sizeof alone.pixels);
    draw_help(alone);
    int help_frames = 0;
    for (const std::vector<uint32_t>& f : sp.presented) {
        if (f[8 * FB_W + 300] != 0xC0C0C0u) continue;
        help_frames++;
        int stray = 0;
        for (int y = 9; y < 375; y++)
            for (int x = 9; x < 535; x++) stray += f[y * FB_W + x] != alone.pixels[y * FB_W + x];
        EXPECT_EQ(stray, 0) << "something shows through the help in picture " << help_frames;
    }
    EXPECT_GE(help_frames, 2);
    EXPECT_FALSE(paused) << "the key that closes the help does nothing else";
    EXPECT_NE(sp.last_pixel(300, 8), 0xC0C0C0u) << "the help outlives its key";
}

TEST_F(FrameControls, FrameDumpTakesTheFirstFreeNumberAndNeverOverwrites) {
    { std::ofstream("frame0000.ppm") << "an earlier run's dump"; }
    { std::ofstream("frame0002.ppm") << "another"; }
    start();
    sp.frame().key(KEY_P).frame().key(KEY_P).frame().key(KEY_P);
    run_frames(3);
    EXPECT_EQ(file_bytes("frame0000.ppm"), "an earlier run's dump");
    EXPECT_EQ(file_bytes("frame0002.ppm"), "another");
    for (const char* name : {"frame0001.ppm", "frame0003.ppm", "frame0004.ppm"})
        EXPECT_EQ(file_bytes(name).size(), 15u + SIM_W * SIM_H * 3) << name;
    EXPECT_EQ(frame_dump_number, 5);
}

TEST_F(FrameControls, HelpAndVersionPrintAndEndTheRunWithoutAWindow) {
    for (const char* arg : {"--help", "help", "-h", "--version", "version"}) {
        std::vector<std::string> args = {"zubrik", arg};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        EXPECT_EQ(app_startup(2, argv.data(), &sp), 0) << arg;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(sp.window_w, 0) << arg;
        if (std::strstr(arg, "version")) {
            EXPECT_EQ(out, "zubrik 24.9\n");
        } else {
            for (const char* word : {"fps:N", "scale:N", "F1", "zubrik.def", "zubrik.conf", "stamps/"})
                EXPECT_NE(out.find(word), std::string::npos) << word;
        }
    }
    EXPECT_FALSE(std::filesystem::exists("zubrik.def")) << "printing help writes no file";
}

TEST_F(FrameControls, HelpListsEveryGroupAndFitsItsBox) {
    int groups = 0;
    for (int i = 0; i < HELP_LINE_COUNT; i++)
        if (!HELP_LINES[i].keys && HELP_LINES[i].what) groups++;
    EXPECT_EQ(groups, 6);
    static FrameBuffer fb;
    std::memset(fb.pixels, 0, sizeof fb.pixels);
    draw_help(fb);
    for (int x = 0; x < FB_W; x++) EXPECT_EQ(fb.pixels[(SIM_H - 2) * FB_W + x], 0u) << "help runs past its box";
    // No line is cut short: each text ends before the clipping would set in.
    for (int i = 0; i < HELP_LINE_COUNT; i++) {
        const HelpLine& l = HELP_LINES[i];
        if (!l.keys) continue;
        EXPECT_LT(text_width(l.keys), HELP_KEYS_W - HELP_CLIP_MARGIN) << l.keys;
        EXPECT_LT(text_width(l.what), HELP_WHAT_W - HELP_CLIP_MARGIN) << l.what;
    }
}

// The HUD counts every frame of the last second, however many there are.
TEST_F(FrameControls, HudCountsAnyNumberOfFramesASecond) {
    constexpr int64_t SECOND = 1000000000;
    for (int per_second : {60, 1000, 1001, 25000}) {
        SCOPED_TRACE(per_second);
        hud_reset();
        const int64_t start_ns = 50 * SECOND;
        for (int i = 0; i < 2 * per_second; i++) hud_record_frame(start_ns + i * (SECOND / per_second), 1000);
        double sim_ms = 0;
        const int counted = hud_frames_last_second(start_ns + 2 * SECOND - SECOND / per_second, &sim_ms);
        EXPECT_NEAR(counted, per_second, per_second / 100 + 1);
        EXPECT_NEAR(sim_ms, 0.001, 1e-9);
    }
}

}  // namespace
