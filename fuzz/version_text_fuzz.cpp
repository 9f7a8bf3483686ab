// Fuzz target of the version text the client reads from the server's version.txt (read as scanf's "%d.%d"
// would, signs included): the new-version notice and the update offer must agree on whether it is newer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include "app/version_check.h"
#include "update/update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);  // NUL-terminated like the HTTP engine's bodies
    int major = -1, minor = -1;
    if (!version_parse(text.c_str(), &major, &minor)) return 0;
    if (version_is_newer(major, minor) != update_is_newer(major, minor)) abort();
    return 0;
}
