// Fuzz target of the server's multipart/form-data reader: the first line is the Content-type value, the rest
// the body. What it accepts must be a list of at most FORM_PARTS_MAX parts with distinct, non-empty names
// whose data lie within the body.
#include <cstdint>
#include <cstdlib>
#include <string>
#include "httpd/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input((const char*)data, size);
    size_t line = input.find('\n');
    std::string type = input.substr(0, line);
    std::string body = line == std::string::npos ? "" : input.substr(line + 1);
    std::string boundary;
    if (!multipart_boundary_of(type.c_str(), &boundary)) return 0;
    if (boundary.empty() || boundary.size() > 70) abort();
    std::vector<FormPart> parts;
    if (!multipart_parse(body, boundary, &parts)) return 0;
    if (parts.empty() || parts.size() > FORM_PARTS_MAX) abort();
    size_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].name.empty()) abort();
        for (size_t j = 0; j < i; ++j)
            if (parts[j].name == parts[i].name) abort();
        total += parts[i].data.size();
        if (body.find(parts[i].data) == std::string::npos) abort();
    }
    if (total > body.size()) abort();
    return 0;
}
