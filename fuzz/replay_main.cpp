// Replays fuzz inputs without libFuzzer, so the normal build runs every target's seeds as a regression test:
// each argument is a file, or a folder whose files are replayed in name order. Options (arguments starting
// with '-') are left to the target's LLVMFuzzerInitialize, as libFuzzer would. Fails when nothing was found.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The files named by one argument: itself, or the regular files directly in it.
std::vector<std::string> inputs_of(const std::string& arg) {
    std::vector<std::string> out;
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
        for (const auto& e : std::filesystem::directory_iterator(arg, ec))
            if (e.is_regular_file()) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
    } else if (std::filesystem::is_regular_file(arg, ec)) {
        out.push_back(arg);
    }
    return out;
}

// The file's bytes in a buffer of exactly its size, so a read past the end shows under the sanitizers.
bool replay(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return false;
    uint8_t* exact = (uint8_t*)std::malloc(bytes.size() ? bytes.size() : 1);
    if (!exact) return false;
    if (!bytes.empty()) std::memcpy(exact, bytes.data(), bytes.size());
    LLVMFuzzerTestOneInput(exact, bytes.size());
    std::free(exact);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Made absolute first: a target's set-up may change the working directory.
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++)
        if (argv[i][0] != '-') args.push_back(std::filesystem::absolute(argv[i]).string());
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    for (const std::string& arg : args) {
        std::vector<std::string> files = inputs_of(arg);
        if (files.empty()) {
            std::fprintf(stderr, "%s: no inputs in %s\n", argv[0], arg.c_str());
            return 1;
        }
        for (const std::string& file : files) {
            if (!replay(file)) {
                std::fprintf(stderr, "%s: cannot read %s\n", argv[0], file.c_str());
                return 1;
            }
            replayed++;
        }
    }
    if (replayed == 0) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 1;
    }
    std::printf("%d inputs replayed\n", replayed);
    return 0;
}
