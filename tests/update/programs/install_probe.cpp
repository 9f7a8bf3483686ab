// Probe for the install tests, run from a copy in a directory of the test's choosing: prints the path it
// finds for itself, then installs the executable in the file named by its argument over itself with the
// update mark, as the offer does. Only returns when installing failed: then it reports which box it showed
// and exits with 3.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "platform/scripted_platform.h"
#include "ui/message_box.h"
#include "update/update.h"

static FrameBuffer buf, ref_buf;

static bool same_box(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    for (int y = 161; y <= 223; y++)
        for (int x = 151; x <= 393; x++)
            if (a[(size_t)y * FB_W + x] != b[(size_t)y * FB_W + x]) return false;
    return true;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    char* self = update_self_path();
    std::printf("self: %s\n", self ? self : "");
    std::fflush(stdout);
    std::free(self);
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 2;
    std::vector<char> bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    char* copy = (char*)std::malloc(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());

    ScriptedPlatform sp;   // the release wait, then one turn of the failure box closed with Enter
    sp.frame().frame().key(KEY_RETURN);
    platform_install(&sp);
    update_install_marked(buf, copy, (int)bytes.size());

    ScriptedPlatform ref;
    ref.frame().frame().key(KEY_RETURN);
    platform_install(&ref);
    error_box(ref_buf, 0, UPDATE_FAILED_TEXT);
    platform_install(nullptr);
    bool failed_box = sp.presented_count > 0 && same_box(sp.last_frame(), ref.last_frame());
    std::printf("box: %s\n", failed_box ? "update failed" : "other");
    return 3;
}
