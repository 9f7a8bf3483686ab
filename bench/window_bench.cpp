// The real window's frame rate flat out, and where its frames go: opens a save in the application over the
// SDL backend (run it under an X server, e.g. Xvfb), runs its frame loop and prints the frames a second, the
// simulation's time and every other part of the frame, and the whole frame over the simulation's time.
// usage: window_bench SAVE [FRAMES] [WARM-UP FRAMES]   (run it in a scratch folder: it writes its files there)
// WINDOW_BENCH_PRESENT_THREAD=0 or 1 in the environment turns the present's own thread off or on.
#include <cstdio>
#include <cstdlib>
#include "app/app.h"
#include "platform/frame_pacer.h"
#include "platform/sdl/sdl_platform.h"

namespace {

long count_argument(const char* text, long fallback) {
    if (!text) return fallback;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return (*end == '\0' && n > 0 && n <= 1000000) ? n : -1;
}

void print_parts(const AppFrameClock& c, double wall_ns) {
    const double n = (double)c.frames, ms = 1e6 * n;
    const double frame_ms = wall_ns / ms, sim_ms = c.sim_ns / ms;
    std::printf("frames %ld: %.1f frames a second, %.4f ms a frame, simulation %.4f ms, whole/simulation %.3f\n",
                c.frames, 1e9 * n / wall_ns, frame_ms, sim_ms, sim_ms > 0 ? frame_ms / sim_ms : 0.0);
    std::printf("  signs+capture %.4f  menu band %.4f  events+keys+mouse %.4f  overlays %.4f  HUD %.4f  "
                "present %.4f  (ms a frame)\n",
                c.signs_ns / ms, c.menu_ns / ms, c.input_ns / ms, c.overlays_ns / ms, c.hud_ns / ms,
                c.present_ns / ms);
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = count_argument(argc > 2 ? argv[2] : nullptr, 200);
    const long warm_up = count_argument(argc > 3 ? argv[3] : nullptr, 5);
    if (argc < 2 || argc > 4 || frames < 0 || warm_up < 0) {
        std::fprintf(stderr, "usage: window_bench SAVE [FRAMES] [WARM-UP FRAMES]\n");
        return 2;
    }
    char fps[] = "fps:0", fresh[] = "fresh", name[] = "zubrik";
    char* args[] = {name, fps, fresh, argv[1], nullptr};
    const int code = app_startup(4, args, sdl_platform());
    if (code >= 0) return code;
    // WINDOW_BENCH_PRESENT_THREAD=0 or 1 sets whether the blit runs on its own thread, to compare the two.
    if (const char* on = std::getenv("WINDOW_BENCH_PRESENT_THREAD")) sdl_platform_present_on_thread(on[0] == '1');
    for (long f = 0; f < warm_up; f++)
        if (!app_frame()) return 1;
    AppFrameClock clock{};
    app_frame_clock = &clock;
    const int64_t start = FramePacer::now_ns();
    for (long f = 0; f < frames; f++)
        if (!app_frame()) return 1;
    const int64_t end = FramePacer::now_ns();
    app_frame_clock = nullptr;
    print_parts(clock, (double)(end - start));
    return app_exit();
}
