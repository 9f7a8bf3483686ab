// Benchmarks of the air step, the wall drawing, and whole frames of a scene with walls of every kind and fans.
#include <benchmark/benchmark.h>
#include <cstring>
#include "gfx/display.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/paint.h"
#include "sim/particles.h"
#include "sim/scenes.h"
#include "sim/sim_frame.h"
#include "sim/update.h"
#include "sim/walls.h"

namespace {

FrameBuffer frame;

void clear_everything() {
    particle_clear_all();
    std::memset(&position_map, 0, sizeof position_map);
    walls_clear();
    air_clear();
    clear_fire_and_trails();
    air_init_kernel();
}

// A wall of every kind, a wired E-wall and detector, two aimed fans and a few streamlines.
void lay_walls() {
    static const int walls[] = {WALL_CONDUCTOR, WALL_EWALL,  WALL_DETECTOR, WALL_LIQUID_ONLY,
                                WALL_ABSORB,    WALL_SOLID,  WALL_AIR_ONLY, WALL_GRANULAR_ONLY};
    int x = 16;
    for (int w : walls) {
        paint_box(x, 200, x + 40, 215, wall_material(w));
        x += 64;
    }
    paint_line(40, 260, 300, 260, 0, wall_material(WALL_CONDUCTOR));
    paint_disc(36, 260, 0, wall_material(WALL_DETECTOR));
    paint_line(304, 260, 360, 260, 0, wall_material(WALL_EWALL));
    paint_box(60, 330, 100, 350, wall_material(WALL_FAN));
    aim_fan(70, 340, 0.6f, -0.9f);
    paint_box(400, 330, 440, 350, wall_material(WALL_FAN));
    aim_fan(410, 340, -0.7f, -0.4f);
    for (int k = 0; k < 8; k++) paint_disc(40 + k * 60, 100, 0, wall_material(WALL_STREAMLINE));
}

// Stirred air: the fans blowing for a while, plus some pressure pockets.
void stir_air() {
    for (int c = 0; c < GRID_CELLS; c++) {
        air.pressure[c] = (float)((c * 37) % 41 - 20) * 0.5f;
        air.vx[c] = (float)((c * 13) % 17 - 8) * 0.25f;
        air.vy[c] = (float)((c * 7) % 19 - 9) * 0.25f;
    }
    for (int k = 0; k < 30; k++) {
        air_prepare();
        air_step();
    }
}

void BM_AirPrepareAndStep(benchmark::State& state) {
    clear_everything();
    lay_walls();
    stir_air();
    for (auto _ : state) {
        air_prepare();
        air_step();
        benchmark::DoNotOptimize(air.pressure[GRID_CELLS / 2]);
    }
}
BENCHMARK(BM_AirPrepareAndStep)->Unit(benchmark::kMicrosecond);

// The four-lane path, as on processors without AVX2.
void BM_AirPrepareAndStepSse2(benchmark::State& state) {
    clear_everything();
    lay_walls();
    stir_air();
    air_vector_lanes = 4;
    for (auto _ : state) {
        air_prepare();
        air_step();
        benchmark::DoNotOptimize(air.pressure[GRID_CELLS / 2]);
    }
    air_vector_lanes = -1;
}
BENCHMARK(BM_AirPrepareAndStepSse2)->Unit(benchmark::kMicrosecond);

void BM_AirPrepareAndStepScalar(benchmark::State& state) {
    clear_everything();
    lay_walls();
    stir_air();
    for (auto _ : state) {
        air_prepare();
        air_step_scalar();
        benchmark::DoNotOptimize(air.pressure[GRID_CELLS / 2]);
    }
}
BENCHMARK(BM_AirPrepareAndStepScalar)->Unit(benchmark::kMicrosecond);

void BM_DrawWalls(benchmark::State& state) {
    clear_everything();
    lay_walls();
    charge_flood(9, 65);
    for (auto _ : state) {
        mark_draw_and_decay_walls(frame, true);   // paused: the charges stay as they are
        benchmark::DoNotOptimize(frame.pixels[200 * FB_W + 20]);
    }
}
BENCHMARK(BM_DrawWalls)->Unit(benchmark::kMicrosecond);

void BM_DrawWallsEmptyGrid(benchmark::State& state) {
    clear_everything();
    for (auto _ : state) {
        mark_draw_and_decay_walls(frame, false);
        benchmark::DoNotOptimize(frame.pixels[0]);
    }
}
BENCHMARK(BM_DrawWallsEmptyGrid)->Unit(benchmark::kMicrosecond);

// Frames of a built-in scene with the walls above laid over it; the scene is rebuilt every 200 frames so
// that it does not settle.
void run_frames(benchmark::State& state, const char* scene) {
    int frames = 0;
    for (auto _ : state) {
        if (frames % 200 == 0) {
            state.PauseTiming();
            scene_build(scene);
            air_init_kernel();
            lay_walls();
            display_mode = DisplayMode::Fire;
            state.ResumeTiming();
        }
        simulate_frame(frame, false);
        frames++;
    }
}

// About 100,000 particles of every element in bands, crossed by walls of every kind and two fans.
void BM_FrameMixedWithWalls(benchmark::State& state) { run_frames(state, "mixed"); }
BENCHMARK(BM_FrameMixedWithWalls)->Unit(benchmark::kMillisecond);

void BM_FrameMixedNoWalls(benchmark::State& state) {
    int frames = 0;
    for (auto _ : state) {
        if (frames % 200 == 0) {
            state.PauseTiming();
            scene_build("mixed");
            air_init_kernel();
            display_mode = DisplayMode::Fire;
            state.ResumeTiming();
        }
        simulate_frame(frame, false);
        frames++;
    }
}
BENCHMARK(BM_FrameMixedNoWalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
