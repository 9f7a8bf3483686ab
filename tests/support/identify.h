// What ImageMagick's identify (a reader of its own) prints for a picture or a recording, for the tests that
// check the files we write.
#pragma once
#include <cstdio>
#include <string>

// identify's output for the file with the given -format (one line per frame for a GIF), or its error text.
inline std::string identify(const std::string& format, const std::string& path) {
    std::string cmd = "identify -format '" + format + "' '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    pclose(p);
    return out;
}
