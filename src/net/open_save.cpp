// Download and load of a server save, its tags, and the CurrentSave it leaves behind.
#include "net/open_save.h"
#include "net/request_limits.h"
#include "protocol/requests.h"
#include <cstdio>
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
    // The room held back covers SAVE_ID_SIZE - 1 id bytes at three escaped bytes each plus the
    // terminator; url_escape_append is given no size to check.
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
    // The range test must come before the array read. load_online_save does not repeat it, so
    // callers check an unverified index here first.
    return index >= 0 && index < SEARCH_RESULTS_MAX && search_results[index].id[0];
}

// Downloads the save with the id from the server in force, loads it in replace mode, fetches its tags and fills
// the CurrentSave; name and author as the caller knows them.
static bool load_save_of_id(const char* id, const char* name, const char* author, ServerProblem* problem) {
    char url[SERVER_URL_MAX + 64];
    int status = HTTP_UNSUPPORTED_PROTOCOL, length = 0;
    HttpLimits save_limits = request_limits(RequestId::SAVE_FILE, true);
    char* data = id_url(url, (int)sizeof url, request_path(RequestId::SAVE_FILE), id)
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
        // The load ran in replace mode, so the earlier identity no longer describes the
        // simulation; if kept, a later upload would go out under the old id.
        current_save_reset();
        problem_set(problem, 0, load_result_sentence(loaded));
        return false;
    }
    std::free(current_save.last_save);
    // Ownership of the downloaded bytes passes to current_save here, so from this point on they
    // must not be freed locally.
    current_save.last_save = (unsigned char*)data;
    current_save.last_save_size = length;

    int tag_status = 0, tag_length = 0;
    HttpLimits tag_limits = request_limits(RequestId::TAGS);
    std::string tags_query = std::string(request_path(RequestId::TAGS)) + "?id=";
    char* tags = id_url(url, (int)sizeof url, tags_query.c_str(), id) ? http_get(url, &tag_status, &tag_length, &tag_limits)
                                                                      : nullptr;
    current_save.is_online = true;
    // A link supplies an empty author, which fails the author[0] test, so a linked save does not
    // count as own.
    current_save.is_own = server_session.logged_in && author[0] && std::strcmp(author, server_session.user_name) == 0;
    copy_text(current_save.save_id, sizeof current_save.save_id, id, std::strlen(id));
    copy_text(current_save.save_name, sizeof current_save.save_name, name, std::strlen(name));
    copy_text(current_save.save_author, sizeof current_save.save_author, author, std::strlen(author));
    if (tag_status == 200 && tags)
        copy_text(current_save.save_tags, sizeof current_save.save_tags, tags, strnlen(tags, (size_t)tag_length));
    else
        current_save.save_tags[0] = 0;
    std::free(tags);
    return true;
}

bool load_online_save(int index, ServerProblem* problem) {
    const SearchResult& r = search_results[index];
    return load_save_of_id(r.id, r.name, r.author, problem);
}

bool parse_save_link(const char* text, char* base_url, int base_size, char* id, int id_size) {
    static const char scheme[] = "zubrik://";
    if (std::strncmp(text, scheme, sizeof scheme - 1) != 0) return false;
    const char* host = text + sizeof scheme - 1;
    const char* colon = host;
    while ((*colon >= 'a' && *colon <= 'z') || (*colon >= 'A' && *colon <= 'Z') || (*colon >= '0' && *colon <= '9') ||
           *colon == '.' || *colon == '-')
        colon++;
    if (colon == host || *colon != ':' || colon - host > 253) return false;
    const char* port = colon + 1;
    long port_number = 0;
    const char* p = port;
    // At most five digits are taken, so the number cannot overflow; a sixth stays at p and fails
    // the comparison with /save/.
    for (; *p >= '0' && *p <= '9' && p - port < 5; p++) port_number = port_number * 10 + (*p - '0');
    static const char path[] = "/save/";
    if (p == port || port_number < 1 || port_number > 65535 || std::strncmp(p, path, sizeof path - 1) != 0) return false;
    const char* digits = p + sizeof path - 1;
    size_t n = std::strspn(digits, "0123456789");
    // The id must run to the end of the text, so 42/ is refused, and an overlong id is refused
    // rather than cut.
    if (n == 0 || n >= SAVE_ID_SIZE || digits[n] != 0 || (int)n >= id_size) return false;
    int written = std::snprintf(base_url, (size_t)base_size, "http://%.*s:%ld", (int)(colon - host), host, port_number);
    if (written < 0 || written >= base_size) return false;
    copy_text(id, (size_t)id_size, digits, n);
    return true;
}

bool load_linked_save(const char* link, ServerProblem* problem) {
    char base[SERVER_URL_MAX + 1], id[SAVE_ID_SIZE];
    if (!parse_save_link(link, base, (int)sizeof base, id, (int)sizeof id)) {
        problem_set(problem, 0, "That is not a link to a simulation (zubrik://HOST:PORT/save/ID).");
        return false;
    }
    // Copied because server_base_url can point into the very buffer that server_config_set
    // overwrites.
    std::string before = server_base_url();
    server_config_set(base);
    if (load_save_of_id(id, "", "", problem)) return true;
    server_config_set(before.c_str());
    return false;
}

// Null or empty data leaves the simulation as it is; the bytes stay the caller's.
void reload_online_save(const unsigned char* data, int size) {
    if (data && size > 0) save_read(data, size, true, 0, 0);
}
