// The SQLite backend of the server's storage: one database file in the data directory, WAL journal, every
// statement prepared with bound parameters, every change in one immediate transaction.
#include "store/store_backend.h"

#include "store/limits.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <ctime>
#include <iterator>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int SCHEMA_VERSION = SQLITE_SCHEMA_VERSION;
constexpr int BUSY_TIMEOUT_MS = 10000;

const char* const SCHEMA_V1 = R"sql(
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  key TEXT NOT NULL DEFAULT '',
  login_proof TEXT NOT NULL DEFAULT '',
  is_admin INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL);
CREATE TABLE saves(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  owner INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  votes INTEGER NOT NULL DEFAULT 0,
  stamp INTEGER NOT NULL,
  created INTEGER NOT NULL,
  updated INTEGER NOT NULL);
CREATE INDEX saves_owner ON saves(owner);
CREATE INDEX saves_stamp ON saves(stamp);
CREATE INDEX saves_votes ON saves(votes, stamp);
CREATE TABLE save_data(
  save INTEGER PRIMARY KEY REFERENCES saves(id) ON DELETE CASCADE,
  bytes BLOB NOT NULL);
CREATE TABLE save_thumbs(
  save INTEGER PRIMARY KEY REFERENCES saves(id) ON DELETE CASCADE,
  bytes BLOB NOT NULL);
CREATE TABLE tags(
  save INTEGER NOT NULL REFERENCES saves(id) ON DELETE CASCADE,
  tag TEXT NOT NULL COLLATE NOCASE,
  PRIMARY KEY(save, tag));
CREATE INDEX tags_tag ON tags(tag);
CREATE TABLE votes(
  save INTEGER NOT NULL,
  tag TEXT NOT NULL COLLATE NOCASE,
  user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  value INTEGER NOT NULL,
  PRIMARY KEY(save, tag, user),
  FOREIGN KEY(save, tag) REFERENCES tags(save, tag) ON DELETE CASCADE);
CREATE INDEX votes_user ON votes(user);
)sql";

// Indexes for the search: a trigram index of the save names (any part of a name of three or more characters is
// found without reading every save), the saves of a tag in id order, and the number of saves carrying each tag
// for the popular tags. Triggers keep the counts current through every write, cascaded deletes included; the
// name index is kept by the writes of saves themselves (name_index_*), as the schema may not use virtual tables
// with trusted_schema off.
const char* const SCHEMA_V2 = R"sql(
CREATE VIRTUAL TABLE save_names USING fts5(name, content='saves', content_rowid='id', tokenize='trigram');
INSERT INTO save_names(save_names) VALUES('rebuild');
CREATE INDEX tags_tag_save ON tags(tag, save);
CREATE TABLE tag_counts(
  tag TEXT PRIMARY KEY COLLATE NOCASE,
  saves INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX tag_counts_order ON tag_counts(saves DESC, tag);
INSERT INTO tag_counts(tag, saves) SELECT MIN(tag), COUNT(*) FROM tags GROUP BY tag;
CREATE TRIGGER tag_counts_insert AFTER INSERT ON tags BEGIN
  INSERT INTO tag_counts(tag, saves) VALUES(new.tag, 1) ON CONFLICT(tag) DO UPDATE SET saves = saves + 1;
END;
CREATE TRIGGER tag_counts_delete AFTER DELETE ON tags BEGIN
  UPDATE tag_counts SET saves = saves - 1 WHERE tag = old.tag;
  DELETE FROM tag_counts WHERE tag = old.tag AND saves <= 0;
END;
)sql";

// The web's sessions, kept under the hash of their cookie, and the comments on saves.
const char* const SCHEMA_V3 = R"sql(
CREATE TABLE web_sessions(
  hash TEXT PRIMARY KEY,
  user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires INTEGER NOT NULL);
CREATE INDEX web_sessions_user ON web_sessions(user);
CREATE INDEX web_sessions_expires ON web_sessions(expires);
CREATE TABLE comments(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  save INTEGER NOT NULL REFERENCES saves(id) ON DELETE CASCADE,
  author INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  created INTEGER NOT NULL);
CREATE INDEX comments_of_save ON comments(save, id);
CREATE INDEX comments_author ON comments(author);
)sql";

// The text beside a save on the web.
const char* const SCHEMA_V4 = R"sql(
ALTER TABLE saves ADD COLUMN description TEXT NOT NULL DEFAULT '';
)sql";

// Moderation: reports, the audit log, and the tag counts of the popular tags leaving out hidden saves. The new
// columns (saves.hidden and hidden_reason, users.banned and ban_reason) are added before this runs, where
// missing. A hidden save's tags are removed before the save itself, while it is still hidden, so that the
// counts (which never held them) are not lowered for them.
const char* const SCHEMA_V5 = R"sql(
CREATE TABLE IF NOT EXISTS reports(
  id INTEGER PRIMARY KEY,
  save INTEGER NOT NULL REFERENCES saves(id) ON DELETE CASCADE,
  comment_id INTEGER NOT NULL DEFAULT 0,
  reporter INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  reason TEXT NOT NULL,
  created INTEGER NOT NULL,
  closed INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS reports_of_save ON reports(save, comment_id, reporter);
CREATE INDEX IF NOT EXISTS reports_by ON reports(reporter);
CREATE INDEX IF NOT EXISTS reports_open ON reports(id) WHERE NOT closed;
CREATE TABLE IF NOT EXISTS audit_log(
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  actor TEXT NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL,
  reason TEXT NOT NULL);
DROP TRIGGER IF EXISTS tag_counts_insert;
DROP TRIGGER IF EXISTS tag_counts_delete;
DROP TRIGGER IF EXISTS tag_counts_hide;
DROP TRIGGER IF EXISTS tag_counts_unhide;
DROP TRIGGER IF EXISTS hidden_save_delete;
CREATE TRIGGER tag_counts_insert AFTER INSERT ON tags
WHEN NOT EXISTS (SELECT 1 FROM saves WHERE id = new.save AND hidden) BEGIN
  INSERT INTO tag_counts(tag, saves) VALUES(new.tag, 1) ON CONFLICT(tag) DO UPDATE SET saves = saves + 1;
END;
CREATE TRIGGER tag_counts_delete AFTER DELETE ON tags
WHEN NOT EXISTS (SELECT 1 FROM saves WHERE id = old.save AND hidden) BEGIN
  UPDATE tag_counts SET saves = saves - 1 WHERE tag = old.tag;
  DELETE FROM tag_counts WHERE tag = old.tag AND saves <= 0;
END;
CREATE TRIGGER tag_counts_hide AFTER UPDATE OF hidden ON saves WHEN new.hidden AND NOT old.hidden BEGIN
  UPDATE tag_counts SET saves = saves - 1 WHERE tag IN (SELECT tag FROM tags WHERE save = new.id);
  DELETE FROM tag_counts WHERE saves <= 0;
END;
CREATE TRIGGER tag_counts_unhide AFTER UPDATE OF hidden ON saves WHEN old.hidden AND NOT new.hidden BEGIN
  INSERT INTO tag_counts(tag, saves) SELECT tag, 1 FROM tags WHERE save = new.id
    ON CONFLICT(tag) DO UPDATE SET saves = saves + 1;
END;
CREATE TRIGGER hidden_save_delete BEFORE DELETE ON saves WHEN old.hidden BEGIN
  DELETE FROM tags WHERE save = old.id;
END;
DELETE FROM tag_counts;
INSERT INTO tag_counts(tag, saves)
  SELECT MIN(t.tag), COUNT(*) FROM tags t JOIN saves s ON s.id = t.save WHERE NOT s.hidden GROUP BY t.tag;
)sql";

// The columns the moderation schema adds: table, column, its declaration.
const char* const MODERATION_COLUMNS[][3] = {
    {"saves", "hidden", "INTEGER NOT NULL DEFAULT 0"},
    {"saves", "hidden_reason", "TEXT NOT NULL DEFAULT ''"},
    {"users", "banned", "INTEGER NOT NULL DEFAULT 0"},
    {"users", "ban_reason", "TEXT NOT NULL DEFAULT ''"},
};

// A prepared statement that finalises itself.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(s); }
};

bool prepare(StoreDb* db, const char* sql, Stmt* st) {
    if (sqlite3_prepare_v2(db->db, sql, -1, &st->s, nullptr) == SQLITE_OK) return true;
    std::fprintf(stderr, "zubrik-server: SQL prepare failed: %s\n", sqlite3_errmsg(db->db));
    return false;
}

void bind_text(Stmt* st, int i, const std::string& text) {
    sqlite3_bind_text(st->s, i, text.data(), (int)text.size(), SQLITE_TRANSIENT);
}
void bind_blob(Stmt* st, int i, const std::string& bytes) {
    sqlite3_bind_blob(st->s, i, bytes.data(), (int)bytes.size(), SQLITE_STATIC);
}
void bind_int(Stmt* st, int i, int64_t value) { sqlite3_bind_int64(st->s, i, value); }

std::string column_text(Stmt* st, int i) {
    const unsigned char* text = sqlite3_column_text(st->s, i);
    int n = sqlite3_column_bytes(st->s, i);
    return text ? std::string((const char*)text, (size_t)n) : std::string();
}

// Runs a statement that returns no rows; false on failure.
bool step_done(StoreDb* db, Stmt* st) {
    int rc = sqlite3_step(st->s);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    std::fprintf(stderr, "zubrik-server: SQL step failed: %s\n", sqlite3_errmsg(db->db));
    return false;
}

// Whether the query, with the numbers bound to ?1, ?2, ..., returns a row: STORE_OK or STORE_NOT_FOUND, else
// STORE_ERROR.
StoreResult row_exists(StoreDb* db, const char* sql, std::initializer_list<int64_t> numbers) {
    Stmt st;
    if (!prepare(db, sql, &st)) return STORE_ERROR;
    int i = 0;
    for (int64_t n : numbers) bind_int(&st, ++i, n);
    int rc = sqlite3_step(st.s);
    return rc == SQLITE_ROW ? STORE_OK : rc == SQLITE_DONE ? STORE_NOT_FOUND : STORE_ERROR;
}

bool exec(StoreDb* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db->db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::fprintf(stderr, "zubrik-server: SQL failed: %s\n", message ? message : "?");
    sqlite3_free(message);
    return false;
}

// Writers of this process queue on a mutex instead of SQLite's busy handler, which waits by sleeping in
// growing steps and so gives long tails under load; the busy handler still covers other processes.
std::mutex g_write_mutex;

// An immediate write transaction, rolled back unless committed.
struct Txn {
    std::lock_guard<std::mutex> writer;
    StoreDb* db;
    bool open;
    explicit Txn(StoreDb* d) : writer(g_write_mutex), db(d), open(exec(d, "BEGIN IMMEDIATE")) {}
    Txn(const Txn&) = delete;
    Txn& operator=(const Txn&) = delete;
    bool commit() {
        if (!open) return false;
        open = false;
        if (exec(db, "COMMIT")) return true;
        exec(db, "ROLLBACK");
        return false;
    }
    ~Txn() {
        if (open) exec(db, "ROLLBACK");
    }
};

int64_t now_seconds() { return (int64_t)time(nullptr); }

bool read_user(StoreDb* db, const char* sql, const std::string& name, StoreUser* user, StoreResult* result) {
    Stmt st;
    if (!prepare(db, sql, &st)) {
        *result = STORE_ERROR;
        return false;
    }
    bind_text(&st, 1, name);
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) {
        *result = STORE_NOT_FOUND;
        return false;
    }
    if (rc != SQLITE_ROW) {
        *result = STORE_ERROR;
        return false;
    }
    if (user) {
        user->id = sqlite3_column_int64(st.s, 0);
        user->name = column_text(&st, 1);
        user->key = column_text(&st, 2);
        user->is_admin = sqlite3_column_int(st.s, 3) != 0;
        user->banned = sqlite3_column_int(st.s, 4) != 0;
        user->ban_reason = column_text(&st, 5);
    }
    *result = STORE_OK;
    return true;
}

// The exact (letter case included) user name; the unique index folds case so that look-alikes cannot exist.
const char* const SELECT_USER =
    "SELECT id, name, key, is_admin, banned, ban_reason FROM users WHERE name = ?1 AND name = ?1 COLLATE BINARY";

// The save's vote count: every user other than the owner counts once, +1 when the sum of their votes on the
// save's tags is positive, -1 when negative; the total is never below 0.
bool recount_votes(StoreDb* db, int64_t save_id) {
    Stmt st;
    if (!prepare(db,
                 "UPDATE saves SET votes = MAX(0, (SELECT COALESCE(SUM((t > 0) - (t < 0)), 0) FROM "
                 "(SELECT SUM(v.value) AS t FROM votes v WHERE v.save = ?1 AND v.user != "
                 "(SELECT owner FROM saves WHERE id = ?1) GROUP BY v.user))) WHERE id = ?1",
                 &st))
        return false;
    bind_int(&st, 1, save_id);
    return step_done(db, &st);
}

// STORE_OK with the owner, STORE_NOT_FOUND, or STORE_ERROR.
StoreResult save_owner(StoreDb* db, int64_t save_id, int64_t* owner) {
    Stmt st;
    if (!prepare(db, "SELECT owner FROM saves WHERE id = ?1", &st)) return STORE_ERROR;
    bind_int(&st, 1, save_id);
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) return STORE_NOT_FOUND;
    if (rc != SQLITE_ROW) return STORE_ERROR;
    *owner = sqlite3_column_int64(st.s, 0);
    return STORE_OK;
}

// STORE_OK when the save is there for the viewer, STORE_NOT_FOUND when not, or STORE_ERROR.
StoreResult visible_save(StoreDb* db, int64_t save_id, const StoreViewer& viewer) {
    Stmt st;
    std::string sql = "SELECT 1 FROM saves s WHERE s.id = ?1 AND " + store_visible_condition(viewer, "?2");
    if (!prepare(db, sql.c_str(), &st)) return STORE_ERROR;
    bind_int(&st, 1, save_id);
    bind_int(&st, 2, viewer.user);
    int rc = sqlite3_step(st.s);
    return rc == SQLITE_ROW ? STORE_OK : rc == SQLITE_DONE ? STORE_NOT_FOUND : STORE_ERROR;
}

bool read_tags(StoreDb* db, int64_t save_id, std::vector<std::string>* tags) {
    tags->clear();
    Stmt st;
    if (!prepare(db,
                 "SELECT t.tag FROM tags t LEFT JOIN votes v ON v.save = t.save AND v.tag = t.tag "
                 "WHERE t.save = ?1 GROUP BY t.rowid ORDER BY COALESCE(SUM(v.value), 0) DESC, t.rowid",
                 &st))
        return false;
    bind_int(&st, 1, save_id);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) tags->push_back(column_text(&st, 0));
    return rc == SQLITE_DONE;
}

// The name index follows the saves: an entry per save, written beside every change of a save's name.
bool name_index_add(StoreDb* db, int64_t save_id, const std::string& name) {
    Stmt st;
    if (!prepare(db, "INSERT INTO save_names(rowid, name) VALUES(?1, ?2)", &st)) return false;
    bind_int(&st, 1, save_id);
    bind_text(&st, 2, name);
    return step_done(db, &st);
}

// Removes the entries of the saves the condition names (from the saves table, before they change or go).
bool name_index_remove(StoreDb* db, const char* where, int64_t value) {
    Stmt st;
    std::string sql = std::string("INSERT INTO save_names(save_names, rowid, name) SELECT 'delete', id, name FROM saves "
                                  "WHERE ") + where;
    if (!prepare(db, sql.c_str(), &st)) return false;
    bind_int(&st, 1, value);
    return step_done(db, &st);
}

bool put_blob(StoreDb* db, const char* sql, int64_t save_id, const std::string& bytes) {
    Stmt st;
    if (!prepare(db, sql, &st)) return false;
    bind_int(&st, 1, save_id);
    bind_blob(&st, 2, bytes);
    return step_done(db, &st);
}

bool next_stamp(StoreDb* db, int64_t* stamp) {
    Stmt st;
    if (!prepare(db, "SELECT COALESCE(MAX(stamp), 0) + 1 FROM saves", &st)) return false;
    if (sqlite3_step(st.s) != SQLITE_ROW) return false;
    *stamp = sqlite3_column_int64(st.s, 0);
    return true;
}

// What an operator does about a damaged database file.
std::string damage_advice(const std::string& path) {
    return "Stop every zubrik-server that uses it and keep a copy of the data directory. Then either put back "
           "the last good backup of zubrik.db, or rebuild it: sqlite3 " + path +
           " .recover | sqlite3 recovered.db, check recovered.db with PRAGMA integrity_check, and move it over "
           "zubrik.db (removing zubrik.db-wal and zubrik.db-shm).";
}

// Adds the moderation columns a table lacks (a database may have some from an interrupted upgrade by hand).
bool add_moderation_columns(StoreDb* db) {
    for (const auto& c : MODERATION_COLUMNS) {
        Stmt st;
        std::string query = std::string("SELECT 1 FROM pragma_table_info('") + c[0] + "') WHERE name = ?1";
        if (!prepare(db, query.c_str(), &st)) return false;
        sqlite3_bind_text(st.s, 1, c[1], -1, SQLITE_STATIC);
        int rc = sqlite3_step(st.s);
        if (rc == SQLITE_ROW) continue;
        if (rc != SQLITE_DONE) return false;
        std::string alter = std::string("ALTER TABLE ") + c[0] + " ADD COLUMN " + c[1] + " " + c[2];
        if (!exec(db, alter.c_str())) return false;
    }
    return true;
}

bool migrate(StoreDb* db, std::string* error) {
    int version;
    {
        Stmt st;
        if (!prepare(db, "PRAGMA user_version", &st) || sqlite3_step(st.s) != SQLITE_ROW) {
            *error = "cannot read the schema version";
            return false;
        }
        version = sqlite3_column_int(st.s, 0);
    }
    if (version > SCHEMA_VERSION) {
        *error = "the database was written by a newer zubrik-server";
        return false;
    }
    if (version == SCHEMA_VERSION) return true;
    Txn txn(db);
    if (!txn.open) {
        *error = "cannot start the schema transaction";
        return false;
    }
    if (version < 1 && !exec(db, SCHEMA_V1)) {
        *error = "cannot create the schema";
        return false;
    }
    if (version < 2 && !exec(db, SCHEMA_V2)) {
        *error = "cannot create the search indexes";
        return false;
    }
    if (version < 3 && !exec(db, SCHEMA_V3)) {
        *error = "cannot create the tables of web sessions and comments";
        return false;
    }
    if (version < 4 && !exec(db, SCHEMA_V4)) {
        *error = "cannot add the save descriptions";
        return false;
    }
    if (version < 5 && !(add_moderation_columns(db) && exec(db, SCHEMA_V5))) {
        *error = "cannot create the moderation tables";
        return false;
    }
    char pragma[64];
    std::snprintf(pragma, sizeof pragma, "PRAGMA user_version = %d", SCHEMA_VERSION);
    if (!exec(db, pragma) || !txn.commit()) {
        *error = "cannot commit the schema";
        return false;
    }
    return true;
}

// Longest candidate list fetched for one search word; a word found in more saves is left to the conditions.
constexpr size_t WORD_CANDIDATES_MAX = 10000;

// The word with LIKE's wildcards and the escape character escaped by '\\'.
std::string like_escaped(const std::string& word) {
    std::string escaped;
    for (char c : word) {
        if (c == '%' || c == '_' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The saves whose name holds the word or that carry it as a tag, in id order; complete is false when there are
// more than limit. Words of three or more printable ASCII characters (all that names and tags
// hold) are looked up in the trigram index; shorter ones, which it cannot answer, by one pass over the names in
// storage order, which still reads far less than a pass in the answer's order that tests the tags of each save.
StoreResult word_candidates(StoreDb* db, const std::string& word, size_t limit, std::vector<int64_t>* ids,
                            bool* complete) {
    ids->clear();
    *complete = false;
    bool indexed = word.size() >= 3;
    for (unsigned char c : word)
        if (c < ' ' || c > '~') indexed = false;
    std::string pattern;
    if (indexed) {
        // One phrase of the word's trigrams: the name holds the word as it stands.
        pattern = "\"";
        for (char c : word) {
            if (c == '"') pattern += '"';
            pattern += c;
        }
        pattern += '"';
    } else {
        pattern = like_escaped(word);
    }
    Stmt st;
    if (!prepare(db,
                 indexed ? "SELECT rowid FROM save_names WHERE save_names MATCH ?1 UNION "
                           "SELECT save FROM tags WHERE tag = ?2 ORDER BY 1 LIMIT ?3"
                         : "SELECT id FROM saves WHERE name LIKE '%' || ?1 || '%' ESCAPE '\\' UNION "
                           "SELECT save FROM tags WHERE tag = ?2 ORDER BY 1 LIMIT ?3",
                 &st))
        return STORE_ERROR;
    bind_text(&st, 1, pattern);
    bind_text(&st, 2, word);
    bind_int(&st, 3, (int64_t)limit + 1);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) ids->push_back(sqlite3_column_int64(st.s, 0));
    if (rc != SQLITE_DONE) return STORE_ERROR;
    *complete = ids->size() <= limit;
    return STORE_OK;
}

// How many candidates pay to read; false when the saves cannot be counted. Reading the candidates costs about
// their number; reading saves in the answer's order until the page is full costs about the page end times the
// saves per match. So candidates pay while they are fewer than about the square root of twice the page end times
// the saves; a single word's list is fetched only that far, the lists of several words (whose common part may be
// small) somewhat further.
bool candidate_drive_max(StoreDb* db, const StoreSearch& search, size_t* drive_max) {
    int64_t saves = 0;
    Stmt st;
    if (!prepare(db, "SELECT COALESCE(MAX(id), 0) FROM saves", &st)) return false;
    if (sqlite3_step(st.s) == SQLITE_ROW) saves = sqlite3_column_int64(st.s, 0);
    double page_end = (double)search.start + search.count;
    *drive_max = (size_t)std::min<double>((double)WORD_CANDIDATES_MAX,
                                          std::max(64.0, std::sqrt(2.0 * page_end * (double)saves)));
    return true;
}

// The saves in the candidate list of every word whose list is complete within fetch_max, in id order; narrowed
// is false when no word's list was. Stops at the first word that leaves none.
StoreResult common_candidates(StoreDb* db, const std::vector<std::string>& words, size_t fetch_max,
                              std::vector<int64_t>* candidates, bool* narrowed) {
    for (const std::string& word : words) {
        std::vector<int64_t> ids;
        bool complete = false;
        StoreResult r = word_candidates(db, word, fetch_max, &ids, &complete);
        if (r != STORE_OK) return r;
        if (!complete) continue;
        if (!*narrowed) {
            *candidates = std::move(ids);
            *narrowed = true;
        } else {
            std::vector<int64_t> both;
            std::set_intersection(candidates->begin(), candidates->end(), ids.begin(), ids.end(),
                                  std::back_inserter(both));
            candidates->swap(both);
        }
        if (candidates->empty()) break;
    }
    return STORE_OK;
}

// The search's statement, put together from fixed pieces only; the words, the user, the candidates and the
// limits are bound by bind_search.
std::string search_sql(const StoreSearch& search, bool use_candidates) {
    std::string sql = "SELECT s.id, s.votes, u.name, s.name, s.hidden FROM ";
    sql += use_candidates ? "json_each(:ids) j CROSS JOIN saves s ON s.id = j.value JOIN users u ON u.id = s.owner"
                          : "saves s JOIN users u ON u.id = s.owner";
    sql += " WHERE " + store_visible_condition(search.viewer, ":viewer");
    // The first comparison lets the name index (which folds letter case) find the user; the second is exact.
    if (!search.user.empty()) sql += " AND u.name = :user AND u.name = :user COLLATE BINARY";
    for (size_t i = 0; i < search.words.size(); ++i) {
        std::string n = std::to_string(i);
        sql += " AND (s.name LIKE '%' || :like" + n + " || '%' ESCAPE '\\' OR EXISTS (SELECT 1 FROM tags t "
               "WHERE t.save = s.id AND t.tag = :tag" + n + "))";
    }
    sql += search.by_date ? " ORDER BY s.stamp DESC, s.id DESC" : " ORDER BY s.votes DESC, s.stamp DESC, s.id DESC";
    sql += " LIMIT :limit OFFSET :offset";
    return sql;
}

// Binds what search_sql left to bind; candidates, when given, as the JSON array of their ids.
void bind_search(Stmt* st, const StoreSearch& search, const std::vector<int64_t>* candidates) {
    if (candidates) {
        std::string ids_json = "[";
        for (size_t i = 0; i < candidates->size(); ++i) {
            if (i) ids_json += ',';
            ids_json += std::to_string((*candidates)[i]);
        }
        ids_json += ']';
        bind_text(st, sqlite3_bind_parameter_index(st->s, ":ids"), ids_json);
    }
    bind_int(st, sqlite3_bind_parameter_index(st->s, ":viewer"), search.viewer.user);
    if (!search.user.empty()) bind_text(st, sqlite3_bind_parameter_index(st->s, ":user"), search.user);
    for (size_t i = 0; i < search.words.size(); ++i) {
        std::string n = std::to_string(i);
        bind_text(st, sqlite3_bind_parameter_index(st->s, (":like" + n).c_str()), like_escaped(search.words[i]));
        bind_text(st, sqlite3_bind_parameter_index(st->s, (":tag" + n).c_str()), search.words[i]);
    }
    bind_int(st, sqlite3_bind_parameter_index(st->s, ":limit"), search.count);
    bind_int(st, sqlite3_bind_parameter_index(st->s, ":offset"), search.start);
}

}  // namespace

namespace sqlite_store {

StoreDb* store_open(const char* data_dir, std::string* error) {
    // SQLite's memory statistics take one process-wide lock on every allocation, which serialises the reading
    // threads; nothing here reads them. Only possible before the library starts, so a later call changes nothing.
    static std::once_flag quiet_memory;
    std::call_once(quiet_memory, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    std::string path = std::string(data_dir) + "/zubrik.db";
    // Create the file ourselves so that it is never readable by others, not even for a moment.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    int mode_rc = fchmod(fd, 0600);
    close(fd);
    if (mode_rc != 0) {
        *error = "cannot set the mode of " + path;
        return nullptr;
    }
    sqlite3* handle = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        *error = "cannot open " + path + ": " + (handle ? sqlite3_errmsg(handle) : "out of memory");
        sqlite3_close(handle);
        return nullptr;
    }
    StoreDb* db = new StoreDb;
    db->db = handle;
    sqlite3_busy_timeout(handle, BUSY_TIMEOUT_MS);
    sqlite3_extended_result_codes(handle, 1);
    bool wal_ok;
    {
        Stmt wal;
        wal_ok = prepare(db, "PRAGMA journal_mode = WAL", &wal) && sqlite3_step(wal.s) == SQLITE_ROW &&
                 column_text(&wal, 0) == "wal";
    }
    if (!wal_ok) {
        int code = sqlite3_errcode(handle) & 0xff;
        *error = code == SQLITE_CORRUPT || code == SQLITE_NOTADB
                     ? "the database " + path + " is damaged (" + sqlite3_errmsg(handle) + "). " + damage_advice(path)
                     : "cannot switch " + path + " to WAL mode";
        sqlite_store::store_close(db);
        return nullptr;
    }
    // FULL: a save answered with "OK" is on disk before the answer leaves.
    if (!exec(db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL; PRAGMA trusted_schema = OFF") ||
        !migrate(db, error)) {
        if (error->empty()) *error = "cannot configure " + path;
        sqlite_store::store_close(db);
        return nullptr;
    }
    return db;
}

void store_close(StoreDb* db) {
    if (!db) return;
    sqlite3_close_v2(db->db);
    delete db;
}

StoreResult store_check(StoreDb* db, std::string* problem) {
    std::string first;
    {
        Stmt st;
        if (prepare(db, "PRAGMA quick_check", &st) && sqlite3_step(st.s) == SQLITE_ROW) first = column_text(&st, 0);
        else first = sqlite3_errmsg(db->db);
    }
    if (first == "ok") return STORE_OK;
    const char* file = sqlite3_db_filename(db->db, "main");
    std::string path = file ? file : "zubrik.db";
    *problem = "the database " + path + " is damaged (" + first + "). " + damage_advice(path);
    return STORE_ERROR;
}

StoreResult store_ping(StoreDb* db) {
    Stmt st;
    return prepare(db, "SELECT 1", &st) && sqlite3_step(st.s) == SQLITE_ROW ? STORE_OK : STORE_ERROR;
}

StoreResult store_stats(StoreDb* db, StoreStats* stats) {
    Stmt st;
    if (!prepare(db,
                 "SELECT (SELECT count(*) FROM saves), (SELECT count(*) FROM users), "
                 "(SELECT page_count FROM pragma_page_count) * (SELECT page_size FROM pragma_page_size)",
                 &st) ||
        sqlite3_step(st.s) != SQLITE_ROW)
        return STORE_ERROR;
    stats->saves = sqlite3_column_int64(st.s, 0);
    stats->users = sqlite3_column_int64(st.s, 1);
    stats->database_bytes = sqlite3_column_int64(st.s, 2);
    return STORE_OK;
}

StoreResult store_user_find(StoreDb* db, const std::string& name, StoreUser* user) {
    StoreResult result;
    read_user(db, SELECT_USER, name, user, &result);
    return result;
}

// STORE_OK when no user has this name in any letter case, STORE_EXISTS when one does.
static StoreResult name_free(StoreDb* db, const std::string& name) {
    StoreResult found;
    read_user(db, "SELECT id, name, key, is_admin FROM users WHERE name = ?1", name, nullptr,
              &found);
    if (found == STORE_OK) return STORE_EXISTS;
    return found == STORE_NOT_FOUND ? STORE_OK : STORE_ERROR;
}

StoreResult store_user_add(StoreDb* db, const std::string& name, const std::string& key, bool is_admin) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    if (StoreResult free = name_free(db, name); free != STORE_OK) return free;
    Stmt st;
    if (!prepare(db, "INSERT INTO users(name, key, is_admin, created) VALUES(?1, ?2, ?3, ?4)", &st))
        return STORE_ERROR;
    bind_text(&st, 1, name);
    bind_text(&st, 2, key);
    bind_int(&st, 3, is_admin ? 1 : 0);
    bind_int(&st, 4, now_seconds());
    if (!step_done(db, &st)) return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_user_set_key(StoreDb* db, const std::string& name, const std::string& key, bool is_admin) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    StoreUser user;
    StoreResult found;
    read_user(db, SELECT_USER, name, &user, &found);
    if (found != STORE_OK) return found;
    if (!user.key.empty()) return STORE_EXISTS;
    Stmt st;
    if (!prepare(db, "UPDATE users SET key = ?2, is_admin = ?3 WHERE id = ?1", &st))
        return STORE_ERROR;
    bind_int(&st, 1, user.id);
    bind_text(&st, 2, key);
    bind_int(&st, 3, is_admin ? 1 : 0);
    if (!step_done(db, &st)) return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_user_delete(StoreDb* db, const std::string& name) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    StoreUser user;
    StoreResult found;
    read_user(db, SELECT_USER, name, &user, &found);
    if (found != STORE_OK) return found;
    // The saves this user voted on lose those votes: remember them to recount afterwards.
    std::vector<int64_t> voted;
    {
        Stmt st;
        if (!prepare(db, "SELECT DISTINCT save FROM votes WHERE user = ?1", &st)) return STORE_ERROR;
        bind_int(&st, 1, user.id);
        while (sqlite3_step(st.s) == SQLITE_ROW) voted.push_back(sqlite3_column_int64(st.s, 0));
    }
    if (!name_index_remove(db, "owner = ?1", user.id)) return STORE_ERROR;
    Stmt del;
    if (!prepare(db, "DELETE FROM users WHERE id = ?1", &del)) return STORE_ERROR;
    bind_int(&del, 1, user.id);
    if (!step_done(db, &del)) return STORE_ERROR;
    for (int64_t save_id : voted)
        if (!recount_votes(db, save_id)) return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_user_list(StoreDb* db, std::vector<StoreUser>* users) {
    users->clear();
    Stmt st;
    if (!prepare(db, "SELECT id, name, key, is_admin, banned, ban_reason FROM users ORDER BY name", &st))
        return STORE_ERROR;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        StoreUser u;
        u.id = sqlite3_column_int64(st.s, 0);
        u.name = column_text(&st, 1);
        u.key = column_text(&st, 2);
        u.is_admin = sqlite3_column_int(st.s, 3) != 0;
        u.banned = sqlite3_column_int(st.s, 4) != 0;
        u.ban_reason = column_text(&st, 5);
        users->push_back(u);
    }
    return rc == SQLITE_DONE ? STORE_OK : STORE_ERROR;
}

StoreResult store_search(StoreDb* db, const StoreSearch& search, std::vector<StoreSaveRow>* rows) {
    rows->clear();
    // Candidates: for each word, the saves whose name holds it (the trigram index folds letter case as LIKE does
    // for ASCII, which is all names and tags hold) or that carry it as a tag. The search then reads only the
    // saves in every such list, with the same conditions and order as a reading of every save, so both give the
    // same rows; a list too long to fetch leaves its word to the conditions alone.
    size_t drive_max = WORD_CANDIDATES_MAX;
    if (search.plan == STORE_PLAN_AUTO && !search.words.empty() && !candidate_drive_max(db, search, &drive_max))
        return STORE_ERROR;
    size_t fetch_max = search.words.size() == 1 ? drive_max : std::min(WORD_CANDIDATES_MAX, 4 * drive_max);
    std::vector<int64_t> candidates;
    bool narrowed = false;
    if (search.plan != STORE_PLAN_SCAN) {
        StoreResult r = common_candidates(db, search.words, fetch_max, &candidates, &narrowed);
        if (r != STORE_OK) return r;
    }
    if (narrowed && candidates.size() <= (size_t)search.start) return STORE_OK;
    bool use_candidates = narrowed && candidates.size() <= drive_max;

    Stmt st;
    if (!prepare(db, search_sql(search, use_candidates).c_str(), &st)) return STORE_ERROR;
    bind_search(&st, search, use_candidates ? &candidates : nullptr);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        StoreSaveRow row;
        row.id = sqlite3_column_int64(st.s, 0);
        row.votes = sqlite3_column_int(st.s, 1);
        row.author = column_text(&st, 2);
        row.name = column_text(&st, 3);
        row.hidden = sqlite3_column_int(st.s, 4) != 0;
        rows->push_back(row);
    }
    return rc == SQLITE_DONE ? STORE_OK : STORE_ERROR;
}

StoreResult store_popular_tags(StoreDb* db, int limit, std::vector<StoreTagCount>* tags) {
    tags->clear();
    if (limit <= 0) return STORE_OK;
    // The counts are kept per tag (in any letter case); the spelling shown is that of the tag's oldest use, and
    // equal counts go by that spelling, byte by byte. Only the tags counted at least as often as the last one
    // wanted are spelt out and ordered.
    Stmt st;
    if (!prepare(db,
                 "SELECT shown, saves FROM (SELECT (SELECT t.tag FROM tags t JOIN saves s ON s.id = t.save WHERE t.tag = "
                 "c.tag AND NOT s.hidden ORDER BY t.rowid LIMIT 1) AS shown, c.saves AS saves FROM tag_counts c WHERE c.saves >= COALESCE((SELECT saves FROM "
                 "tag_counts ORDER BY saves DESC LIMIT 1 OFFSET ?1 - 1), 0)) ORDER BY saves DESC, shown COLLATE BINARY "
                 "LIMIT ?1",
                 &st))
        return STORE_ERROR;
    bind_int(&st, 1, limit);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) tags->push_back({column_text(&st, 0), sqlite3_column_int(st.s, 1)});
    return rc == SQLITE_DONE ? STORE_OK : STORE_ERROR;
}

StoreResult store_blob(StoreDb* db, int64_t save_id, StoreBlob which, std::string* bytes, const StoreViewer& viewer) {
    Stmt st;
    std::string sql = std::string("SELECT b.bytes FROM ") + (which == STORE_BLOB_SAVE ? "save_data" : "save_thumbs") +
                      " b JOIN saves s ON s.id = b.save WHERE b.save = ?1 AND " +
                      store_visible_condition(viewer, "?2");
    if (!prepare(db, sql.c_str(), &st)) return STORE_ERROR;
    bind_int(&st, 1, save_id);
    bind_int(&st, 2, viewer.user);
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) return STORE_NOT_FOUND;
    if (rc != SQLITE_ROW) return STORE_ERROR;
    const void* data = sqlite3_column_blob(st.s, 0);
    int n = sqlite3_column_bytes(st.s, 0);
    bytes->assign(data ? (const char*)data : "", (size_t)n);
    return STORE_OK;
}

StoreResult store_save_info(StoreDb* db, int64_t save_id, StoreSaveInfo* info, const StoreViewer& viewer) {
    Stmt st;
    std::string sql = "SELECT s.id, s.owner, s.name, u.name, s.votes, s.created, s.updated, s.stamp, s.hidden, "
                      "s.hidden_reason FROM saves s JOIN users u ON u.id = s.owner WHERE s.id = ?1 AND " +
                      store_visible_condition(viewer, "?2");
    if (!prepare(db, sql.c_str(), &st)) return STORE_ERROR;
    bind_int(&st, 1, save_id);
    bind_int(&st, 2, viewer.user);
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) return STORE_NOT_FOUND;
    if (rc != SQLITE_ROW) return STORE_ERROR;
    info->id = sqlite3_column_int64(st.s, 0);
    info->owner = sqlite3_column_int64(st.s, 1);
    info->name = column_text(&st, 2);
    info->author = column_text(&st, 3);
    info->votes = sqlite3_column_int(st.s, 4);
    info->created = sqlite3_column_int64(st.s, 5);
    info->updated = sqlite3_column_int64(st.s, 6);
    info->stamp = sqlite3_column_int64(st.s, 7);
    info->hidden = sqlite3_column_int(st.s, 8) != 0;
    info->hidden_reason = column_text(&st, 9);
    return STORE_OK;
}

StoreResult store_save_create(StoreDb* db, int64_t owner, const std::string& name, const std::string& data,
                              const std::string& thumb, int64_t* save_id) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    int64_t stamp;
    if (!next_stamp(db, &stamp)) return STORE_ERROR;
    Stmt st;
    if (!prepare(db, "INSERT INTO saves(owner, name, stamp, created, updated) VALUES(?1, ?2, ?3, ?4, ?4)", &st))
        return STORE_ERROR;
    bind_int(&st, 1, owner);
    bind_text(&st, 2, name);
    bind_int(&st, 3, stamp);
    bind_int(&st, 4, now_seconds());
    if (!step_done(db, &st)) return STORE_ERROR;
    int64_t id = sqlite3_last_insert_rowid(db->db);
    if (!name_index_add(db, id, name) || !put_blob(db, "INSERT INTO save_data(save, bytes) VALUES(?1, ?2)", id, data) ||
        !put_blob(db, "INSERT INTO save_thumbs(save, bytes) VALUES(?1, ?2)", id, thumb))
        return STORE_ERROR;
    if (!txn.commit()) return STORE_ERROR;
    *save_id = id;
    return STORE_OK;
}

StoreResult store_save_replace(StoreDb* db, int64_t save_id, int64_t owner, const std::string& name,
                               const std::string& data, const std::string& thumb) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    int64_t current_owner;
    StoreResult found = save_owner(db, save_id, &current_owner);
    if (found != STORE_OK) return found;
    if (current_owner != owner) return STORE_DENIED;
    int64_t stamp;
    if (!next_stamp(db, &stamp)) return STORE_ERROR;
    if (!name_index_remove(db, "id = ?1", save_id) || !name_index_add(db, save_id, name)) return STORE_ERROR;
    Stmt st;
    if (!prepare(db, "UPDATE saves SET name = ?2, stamp = ?3, updated = ?4 WHERE id = ?1", &st)) return STORE_ERROR;
    bind_int(&st, 1, save_id);
    bind_text(&st, 2, name);
    bind_int(&st, 3, stamp);
    bind_int(&st, 4, now_seconds());
    if (!step_done(db, &st)) return STORE_ERROR;
    if (!put_blob(db, "UPDATE save_data SET bytes = ?2 WHERE save = ?1", save_id, data) ||
        !put_blob(db, "UPDATE save_thumbs SET bytes = ?2 WHERE save = ?1", save_id, thumb))
        return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_save_delete(StoreDb* db, int64_t save_id, int64_t user, bool is_admin) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    int64_t owner;
    StoreResult found = save_owner(db, save_id, &owner);
    if (found != STORE_OK) return found;
    if (!owner_or_admin(owner, user, is_admin)) return STORE_DENIED;
    if (!name_index_remove(db, "id = ?1", save_id)) return STORE_ERROR;
    Stmt st;
    if (!prepare(db, "DELETE FROM saves WHERE id = ?1", &st)) return STORE_ERROR;
    bind_int(&st, 1, save_id);
    if (!step_done(db, &st)) return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_tags(StoreDb* db, int64_t save_id, std::vector<std::string>* tags, const StoreViewer& viewer) {
    StoreResult found = visible_save(db, save_id, viewer);
    if (found != STORE_OK) return found;
    return read_tags(db, save_id, tags) ? STORE_OK : STORE_ERROR;
}

StoreResult store_tag_add(StoreDb* db, int64_t save_id, const std::string& tag, size_t list_limit,
                          std::vector<std::string>* tags) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    int64_t owner;
    StoreResult found = save_owner(db, save_id, &owner);
    if (found != STORE_OK) return found;
    if (!read_tags(db, save_id, tags)) return STORE_ERROR;
    for (const std::string& t : *tags)
        if (sqlite3_stricmp(t.c_str(), tag.c_str()) == 0) return txn.commit() ? STORE_OK : STORE_ERROR;
    size_t length = tag.size();
    for (const std::string& t : *tags) length += t.size() + 1;
    if (length > list_limit) return STORE_FULL;
    Stmt st;
    if (!prepare(db, "INSERT INTO tags(save, tag) VALUES(?1, ?2)", &st)) return STORE_ERROR;
    bind_int(&st, 1, save_id);
    bind_text(&st, 2, tag);
    if (!step_done(db, &st) || !read_tags(db, save_id, tags)) return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_tag_delete(StoreDb* db, int64_t save_id, const std::string& tag, int64_t user, bool is_admin,
                             std::vector<std::string>* tags) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    int64_t owner;
    StoreResult found = save_owner(db, save_id, &owner);
    if (found != STORE_OK) return found;
    if (!owner_or_admin(owner, user, is_admin)) return STORE_DENIED;
    Stmt st;
    if (!prepare(db, "DELETE FROM tags WHERE save = ?1 AND tag = ?2", &st)) return STORE_ERROR;
    bind_int(&st, 1, save_id);
    bind_text(&st, 2, tag);
    if (!step_done(db, &st) || !recount_votes(db, save_id) || !read_tags(db, save_id, tags)) return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_tag_vote(StoreDb* db, int64_t save_id, const std::string& tag, int64_t user, int value,
                           std::vector<std::string>* tags) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    int64_t owner;
    StoreResult found = save_owner(db, save_id, &owner);
    if (found != STORE_OK) return found;
    {
        Stmt has;
        if (!prepare(db, "SELECT 1 FROM tags WHERE save = ?1 AND tag = ?2", &has)) return STORE_ERROR;
        bind_int(&has, 1, save_id);
        bind_text(&has, 2, tag);
        int rc = sqlite3_step(has.s);
        if (rc == SQLITE_DONE) return STORE_NO_TAG;
        if (rc != SQLITE_ROW) return STORE_ERROR;
    }
    Stmt st;
    if (!prepare(db,
                 "INSERT INTO votes(save, tag, user, value) SELECT save, tag, ?3, ?4 FROM tags "
                 "WHERE save = ?1 AND tag = ?2 ON CONFLICT(save, tag, user) DO UPDATE SET value = excluded.value",
                 &st))
        return STORE_ERROR;
    bind_int(&st, 1, save_id);
    bind_text(&st, 2, tag);
    bind_int(&st, 3, user);
    bind_int(&st, 4, value > 0 ? 1 : -1);
    if (!step_done(db, &st) || !recount_votes(db, save_id) || !read_tags(db, save_id, tags)) return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_session_add(StoreDb* db, const std::string& hash, int64_t user, int64_t expires, int64_t now) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    Stmt old, add;
    if (!prepare(db, "DELETE FROM web_sessions WHERE expires <= ?1", &old)) return STORE_ERROR;
    bind_int(&old, 1, now);
    if (!step_done(db, &old)) return STORE_ERROR;
    if (!prepare(db, "INSERT INTO web_sessions(hash, user, expires) VALUES(?1, ?2, ?3)", &add)) return STORE_ERROR;
    bind_text(&add, 1, hash);
    bind_int(&add, 2, user);
    bind_int(&add, 3, expires);
    if (!step_done(db, &add)) return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_session_user(StoreDb* db, const std::string& hash, int64_t now, StoreUser* user) {
    Stmt st;
    if (!prepare(db,
                 "SELECT u.id, u.name, u.key, u.is_admin, u.banned, u.ban_reason FROM web_sessions w JOIN users u "
                 "ON u.id = w.user WHERE w.hash = ?1 AND w.expires > ?2",
                 &st))
        return STORE_ERROR;
    bind_text(&st, 1, hash);
    bind_int(&st, 2, now);
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) return STORE_NOT_FOUND;
    if (rc != SQLITE_ROW) return STORE_ERROR;
    user->id = sqlite3_column_int64(st.s, 0);
    user->name = column_text(&st, 1);
    user->key = column_text(&st, 2);
    user->is_admin = sqlite3_column_int(st.s, 3) != 0;
    user->banned = sqlite3_column_int(st.s, 4) != 0;
    user->ban_reason = column_text(&st, 5);
    return STORE_OK;
}

StoreResult store_session_delete(StoreDb* db, const std::string& hash) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    Stmt st;
    if (!prepare(db, "DELETE FROM web_sessions WHERE hash = ?1", &st)) return STORE_ERROR;
    bind_text(&st, 1, hash);
    if (!step_done(db, &st)) return STORE_ERROR;
    bool gone = sqlite3_changes(db->db) > 0;
    if (!txn.commit()) return STORE_ERROR;
    return gone ? STORE_OK : STORE_NOT_FOUND;
}

StoreResult store_comment_add(StoreDb* db, int64_t save_id, int64_t author, const std::string& text,
                              int64_t* comment_id) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    int64_t owner;
    StoreResult found = save_owner(db, save_id, &owner);
    if (found != STORE_OK) return found;
    Stmt st;
    if (!prepare(db, "INSERT INTO comments(save, author, text, created) VALUES(?1, ?2, ?3, ?4)", &st))
        return STORE_ERROR;
    bind_int(&st, 1, save_id);
    bind_int(&st, 2, author);
    bind_text(&st, 3, text);
    bind_int(&st, 4, now_seconds());
    if (!step_done(db, &st)) return STORE_ERROR;
    *comment_id = sqlite3_last_insert_rowid(db->db);
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_comments(StoreDb* db, int64_t save_id, int start, int count, std::vector<StoreComment>* comments) {
    comments->clear();
    Stmt st;
    if (!prepare(db,
                 "SELECT c.id, c.author, u.name, c.text, c.created FROM comments c JOIN users u ON u.id = c.author "
                 "WHERE c.save = ?1 ORDER BY c.id LIMIT ?2 OFFSET ?3",
                 &st))
        return STORE_ERROR;
    bind_int(&st, 1, save_id);
    bind_int(&st, 2, count);
    bind_int(&st, 3, start);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        StoreComment c;
        c.id = sqlite3_column_int64(st.s, 0);
        c.author_id = sqlite3_column_int64(st.s, 1);
        c.author = column_text(&st, 2);
        c.text = column_text(&st, 3);
        c.created = sqlite3_column_int64(st.s, 4);
        comments->push_back(std::move(c));
    }
    return rc == SQLITE_DONE ? STORE_OK : STORE_ERROR;
}

StoreResult store_save_description(StoreDb* db, int64_t save_id, std::string* text) {
    Stmt st;
    if (!prepare(db, "SELECT description FROM saves WHERE id = ?1", &st)) return STORE_ERROR;
    bind_int(&st, 1, save_id);
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) return STORE_NOT_FOUND;
    if (rc != SQLITE_ROW) return STORE_ERROR;
    *text = column_text(&st, 0);
    return STORE_OK;
}

StoreResult store_set_save_description(StoreDb* db, int64_t save_id, int64_t user, bool is_admin,
                                       const std::string& text) {
    if (text.size() > SAVE_DESCRIPTION_BYTES_MAX) return STORE_FULL;
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    int64_t owner;
    StoreResult found = save_owner(db, save_id, &owner);
    if (found != STORE_OK) return found;
    if (!owner_or_admin(owner, user, is_admin)) return STORE_DENIED;
    Stmt st;
    if (!prepare(db, "UPDATE saves SET description = ?2 WHERE id = ?1", &st)) return STORE_ERROR;
    bind_int(&st, 1, save_id);
    bind_text(&st, 2, text);
    if (!step_done(db, &st)) return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_comment_place(StoreDb* db, int64_t save_id, int64_t comment_id, int* place) {
    Stmt st;
    if (!prepare(db, "SELECT COUNT(*) FROM comments WHERE save = ?1 AND id < ?2", &st)) return STORE_ERROR;
    bind_int(&st, 1, save_id);
    bind_int(&st, 2, comment_id);
    if (sqlite3_step(st.s) != SQLITE_ROW) return STORE_ERROR;
    *place = sqlite3_column_int(st.s, 0);
    return STORE_OK;
}

StoreResult store_comment_delete(StoreDb* db, int64_t save_id, int64_t comment_id, int64_t user, bool is_admin) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    Stmt find;
    if (!prepare(db, "SELECT author FROM comments WHERE id = ?1 AND save = ?2", &find)) return STORE_ERROR;
    bind_int(&find, 1, comment_id);
    bind_int(&find, 2, save_id);
    int rc = sqlite3_step(find.s);
    if (rc == SQLITE_DONE) return STORE_NOT_FOUND;
    if (rc != SQLITE_ROW) return STORE_ERROR;
    if (!owner_or_admin(sqlite3_column_int64(find.s, 0), user, is_admin)) return STORE_DENIED;
    Stmt st;
    if (!prepare(db, "DELETE FROM comments WHERE id = ?1", &st)) return STORE_ERROR;
    bind_int(&st, 1, comment_id);
    if (!step_done(db, &st)) return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

}  // namespace sqlite_store

namespace {

// The audit log's words for the save; STORE_NOT_FOUND when there is no such save.
StoreResult save_target(StoreDb* db, int64_t save_id, std::string* target) {
    Stmt st;
    if (!prepare(db, "SELECT s.name, u.name FROM saves s JOIN users u ON u.id = s.owner WHERE s.id = ?1", &st))
        return STORE_ERROR;
    bind_int(&st, 1, save_id);
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) return STORE_NOT_FOUND;
    if (rc != SQLITE_ROW) return STORE_ERROR;
    *target = store_save_target(save_id, column_text(&st, 0), column_text(&st, 1));
    return STORE_OK;
}

// Runs one statement with an id and a text bound as ?1 and ?2 (the text only when the statement has it).
bool run_with(StoreDb* db, const char* sql, int64_t id, const std::string& text = "") {
    Stmt st;
    if (!prepare(db, sql, &st)) return false;
    bind_int(&st, 1, id);
    if (sqlite3_bind_parameter_count(st.s) >= 2) bind_text(&st, 2, text);
    return step_done(db, &st);
}

bool audit(StoreDb* db, const StoreModeration& m, const std::string& target) {
    Stmt st;
    if (!prepare(db, "INSERT INTO audit_log(at, actor, action, target, reason) VALUES(?1, ?2, ?3, ?4, ?5)", &st))
        return false;
    bind_int(&st, 1, now_seconds());
    bind_text(&st, 2, m.actor);
    bind_text(&st, 3, store_mod_action_name(m.action));
    bind_text(&st, 4, target);
    bind_text(&st, 5, m.reason);
    return step_done(db, &st);
}

// Dismissing the reports on a save or one of its comments, and deleting a comment with its reports; target holds
// the save's words and gets the comment's.
StoreResult comment_moderate_in(StoreDb* db, const StoreModeration& m, std::string* target) {
    if (m.comment_id != 0) {
        Stmt st;
        if (!prepare(db, "SELECT u.name FROM comments c JOIN users u ON u.id = c.author WHERE c.id = ?1 AND c.save = ?2",
                     &st))
            return STORE_ERROR;
        bind_int(&st, 1, m.comment_id);
        bind_int(&st, 2, m.save_id);
        int rc = sqlite3_step(st.s);
        if (rc == SQLITE_DONE) return STORE_NOT_FOUND;
        if (rc != SQLITE_ROW) return STORE_ERROR;
        *target = store_comment_target(m.comment_id, column_text(&st, 0), *target);
    } else if (m.action == STORE_MOD_DELETE_COMMENT) {
        return STORE_NOT_FOUND;
    }
    if (m.action == STORE_MOD_DELETE_COMMENT && !run_with(db, "DELETE FROM comments WHERE id = ?1", m.comment_id))
        return STORE_ERROR;
    Stmt close;
    if (!prepare(db, "UPDATE reports SET closed = 1 WHERE save = ?1 AND comment_id = ?2 AND NOT closed", &close))
        return STORE_ERROR;
    bind_int(&close, 1, m.save_id);
    bind_int(&close, 2, m.comment_id);
    return step_done(db, &close) ? STORE_OK : STORE_ERROR;
}

// The action on its save or user, inside the caller's transaction; the audit log's words for it in target.
StoreResult moderate_in(StoreDb* db, const StoreModeration& m, std::string* target) {
    if (store_mod_on_user(m.action)) {
        StoreUser user;
        StoreResult found;
        read_user(db, SELECT_USER, m.user, &user, &found);
        if (found != STORE_OK) return found;
        *target = store_user_target(user.name);
        // A ban also ends the user's web sessions, so that lifting it later does not bring them back.
        bool ban = m.action == STORE_MOD_BAN;
        bool ok = ban ? run_with(db, "UPDATE users SET banned = 1, ban_reason = ?2 WHERE id = ?1", user.id, m.reason) &&
                            run_with(db, "DELETE FROM web_sessions WHERE user = ?1", user.id)
                      : run_with(db, "UPDATE users SET banned = 0, ban_reason = '' WHERE id = ?1", user.id);
        return ok ? STORE_OK : STORE_ERROR;
    }
    StoreResult found = save_target(db, m.save_id, target);
    if (found != STORE_OK) return found;
    if (m.action == STORE_MOD_DELETE_COMMENT || m.action == STORE_MOD_DISMISS) return comment_moderate_in(db, m, target);
    bool ok = true;
    if (m.action == STORE_MOD_HIDE)
        ok = run_with(db, "UPDATE saves SET hidden = 1, hidden_reason = ?2 WHERE id = ?1", m.save_id, m.reason);
    else if (m.action == STORE_MOD_UNHIDE)
        ok = run_with(db, "UPDATE saves SET hidden = 0, hidden_reason = '' WHERE id = ?1", m.save_id);
    else if (m.action == STORE_MOD_DELETE)
        ok = name_index_remove(db, "id = ?1", m.save_id) && run_with(db, "DELETE FROM saves WHERE id = ?1", m.save_id);
    if (ok && m.action != STORE_MOD_UNHIDE)
        ok = run_with(db, "UPDATE reports SET closed = 1 WHERE save = ?1 AND NOT closed", m.save_id);
    return ok ? STORE_OK : STORE_ERROR;
}

}  // namespace

namespace sqlite_store {

StoreResult store_moderate(StoreDb* db, const StoreModeration& moderation) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    std::string target;
    StoreResult result = moderate_in(db, moderation, &target);
    if (result != STORE_OK) return result;
    if (!audit(db, moderation, target)) return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_report_add(StoreDb* db, int64_t reporter, int64_t save_id, int64_t comment_id,
                             const std::string& reason) {
    Txn txn(db);
    if (!txn.open) return STORE_ERROR;
    StoreResult found = visible_save(db, save_id, StoreViewer{reporter, false});
    if (found != STORE_OK) return found;
    if (comment_id != 0) {
        StoreResult comment = row_exists(db, "SELECT 1 FROM comments WHERE id = ?1 AND save = ?2", {comment_id, save_id});
        if (comment != STORE_OK) return comment;
    }
    StoreResult open = row_exists(
        db, "SELECT 1 FROM reports WHERE save = ?1 AND comment_id = ?2 AND reporter = ?3 AND NOT closed",
        {save_id, comment_id, reporter});
    if (open == STORE_OK) return STORE_EXISTS;
    if (open != STORE_NOT_FOUND) return STORE_ERROR;
    Stmt st;
    if (!prepare(db, "INSERT INTO reports(save, comment_id, reporter, reason, created) VALUES(?1, ?2, ?3, ?4, ?5)",
                 &st))
        return STORE_ERROR;
    bind_int(&st, 1, save_id);
    bind_int(&st, 2, comment_id);
    bind_int(&st, 3, reporter);
    bind_text(&st, 4, reason);
    bind_int(&st, 5, now_seconds());
    if (!step_done(db, &st)) return STORE_ERROR;
    return txn.commit() ? STORE_OK : STORE_ERROR;
}

StoreResult store_reports_open(StoreDb* db, int limit, std::vector<StoreReport>* reports) {
    reports->clear();
    Stmt st;
    if (!prepare(db,
                 "SELECT r.id, r.save, r.comment_id, s.name, o.name, u.name, r.reason, r.created, g.n FROM "
                 "(SELECT MIN(id) AS first, COUNT(*) AS n FROM reports WHERE NOT closed AND (comment_id = 0 OR EXISTS "
                 "(SELECT 1 FROM comments c WHERE c.id = comment_id)) GROUP BY save, comment_id) g "
                 "JOIN reports r ON r.id = g.first JOIN saves s ON s.id = r.save JOIN users o ON o.id = s.owner "
                 "JOIN users u ON u.id = r.reporter ORDER BY r.id LIMIT ?1",
                 &st))
        return STORE_ERROR;
    bind_int(&st, 1, limit);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        StoreReport r;
        r.id = sqlite3_column_int64(st.s, 0);
        r.save_id = sqlite3_column_int64(st.s, 1);
        r.comment_id = sqlite3_column_int64(st.s, 2);
        r.save_name = column_text(&st, 3);
        r.author = column_text(&st, 4);
        r.reporter = column_text(&st, 5);
        r.reason = column_text(&st, 6);
        r.created = sqlite3_column_int64(st.s, 7);
        r.count = sqlite3_column_int(st.s, 8);
        reports->push_back(r);
    }
    return rc == SQLITE_DONE ? STORE_OK : STORE_ERROR;
}

StoreResult store_audit_log(StoreDb* db, int limit, std::vector<StoreAuditEntry>* entries) {
    entries->clear();
    Stmt st;
    if (!prepare(db,
                 "SELECT at, actor, action, target, reason FROM (SELECT * FROM audit_log ORDER BY id DESC LIMIT ?1) "
                 "ORDER BY id",
                 &st))
        return STORE_ERROR;
    bind_int(&st, 1, limit);
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
        entries->push_back({sqlite3_column_int64(st.s, 0), column_text(&st, 1), column_text(&st, 2),
                            column_text(&st, 3), column_text(&st, 4)});
    return rc == SQLITE_DONE ? STORE_OK : STORE_ERROR;
}

}  // namespace sqlite_store
