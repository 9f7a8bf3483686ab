// Fuzz target of the last-session reader: the input is the file saves/last-session. A damaged file leaves the
// sandbox as it was; a restored one must simulate a frame like any other state.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "app/last_session.h"
#include "gfx/display.h"
#include "gfx/frame_buffer.h"
#include "io/files.h"
#include "sim/air.h"
#include "sim/sim_frame.h"

static char dir[] = "/tmp/zubrik-session-fuzz-XXXXXX";
static std::string path;
static FrameBuffer frame;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!mkdtemp(dir)) std::abort();
    path = std::string(dir) + "/last-session";
    std::atexit([] { std::filesystem::remove_all(dir); });
    air_init_kernel();
    init_glow_kernel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)1 << 24 || !atomic_write_file(path.c_str(), data, size)) return 0;
    simulation_reset();
    std::string why;
    SessionRead r = last_session_read(path, &why);
    if (r == SessionRead::Damaged && why.empty()) std::abort();   // every refusal says why
    if (r == SessionRead::Restored) simulate_frame(frame, false);
    return 0;
}
