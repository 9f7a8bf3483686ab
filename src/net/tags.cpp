// The tag requests: add, delete and the two votes, each answered with the save's tag list.
#include "net/tags.h"
#include "net/request_limits.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "net/current_save.h"
#include "net/http/form.h"
#include "net/http/http.h"
#include "net/server_config.h"
#include "net/server_reply.h"
#include "net/session.h"

// Sends one tag action for the save on screen with the session's name and key, then copies the tag
// list in the answer into current_save. The action's RequestId picks both the path and the limits;
// server_answer_accepted decides the outcome and writes the problem.
bool tag_request(RequestId action, const char* tag, ServerProblem* problem) {
    char url[SERVER_URL_MAX + 64];
    // Stays when the URL does not fit: not being 200, it makes server_answer_accepted fail and
    // fill in the problem.
    int status = HTTP_INTERNAL_CLIENT_ERROR, length = 0;
    char* body = nullptr;
    if (server_url(url, sizeof url, request_path(action))) {
        const char* names[] = {"id", "tag", nullptr};
        const char* data[] = {current_save.save_id, tag};
        HttpLimits limits = request_limits(action);
        body = http_form_request(url, names, data, nullptr, server_session.user_name, server_session.auth_key,
                                 &status, &length, &limits);
    }
    const char* rest;
    bool accepted = server_answer_accepted(status, body, length, &rest, problem);
    // rest points into body, so the copy must come before the free.
    if (accepted && rest) {
        size_t n = strnlen(rest, SAVE_TAGS_SIZE - 1);
        std::memcpy(current_save.save_tags, rest, n);
        current_save.save_tags[n] = '\0';
    }
    std::free(body);
    return accepted;
}
