// The real frame side by side with the straightforward implementation of the same rules (the reference pass,
// the plain version of every fast path, the scalar air step, the glow without AVX2): each built-in scene's
// frames from the same start, in alternating rounds, the least time of each, and the ratio. After every
// straightforward round its state dump and picture must equal the real round's, so both did the same work.
// usage: side_by_side_bench [FRAMES [ROUNDS [SCENE...]]]   (defaults: 200 frames, 5 rounds, dense fire lava water empty)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "gfx/display.h"
#include "gfx/frame_buffer.h"
#include "sim/air.h"
#include "sim/random.h"
#include "sim/scenes.h"
#include "sim/sim_frame.h"
#include "sim/state_dump.h"
#include "support/reference_pass.h"

namespace {

FrameBuffer frame;

double now_ms() {
    using namespace std::chrono;
    return (double)duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 1e6;
}

// One round from the start state: `frames` frames, the real or the straightforward way; the time a frame.
// The end state's dump goes into `end`.
double run_round(const std::vector<uint8_t>& start, const RandState& rand0, int frames, bool plain,
                 std::vector<uint8_t>& end) {
    clear_fire_and_trails();
    if (state_dump_decode(start.data(), start.size()) != STATE_OK) std::abort();
    sim_rand_state = rand0;
    std::memset(frame.pixels, 0, sizeof frame.pixels);
    if (plain) use_plain_paths(true);
    const double t0 = now_ms();
    for (int f = 0; f < frames; f++) {
        if (plain) reference_frame(frame, false);
        else simulate_frame(frame, false);
    }
    const double t1 = now_ms();
    if (plain) use_plain_paths(false);
    state_dump_encode(end.data());
    return (t1 - t0) / frames;
}

// The scene's figures: false when the two ways parted.
bool compare_scene(const char* scene, int frames, int rounds) {
    if (!scene_build(scene)) {
        std::fprintf(stderr, "side_by_side_bench: unknown scene '%s' (known: %s)\n", scene, scene_names());
        return false;
    }
    static std::vector<uint8_t> start(STATE_DUMP_SIZE), real(STATE_DUMP_SIZE), plain(STATE_DUMP_SIZE);
    static FrameBuffer real_picture;
    state_dump_encode(start.data());
    const RandState rand0 = sim_rand_state;
    double best_real = 1e30, best_plain = 1e30;
    for (int r = 0; r < rounds; r++) {
        const double real_ms = run_round(start, rand0, frames, false, real);
        const RandState real_rand = sim_rand_state;
        std::memcpy(real_picture.pixels, frame.pixels, sizeof frame.pixels);
        const double plain_ms = run_round(start, rand0, frames, true, plain);
        if (real != plain || std::memcmp(&real_rand, &sim_rand_state, sizeof real_rand) != 0 ||
            std::memcmp(real_picture.pixels, frame.pixels, sizeof frame.pixels) != 0) {
            std::fprintf(stderr, "side_by_side_bench: %s: the straightforward frames part from the real ones\n",
                         scene);
            return false;
        }
        best_real = real_ms < best_real ? real_ms : best_real;
        best_plain = plain_ms < best_plain ? plain_ms : best_plain;
    }
    std::printf("%-8s %10.3f %16.3f %8.3f\n", scene, best_real, best_plain, best_real / best_plain);
    std::fflush(stdout);
    return true;
}

int count_argument(const char* text, int fallback) {
    if (!text) return fallback;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return (*end == '\0' && n > 0 && n <= 100000) ? (int)n : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = count_argument(argc > 1 ? argv[1] : nullptr, 200);
    const int rounds = count_argument(argc > 2 ? argv[2] : nullptr, 5);
    if (frames < 0 || rounds < 0) {
        std::fprintf(stderr, "usage: side_by_side_bench [FRAMES [ROUNDS [SCENE...]]]\n");
        return 2;
    }
    std::vector<const char*> scenes{"dense", "fire", "lava", "water", "empty"};
    if (argc > 3) scenes.assign(argv + 3, argv + argc);
    air_init_kernel();
    init_glow_kernel();
    display_mode = DisplayMode::Fire;
    std::printf("%d frames from each start, least of %d alternating rounds (ms a frame)\n", frames, rounds);
    std::printf("%-8s %10s %16s %8s\n", "scene", "real", "straightforward", "ratio");
    bool same = true;
    for (const char* scene : scenes) same = compare_scene(scene, frames, rounds) && same;
    return same ? 0 : 1;
}
