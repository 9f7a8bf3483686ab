// Per-frame cost of the display-mode steps: the fire pass over an empty and over a burning grid (on one thread
// and on the worker pool), the air view, and the trail store.
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include "gfx/display.h"
#include "gfx/worker_pool.h"

namespace {

std::unique_ptr<FrameBuffer> frame() {
    auto fb = std::make_unique<FrameBuffer>();
    std::memset(fb->pixels, 0, sizeof fb->pixels);
    return fb;
}

void BM_RenderFireEmpty(benchmark::State& state) {
    display_reset();
    init_glow_kernel();
    auto fb = frame();
    for (auto _ : state) {
        render_fire(*fb);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderFireEmpty);

// A quarter of the grid kept burning at full strength, as a large fire keeps feeding it; on a worker pool of
// the argument's threads.
void BM_RenderFireBurningQuarter(benchmark::State& state) {
    display_reset();
    init_glow_kernel();
    worker_pool_start((int)state.range(0));
    auto fb = frame();
    for (auto _ : state) {
        for (int cy = 48; cy < GRID_H; cy++)
            for (int cx = 0; cx < GRID_W / 2; cx++) fire_add(cy * GRID_W + cx, 255, 120, 20);
        render_fire(*fb);
        benchmark::ClobberMemory();
    }
    worker_pool_stop();
}
BENCHMARK(BM_RenderFireBurningQuarter)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4);

void BM_AirView(benchmark::State& state) {
    static float pressure[GRID_CELLS], vx[GRID_CELLS], vy[GRID_CELLS];
    for (int i = 0; i < GRID_CELLS; i++) pressure[i] = (float)(i % 17) - 8.0f, vx[i] = 1.5f, vy[i] = -0.5f;
    auto fb = frame();
    display_mode = DisplayMode::Velocity;
    for (auto _ : state) {
        draw_air_view(*fb, pressure, vx, vy);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AirView);

void BM_PersistentStoreFadeFrame(benchmark::State& state) {
    auto fb = frame();
    for (int i = 0; i < FB_W * SIM_H; i++) fb->pixels[i] = (uint32_t)i * 2654435761u & 0xFFFFFF;
    for (auto _ : state) {
        persist_phase = 0;
        store_persist(*fb);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PersistentStoreFadeFrame);

}  // namespace
BENCHMARK_MAIN();
