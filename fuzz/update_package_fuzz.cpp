// Fuzz target of the update package reader and the signature check: any bytes are refused or unpacked to
// exactly the size their header names, and no signature made of them verifies under a configured key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "update/update.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    update_set_key_hex("3b6a27bcceb6a42d62a3a8d02a6f0d73653215771de243a63ac048a18b59da29");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    char* exe = nullptr;
    int length = -1;
    UpdateUnpack r = update_unpack((const char*)data, (int)size, &exe, &length);
    if (r == UPDATE_UNPACKED) {
        uint32_t field = (uint32_t)data[4] | (uint32_t)data[5] << 8 | (uint32_t)data[6] << 16 |
                         (uint32_t)data[7] << 24;
        if (!exe || length <= 0 || (uint32_t)length != field) std::abort();
    } else if (exe || length != 0) {
        std::abort();
    }
    std::free(exe);
    // The first 64 bytes taken as a signature of the rest: forging one is what the check exists to stop.
    if (size >= 64 && update_signature_valid("24.10", (const char*)data + 64, (int)(size - 64), (const char*)data, 64))
        std::abort();
    return 0;
}
