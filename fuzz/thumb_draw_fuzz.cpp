// Fuzz target of the thumbnail renderer: the input drawn as a compressed thumbnail at the browser's two
// factors (once partly off the frame buffer), and repeated into a raw pixel map drawn at the dialog's factor.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "gfx/frame_buffer.h"
#include "format/thumbnail.h"

static FrameBuffer fb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)1 << 22) return 0;
    thumb_draw(data, (int)size, true, fb, 10, 10, 6);
    thumb_draw(data, (int)size, true, fb, -20, 400, 3);
    if (size == 0) return 0;
    static std::vector<uint8_t> map(THUMB_MAP_SIZE);
    for (size_t i = 0; i < map.size(); i++) map[i] = data[i % size];
    thumb_draw(map.data(), (int)map.size(), false, fb, 0, 0, 4);
    return 0;
}
