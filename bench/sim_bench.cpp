// Frame cost of the simulation in fire display: the built-in scenes (the empty area, about 100,000 particles
// of every element in bands, the same area of dust, the whole area full of water, the dense mixed state among
// walls, the fire-heavy and the lava-heavy states), and the scaling series of
// mixed particles, which prints the update pass's nanoseconds per live particle.
#include <benchmark/benchmark.h>
#include <functional>
#include "gfx/display.h"
#include "gfx/frame_buffer.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/scenes.h"
#include "sim/sim_frame.h"
#include "sim/update.h"

namespace {

FrameBuffer frame;

// Each state is built afresh every `span` frames (untimed), so the figure is the mean over its first
// `span` frames however many iterations the library runs. The live count is taken between frames, untimed.
void run_frames(benchmark::State& state, const std::function<void()>& build, int span) {
    air_init_kernel();
    init_glow_kernel();
    display_mode = DisplayMode::Fire;
    SimFrameClock clock{};
    int age = span;
    double live = 0.0;
    for (auto _ : state) {
        if (age == span) {
            state.PauseTiming();
            build();
            age = 0;
            state.ResumeTiming();
        }
        sim_frame_clock = &clock;
        simulate_frame(frame, false);
        sim_frame_clock = nullptr;
        age++;
        benchmark::DoNotOptimize(frame.pixels[0]);
        state.PauseTiming();
        live += (double)particle_live_count();
        state.ResumeTiming();
    }
    const double n = clock.frames ? (double)clock.frames : 1.0;
    state.counters["air_ms"] = clock.air_ns / n / 1e6;
    state.counters["update_ms"] = clock.update_ns / n / 1e6;
    state.counters["display_ms"] = clock.display_ns / n / 1e6;
    state.counters["live"] = live / n;
    state.counters["update_ns_per_live"] = live > 0.0 ? clock.update_ns / live : 0.0;   // every run has it
}

void run_scene(benchmark::State& state, const char* scene, int span) {
    run_frames(state, [scene] { scene_build(scene); }, span);
}

void BM_EmptyArea(benchmark::State& state) { run_scene(state, "empty", 200); }
void BM_MixedBands(benchmark::State& state) { run_scene(state, "mixed", 200); }
void BM_DustBands(benchmark::State& state) { run_scene(state, "dust", 200); }
void BM_FullOfWater(benchmark::State& state) { run_scene(state, "water", 200); }
void BM_DenseMixedWithWalls(benchmark::State& state) { run_scene(state, "dense", 200); }
void BM_FireHeavy(benchmark::State& state) { run_scene(state, "fire", 200); }
void BM_LavaHeavy(benchmark::State& state) { run_scene(state, "lava", 200); }
void BM_MixedScaling(benchmark::State& state) {
    const int count = (int)state.range(0);
    run_frames(state, [count] { scene_build_mixed(count); }, 100);
}

BENCHMARK(BM_EmptyArea)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_MixedBands)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_DustBands)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_FullOfWater)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_DenseMixedWithWalls)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_FireHeavy)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_LavaHeavy)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_MixedScaling)->Unit(benchmark::kMillisecond)->Iterations(300)
    ->Arg(10000)->Arg(30000)->Arg(100000)->Arg(200000);

}  // namespace

BENCHMARK_MAIN();
