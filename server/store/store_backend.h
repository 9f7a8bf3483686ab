// What the two storage backends share: the connection record, and the one list of storage calls that each
// backend defines in its own namespace (sqlite_store, pg_store) and store.cpp hands on to the one chosen.
#pragma once
#include "store/store.h"

// The schema version of the SQLite store this server writes (its PRAGMA user_version); the migration command
// reads stores up to it.
constexpr int SQLITE_SCHEMA_VERSION = 5;

struct sqlite3;
struct pg_conn;

struct StoreDb {
    sqlite3* db = nullptr;  // the SQLite backend's connection
    pg_conn* pg = nullptr;  // the PostgreSQL backend's connection (a PGconn)
};

// X(name, parameters, arguments) for every call of store.h that returns a StoreResult.
#define STORE_CALLS(X)                                                                                           \
    X(store_check, (StoreDb * db, std::string* problem), (db, problem))                                         \
    X(store_ping, (StoreDb * db), (db))                                                                         \
    X(store_stats, (StoreDb * db, StoreStats * stats), (db, stats))                                             \
    X(store_user_find, (StoreDb * db, const std::string& name, StoreUser* user), (db, name, user))             \
    X(store_user_add, (StoreDb * db, const std::string& name, const std::string& key, bool is_admin),          \
      (db, name, key, is_admin))                                                                                \
    X(store_user_set_key, (StoreDb * db, const std::string& name, const std::string& key, bool is_admin),      \
      (db, name, key, is_admin))                                                                                \
    X(store_user_delete, (StoreDb * db, const std::string& name), (db, name))                                   \
    X(store_user_list, (StoreDb * db, std::vector<StoreUser> * users), (db, users))                             \
    X(store_search, (StoreDb * db, const StoreSearch& search, std::vector<StoreSaveRow>* rows),                \
      (db, search, rows))                                                                                       \
    X(store_popular_tags, (StoreDb * db, int limit, std::vector<StoreTagCount>* tags), (db, limit, tags))      \
    X(store_blob, (StoreDb * db, int64_t save_id, StoreBlob which, std::string* bytes, const StoreViewer& viewer), \
      (db, save_id, which, bytes, viewer))                                                                      \
    X(store_save_info, (StoreDb * db, int64_t save_id, StoreSaveInfo* info, const StoreViewer& viewer),        \
      (db, save_id, info, viewer))                                                                              \
    X(store_save_create,                                                                                        \
      (StoreDb * db, int64_t owner, const std::string& name, const std::string& data, const std::string& thumb, \
       int64_t* save_id),                                                                                       \
      (db, owner, name, data, thumb, save_id))                                                                  \
    X(store_save_replace,                                                                                       \
      (StoreDb * db, int64_t save_id, int64_t owner, const std::string& name, const std::string& data,          \
       const std::string& thumb),                                                                               \
      (db, save_id, owner, name, data, thumb))                                                                  \
    X(store_save_delete, (StoreDb * db, int64_t save_id, int64_t user, bool is_admin),                         \
      (db, save_id, user, is_admin))                                                                            \
    X(store_tags, (StoreDb * db, int64_t save_id, std::vector<std::string>* tags, const StoreViewer& viewer),  \
      (db, save_id, tags, viewer))                                                                              \
    X(store_tag_add,                                                                                            \
      (StoreDb * db, int64_t save_id, const std::string& tag, size_t list_limit,                                \
       std::vector<std::string>* tags),                                                                         \
      (db, save_id, tag, list_limit, tags))                                                                     \
    X(store_tag_delete,                                                                                         \
      (StoreDb * db, int64_t save_id, const std::string& tag, int64_t user, bool is_admin,                      \
       std::vector<std::string>* tags),                                                                         \
      (db, save_id, tag, user, is_admin, tags))                                                                 \
    X(store_tag_vote,                                                                                           \
      (StoreDb * db, int64_t save_id, const std::string& tag, int64_t user, int value,                          \
       std::vector<std::string>* tags),                                                                         \
      (db, save_id, tag, user, value, tags))                                                                    \
    X(store_session_add, (StoreDb * db, const std::string& hash, int64_t user, int64_t expires, int64_t now),   \
      (db, hash, user, expires, now))                                                                           \
    X(store_session_user, (StoreDb * db, const std::string& hash, int64_t now, StoreUser* user),               \
      (db, hash, now, user))                                                                                    \
    X(store_session_delete, (StoreDb * db, const std::string& hash), (db, hash))                               \
    X(store_comment_add,                                                                                        \
      (StoreDb * db, int64_t save_id, int64_t author, const std::string& text, int64_t* comment_id),            \
      (db, save_id, author, text, comment_id))                                                                  \
    X(store_comments, (StoreDb * db, int64_t save_id, int start, int count, std::vector<StoreComment>* comments), \
      (db, save_id, start, count, comments))                                                                    \
    X(store_save_description, (StoreDb * db, int64_t save_id, std::string* text), (db, save_id, text))          \
    X(store_set_save_description,                                                                               \
      (StoreDb * db, int64_t save_id, int64_t user, bool is_admin, const std::string& text),                    \
      (db, save_id, user, is_admin, text))                                                                      \
    X(store_comment_place, (StoreDb * db, int64_t save_id, int64_t comment_id, int* place),                    \
      (db, save_id, comment_id, place))                                                                         \
    X(store_comment_delete, (StoreDb * db, int64_t save_id, int64_t comment_id, int64_t user, bool is_admin),  \
      (db, save_id, comment_id, user, is_admin))                                                                \
    X(store_moderate, (StoreDb * db, const StoreModeration& moderation), (db, moderation))                      \
    X(store_report_add,                                                                                         \
      (StoreDb * db, int64_t reporter, int64_t save_id, int64_t comment_id, const std::string& reason),         \
      (db, reporter, save_id, comment_id, reason))                                                              \
    X(store_reports_open, (StoreDb * db, int limit, std::vector<StoreReport>* reports), (db, limit, reports))   \
    X(store_audit_log, (StoreDb * db, int limit, std::vector<StoreAuditEntry>* entries), (db, limit, entries))

// The one rule of who sees a save, as a condition on the saves row "s" for either backend's SQL: a save
// nobody hid, one the viewer owns (owner_param is the placeholder the viewer's user id is bound to), or any
// save for an administrator.
std::string store_visible_condition(const StoreViewer& viewer, const char* owner_param);
// The audit log's words for a save and a user, as they are at the time of the action.
std::string store_save_target(int64_t save_id, const std::string& name, const std::string& owner);
std::string store_user_target(const std::string& name);
std::string store_comment_target(int64_t comment_id, const std::string& author, const std::string& save_target);

// A backend counts each call it tries again (for store_counters).
void store_count_retry();

#define STORE_DECLARE_CALL(name, parameters, arguments) StoreResult name parameters;

namespace sqlite_store {
StoreDb* store_open(const char* data_dir, std::string* error);
void store_close(StoreDb* db);
STORE_CALLS(STORE_DECLARE_CALL)
}  // namespace sqlite_store

namespace pg_store {
// Connects to the database of the URL; with migrate, creates or brings its schema up to date first (once per
// process is enough). nullptr with the reason when it cannot.
StoreDb* store_connect(const std::string& url, bool migrate, std::string* error);
void store_close(StoreDb* db);
STORE_CALLS(STORE_DECLARE_CALL)
// The short memory of store.h kept in the database, so that every process sharing it sees the same windows.
bool store_event_limit_reached(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window);
void store_event_add(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window);
bool store_event_try(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window);
StoreResult store_digest_remember(StoreDb* db, const std::string& digest, const std::string& request,
                                  int window_seconds);
}  // namespace pg_store
