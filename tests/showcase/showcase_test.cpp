// The seeded samples keep going: each, opened from its save as the client opens it, runs 3,600 frames (a
// minute at 60 a second) and must keep changing its picture and keep at least a third of its particles.
#include "admin/seed.h"

#include "format/save_format.h"
#include "gfx/display.h"
#include "gfx/frame_buffer.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/random.h"
#include "sim/sim_frame.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

#ifdef __SANITIZE_ADDRESS__
// Under the sanitizers a frame costs some twenty times as much (several minutes a sample on a busy machine),
// and the frames are the same as without them: there the first five seconds of each sample are run for their
// memory checks, and the minute is the plain build's.
constexpr int RUN_FRAMES = 300;
#else
constexpr int RUN_FRAMES = 3600;
#endif
constexpr int LOOK_EVERY = 300;     // frames between two looks at the picture
constexpr int PICTURE_CHANGE_MIN = 500;  // pixels of the area that must differ from one look to the next
constexpr int REPORT_FRAME = RUN_FRAMES < 600 ? RUN_FRAMES : 600;

FrameBuffer frame;

const std::vector<SeedSample>& samples() {
    static const std::vector<SeedSample> all = seed_samples();
    return all;
}

int pixels_changed(const std::vector<uint32_t>& before) {
    int changed = 0;
    for (int i = 0; i < SIM_W * SIM_H; i++) changed += frame.pixels[i] != before[i];
    return changed;
}

class Showcase : public ::testing::TestWithParam<size_t> {};

TEST_P(Showcase, KeepsGoingForAMinute) {
    const SeedSample& sample = samples()[GetParam()];
    air_init_kernel();
    init_glow_kernel();
    set_display_mode(DisplayMode::Fire);
    ASSERT_EQ(save_read((const uint8_t*)sample.save.data(), (int)sample.save.size(), true, 0, 0), LOAD_OK);
    sim_rand_reset();  // the same frames at every run, whichever case ran before in this process
    const int start = particle_live_count();
    ASSERT_GT(start, 0);
    std::vector<uint32_t> last_look(frame.pixels, frame.pixels + SIM_W * SIM_H);
    int at_report = 0;
    for (int f = 1; f <= RUN_FRAMES; f++) {
        simulate_frame(frame, false);
        int live = particle_live_count();
        ASSERT_GE(3 * live, start) << "frame " << f << ": " << live << " of " << start << " particles left";
        if (f == REPORT_FRAME) at_report = live;
        if (f % LOOK_EVERY == 0) {
            int changed = pixels_changed(last_look);
            ASSERT_GE(changed, PICTURE_CHANGE_MIN) << "the picture stood still before frame " << f;
            last_look.assign(frame.pixels, frame.pixels + SIM_W * SIM_H);
        }
    }
    std::printf("%s: particles at frames 0, %d and %d: %d, %d, %d\n", sample.name.c_str(), REPORT_FRAME,
                RUN_FRAMES, start, at_report, particle_live_count());
}

INSTANTIATE_TEST_SUITE_P(Samples, Showcase, ::testing::Range<size_t>(0, samples().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // "Clone-fed waterfall" -> CloneFedWaterfall
                             std::string name;
                             bool word_start = true;
                             for (char c : samples()[info.param].name) {
                                 bool letter = std::isalnum((unsigned char)c) != 0;
                                 if (letter) name += word_start ? (char)std::toupper((unsigned char)c) : c;
                                 word_start = !letter;
                             }
                             return name;
                         });

}  // namespace
