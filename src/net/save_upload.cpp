// The save upload and the delete request: one authenticated form request each.
#include "net/save_upload.h"

#include <cstdlib>
#include <cstring>

#include "io/save_format.h"
#include "io/thumbnail.h"
#include "net/current_save.h"
#include "net/http/form.h"
#include "net/http/http.h"
#include "net/server_config.h"
#include "net/server_reply.h"
#include "net/session.h"
#include "net/thumb_cache.h"

namespace {

constexpr int URL_SIZE = SERVER_URL_MAX + 64;

void copy_cut(char* out, int size, const char* text) {
    size_t n = strnlen(text, (size_t)size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

bool upload_current_save(ServerProblem* problem) {
    int save_length = 0, thumb_length = 0;
    uint8_t* save = save_write(0, 0, SIM_W, SIM_H, &save_length);
    uint8_t* thumb = thumb_build(true, &thumb_length);
    CurrentSave& cs = current_save;
    if (!save || !thumb) {
        std::free(thumb);
        if (save) {
            std::free(cs.last_save);
            cs.last_save = save;
            cs.last_save_size = save_length;
        }
        problem_set(problem, 0, "Could not compress the simulation");
        return false;
    }

    char url[URL_SIZE];
    int status = HTTP_INTERNAL_CLIENT_ERROR, length = 0;
    char* body = nullptr;
    if (server_url(url, sizeof url, "/zubrik/save.php")) {
        const char* names[] = {"name", "data:save.bin", "thumb:thumb.bin", cs.save_id[0] ? "id" : nullptr, nullptr};
        const char* data[] = {cs.save_name, (const char*)save, (const char*)thumb, cs.save_id};
        const int lengths[] = {(int)std::strlen(cs.save_name), save_length, thumb_length,
                               (int)std::strlen(cs.save_id)};
        body = http_form_request(url, names, data, lengths, server_session.user_name, server_session.auth_key,
                                 &status, &length);
    }

    // What was sent is what the reload button brings back, whether or not the server took it.
    std::free(cs.last_save);
    cs.last_save = save;
    cs.last_save_size = save_length;
    std::free(thumb);

    const char* rest;
    bool accepted = server_answer_accepted(status, body, length, &rest, problem);
    if (accepted) {
        if (rest) copy_cut(cs.save_id, SAVE_ID_SIZE, rest);
        if (!cs.save_id[0]) {
            problem_set(problem, 0, "No ID supplied by server");
            accepted = false;
        } else {
            thumb_cache_remove(cs.save_id);
            cs.is_own = true;
        }
    }
    std::free(body);
    return accepted;
}

bool delete_save_request(const char* id, ServerProblem* problem) {
    char url[URL_SIZE];
    int status = HTTP_INTERNAL_CLIENT_ERROR, length = 0;
    char* body = nullptr;
    if (server_url(url, sizeof url, "/zubrik/delete.php")) {
        const char* names[] = {"id", nullptr};
        const char* data[] = {id ? id : ""};
        body = http_form_request(url, names, data, nullptr, server_session.user_name, server_session.auth_key,
                                 &status, &length);
    }
    const char* rest;
    bool accepted = server_answer_accepted(status, body, length, &rest, problem);
    std::free(body);
    return accepted;
}
