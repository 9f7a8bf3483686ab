// The client side of the server tests: plain GETs, signed forms, hand-made requests and sample uploads.
#include "server_harness.h"

#include "format/save_format.h"
#include "format/thumbnail.h"
#include "net/http/form.h"
#include "net/http/http.h"
#include "net/http/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// Plays the client for server tests and reads stored state back for comparison. Requests go to
// base_url plus a path, and the reply is copied into an Answer before its C buffer is freed.
// Signed forms and auth_hash both derive their key from the password through key_of.
// multipart_body and multipart_content_type belong together, because the header must name the
// boundary used in the body. The snapshot and integrity functions bypass the server and query the
// database directly.
constexpr const char* BOUNDARY = "zubrikTestBoundary7Q";

std::string key_of(const std::string& password) {
    // Room for the 32 hex digits of an MD5 plus the terminating zero.
    char key[33];
    md5_hex(key, password.c_str(), (uint32_t)password.size());
    return key;
}

Answer collect(HttpRequest* request) {
    Answer a;
    int length = 0;
    char* body = http_collect(request, &a.status, &length);
    // The length, not a terminator, bounds the copy, so binary bodies with zero bytes survive.
    // Without a body the string stays empty and the status alone tells the result.
    if (body) a.body.assign(body, (size_t)length);
    free(body);
    return a;
}

// Every server test talks to its server directly, without a proxy.
struct DirectHttp : ::testing::Environment {
    void SetUp() override { http_init(nullptr); }
};
// Registration happens during static initialization, so gtest runs SetUp before the first test.
// gtest takes ownership of the object, hence no delete.
const ::testing::Environment* const direct_http = ::testing::AddGlobalTestEnvironment(new DirectHttp);

}  // namespace

Answer get(const TestServer& server, const std::string& path) {
    Answer a;
    int length = 0;
    char* body = http_get((server.base_url + path).c_str(), &a.status, &length);
    if (body) a.body.assign(body, (size_t)length);
    free(body);
    return a;
}

Answer form(const TestServer& server, const std::string& path, const std::string& user,
            const std::string& password, const Fields& fields) {
    // These arrays borrow pointers into fields and copy nothing, so fields must stay unchanged
    // until the request call returns. Values carry explicit lengths and may hold zero bytes; names
    // are passed as C strings.
    std::vector<const char*> names, data;
    std::vector<int> lengths;
    for (const auto& f : fields) {
        names.push_back(f.first.c_str());
        data.push_back(f.second.data());
        lengths.push_back((int)f.second.size());
    }
    // The null entry ends the name list; data and lengths have no matching entry.
    names.push_back(nullptr);
    std::string key = key_of(password);
    Answer a;
    int length = 0;
    // Without fields, a null pointer is passed instead of a list holding only its end marker.
    char* body = http_form_request((server.base_url + path).c_str(), fields.empty() ? nullptr : names.data(),
                                   data.data(), lengths.data(), user.c_str(), key.c_str(), &a.status, &length);
    if (body) a.body.assign(body, (size_t)length);
    free(body);
    return a;
}

Answer raw(const TestServer& server, const std::string& path, const std::string& body, const Headers& headers) {
    // An empty body is passed as a null pointer. Headers have to be added before collect, which
    // waits for the answer and finishes the request.
    HttpRequest* request = http_start(nullptr, (server.base_url + path).c_str(), body.empty() ? nullptr : body.data(),
                                      (int)body.size(), false);
    for (const auto& h : headers) http_add_header(request, h.first.c_str(), h.second.c_str());
    return collect(request);
}

std::string multipart_body(const Fields& fields) {
    std::string body;
    for (const auto& f : fields) {
        std::string name = f.first, file;
        // A field name may carry a file name after its first colon: "save:a.bin" becomes
        // name="save" with filename="a.bin". A name without a colon gets no filename attribute.
        size_t colon = name.find(':');
        if (colon != std::string::npos) {
            file = name.substr(colon + 1);
            name.resize(colon);
        }
        body += std::string("--") + BOUNDARY + "\r\nContent-transfer-encoding: binary\r\n";
        body += "content-disposition: form-data; name=\"" + name + "\"";
        if (colon != std::string::npos) body += "; filename=\"" + file + "\"";
        // The blank line ends the part's headers. The CRLF after the value belongs to the next
        // delimiter, not to the value, so binary data needs no escaping.
        body += "\r\n\r\n" + f.second + "\r\n";
    }
    return body + "--" + BOUNDARY + "--\r\n";
}

std::string multipart_content_type() { return std::string("multipart/form-data, boundary=") + BOUNDARY; }

std::string auth_hash(const std::string& user, const std::string& password, const std::vector<std::string>& data) {
    // The views point into data, and the temporary key lives until the full expression ends, so
    // both last through the digest call.
    return request_digest(user, std::vector<std::string_view>(data.begin(), data.end()), key_of(password));
}

// The bytes as a string (empty for none), freed.
static std::string take_bytes(uint8_t* bytes, int length) {
    // A std::string must not be built from a null pointer, so null is replaced by an empty literal
    // with length 0.
    std::string s(bytes ? (const char*)bytes : "", bytes ? (size_t)length : 0);
    free(bytes);
    return s;
}

std::string sample_save() {
    int length = 0;
    uint8_t* bytes = save_write(0, 0, 544, 384, &length);
    return take_bytes(bytes, length);
}

std::string save_of_size(int w, int h) {
    int length = 0;
    uint8_t* bytes = save_write(0, 0, w, h, &length);
    return take_bytes(bytes, length);
}

std::string small_save() {
    int length = 0;
    uint8_t* bytes = save_write(0, 0, 40, 40, &length);
    return take_bytes(bytes, length);
}

std::string sample_thumb() {
    int length = 0;
    uint8_t* bytes = thumb_build(true, &length);
    return take_bytes(bytes, length);
}

// The PostgreSQL store's rows in the same form.
static std::string postgres_snapshot(const std::string& url) {
    // PQconnectdb hands back a connection object even when connecting fails, so the failure path
    // needs PQfinish too.
    PGconn* c = PQconnectdb(url.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        PQfinish(c);
        return "cannot open";
    }
    // Casts and encodings bring values to SQLite's text form: booleans as 0 or 1, bytes as
    // uppercase hex. The votes query joins tags to print the tag's text instead of its key. Keep
    // tables and columns in step with the list in database_snapshot.
    static const char* const queries[] = {
        "SELECT id, name, key, login_proof, is_admin::int FROM users ORDER BY id",
        "SELECT id, owner, name, votes, stamp, updated FROM saves ORDER BY id",
        "SELECT save, upper(encode(bytes, 'hex')) FROM save_data ORDER BY save",
        "SELECT save, upper(encode(bytes, 'hex')) FROM save_thumbs ORDER BY save",
        "SELECT save, tag FROM tags ORDER BY save, tag",
        "SELECT v.save, t.tag, v.voter, v.value FROM votes v JOIN tags t ON t.seq = v.tag ORDER BY 1, 2, 3",
        "SELECT id, save, author, text FROM comments ORDER BY id",
        "SELECT hash, member, expires FROM web_sessions ORDER BY hash",
        "SELECT id, banned::int, ban_reason FROM users ORDER BY id",
        "SELECT id, hidden::int, hidden_reason FROM saves ORDER BY id",
        "SELECT id, save, comment_id, reporter, reason, closed::int FROM reports ORDER BY id",
        "SELECT id, actor, action, target, reason FROM audit_log ORDER BY id",
    };
    std::string out;
    for (const char* sql : queries) {
        PGresult* r = PQexec(c, sql);
        // A failed query leaves a marker in the text and has zero rows, so the loops below are
        // skipped; its result still needs PQclear.
        if (PQresultStatus(r) != PGRES_TUPLES_OK) out += "query failed\n";
        for (int i = 0; i < PQntuples(r); ++i) {
            // Each value is followed by a bar, so a row of 3, 0 and an empty reason reads "3|0||".
            for (int col = 0; col < PQnfields(r); ++col) out.append(PQgetvalue(r, i, col)).append(1, '|');
            out += '\n';
        }
        PQclear(r);
        out += "--\n";
    }
    PQfinish(c);
    return out;
}

std::string integrity_of(const TestServer& server) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    // Opening read-only keeps a missing file from being created, which would otherwise pass as an
    // empty database.
    if (sqlite3_open_v2((server.data_dir + "/zubrik.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            result = (const char*)sqlite3_column_text(st, 0);
        sqlite3_finalize(st);
    }
    // SQLite usually allocates a handle even when opening fails, so close runs on both paths;
    // closing null does nothing.
    sqlite3_close(db);
    return result;
}

std::string database_snapshot(const TestServer& server) {
    // A non-empty database string is the PostgreSQL connection URL; otherwise the SQLite file in
    // data_dir is read.
    if (!server.database.empty()) return postgres_snapshot(server.database);
    sqlite3* db = nullptr;
    std::string path = server.data_dir + "/zubrik.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    // Every query has an ORDER BY, so equal contents give equal text regardless of physical row
    // order.
    static const char* const queries[] = {
        "SELECT id, name, key, login_proof, is_admin FROM users ORDER BY id",
        "SELECT id, owner, name, votes, stamp, updated FROM saves ORDER BY id",
        "SELECT save, hex(bytes) FROM save_data ORDER BY save",
        "SELECT save, hex(bytes) FROM save_thumbs ORDER BY save",
        "SELECT save, tag FROM tags ORDER BY save, tag",
        "SELECT save, tag, user, value FROM votes ORDER BY save, tag, user",
        "SELECT id, save, author, text FROM comments ORDER BY id",
        "SELECT hash, user, expires FROM web_sessions ORDER BY hash",
        "SELECT id, banned, ban_reason FROM users ORDER BY id",
        "SELECT id, hidden, hidden_reason FROM saves ORDER BY id",
        "SELECT id, save, comment_id, reporter, reason, closed FROM reports ORDER BY id",
        "SELECT id, actor, action, target, reason FROM audit_log ORDER BY id",
    };
    std::string out;
    for (const char* sql : queries) {
        sqlite3_stmt* st = nullptr;
        // A failed prepare leaves st null, so there is nothing to finalize before moving on. The
        // marker makes the failure show up in a comparison.
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            out += "prepare failed\n";
            continue;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // The text pointer is valid only until the next step or finalize, so it is copied
                // at once. SQL NULL arrives as a null pointer and is written as NULL, which keeps
                // it distinct from an empty string.
                const unsigned char* t = sqlite3_column_text(st, i);
                out += t ? (const char*)t : "NULL";
                out += '|';
            }
            out += '\n';
        }
        sqlite3_finalize(st);
        out += "--\n";
    }
    sqlite3_close(db);
    return out;
}

