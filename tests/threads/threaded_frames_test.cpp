// Frames run on the worker pool against frames on one thread: the same picture and random sequence after every
// frame and the same state, for every built-in scene in every display mode.
#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include "gfx/display.h"
#include "gfx/worker_pool.h"
#include "sim/random.h"
#include "sim/scenes.h"
#include "sim/sim_frame.h"
#include "sim/state_dump.h"

#ifndef THREADED_TEST_FRAMES
#define THREADED_TEST_FRAMES 300
#endif

namespace {

constexpr int FRAMES = THREADED_TEST_FRAMES;
constexpr int STATE_EVERY = 100;   // the whole state is compared this often, and after the last frame
// Frames f with f % PAUSE_CYCLE >= PAUSE_FROM run paused (the particles drawn, not moved).
constexpr int PAUSE_CYCLE = 50, PAUSE_FROM = 45;

uint64_t hash_words(uint64_t h, const void* data, size_t n) {
    for (size_t k = 0; k + 4 <= n; k += 4) {
        uint32_t w;
        std::memcpy(&w, (const uint8_t*)data + k, 4);
        h = (h ^ w) * 1099511628211ull;
    }
    return h;
}

struct FrameRun {
    std::vector<uint64_t> frame_prints;   // the picture and the generator after each frame
    std::vector<uint64_t> state_prints;   // the whole state every STATE_EVERY frames
    std::vector<uint8_t> last_state;
};

FrameRun run_scene(const std::string& scene, DisplayMode mode, int threads) {
    static FrameBuffer buf;
    std::memset(buf.pixels, 0, sizeof buf.pixels);
    display_reset();
    display_mode = mode;
    EXPECT_TRUE(scene_build(scene.c_str())) << scene;
    sim_rand_reset();
    worker_pool_start(threads);
    FrameRun run;
    run.last_state.resize(STATE_DUMP_SIZE);
    for (int f = 0; f < FRAMES; f++) {
        simulate_frame(buf, f % PAUSE_CYCLE >= PAUSE_FROM);
        uint64_t h = hash_words(1469598103934665603ull, buf.pixels, sizeof buf.pixels);
        h = hash_words(h, sim_rand_state.r, sizeof sim_rand_state.r);
        run.frame_prints.push_back(h ^ (uint64_t)sim_rand_state.pos);
        if ((f + 1) % STATE_EVERY == 0 || f + 1 == FRAMES) {
            state_dump_encode(run.last_state.data());
            run.state_prints.push_back(hash_words(1469598103934665603ull, run.last_state.data(), STATE_DUMP_SIZE));
        }
    }
    worker_pool_stop();
    return run;
}

std::vector<std::string> built_in_scenes() {
    std::vector<std::string> names;
    std::istringstream in(scene_names());
    for (std::string name; in >> name;) names.push_back(name);
    return names;
}

struct Case {
    std::string scene;
    DisplayMode mode;
    int threads;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const std::string& scene : built_in_scenes())
        for (int m = 0; m < DISPLAY_MODE_COUNT; m++) all.push_back({scene, (DisplayMode)m, 4});
    // Counts that do not divide the work evenly, on the scenes with streamlines and fire.
    all.push_back({"dense", DisplayMode::Fire, 3});
    all.push_back({"dense", DisplayMode::Fire, WORKER_POOL_MAX_THREADS});
    all.push_back({"fire", DisplayMode::Fire, 2});
    return all;
}

class ThreadedFrames : public testing::TestWithParam<Case> {};

TEST_P(ThreadedFrames, AreTheFramesOfOneThread) {
    const Case& c = GetParam();
    const FrameRun one = run_scene(c.scene, c.mode, 1);
    const FrameRun many = run_scene(c.scene, c.mode, c.threads);
    for (int f = 0; f < FRAMES; f++)
        ASSERT_EQ(one.frame_prints[f], many.frame_prints[f]) << "the picture first differs after frame " << f + 1;
    EXPECT_EQ(one.state_prints, many.state_prints);
    EXPECT_EQ(0, std::memcmp(one.last_state.data(), many.last_state.data(), STATE_DUMP_SIZE));
    display_reset();
}

INSTANTIATE_TEST_SUITE_P(Scenes, ThreadedFrames, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return info.param.scene + "_mode" + std::to_string((int)info.param.mode) + "_on_" +
                                    std::to_string(info.param.threads);
                         });

}  // namespace
