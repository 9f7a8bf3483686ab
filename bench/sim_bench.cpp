// Frame cost of the simulation in fire display, on the three built-in scenes: the empty area, about 100,000
// particles of every element in bands, and the whole area full of water.
#include <benchmark/benchmark.h>
#include "gfx/display.h"
#include "gfx/frame_buffer.h"
#include "sim/air.h"
#include "sim/scenes.h"
#include "sim/sim_frame.h"
#include "sim/update.h"

namespace {

FrameBuffer frame;

// Each scene is built afresh every `span` frames (untimed), so the figure is the mean over its first
// `span` frames however many iterations the library runs.
void run_scene(benchmark::State& state, const char* scene, int span) {
    air_init_kernel();
    init_glow_kernel();
    display_mode = DisplayMode::Fire;
    SimFrameClock clock{};
    int age = span;
    for (auto _ : state) {
        if (age == span) {
            state.PauseTiming();
            scene_build(scene);
            age = 0;
            state.ResumeTiming();
        }
        sim_frame_clock = &clock;
        simulate_frame(frame, false);
        sim_frame_clock = nullptr;
        age++;
        benchmark::DoNotOptimize(frame.pixels[0]);
    }
    const double n = clock.frames ? (double)clock.frames : 1.0;
    state.counters["air_ms"] = clock.air_ns / n / 1e6;
    state.counters["update_ms"] = clock.update_ns / n / 1e6;
    state.counters["display_ms"] = clock.display_ns / n / 1e6;
}

void BM_EmptyArea(benchmark::State& state) { run_scene(state, "empty", 200); }
void BM_MixedBands(benchmark::State& state) { run_scene(state, "mixed", 200); }
void BM_FullOfWater(benchmark::State& state) { run_scene(state, "water", 200); }

BENCHMARK(BM_EmptyArea)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_MixedBands)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_FullOfWater)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace

BENCHMARK_MAIN();
