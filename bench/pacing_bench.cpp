// How steadily the frame pacer keeps 60 frames a second: the mean and the spread of the frame times over ten
// seconds, with a frame's work of about 2 ms between waits as in the interactive program.
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>
#include "platform/frame_pacer.h"

namespace {

void busy_for(int64_t ns) {
    const int64_t until = FramePacer::now_ns() + ns;
    while (FramePacer::now_ns() < until) {
    }
}

void BM_PaceSixtyForTenSeconds(benchmark::State& state) {
    constexpr int FPS = 60, FRAMES = 600;
    std::vector<double> ms(FRAMES);
    for (auto _ : state) {
        FramePacer pacer;
        pacer.wait(FPS);
        int64_t last = FramePacer::now_ns();
        for (int f = 0; f < FRAMES; f++) {
            busy_for(2000000);
            pacer.wait(FPS);
            const int64_t now = FramePacer::now_ns();
            ms[f] = (double)(now - last) / 1e6;
            last = now;
        }
    }
    double mean = 0, worst = 0;
    for (double m : ms) mean += m;
    mean /= FRAMES;
    double var = 0;
    for (double m : ms) {
        var += (m - mean) * (m - mean);
        worst = std::fmax(worst, std::fabs(m - 1000.0 / FPS));
    }
    state.counters["mean_ms"] = mean;
    state.counters["stddev_ms"] = std::sqrt(var / FRAMES);
    state.counters["worst_off_ms"] = worst;
    state.counters["target_ms"] = 1000.0 / FPS;
}
BENCHMARK(BM_PaceSixtyForTenSeconds)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
