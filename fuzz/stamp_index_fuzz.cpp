// Fuzz target of the stamp index reader: the input becomes stamps/stamps.def in a private working directory
// that holds one real stamp file; every stamp the index yields is then loaded once.
#include <sys/stat.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include "io/save_format.h"
#include "io/stamps.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/zubrik-stamp-fuzz-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    mkdir("stamps", 0755);
    int len = 0;
    uint8_t* save = save_write(0, 0, 8, 8, &len);
    FILE* f = std::fopen("stamps/0000000000.stm", "wb");
    if (!save || !f) std::abort();
    std::fwrite(save, 1, (size_t)len, f);
    std::fclose(f);
    std::free(save);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen("stamps/stamps.def", "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    stamps_load_index();
    int n = stamp_count();
    for (int i = 0; i < n; i++) {
        if (!stamp_name_valid(stamp_slots[i].name)) std::abort();
        int len = 0;
        uint8_t* bytes = stamp_load(i, &len);
        std::free(bytes);
    }
    stamps_reset();
    return 0;
}
