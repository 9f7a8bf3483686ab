// What pictures and recordings cost the frame loop: a GIF frame of a busy picture (every pixel its own colour,
// so the palette is found by median cut), of a picture with few colours, and of an unchanged one; and a PNG.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "io/picture.h"
#include "io/recording.h"

namespace {

FrameBuffer frame;

std::string scratch(const char* name) { return std::filesystem::temp_directory_path() / name; }

void fill_busy(int shift) {
    for (int y = 0; y < FB_H; y++)
        for (int x = 0; x < FB_W; x++)
            frame.pixels[y * FB_W + x] = (uint32_t)(((x + shift) & 255) << 16 | (y & 255) << 8 | ((x * y + shift) & 255));
}

void fill_few(int shift) {
    for (int y = 0; y < FB_H; y++)
        for (int x = 0; x < FB_W; x++) frame.pixels[y * FB_W + x] = ((x + y + shift) / 16 % 8) * 0x202020u;
}

// One recorded frame, changed all over each time (busy or few colours) or not at all (still).
void record(benchmark::State& state, void (*fill)(int), bool changes) {
    const std::string path = scratch("zubrik-bench.gif");
    GifRecording* rec = gif_start(path.c_str(), GifTiming{60, 2});
    int shift = 0;
    fill(shift);
    for (auto _ : state) {
        if (changes) fill(++shift);
        gif_add_frame(rec, frame);
    }
    gif_finish(rec);
    std::filesystem::remove(path);
}

void BM_GifFrameBusy(benchmark::State& state) { record(state, fill_busy, true); }
void BM_GifFrameFewColours(benchmark::State& state) { record(state, fill_few, true); }
void BM_GifFrameStill(benchmark::State& state) { record(state, fill_few, false); }

void BM_PngPicture(benchmark::State& state) {
    const std::string path = scratch("zubrik-bench.png");
    fill_busy(0);
    for (auto _ : state) benchmark::DoNotOptimize(png_write(path.c_str(), frame));
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_GifFrameBusy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifFrameFewColours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifFrameStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngPicture)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
