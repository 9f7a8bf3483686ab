// Fuzz target of the local library's listing: the first byte is the length of a file name (slashes and NUL
// bytes in it become '_'), then the name, then the file's contents, put into the saves folder of a private
// data folder. Whatever the file, the listing names only what it can open, each under the name its file name
// stands for, with a preview of the size it claims; and any typed name maps to a file name that maps back.
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "io/files.h"
#include "io/local_library.h"

static char dir[] = "/tmp/zubrik-library-fuzz-XXXXXX";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!mkdtemp(dir)) std::abort();
    setenv("XDG_DATA_HOME", dir, 1);
    std::atexit([] { std::filesystem::remove_all(dir); });
    return 0;
}

static void check_name_mapping(const std::string& typed) {
    std::string file = local_save_file_name(typed);
    std::string back;
    if (file.empty()) return;
    if (file.find('/') != std::string::npos || file[0] == '.' || !local_save_name_of(file, &back) || back != typed)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (size_t)1 << 22) return 0;
    size_t name_len = data[0];
    if (1 + name_len > size) return 0;
    std::string name((const char*)data + 1, name_len);
    check_name_mapping(name);
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    if (name.empty() || name == "." || name == "..") return 0;
    const std::string folder = local_saves_folder();
    if (!make_folders(folder)) std::abort();
    const std::string path = folder + "/" + name;
    if (!atomic_write_file(path.c_str(), data + 1 + name_len, size - 1 - name_len)) return 0;
    LocalListing listing = local_library_list();
    for (const LocalSave& s : listing.saves) {
        std::string stands_for;
        std::string file = std::filesystem::path(s.path).filename().string();
        if (!local_save_name_of(file, &stands_for) || stands_for != s.name) std::abort();
        if (s.preview.size() != (size_t)s.preview_w * (size_t)s.preview_h) std::abort();
    }
    for (const std::string& line : listing.skipped)
        if (line.empty()) std::abort();
    std::filesystem::remove(path);
    return 0;
}
