// What an undo step costs on the mixed scene (about 100,000 particles of every element): taking one (the
// state kept at the edit's start, compared and compressed at its end), restoring one, and its size.
#include <benchmark/benchmark.h>
#include "app/snapshot.h"
#include "app/undo.h"
#include "gfx/display.h"
#include "gfx/frame_buffer.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/paint.h"
#include "sim/scenes.h"
#include "sim/sim_frame.h"

namespace {

FrameBuffer frame;

void mixed_scene_running() {
    air_init_kernel();
    init_glow_kernel();
    scene_build("mixed");
    for (int f = 0; f < 30; f++) simulate_frame(frame, false);
}

void BM_UndoTakeStep(benchmark::State& state) {
    mixed_scene_running();
    undo_reset();
    int x = 20;
    for (auto _ : state) {
        state.PauseTiming();
        simulate_frame(frame, false);   // the scene runs on between edits, as it does for a user
        state.ResumeTiming();
        undo_begin();
        paint_box(x, 20, x + 10, 30, element_material(EL_WATR));   // a small box, as a user's edit
        benchmark::DoNotOptimize(undo_commit("box of WATR"));
        x = x >= 500 ? 20 : x + 12;
    }
    state.counters["bytes_per_step"] = undo_step_count() ? (double)undo_bytes() / undo_step_count() : 0.0;
    std::vector<uint8_t> raw;
    snapshot_take(raw);
    state.counters["plain_bytes"] = (double)raw.size();
}
BENCHMARK(BM_UndoTakeStep)->Unit(benchmark::kMillisecond);

void BM_UndoRestoreStep(benchmark::State& state) {
    mixed_scene_running();
    undo_reset();
    undo_begin();
    paint_box(20, 20, 60, 60, element_material(EL_WATR));
    undo_commit("box of WATR");
    const char* label = nullptr;
    bool back = true;
    for (auto _ : state) {
        // Each turn puts one state back (and keeps the one it replaced), alternately undo and redo.
        benchmark::DoNotOptimize(back ? undo(&label) : redo(&label));
        back = !back;
    }
}
BENCHMARK(BM_UndoRestoreStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
