// Fuzz target of the stamp index reader: the input becomes stamps/stamps.def in a private working directory
// that holds one real stamp file; every stamp the index yields is then loaded once.
#include <sys/stat.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "format/save_format.h"
#include "io/stamps.h"

// The library opens "stamps/..." relative to the working directory, so the target moves into a private one.
// Corpus directories and file arguments given relative to where the fuzzer was started are made absolute
// first, and crash artifacts go back to that directory unless -artifact_prefix says otherwise.
static void anchor_paths(int* argc, char*** argv) {
    static std::string cwd = std::filesystem::current_path().string() + "/";
    static std::vector<std::string> kept;
    static std::vector<char*> args;
    bool has_prefix = false;
    kept.reserve((size_t)*argc + 1);
    for (int i = 0; i < *argc; i++) {
        std::string a = (*argv)[i];
        if (a.rfind("-artifact_prefix=", 0) == 0) has_prefix = true;
        if (i > 0 && !a.empty() && a[0] != '-' && a[0] != '/') a = cwd + a;
        kept.push_back(a);
    }
    if (!has_prefix) kept.push_back("-artifact_prefix=" + cwd);
    for (std::string& a : kept) args.push_back(a.data());
    args.push_back(nullptr);
    *argc = (int)kept.size();
    *argv = args.data();
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    anchor_paths(argc, argv);
    static char dir[] = "/tmp/zubrik-stamp-fuzz-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    std::atexit([] {
        stamps_reset();
        std::filesystem::remove_all(dir);
    });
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
