// Fuzz target of the save preview renderer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "io/save_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)1 << 24) return 0;
    int w = 0, h = 0;
    uint32_t* img = save_preview(data, (int)size, &w, &h);
    if (img) {
        // Touch the last pixel so a picture smaller than it claims shows up.
        volatile uint32_t last = img[(size_t)w * h - 1];
        (void)last;
        std::free(img);
    }
    return 0;
}
