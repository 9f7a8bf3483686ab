// The endpoints of the protocol: routing, authentication of the form requests, checks and answers.
#include "protocol/handlers.h"
#include "protocol/check.h"
#include "httpd/multipart.h"
#include "httpd/server.h"
#include "store/store.h"

#include "net/http/form.h"
#include "protocol/requests.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// number_arg cuts larger values down to these limits instead of refusing them, so n=500 is
// answered like n=100.
constexpr int SEARCH_COUNT_MAX = 100;
constexpr int SEARCH_START_MAX = 1000000000;
constexpr int POPULAR_TAGS_MAX = 256;
// search_of_query drops the words beyond this count without an error.
constexpr size_t SEARCH_WORDS_MAX = 8;
constexpr size_t UPDATE_FILE_MAX = 64u * 1024 * 1024;
constexpr size_t UPDATE_NAME_MAX = 64;

// The sentences a refused request answers with; the client shows them as they stand.
constexpr const char* MSG_SIGN_IN = "Please sign in first.";
constexpr const char* MSG_WRONG_LOGIN = "Wrong user name or password.";
constexpr const char* MSG_BAD_SIGNATURE = "The request does not match its signature.";
constexpr const char* MSG_BAD_NAME = "The simulation needs a name of 1 to 63 printable characters.";
constexpr const char* MSG_BLANK_NAME = "The simulation needs a name that is more than spaces.";
constexpr const char* MSG_BAD_SAVE = "That is not a valid simulation.";
constexpr const char* MSG_BAD_THUMB = "That is not a valid thumbnail.";
constexpr const char* MSG_NOT_OWN_SAVE = "You can only overwrite your own simulations.";
constexpr const char* MSG_NOT_OWN_DELETE = "You can only delete your own simulations.";
constexpr const char* MSG_BAD_TAG = "A tag is one word of 1 to 32 printable characters.";
constexpr const char* MSG_TOO_MANY_TAGS = "This simulation has too many tags.";
constexpr const char* MSG_NOT_OWN_TAG = "You can only delete tags of your own simulations.";
constexpr const char* MSG_NO_TAG = "This simulation has no such tag.";
constexpr const char* MSG_NO_ACCOUNT =
    "There is no account of that name. To make one, choose \"Create account\" in the login dialog.";
constexpr const char* MSG_NO_PASSWORD =
    "This account has no password yet. Please ask the server's administrator to set one.";
constexpr const char* MSG_NO_SIGNUP =
    "This server does not offer account creation. Please ask its administrator for an account.";
constexpr const char* MSG_BAD_USER_NAME = "A user name is 1 to 63 printable characters without spaces.";
constexpr const char* MSG_NAME_TAKEN = "That user name is taken. Please choose another one.";
constexpr const char* MSG_REPLAYED =
    "This signature was just used for another request. Please wait a few minutes and try again.";
constexpr const char* MSG_TOO_MANY_LOGINS =
    "Too many wrong sign-ins from your address. Please wait a few minutes and try again.";
constexpr const char* MSG_TOO_MANY_SIGNUPS = "Too many new accounts from your address. Please try again later.";
constexpr const char* MSG_TOO_MANY_UPLOADS =
    "Too many uploads from your address. Please wait a few minutes and try again.";
constexpr const char* MSG_TOO_MANY_TAGS_REQUESTS =
    "Too many tag changes and votes from your address. Please wait a few minutes and try again.";
constexpr const char* MSG_UNAVAILABLE = "The database cannot be reached at the moment. Please try again in a minute.\n";

Reply text(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply bad_request() { return text(400, "Bad request.\n"); }
Reply not_found() { return text(404, "Not found.\n"); }
Reply server_error() { return text(500, "Server error.\n"); }
Reply unavailable() { return text(503, MSG_UNAVAILABLE); }
// A refusal is an ordinary 200 answer whose body is the sentence. authenticate and check_sign_in
// rely on that status to tell refused credentials from a failed storage call, so another status
// here would stop failed logins from being counted.
Reply refuse(const char* sentence) { return text(200, sentence); }
// 429 with the sentence; limit names the limit for the metrics.
Reply too_many(const char* limit, const char* sentence) {
    Reply r = text(429, sentence);
    r.limit = limit;
    return r;
}

// The answer to a failed storage call that is not a refusal of its own.
Reply store_failure(StoreResult result) {
    if (result == STORE_NOT_FOUND) return not_found();
    return result == STORE_UNAVAILABLE ? unavailable() : server_error();
}

// A decimal query argument within 0..max, or the fallback when absent; false when malformed.
bool number_arg(const Request& request, const char* name, int fallback, int max, int* value) {
    const std::string* t = arg(request, name);
    // An absent argument takes the fallback, but one that is present and empty, as in "n=", is
    // malformed.
    if (!t) {
        *value = fallback;
        return true;
    }
    // Ten digits reach at most 9999999999, which a long long holds, so the sum cannot overflow
    // before it is cut to max and narrowed to int.
    if (t->empty() || t->size() > 10) return false;
    long long v = 0;
    for (char c : *t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v > max ? max : (int)v;
    return true;
}

// Collects the differences of all bytes before deciding, so the time taken does not tell how many
// leading characters of a guess were right. Only a difference in length ends it early.
bool constant_time_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}

// Two spaces in a row give an empty word and a trailing space gives none: "a  b " becomes "a", "",
// "b". Callers have to cope with the empty ones; search_of_query skips them and
// fields_in_signed_order looks for a field of that name.
std::vector<std::string> split_spaces(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The list can be split again at the spaces because valid_tag lets no tag with a space in.
std::string join_tags(const std::vector<std::string>& tags) {
    std::string out;
    for (const std::string& t : tags) {
        if (!out.empty()) out += ' ';
        out += t;
    }
    return out;
}

// The user name and digest headers in their valid form; false with the refusal otherwise.
bool read_credentials(const Request& request, Reply* refusal) {
    if (!request.auth_user.present || request.auth_user.text.empty() || !request.auth_hash.present ||
        request.auth_hash.text.empty()) {
        *refusal = refuse(MSG_SIGN_IN);
        return false;
    }
    // A malformed name or digest cannot belong to any account, so it gets the same sentence as a
    // wrong password, without asking the database.
    if (!valid_user_name(request.auth_user.text) || !valid_key(request.auth_hash.text)) {
        *refusal = refuse(MSG_WRONG_LOGIN);
        return false;
    }
    return true;
}

// The fields in the order X-Auth-Objects names them, which is the order the digest covers them in; every
// field must be named exactly once (and a request without fields names none).
bool fields_in_signed_order(const Request& request, const std::vector<FormPart>& fields,
                            std::vector<const FormPart*>* order) {
    // A login has no fields, so its header must be absent or empty; names for fields that were not
    // sent are a mismatch.
    if (fields.empty()) return !request.auth_objects.present || request.auth_objects.text.empty();
    if (!request.auth_objects.present) return false;
    // The entries of order point into fields, so the caller must keep that vector alive and
    // unchanged while it uses them.
    for (const std::string& n : split_spaces(request.auth_objects.text)) {
        const FormPart* found = nullptr;
        // The search ends with the last field of that name, so of two fields sharing a name one
        // can never be reached. Naming it twice finds the same field again, which the next loop
        // turns into a failure.
        for (const FormPart& f : fields)
            if (f.name == n) found = &f;
        for (const FormPart* o : *order)
            if (o == found) found = nullptr;
        if (!found) return false;
        order->push_back(found);
    }
    // Catches fields the header leaves out: a form with "id" and "tag" whose header names only
    // "id" gives 1 against 2 and is refused.
    return order->size() == fields.size();
}

// The user the request names, with a key to check the digest against.
bool look_up_user(StoreDb* db, const std::string& name, bool is_login, StoreUser* user, Reply* refusal) {
    StoreResult found = store_user_find(db, name, user);
    if (found == STORE_ERROR || found == STORE_UNAVAILABLE) *refusal = store_failure(found);
    else if (found == STORE_NOT_FOUND) *refusal = refuse(is_login && g_server.signup ? MSG_NO_ACCOUNT : MSG_WRONG_LOGIN);
    else if (user->key.empty()) *refusal = refuse(MSG_NO_PASSWORD);  // from an older database; see the README
    // An account with an empty key counts as unknown, so neither a digest nor a key is ever
    // compared with an empty one.
    return found == STORE_OK && !user->key.empty();
}

// The digest the user's key gives for these fields equals the one sent.
bool digest_matches(const Request& request, const std::vector<const FormPart*>& order, const StoreUser& user) {
    // The views refer to the bytes in the form, so an uploaded save is not copied for the digest.
    // They follow the signed order, not the order of the parts in the body.
    std::vector<std::string_view> data;
    for (const FormPart* f : order) data.emplace_back(f->data);
    return constant_time_equal(request_digest(request.auth_user.text, data, user.key), request.auth_hash.text);
}

// The digest names no request, so one made for a request must not be taken for another: the digest is
// remembered with the path and the signed field names it came with.
bool not_replayed(StoreDb* db, const Request& request, Reply* refusal) {
    // Zero or a negative number of seconds turns the memory of digests off.
    if (g_server.limits.replay_seconds <= 0) return true;
    std::string signed_request = request.path + ' ' + request.auth_objects.text;
    StoreResult seen =
        store_digest_remember(db, request.auth_hash.text, signed_request, g_server.limits.replay_seconds);
    // STORE_DENIED is the storage's answer for a digest that may not be used again. Other failures
    // also stop the request, so nothing is changed while the digest cannot be remembered.
    if (seen == STORE_DENIED) *refusal = refuse(MSG_REPLAYED);
    else if (seen != STORE_OK) *refusal = store_failure(seen);
    return seen == STORE_OK;
}

// Checks the authentication headers against the fields (none for a login) before anything changes. On
// success fills the user; otherwise fills the refusal.
bool authenticate(StoreDb* db, const Request& request, const std::vector<FormPart>& fields, bool is_login,
                  StoreUser* user, Reply* refusal) {
    const RateWindow& failures = g_server.limits.failed_logins;
    // Asked before anything else, so an address over the limit gets no answer about names or
    // passwords, not even for the right one.
    if (store_event_limit_reached(db, STORE_EVENT_FAILED_LOGIN, request.client_address, failures)) {
        *refusal = too_many("logins", MSG_TOO_MANY_LOGINS);
        return false;
    }
    if (!read_credentials(request, refusal)) return false;
    std::vector<const FormPart*> order;
    if (!fields_in_signed_order(request, fields, &order)) {
        *refusal = refuse(MSG_BAD_SIGNATURE);
        return false;
    }
    bool known = look_up_user(db, request.auth_user.text, is_login, user, refusal);
    if (known && !digest_matches(request, order, *user)) {
        *refusal = refuse(MSG_WRONG_LOGIN);
        known = false;
    }
    if (!known) {
        // Status 200 means that the credentials were refused. A database failure answers 500 or
        // 503 and must not count against the address, or an outage would lock its users out.
        if (refusal->status == 200) store_event_add(db, STORE_EVENT_FAILED_LOGIN, request.client_address, failures);
        return false;
    }
    // Only the account's own holder (whose digest matched) learns that it is banned, and why.
    if (user->banned) {
        *refusal = text(200, banned_sentence(*user));
        return false;
    }
    // Last on purpose: only a digest that matched an account in good standing is remembered, so
    // wrong ones never fill that table. The digest is used up here even if the handler refuses the
    // request afterwards.
    return not_replayed(db, request, refusal);
}

// Whether the form holds every field the request's row names (a "?" before a name makes it optional) and no
// other.
bool form_matches_row(const std::vector<FormPart>& fields, const RequestRow& row) {
    // For a row of "name data thumb ?id", a form with the first three matches 3 of 3, and with the
    // id 4 of 4. An unknown extra field makes it 4 of 5 and fails. So does a repeated one, since
    // each name is counted once but fields.size() counts both parts.
    size_t matched = 0;
    std::string_view names = row.fields;
    while (!names.empty()) {
        size_t end = names.find(' ');
        std::string_view name = names.substr(0, end);
        // At the last name find gives npos, and npos + 1 would wrap to 0 and start the list over;
        // the empty view ends the loop instead.
        names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
        bool optional = name.starts_with('?');
        if (optional) name.remove_prefix(1);
        bool seen = false;
        for (const FormPart& f : fields) seen = seen || f.name == name;
        if (!seen && !optional) return false;
        matched += seen;
    }
    return matched == fields.size();
}

// The fields of a form request, by name; false (with a 400 reply) when the body is not a form with exactly the
// fields of the request's row.
bool read_form(const Request& request, RequestId id, std::vector<FormPart>* fields, Reply* refusal) {
    std::string boundary;
    // The order matters: the boundary found by the second test is used by the third, and the row
    // can only be compared once the fields are parsed.
    if (!request.content_type.present || !multipart_boundary_of(request.content_type.text.c_str(), &boundary) ||
        !multipart_parse(request.body, boundary, fields) || !form_matches_row(*fields, request_row(id))) {
        *refusal = bad_request();
        return false;
    }
    return true;
}

// Null when the form has no such field. read_form has already made sure of the fields its row
// requires, so handlers use those without a test and check only optional ones. The pointer leads
// into the vector and lives no longer than it.
const FormPart* field(const std::vector<FormPart>& fields, const char* name) {
    for (const FormPart& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

std::string version_text() {
    // The configured text wins and is sent as it stands. Otherwise the file is read anew for each
    // request, so a changed version.txt takes effect without a restart.
    if (!g_server.version_text.empty()) return g_server.version_text;
    std::string path = g_server.data_dir + "/version.txt";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return DEFAULT_VERSION;
    char line[32] = {};
    // Reads at most 31 bytes, and the text is then cut at the first CR or LF, so only the first
    // line counts.
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    std::string t(line, n);
    size_t end = t.find_first_of("\r\n");
    if (end != std::string::npos) t.resize(end);
    int major, minor;
    char tail;
    // The %c is there to catch what follows the number: "1.2" converts two items and passes,
    // "1.2b" converts three and falls back to the default. Printing the numbers again also
    // normalizes the text, so "01.5" becomes "1.5".
    if (std::sscanf(t.c_str(), "%d.%d%c", &major, &minor, &tail) != 2 || major < 0 || minor < 0)
        return DEFAULT_VERSION;
    return std::to_string(major) + "." + std::to_string(minor);
}

Reply handle_search(StoreDb* db, const Request& request) {
    int start, count, tag_count;
    // Without arguments this gives the first 20 results and no popular tags. One malformed number
    // refuses the whole request.
    if (!number_arg(request, "s", 0, SEARCH_START_MAX, &start) ||
        !number_arg(request, "n", 20, SEARCH_COUNT_MAX, &count) ||
        !number_arg(request, "t", 0, POPULAR_TAGS_MAX, &tag_count))
        return bad_request();
    const std::string* v = arg(request, "v");
    bool with_votes = v && *v == "1";
    const std::string* q = arg(request, "q");
    // A missing q is the same as an empty one: a search with no words and no user.
    StoreSearch search = search_of_query(q ? *q : std::string());
    search.start = start;
    search.count = count;
    std::string out;
    // The tag lines come ahead of the results, in the same body. Either storage call failing
    // replaces the whole answer, so a client never gets the tags alone as if nothing was found.
    if (tag_count > 0) {
        std::vector<StoreTagCount> tags;
        if (StoreResult r = store_popular_tags(db, tag_count, &tags); r != STORE_OK) return store_failure(r);
        for (const StoreTagCount& t : tags)
            out.append("TAG ").append(t.tag).append(1, ' ').append(std::to_string(t.count)).append(1, '\n');
    }
    std::vector<StoreSaveRow> rows;
    if (StoreResult r = store_search(db, search, &rows); r != STORE_OK) return store_failure(r);
    // A line reads "42 7 alice My save" with votes and "42 alice My save" without. The name has to
    // stay last, because it may contain spaces while the author may not.
    for (const StoreSaveRow& row : rows) {
        out.append(std::to_string(row.id));
        if (with_votes) out.append(1, ' ').append(std::to_string(row.votes));
        out.append(1, ' ').append(row.author).append(1, ' ').append(row.name).append(1, '\n');
    }
    return text(200, std::move(out));
}

Reply handle_blob(StoreDb* db, const std::string& id_text, StoreBlob which) {
    int64_t id;
    if (!parse_save_id(id_text, &id)) return bad_request();
    Reply r;
    // The storage fills the reply's body directly. If it fails, this reply is dropped and the one
    // from store_failure is sent, so no partial blob goes out.
    StoreResult result = store_blob(db, id, which, &r.body);
    if (result != STORE_OK) return store_failure(result);
    r.content_type = "application/octet-stream";
    return r;
}

Reply handle_tags(StoreDb* db, const Request& request) {
    const std::string* id_text = arg(request, "id");
    int64_t id;
    if (!id_text || !parse_save_id(*id_text, &id)) return bad_request();
    std::vector<std::string> tags;
    StoreResult result = store_tags(db, id, &tags);
    if (result != STORE_OK) return store_failure(result);
    return text(200, join_tags(tags));
}

Reply handle_login(StoreDb* db, const Request& request) {
    StoreUser user;
    Reply refusal;
    // A login signs no fields, hence the empty list: its digest covers the user name and key
    // alone.
    if (!authenticate(db, request, {}, true, &user, &refusal)) return refusal;
    Reply r = text(200, user.is_admin ? "OK ADMIN" : "OK");
    r.user = user.name;
    return r;
}

Reply handle_save(StoreDb* db, const Request& request) {
    std::vector<FormPart> fields;
    Reply refusal;
    if (!read_form(request, RequestId::SAVE, &fields, &refusal)) return refusal;
    const FormPart* id_field = field(fields, "id");
    int64_t id = 0;
    // A malformed id is refused before the upload is counted. Without the field, id stays 0 and
    // the request makes a new save.
    if (id_field && !parse_save_id(id_field->data, &id)) return bad_request();
    // Counted before the digest is checked, so uploads that are refused later use up the address's
    // allowance too.
    if (!store_event_try(db, STORE_EVENT_UPLOAD, request.client_address, g_server.limits.uploads))
        return too_many("uploads", MSG_TOO_MANY_UPLOADS);
    StoreUser user;
    if (!authenticate(db, request, fields, false, &user, &refusal)) return refusal;
    const std::string& name = field(fields, "name")->data;
    if (!valid_save_name(name)) return refuse(blank_name(name) ? MSG_BLANK_NAME : MSG_BAD_NAME);
    const std::string& data = field(fields, "data")->data;
    const std::string& thumb = field(fields, "thumb")->data;
    // Both checks unpack the uploaded data, which is why they come only after the signature and
    // the name have passed.
    if (!save_bytes_ok(data)) return refuse(MSG_BAD_SAVE);
    if (!thumb_bytes_ok(thumb)) return refuse(MSG_BAD_THUMB);
    // Replacing passes the user's id along so that the storage can answer STORE_DENIED for someone
    // else's save. Creating writes the new id into id, so the "OK 42" below carries the right
    // number in both cases.
    StoreResult result = id_field ? store_save_replace(db, id, user.id, name, data, thumb)
                                  : store_save_create(db, user.id, name, data, thumb, &id);
    if (result == STORE_DENIED) return refuse(MSG_NOT_OWN_SAVE);
    if (result != STORE_OK) return store_failure(result);
    Reply r = text(200, "OK " + std::to_string(id));
    r.user = user.name;
    return r;
}

Reply handle_delete(StoreDb* db, const Request& request) {
    std::vector<FormPart> fields;
    Reply refusal;
    if (!read_form(request, RequestId::DELETE, &fields, &refusal)) return refusal;
    int64_t id;
    if (!parse_save_id(field(fields, "id")->data, &id)) return bad_request();
    StoreUser user;
    if (!authenticate(db, request, fields, false, &user, &refusal)) return refusal;
    // The last argument ends up in the moderation reason, and only when an administrator deletes
    // another user's save.
    StoreResult result = delete_save_as(db, id, user, "in Zubrik");
    if (result == STORE_DENIED) return refuse(MSG_NOT_OWN_DELETE);
    if (result != STORE_OK) return store_failure(result);
    Reply r = text(200, "OK");
    r.user = user.name;
    return r;
}

// One handler serves the four tag requests; action picks the row the form must match and, in
// tag_action, the change to make.
Reply handle_tag(StoreDb* db, const Request& request, RequestId action) {
    std::vector<FormPart> fields;
    Reply refusal;
    if (!read_form(request, action, &fields, &refusal)) return refusal;
    int64_t id;
    if (!parse_save_id(field(fields, "id")->data, &id)) return bad_request();
    // Taken after the form and id are known to be well formed but before the sign-in, so attempts
    // with a wrong digest count as well.
    if (!store_event_try(db, STORE_EVENT_TAG, request.client_address, g_server.limits.tags))
        return too_many("tags", MSG_TOO_MANY_TAGS_REQUESTS);
    StoreUser user;
    if (!authenticate(db, request, fields, false, &user, &refusal)) return refusal;
    return tag_action(db, id, field(fields, "tag")->data, action, user);
}

// A new account: the name and the key (the MD5 hex of the password, which every later digest is built from).
Reply handle_signup(StoreDb* db, const Request& request) {
    std::vector<FormPart> fields;
    Reply refusal;
    if (!read_form(request, RequestId::SIGNUP, &fields, &refusal)) return refusal;
    const std::string& name = field(fields, "name")->data;
    const std::string& key = field(fields, "key")->data;
    // There is no account to sign with yet, so authenticate is not called. A malformed key gets a
    // plain 400, while a bad name gets a sentence from create_account, which checks it.
    if (!valid_key(key)) return bad_request();
    return create_account(db, name, key, request.client_address);
}

// Files of the update directory: the update package, its signature, and whatever else is published there.
bool valid_update_name(const std::string& name) {
    // With no leading dot and no slash among the allowed characters, neither ".." nor a path can
    // be named, so the result stays directly inside the update directory.
    if (name.empty() || name.size() > UPDATE_NAME_MAX || name[0] == '.') return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_'))
            return false;
    return true;
}

Reply handle_update(const std::string& name) {
    if (!valid_update_name(name)) return not_found();
    std::string path = g_server.data_dir + "/update/" + name;
    // Without blocking: a FIFO or a device put there must not hold the request in open().
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, which is answered like a missing file.
    // Anything else, such as missing permission, is the server's own trouble and gives 500.
    if (fd < 0) return errno == ENOENT || errno == ELOOP ? not_found() : server_error();
    struct stat st;
    Reply r;
    // Asks the open descriptor and not the path, so the file examined is the file read even if the
    // name is replaced meanwhile. The size must be within the limit before the body is resized to
    // it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (size_t)st.st_size > UPDATE_FILE_MAX) {
        close(fd);
        return not_found();
    }
    r.body.resize((size_t)st.st_size);
    size_t got = 0;
    // One read may return less than asked for, so it goes on until the body is full. An error or
    // an early end of file, as when the file shrinks meanwhile, leaves got short and gives 500
    // below instead of a body padded with zeros.
    while (got < r.body.size()) {
        ssize_t n = read(fd, r.body.data() + got, r.body.size() - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    if (got != r.body.size()) return server_error();
    r.content_type = "application/octet-stream";
    return r;
}


// One handler per row of REQUESTS, in its order; rest is what follows a prefix path (an id or a file name).
using Handler = Reply (*)(StoreDb* db, const Request& request, const std::string& rest);
// protocol_answer picks the entry by the number of the row's id, so a new request needs its
// handler at the same position as its RequestId.
constexpr Handler HANDLERS[] = {
    [](StoreDb*, const Request&, const std::string&) { return text(200, version_text()); },
    [](StoreDb* db, const Request& r, const std::string&) { return handle_search(db, r); },
    [](StoreDb* db, const Request&, const std::string& id) { return handle_blob(db, id, STORE_BLOB_SAVE); },
    [](StoreDb* db, const Request&, const std::string& id) { return handle_blob(db, id, STORE_BLOB_THUMB); },
    [](StoreDb* db, const Request& r, const std::string&) { return handle_tags(db, r); },
    [](StoreDb* db, const Request& r, const std::string&) { return handle_login(db, r); },
    [](StoreDb* db, const Request& r, const std::string&) { return handle_save(db, r); },
    [](StoreDb* db, const Request& r, const std::string&) { return handle_delete(db, r); },
    [](StoreDb* db, const Request& r, const std::string&) { return handle_tag(db, r, RequestId::TAG_ADD); },
    [](StoreDb* db, const Request& r, const std::string&) { return handle_tag(db, r, RequestId::TAG_DELETE); },
    [](StoreDb* db, const Request& r, const std::string&) { return handle_tag(db, r, RequestId::TAG_VOTE_UP); },
    [](StoreDb* db, const Request& r, const std::string&) { return handle_tag(db, r, RequestId::TAG_VOTE_DOWN); },
    [](StoreDb* db, const Request& r, const std::string&) { return handle_signup(db, r); },
    [](StoreDb*, const Request&, const std::string& name) { return handle_update(name); },
};
// Compares only the number of entries; two handlers in swapped places would still compile.
static_assert(sizeof HANDLERS / sizeof HANDLERS[0] == REQUEST_COUNT, "a handler for every request");

}  // namespace

// Tests only the prefix. A path may pass here and still match no row, and protocol_answer then
// gives it a 404.
bool is_protocol_path(const std::string& path) {
    return path.starts_with("/zubrik/") || path.starts_with("/update/");
}

// The answer to the request of the row (nullptr: a path of no request), with the id or file name after its
// prefix in rest.
static Reply protocol_answer(StoreDb* db, const Request& request, const RequestRow* row, std::string_view rest) {
    // A null db is refused before the path is even looked at, so the version and update requests
    // also answer 503, although their handlers do not use it.
    if (!db) return unavailable();
    if (!row) return not_found();
    // HEAD runs the same handler as GET and gets the same reply, body included.
    bool get = request.method == "GET" || request.method == "HEAD";
    bool post = request.method == "POST";
    if (std::string_view(row->method) == "POST" ? !post : !get) return text(405, "Method not allowed.\n");
    return HANDLERS[(size_t)row->id](db, request, std::string(rest));
}

Reply protocol_request(StoreDb* db, const Request& request) {
    std::string_view rest;
    const RequestRow* row = request_of_path(request.path, &rest);
    Reply reply = protocol_answer(db, request, row, rest);
    // Set on every reply, errors included. It comes from the row and not from the path, so ids,
    // file names and unknown paths do not show up in it.
    reply.route = row ? row->route : "unknown";
    return reply;
}

Reply create_account(StoreDb* db, const std::string& name, const std::string& key, const std::string& client_address) {
    if (!g_server.signup) return refuse(MSG_NO_SIGNUP);
    // Every attempt counts, refused ones too, so that names cannot be probed beyond the limit either.
    if (!store_event_try(db, STORE_EVENT_SIGNUP, client_address, g_server.limits.signups))
        return too_many("signups", MSG_TOO_MANY_SIGNUPS);
    if (!valid_user_name(name)) return refuse(MSG_BAD_USER_NAME);
    // The adding itself reports a taken name. A lookup before it would leave a gap in which a
    // second signup could take the same name.
    StoreResult made = store_user_add(db, name, key, false);
    if (made == STORE_EXISTS) return refuse(MSG_NAME_TAKEN);
    if (made != STORE_OK) return server_error();
    Reply r = text(200, "OK");
    r.user = name;
    return r;
}

StoreResult delete_save_as(StoreDb* db, int64_t save_id, const StoreUser& user, const char* place) {
    StoreSaveInfo info;
    // The viewer is passed so that a save hidden from this user is answered as the storage answers
    // it for them, before anything is said about who owns it.
    StoreResult seen = store_save_info(db, save_id, &info, StoreViewer{user.id, user.is_admin});
    if (seen != STORE_OK) return seen;
    // An owner's delete goes here even when the owner is an administrator. So does that of an
    // ordinary user who owns nothing here, leaving the denial to the storage. Only an
    // administrator acting on another user's save goes on to the moderation below.
    if (info.owner == user.id || !user.is_admin) return store_save_delete(db, save_id, user.id, user.is_admin);
    StoreModeration m;
    m.action = STORE_MOD_DELETE;
    m.save_id = save_id;
    m.actor = user.name;
    // With the place "in Zubrik" this reads "deleted in Zubrik without a reason".
    m.reason = std::string("deleted ") + place + " without a reason";
    return store_moderate(db, m);
}

std::string banned_sentence(const StoreUser& user) {
    // Empty for an account that is not banned, so it can be called without testing first.
    if (!user.banned) return "";
    return "This account is banned: it can neither sign in nor change anything. The moderators' reason: " +
           user.ban_reason;
}

// "sort:date user:bob red  fire" gives by_date, the user "bob" and the words "red" and "fire"; the
// empty word between the two spaces is skipped. The two special forms are recognized before the
// word limit is tested, so they work even behind a full list of words.
StoreSearch search_of_query(const std::string& text) {
    StoreSearch search;
    for (const std::string& word : split_spaces(text)) {
        if (word.empty()) continue;
        if (word == "sort:date") {
            search.by_date = true;
        } else if (word.compare(0, 5, "user:") == 0) {
            // A bare "user:" is ignored and not searched for as a word. Of several names the last
            // one counts.
            if (word.size() > 5) search.user = word.substr(5);
        } else if (search.words.size() < SEARCH_WORDS_MAX) {
            search.words.push_back(word);
        }
    }
    return search;
}

bool check_sign_in(StoreDb* db, const std::string& name, const std::string& key, const std::string& client_address,
                   StoreUser* user, Reply* refusal) {
    // The same window and event as in authenticate, so wrong sign-ins by either way add up to one
    // limit per address.
    const RateWindow& failures = g_server.limits.failed_logins;
    if (store_event_limit_reached(db, STORE_EVENT_FAILED_LOGIN, client_address, failures)) {
        *refusal = too_many("logins", MSG_TOO_MANY_LOGINS);
        return false;
    }
    bool known = false;
    // An invalid name is refused without a lookup and leaves known false, so it is counted below
    // like a wrong password.
    if (!valid_user_name(name)) *refusal = refuse(MSG_WRONG_LOGIN);
    else known = look_up_user(db, name, true, user, refusal);
    if (known && !constant_time_equal(user->key, key)) {
        *refusal = refuse(MSG_WRONG_LOGIN);
        known = false;
    }
    // As in authenticate, only refusals with status 200 count; a failing database does not use up
    // the address's attempts.
    if (!known && refusal->status == 200) store_event_add(db, STORE_EVENT_FAILED_LOGIN, client_address, failures);
    // Reached by a banned user only with the right key, and after the counting, so a ban is not
    // recorded as a failed login.
    if (known && user->banned) {
        *refusal = text(200, banned_sentence(*user));
        return false;
    }
    return known;
}

Reply tag_action(StoreDb* db, int64_t id, const std::string& tag, RequestId action, const StoreUser& user) {
    if (!valid_tag(tag)) return refuse(MSG_BAD_TAG);
    // A hidden save is not there for anyone but its owner and the administrators.
    StoreSaveInfo info;
    // Stops here with the storage's own answer if the save is missing or hidden from this user, so
    // no tag is changed and nothing about it is told.
    if (StoreResult seen = store_save_info(db, id, &info, StoreViewer{user.id, user.is_admin}); seen != STORE_OK)
        return store_failure(seen);
    std::vector<std::string> tags;
    // Whichever call runs also fills tags, from which the answer is built. The last branch takes
    // every action that is neither add nor delete as a vote, and all but TAG_VOTE_UP as -1, so
    // callers must pass one of the four tag requests.
    StoreResult result;
    if (action == RequestId::TAG_ADD)
        result = store_tag_add(db, id, tag, TAG_LIST_MAX, &tags);
    else if (action == RequestId::TAG_DELETE)
        result = store_tag_delete(db, id, tag, user.id, user.is_admin, &tags);
    else
        result = store_tag_vote(db, id, tag, user.id, action == RequestId::TAG_VOTE_UP ? 1 : -1, &tags);
    if (result == STORE_DENIED) return refuse(MSG_NOT_OWN_TAG);
    if (result == STORE_FULL) return refuse(MSG_TOO_MANY_TAGS);
    if (result == STORE_NO_TAG) return refuse(MSG_NO_TAG);
    // The three results above are refusals with a sentence of their own; they must be handled
    // first, because store_failure would turn them into a 500.
    if (result != STORE_OK) return store_failure(result);
    // Always a separator behind "OK", so that an emptied list replaces the client's old one.
    Reply r = text(200, "OK " + join_tags(tags));
    r.user = user.name;
    return r;
}
