// Fuzz target of the save reader: each input is loaded as a save file, and again as four header bytes and an
// uncompressed body; each load runs in replace mode and then merged at an offset over what it left.
#include <cstddef>
#include <cstdint>
#include "format/save_format.h"
#include "save_body.h"

static void load_both_ways(const uint8_t* data, size_t size) {
    save_read(data, (int)size, true, 0, 0);
    save_read(data, (int)size, false, 262, 190);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t)1 << 22) return 0;
    load_both_ways(data, size);
    std::vector<uint8_t> save;
    if (save_from_body(data, size, save)) load_both_ways(save.data(), save.size());
    return 0;
}
