// Fuzz target of the server's upload checks: the first byte chooses save or thumbnail, the rest is the
// upload. A save the server accepts must load in the client's save reader, and a thumbnail it accepts must
// draw in the client's renderer: the checks are the client's readers' own, on the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include "protocol/check.h"
#include "gfx/frame_buffer.h"
#include "format/save_format.h"
#include "format/thumbnail.h"

static FrameBuffer fb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > SAVE_BYTES_MAX + 1) return 0;
    std::string bytes((const char*)data + 1, size - 1);
    if (data[0] & 1) {
        if (thumb_bytes_ok(bytes) && thumb_draw((const uint8_t*)bytes.data(), (int)bytes.size(), true, fb, 0, 0, 4) != 0)
            abort();
        return 0;
    }
    if (save_bytes_ok(bytes) && save_read((const uint8_t*)bytes.data(), (int)bytes.size(), true, 0, 0) != LOAD_OK)
        abort();
    return 0;
}
