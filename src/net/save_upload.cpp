// The save upload and the delete request: one authenticated form request each.
#include "net/save_upload.h"
#include "net/request_limits.h"
#include "protocol/requests.h"

#include <cstdlib>
#include <cstring>

#include "format/save_format.h"
#include "format/thumbnail.h"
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

namespace {

// The upload request itself: the fields of the save and its thumbnail under the CurrentSave identity. The
// server's answer body (malloc, the caller frees it), its length in *length and the status in *status.
char* send_save(const uint8_t* save, int save_length, const uint8_t* thumb, int thumb_length, int* status,
                int* length) {
    const CurrentSave& cs = current_save;
    char url[URL_SIZE];
    *status = HTTP_INTERNAL_CLIENT_ERROR;
    *length = 0;
    if (!server_url(url, sizeof url, request_path(RequestId::SAVE))) return nullptr;
    const char* names[] = {"name", "data:save.bin", "thumb:thumb.bin", cs.save_id[0] ? "id" : nullptr, nullptr};
    const char* data[] = {cs.save_name, (const char*)save, (const char*)thumb, cs.save_id};
    const int lengths[] = {(int)std::strlen(cs.save_name), save_length, thumb_length, (int)std::strlen(cs.save_id)};
    HttpLimits limits = request_limits(RequestId::SAVE, true);
    return http_form_request(url, names, data, lengths, server_session.user_name, server_session.auth_key, status,
                             length, &limits);
}

// An accepted answer: the id the server gave (or the one the save had) becomes the CurrentSave's, made by the
// signed-in user. False when there is no id either way.
bool take_saved_identity(const char* rest, ServerProblem* problem) {
    CurrentSave& cs = current_save;
    if (rest) copy_cut(cs.save_id, SAVE_ID_SIZE, rest);
    if (!cs.save_id[0]) {
        problem_set(problem, 0, "The server sent no ID for the save. Try saving again.");
        return false;
    }
    thumb_cache_remove(cs.save_id);
    cs.is_own = true;
    copy_cut(cs.save_author, SAVE_AUTHOR_SIZE, server_session.user_name);
    return true;
}

}  // namespace

bool upload_current_save(const SaveIdentity& previous, ServerProblem* problem) {
    int save_length = 0, thumb_length = 0;
    uint8_t* save = save_write(0, 0, SIM_W, SIM_H, &save_length);
    uint8_t* thumb = thumb_build(true, &thumb_length);
    bool accepted = false;
    if (!save || !thumb) {
        problem_set(problem, 0, "Zubrik could not compress the simulation, so nothing was sent. Try again.");
    } else {
        int status = 0, length = 0;
        char* body = send_save(save, save_length, thumb, thumb_length, &status, &length);
        const char* rest;
        accepted = server_answer_accepted(status, body, length, &rest, problem) && take_saved_identity(rest, problem);
        std::free(body);
    }
    std::free(thumb);
    if (accepted) {
        // What was sent is what the reload button brings back.
        std::free(current_save.last_save);
        current_save.last_save = save;
        current_save.last_save_size = save_length;
    } else {
        std::free(save);
        current_save_restore_identity(previous);
    }
    return accepted;
}

bool delete_save_request(const char* id, ServerProblem* problem) {
    char url[URL_SIZE];
    int status = HTTP_INTERNAL_CLIENT_ERROR, length = 0;
    char* body = nullptr;
    if (server_url(url, sizeof url, request_path(RequestId::DELETE))) {
        const char* names[] = {"id", nullptr};
        const char* data[] = {id ? id : ""};
        HttpLimits limits = request_limits(RequestId::DELETE);
        body = http_form_request(url, names, data, nullptr, server_session.user_name, server_session.auth_key,
                                 &status, &length, &limits);
    }
    const char* rest;
    bool accepted = server_answer_accepted(status, body, length, &rest, problem);
    std::free(body);
    // The simulation on screen stays, but the server save it was is gone: it is a local simulation now.
    if (accepted && id && current_save.is_online && std::strcmp(id, current_save.save_id) == 0)
        current_save_clear_identity();
    return accepted;
}
