// Download and load of a server save, its tags, and the CurrentSave it leaves behind.
#include "net/open_save.h"
#include "net/request_limits.h"
#include "protocol/requests.h"
#include <cstdlib>
#include <cstring>
#include <string>
#include "format/save_format.h"
#include "net/current_save.h"
#include "net/http/form.h"
#include "net/http/http.h"
#include "net/search.h"
#include "net/server_config.h"
#include "net/server_reply.h"
#include "net/session.h"

static void copy_text(char* out, size_t size, const char* text, size_t length) {
    if (length > size - 1) length = size - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
}

// Base URL, path and the escaped id; false when it does not fit.
static bool id_url(char* out, int size, const char* path, const char* id) {
    if (!server_url(out, size - 3 * SAVE_ID_SIZE, path)) return false;
    url_escape_append(out, id);
    return true;
}

const char* load_result_sentence(LoadResult result) {
    switch (result) {
    case LOAD_OK: return "";
    case LOAD_NEWER: return "This simulation was made by a newer Zubrik. Update Zubrik to open it.";
    case LOAD_TOO_LARGE: return "This simulation is larger than the sandbox and cannot be opened.";
    case LOAD_CORRUPT: break;
    }
    return "This simulation is damaged and cannot be opened.";
}

bool online_save_listed(int index) {
    return index >= 0 && index < SEARCH_RESULTS_MAX && search_results[index].id[0];
}

bool load_online_save(int index, ServerProblem* problem) {
    const SearchResult& r = search_results[index];
    char url[SERVER_URL_MAX + 64];
    int status = HTTP_UNSUPPORTED_PROTOCOL, length = 0;
    HttpLimits save_limits = request_limits(RequestId::SAVE_FILE, true);
    char* data = id_url(url, (int)sizeof url, request_path(RequestId::SAVE_FILE), r.id)
                     ? http_get(url, &status, &length, &save_limits)
                     : nullptr;
    if (status != 200) {
        std::free(data);
        problem_from_status(problem, status);
        return false;
    }
    LoadResult loaded = data ? save_read((const uint8_t*)data, length, true, 0, 0) : LOAD_CORRUPT;
    if (loaded != LOAD_OK) {
        std::free(data);
        current_save_reset();
        problem_set(problem, 0, load_result_sentence(loaded));
        return false;
    }
    std::free(current_save.last_save);
    current_save.last_save = (unsigned char*)data;
    current_save.last_save_size = length;

    int tag_status = 0, tag_length = 0;
    HttpLimits tag_limits = request_limits(RequestId::TAGS);
    std::string tags_query = std::string(request_path(RequestId::TAGS)) + "?id=";
    char* tags = id_url(url, (int)sizeof url, tags_query.c_str(), r.id) ? http_get(url, &tag_status, &tag_length, &tag_limits)
                                                                        : nullptr;
    current_save.is_online = true;
    current_save.is_own = server_session.logged_in && std::strcmp(r.author, server_session.user_name) == 0;
    copy_text(current_save.save_id, sizeof current_save.save_id, r.id, std::strlen(r.id));
    copy_text(current_save.save_name, sizeof current_save.save_name, r.name, std::strlen(r.name));
    copy_text(current_save.save_author, sizeof current_save.save_author, r.author, std::strlen(r.author));
    if (tag_status == 200 && tags)
        copy_text(current_save.save_tags, sizeof current_save.save_tags, tags, strnlen(tags, (size_t)tag_length));
    else
        current_save.save_tags[0] = 0;
    std::free(tags);
    return true;
}

void reload_online_save(const unsigned char* data, int size) {
    if (data && size > 0) save_read(data, size, true, 0, 0);
}
