// The whole of a small file as a string, for tests that look at logs, configurations and written files.
#pragma once
#include <cstdio>
#include <string>

// Empty when the file cannot be opened.
inline std::string read_file(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    std::fclose(f);
    return out;
}
