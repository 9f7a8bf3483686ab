// Fuzz target of the preferences reader: the input is written as the preferences file of a private
// directory and read back.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include "io/prefs.h"

static char dir[] = "/tmp/zubrik-prefs-fuzz-XXXXXX";
static char path[64];

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!mkdtemp(dir)) std::abort();
    std::snprintf(path, sizeof path, "%s/zubrik.def", dir);
    std::atexit([] { std::filesystem::remove_all(dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    Preferences p;
    prefs_read(p, path);
    if (strnlen(p.user_name, sizeof p.user_name) == sizeof p.user_name ||
        strnlen(p.auth_key, sizeof p.auth_key) == sizeof p.auth_key ||
        strnlen(p.proxy_text, sizeof p.proxy_text) == sizeof p.proxy_text)
        std::abort();  // a field left without its terminator
    if (p.screen_scale != 1 && p.screen_scale != 2) std::abort();
    if (p.display_mode < 0 || p.display_mode > 3) std::abort();
    return 0;
}
