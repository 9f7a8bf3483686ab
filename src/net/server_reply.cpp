// Problems of server requests and the reading of their "OK ..." answers.
#include "net/server_reply.h"
#include <cstring>
#include "net/http/http.h"

void problem_set(ServerProblem* problem, int code, const char* text) {
    problem->code = code;
    size_t n = text ? strnlen(text, PROBLEM_TEXT_SIZE - 1) : 0;
    if (n) std::memcpy(problem->text, text, n);
    problem->text[n] = '\0';
}

void problem_from_status(ServerProblem* problem, int status) { problem_set(problem, status, http_status_text(status)); }

bool server_answer_accepted(int status, const char* body, int length, const char** rest, ServerProblem* problem) {
    *rest = nullptr;
    if (status != 200) {
        problem_from_status(problem, status);
        return false;
    }
    if (!body || length <= 0) return true;
    if (length < 2 || body[0] != 'O' || body[1] != 'K') {
        problem_set(problem, 0, body);
        return false;
    }
    if (length > 2) *rest = body + 3;
    return true;
}
