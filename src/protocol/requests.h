// The requests of the Simulation Server protocol, one row each: method, path, fields and the answer's shape.
// The client builds its URLs from these rows and the server dispatches on them, so a request is written once.
#pragma once
#include <cstddef>
#include <string_view>

enum class RequestId : unsigned char {
    VERSION,
    SEARCH,
    SAVE_FILE,
    THUMB_FILE,
    TAGS,
    LOGIN,
    SAVE,
    DELETE,
    TAG_ADD,
    TAG_DELETE,
    TAG_VOTE_UP,
    TAG_VOTE_DOWN,
    SIGNUP,
    UPDATE_FILE,
};
constexpr size_t REQUEST_COUNT = (size_t)RequestId::UPDATE_FILE + 1;

// How a request's path is matched: the whole path, or the path as a prefix followed by an id or a file name.
enum class PathMatch : unsigned char { WHOLE, PLUS_ID, PLUS_FILE };

struct RequestRow {
    RequestId id;
    const char* method;  // "GET" (HEAD is answered too) or "POST"
    const char* path;
    PathMatch match;
    bool is_signed;      // carries X-Auth-User, X-Auth-Objects and X-Auth-Hash over its fields
    // The multipart fields of a POST, in the order they are signed, separated by spaces; "?" before a name marks
    // an optional one. For a GET: its query arguments, documentation only.
    const char* fields;
    const char* answer;  // the answer's shape, documentation only
    const char* route;   // a short name for logs and metrics
    unsigned answer_max;  // the largest answer body this request can legitimately carry
    int deadline_seconds; // from the start of the request to the end of its answer
};

// The largest save and thumbnail the server keeps, and so the largest answers of their requests.
inline constexpr unsigned SAVE_FILE_BYTES_MAX = 1200000;  // a whole-area save compresses to at most about 1.1 MB
inline constexpr unsigned THUMB_FILE_BYTES_MAX = 256 * 1024;  // a thumbnail compresses to at most 211,593 bytes
// The largest update package a client takes: an executable of at most 256 MiB compresses below this.
inline constexpr unsigned UPDATE_FILE_BYTES_MAX = 260u << 20;
// Short answers: a version, a status line, a tag list; and the list of a search page with its popular tags.
inline constexpr unsigned SHORT_ANSWER_MAX = 16 * 1024;
inline constexpr unsigned LIST_ANSWER_MAX = 256 * 1024;
// A small answer comes within a minute; a save, an upload or a package may take longer and can be cancelled.
inline constexpr int SMALL_DEADLINE_SECONDS = 60;
inline constexpr int LARGE_DEADLINE_SECONDS = 600;

inline constexpr RequestRow REQUESTS[] = {
    {RequestId::VERSION, "GET", "/zubrik/version.txt", PathMatch::WHOLE, false, "", "MAJOR.MINOR", "version",
     SHORT_ANSWER_MAX, SMALL_DEADLINE_SECONDS},
    {RequestId::SEARCH, "GET", "/zubrik/search.php", PathMatch::WHOLE, false, "s n t v q",
     "lines \"TAG tag count\", then \"id [votes] author name\"", "search",
     LIST_ANSWER_MAX, SMALL_DEADLINE_SECONDS},
    {RequestId::SAVE_FILE, "GET", "/zubrik/saves/", PathMatch::PLUS_ID, false, "", "the save's bytes", "save_file",
     SAVE_FILE_BYTES_MAX, LARGE_DEADLINE_SECONDS},
    {RequestId::THUMB_FILE, "GET", "/zubrik/thumbs/", PathMatch::PLUS_ID, false, "", "the thumbnail's bytes",
     "thumb_file",
     THUMB_FILE_BYTES_MAX, SMALL_DEADLINE_SECONDS},
    {RequestId::TAGS, "GET", "/zubrik/tags.php", PathMatch::WHOLE, false, "id", "the tags, separated by spaces",
     "tags",
     SHORT_ANSWER_MAX, SMALL_DEADLINE_SECONDS},
    {RequestId::LOGIN, "GET", "/zubrik/login.php", PathMatch::WHOLE, true, "", "OK or OK ADMIN, else a sentence",
     "login",
     SHORT_ANSWER_MAX, SMALL_DEADLINE_SECONDS},
    {RequestId::SAVE, "POST", "/zubrik/save.php", PathMatch::WHOLE, true, "name data thumb ?id",
     "OK id, else a sentence", "save",
     SHORT_ANSWER_MAX, LARGE_DEADLINE_SECONDS},
    {RequestId::DELETE, "POST", "/zubrik/delete.php", PathMatch::WHOLE, true, "id", "OK, else a sentence",
     "delete",
     SHORT_ANSWER_MAX, SMALL_DEADLINE_SECONDS},
    {RequestId::TAG_ADD, "POST", "/zubrik/tagadd.php", PathMatch::WHOLE, true, "id tag", "OK tags, else a sentence",
     "tag_add",
     SHORT_ANSWER_MAX, SMALL_DEADLINE_SECONDS},
    {RequestId::TAG_DELETE, "POST", "/zubrik/tagdelete.php", PathMatch::WHOLE, true, "id tag",
     "OK tags, else a sentence", "tag_delete",
     SHORT_ANSWER_MAX, SMALL_DEADLINE_SECONDS},
    {RequestId::TAG_VOTE_UP, "POST", "/zubrik/tagvote.php", PathMatch::WHOLE, true, "id tag",
     "OK tags, else a sentence", "tag_vote",
     SHORT_ANSWER_MAX, SMALL_DEADLINE_SECONDS},
    {RequestId::TAG_VOTE_DOWN, "POST", "/zubrik/tagdown.php", PathMatch::WHOLE, true, "id tag",
     "OK tags, else a sentence", "tag_down",
     SHORT_ANSWER_MAX, SMALL_DEADLINE_SECONDS},
    {RequestId::SIGNUP, "POST", "/zubrik/signup.php", PathMatch::WHOLE, false, "name key", "OK, else a sentence",
     "signup",
     SHORT_ANSWER_MAX, SMALL_DEADLINE_SECONDS},
    {RequestId::UPDATE_FILE, "GET", "/update/", PathMatch::PLUS_FILE, false, "", "the file's bytes", "update_file",
     UPDATE_FILE_BYTES_MAX, LARGE_DEADLINE_SECONDS},
};
static_assert(sizeof REQUESTS / sizeof REQUESTS[0] == REQUEST_COUNT, "one row per request");

constexpr bool requests_in_order() {
    for (size_t i = 0; i < REQUEST_COUNT; i++)
        if ((size_t)REQUESTS[i].id != i) return false;
    return true;
}
static_assert(requests_in_order(), "the rows follow RequestId");

constexpr const RequestRow& request_row(RequestId id) { return REQUESTS[(size_t)id]; }
constexpr const char* request_path(RequestId id) { return request_row(id).path; }

// The update package the client asks for, a file under UPDATE_FILE's folder.
inline constexpr char UPDATE_PACKAGE_PATH[] = "/update/zubrik-lin32-sse3.bin";
static_assert(std::string_view(UPDATE_PACKAGE_PATH).starts_with("/update/"));

// The row whose path the request path names, with the id or file name after the prefix in *rest; nullptr for
// a path of no request.
constexpr const RequestRow* request_of_path(std::string_view path, std::string_view* rest) {
    for (const RequestRow& row : REQUESTS) {
        std::string_view p = row.path;
        if (row.match == PathMatch::WHOLE ? path == p : path.starts_with(p)) {
            *rest = path.substr(row.match == PathMatch::WHOLE ? path.size() : p.size());
            return &row;
        }
    }
    return nullptr;
}
