// Fuzz target of the version text the client reads from the server's version.txt (read as scanf's "%d.%d"
// would, signs included): whether it is newer than the running version must follow the order of the pair as
// one 64-bit key (the major above the minor), whatever the numbers, and never both ways.
#include <cstdint>
#include <cstdlib>
#include <string>
#include "app/version_check.h"
#include "update/update.h"

// The minor shifted to 0..2^32-1 under the major: the key spans the whole int64_t range without overflow.
static int64_t order_key(int major, int minor) {
    return (int64_t)major * 4294967296LL + ((int64_t)minor + 2147483648LL);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);  // NUL-terminated like the HTTP engine's bodies
    int major = -1, minor = -1;
    if (!version_parse(text.c_str(), &major, &minor)) return 0;
    const bool newer = update_is_newer(major, minor);
    if (newer != (order_key(major, minor) > order_key(update_running_major, update_running_minor))) abort();
    if (newer && version_after(update_running_major, update_running_minor, major, minor)) abort();
    return 0;
}
