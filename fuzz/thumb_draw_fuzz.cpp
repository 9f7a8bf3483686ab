// Fuzz target of the thumbnail renderer: the input drawn as a compressed thumbnail at the browser's two
// factors, once partly off the frame buffer, and as a raw map when it is long enough.
#include <cstddef>
#include <cstdint>
#include "gfx/frame_buffer.h"
#include "io/thumbnail.h"

static FrameBuffer fb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)1 << 24) return 0;
    thumb_draw(data, (int)size, true, fb, 10, 10, 6);
    thumb_draw(data, (int)size, true, fb, -20, 400, 3);
    if (size >= (size_t)THUMB_MAP_SIZE) thumb_draw(data, (int)size, false, fb, 0, 0, 4);
    return 0;
}
