// The real frame side by side with the straightforward implementation of the same rules (the reference pass,
// the plain version of every fast path, the scalar air step, the glow without AVX2, one thread): each built-in
// scene's frames from the same start, in alternating rounds (the real frame on one thread, on the pool's
// threads, the straightforward one), the least time of each, and the ratios. After every round its state dump,
// picture and random sequence must equal the others', so all did the same work.
// usage: side_by_side_bench [--threads N] [FRAMES [ROUNDS [SCENE...]]]
//   (defaults: the machine's automatic thread count, 200 frames, 5 rounds, dense fire lava water empty)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "gfx/display.h"
#include "gfx/frame_buffer.h"
#include "gfx/worker_pool.h"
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

// How a round runs its frames.
enum class Way { Real, RealThreaded, Straightforward };
constexpr int WAYS = 3;

// One round from the start state: `frames` frames one way; the time a frame. The end state's dump goes into
// `end`, its picture stays in `frame`.
double run_round(const std::vector<uint8_t>& start, const RandState& rand0, int frames, Way way, int threads,
                 std::vector<uint8_t>& end) {
    worker_pool_start(way == Way::RealThreaded ? threads : 1);
    clear_fire_and_trails();
    if (state_dump_decode(start.data(), start.size()) != STATE_OK) std::abort();
    sim_rand_state = rand0;
    std::memset(frame.pixels, 0, sizeof frame.pixels);
    const bool plain = way == Way::Straightforward;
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

// What a round left: the state dump, the picture and the random sequence.
struct Outcome {
    std::vector<uint8_t> dump = std::vector<uint8_t>(STATE_DUMP_SIZE);
    FrameBuffer picture;
    RandState rand;
    bool operator==(const Outcome& o) const {
        return dump == o.dump && std::memcmp(picture.pixels, o.picture.pixels, sizeof picture.pixels) == 0 &&
               std::memcmp(&rand, &o.rand, sizeof rand) == 0;
    }
};

// The scene's figures: false when the ways parted.
bool compare_scene(const char* scene, int frames, int rounds, int threads) {
    if (!scene_build(scene)) {
        std::fprintf(stderr, "side_by_side_bench: unknown scene '%s' (known: %s)\n", scene, scene_names());
        return false;
    }
    static std::vector<uint8_t> start(STATE_DUMP_SIZE);
    static Outcome outcome[WAYS];
    state_dump_encode(start.data());
    const RandState rand0 = sim_rand_state;
    double best[WAYS] = {1e30, 1e30, 1e30};
    for (int r = 0; r < rounds; r++) {
        for (int w = 0; w < WAYS; w++) {
            const double ms = run_round(start, rand0, frames, (Way)w, threads, outcome[w].dump);
            outcome[w].picture = frame;
            outcome[w].rand = sim_rand_state;
            best[w] = ms < best[w] ? ms : best[w];
        }
        if (!(outcome[0] == outcome[1]) || !(outcome[0] == outcome[2])) {
            std::fprintf(stderr, "side_by_side_bench: %s: the ways' frames part\n", scene);
            return false;
        }
    }
    const double plain = best[(int)Way::Straightforward];
    std::printf("%-8s %9.3f %9.3f %16.3f %9.3f %9.3f\n", scene, best[0], best[1], plain, best[0] / plain,
                best[1] / plain);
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
    int threads = worker_pool_automatic_threads();
    int a = 1;
    if (a + 1 < argc && std::strcmp(argv[a], "--threads") == 0) {
        threads = count_argument(argv[a + 1], 0);
        a += 2;
    }
    const int frames = count_argument(argc > a ? argv[a] : nullptr, 200);
    const int rounds = count_argument(argc > a + 1 ? argv[a + 1] : nullptr, 5);
    if (frames < 0 || rounds < 0 || threads < 1 || threads > WORKER_POOL_MAX_THREADS) {
        std::fprintf(stderr, "usage: side_by_side_bench [--threads N] [FRAMES [ROUNDS [SCENE...]]]\n");
        return 2;
    }
    std::vector<const char*> scenes{"dense", "fire", "lava", "water", "empty"};
    if (argc > a + 2) scenes.assign(argv + a + 2, argv + argc);
    air_init_kernel();
    init_glow_kernel();
    display_mode = DisplayMode::Fire;
    std::printf("%d frames from each start, least of %d alternating rounds (ms a frame); threaded: %d threads\n",
                frames, rounds, threads);
    std::printf("%-8s %9s %9s %16s %9s %9s\n", "scene", "real", "threaded", "straightforward", "ratio",
                "threaded");
    bool same = true;
    for (const char* scene : scenes) same = compare_scene(scene, frames, rounds, threads) && same;
    worker_pool_stop();
    return same ? 0 : 1;
}
