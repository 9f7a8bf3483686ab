// Fuzz target of the save reader: each input is loaded in replace mode, then merged again at an offset over
// what the first load left.
#include <cstddef>
#include <cstdint>
#include "io/save_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)1 << 24) return 0;
    save_read(data, (int)size, true, 0, 0);
    save_read(data, (int)size, false, 262, 190);
    return 0;
}
