// The update pass against its plain, unoptimised rendering (support/reference_pass.h): both run the same start states
// (built-in scenes and a dense random one with walls, charges and pressure) and must agree on every byte of
// the state, every pixel and the random sequence after every frame.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "gfx/display.h"
#include "gfx/frame_buffer.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/random.h"
#include "sim/scenes.h"
#include "sim/state_dump.h"
#include "sim/update.h"
#include "sim_scene.h"
#include "support/reference_pass.h"

using sim_test::build_random_scene;
using sim_test::paused;

namespace {

// One frame as the tool runs it, with either pass.
void frame(FrameBuffer& buf, bool reference) {
    air_prepare();
    if (!paused) air_step();
    std::memset(buf.pixels, 0, sizeof(uint32_t) * SIM_W * SIM_H);
    if (reference) reference_pass(buf, paused); else update_pass(buf, paused);
    if (display_mode == DisplayMode::Fire) render_fire(buf);
}

// FNV-1a over the state dump, the simulation rows of the picture and the generator.
uint64_t fingerprint(const std::vector<uint8_t>& dump, const FrameBuffer& buf) {
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](const void* data, size_t n) {
        const uint8_t* b = (const uint8_t*)data;
        for (size_t k = 0; k < n; k++) h = (h ^ b[k]) * 1099511628211ull;
    };
    add(dump.data(), dump.size());
    add(buf.pixels, sizeof(uint32_t) * SIM_W * SIM_H);
    // Including the generator catches an extra or missing draw in the frame where it happens, even
    // if no particle shows it yet.
    add(&sim_rand_state, sizeof sim_rand_state);
    return h;
}

// Runs both passes from the same start and reports the first frame where they part.
void compare(const char* what, int frames, DisplayMode mode, int paused_from) {
    static std::vector<uint8_t> start(STATE_DUMP_SIZE), a(STATE_DUMP_SIZE), b(STATE_DUMP_SIZE);
    static FrameBuffer fa, fb;
    state_dump_encode(start.data());
    // The generator is saved and restored separately beside the dump, since both passes must begin
    // with the same next number.
    const RandState rand0 = sim_rand_state;
    display_mode = mode;
    std::memset(fa.pixels, 0, sizeof fa.pixels);
    std::memset(fb.pixels, 0, sizeof fb.pixels);
    std::vector<uint64_t> prints;
    for (int f = 0; f < frames; f++) {
        paused = f >= paused_from;
        frame(fa, false);
        state_dump_encode(a.data());
        prints.push_back(fingerprint(a, fa));
    }
    ASSERT_EQ(state_dump_decode(start.data(), start.size()), STATE_OK);
    sim_rand_state = rand0;
    for (int f = 0; f < frames; f++) {
        paused = f >= paused_from;
        frame(fb, true);
        state_dump_encode(b.data());
        ASSERT_EQ(fingerprint(b, fb), prints[f]) << what << ": state, picture or draws differ after frame " << f + 1;
    }
    // The last frames in full, byte for byte.
    size_t at = 0;
    while (at < b.size() && a[at] == b[at]) at++;
    // The division turns the first differing byte into a record number, past the first 8 bytes and
    // at 32 bytes a record: byte 171 lies in record 5.
    EXPECT_EQ(at, b.size()) << what << ": record " << (at - 8) / 32;
    EXPECT_EQ(0, std::memcmp(fa.pixels, fb.pixels, sizeof(uint32_t) * SIM_W * SIM_H));
    paused = false;
}

TEST(ReferencePass, LabSceneInFireMode) {
    ASSERT_TRUE(scene_build("lab"));
    // The last ten of the 80 frames run paused, which checks that drawing alone agrees too. A
    // start beyond the frame count, such as 1000 elsewhere, means no pause.
    compare("lab", 80, DisplayMode::Fire, 70);
}

TEST(ReferencePass, MixedSceneInVelocityMode) {
    ASSERT_TRUE(scene_build("mixed"));
    compare("mixed", 40, DisplayMode::Velocity, 1000);
}

TEST(ReferencePass, DenseRandomSceneWithWallsChargesAndPressure) {
    for (unsigned seed : {1u, 2u}) {
        build_random_scene(seed);
        compare(seed == 1 ? "random 1" : "random 2", 25, seed == 1 ? DisplayMode::Fire : DisplayMode::Pressure, 20);
    }
}

TEST(ReferencePass, MessyRandomSceneWithSharedPixelsAndHighPressure) {
    // Strayed positions put several records on one pixel, where the map can hold only one of them,
    // so this covers stale and missing entries.
    build_random_scene(4, false, true);
    compare("messy", 25, DisplayMode::Fire, 1000);
}

TEST(ReferencePass, DenseConductiveWiresFullOfSparks) {
    // About a third of the cells become conductive and at least a third of the particles sparks,
    // which puts the flood and its wire crossings under load.
    build_random_scene(3, true);
    compare("wires", 25, DisplayMode::Fire, 1000);
}

}  // namespace
