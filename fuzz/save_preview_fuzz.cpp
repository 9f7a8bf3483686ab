// Fuzz target of the save preview renderer, fed the input as a save file and as header bytes and a body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "format/save_format.h"
#include "save_body.h"

static void preview(const uint8_t* data, size_t size) {
    int w = 0, h = 0;
    uint32_t* img = save_preview(data, (int)size, &w, &h);
    if (img) {
        // Touch the last pixel so a picture smaller than it claims shows up.
        volatile uint32_t last = img[(size_t)w * h - 1];
        (void)last;
        std::free(img);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)1 << 22) return 0;
    preview(data, size);
    std::vector<uint8_t> save;
    if (save_from_body(data, size, save)) preview(save.data(), save.size());
    return 0;
}
