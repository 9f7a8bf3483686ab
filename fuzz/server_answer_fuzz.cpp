// Fuzz target of the client's reading of the answers to its changing requests (save, delete, the tag
// requests): the first two bytes are the status, the rest the body. Accepted or not, the text handed on
// lies within the body and the problem sentence is terminated; an accepted tag list is taken as the tag
// request takes it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "net/current_save.h"
#include "net/server_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int status = 100 + (data[0] | data[1] << 8) % 550;
    std::string body((const char*)data + 2, size - 2);  // NUL-terminated, as the HTTP engine hands it over
    const char* rest = nullptr;
    ServerProblem problem;
    std::memset(&problem, 'x', sizeof problem);
    bool accepted = server_answer_accepted(status, body.empty() ? nullptr : body.c_str(), (int)body.size(), &rest,
                                           &problem);
    if (accepted) {
        if (status != 200) abort();
        if (rest && (rest < body.c_str() || rest > body.c_str() + body.size())) abort();
        if (rest) {
            size_t n = strnlen(rest, SAVE_TAGS_SIZE - 1);
            std::memcpy(current_save.save_tags, rest, n);
            current_save.save_tags[n] = '\0';
        }
    } else if (!std::memchr(problem.text, 0, sizeof problem.text)) {
        abort();
    }
    return 0;
}
