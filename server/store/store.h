// The storage of zubrik-server: users, saves with their thumbnails, tags and votes, reports and the moderators'
// audit log, behind one narrow set of
// functions. store_sqlite.cpp implements them on one SQLite file, store_postgres.cpp on a PostgreSQL database;
// store.cpp hands each call to the backend chosen at start.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One open connection to the storage. Each server thread opens its own.
struct StoreDb;

enum StoreResult : int {
    STORE_OK = 0,
    STORE_NOT_FOUND = 1,  // no such user, save or tag
    STORE_DENIED = 2,     // the acting user may not do this
    STORE_EXISTS = 3,     // a user of that name (in any letter case) exists already
    STORE_FULL = 4,       // the save's tag list would grow too long
    STORE_ERROR = 5,      // the database failed; nothing was changed
    STORE_NO_TAG = 6,     // the save exists but does not carry that tag
    STORE_UNAVAILABLE = 7,  // the database cannot be reached now (tried again once); nothing was changed
};

struct StoreUser {
    int64_t id = 0;
    std::string name;
    std::string key;  // 32 lowercase hex digits; empty for a user without a password, who cannot sign in
    bool is_admin = false;
    bool banned = false;     // may neither sign in nor act, by the protocol or on the web
    std::string ban_reason;  // the moderator's reason, told to the user
};

// Who looks at the saves: a visitor (user 0), a signed-in user, or an administrator. A hidden save is seen by
// its owner and by administrators only; to everyone else it does not exist (see store/moderation.cpp).
struct StoreViewer {
    int64_t user = 0;
    bool is_admin = false;
};

// One line of a search answer.
struct StoreSaveRow {
    int64_t id = 0;
    int votes = 0;
    std::string author;
    std::string name;
    bool hidden = false;  // only in the answers of a viewer who may see hidden saves
};

struct StoreSaveInfo {
    int64_t id = 0;
    int64_t owner = 0;
    std::string name;
    std::string author;  // the owner's name
    int votes = 0;
    int64_t created = 0;  // seconds since 1970 of the first upload
    int64_t updated = 0;  // and of the last (saving in place counts)
    int64_t stamp = 0;    // grows with every upload of any save: a new value means new bytes
    bool hidden = false;  // hidden by a moderator: seen by its owner and administrators only
    std::string hidden_reason;
};

struct StoreTagCount {
    std::string tag;
    int count = 0;
};

// How a search finds its saves; every plan gives the same rows. AUTO picks the cheaper one per query; the
// others exist to check the indexes against the plain reading of every save.
enum StorePlan : int { STORE_PLAN_AUTO = 0, STORE_PLAN_SCAN = 1, STORE_PLAN_INDEX = 2 };

struct StoreSearch {
    std::vector<std::string> words;  // each must match the name (substring) or a tag (whole), any letter case
    std::string user;                // only saves of this author when not empty
    bool by_date = false;            // newest upload first instead of most votes first
    int start = 0;
    int count = 20;
    StorePlan plan = STORE_PLAN_AUTO;
    StoreViewer viewer;  // whose hidden saves count: by default nobody's
};

enum StoreBlob : int { STORE_BLOB_SAVE = 0, STORE_BLOB_THUMB = 1 };

// Chooses the storage of every later store_open in this process: empty (the default) for the SQLite file in the
// data directory, else a PostgreSQL URL, "postgresql://USER@HOST:PORT/DB" or "postgresql://USER@/DB?host=/DIR"
// for a socket folder. A password inside the URL is refused: it comes from PGPASSFILE or libpq's environment.
bool store_choose(const std::string& database, std::string* error);
// Whether the storage chosen is PostgreSQL.
bool store_is_postgres();

// Opens (creating and migrating when needed) the database: "zubrik.db" in the directory, owner-only mode, or the
// PostgreSQL database chosen.
StoreDb* store_open(const char* data_dir, std::string* error);
void store_close(StoreDb* db);
// Checks the whole database for damage; STORE_ERROR with a description of it and of what to do otherwise.
StoreResult store_check(StoreDb* db, std::string* problem);

StoreResult store_user_find(StoreDb* db, const std::string& name, StoreUser* user);
StoreResult store_user_add(StoreDb* db, const std::string& name, const std::string& key, bool is_admin);
// Gives a user without a password (from an older database) the key; STORE_EXISTS when the user had one.
StoreResult store_user_set_key(StoreDb* db, const std::string& name, const std::string& key, bool is_admin);
// Removes the user with their saves and their votes.
StoreResult store_user_delete(StoreDb* db, const std::string& name);
StoreResult store_user_list(StoreDb* db, std::vector<StoreUser>* users);

StoreResult store_search(StoreDb* db, const StoreSearch& search, std::vector<StoreSaveRow>* rows);
// The tags of the saves nobody has hidden, counted.
StoreResult store_popular_tags(StoreDb* db, int limit, std::vector<StoreTagCount>* tags);

// The reading calls of one save answer STORE_NOT_FOUND for a save the viewer may not see.
StoreResult store_blob(StoreDb* db, int64_t save_id, StoreBlob which, std::string* bytes,
                       const StoreViewer& viewer = StoreViewer{});
StoreResult store_save_info(StoreDb* db, int64_t save_id, StoreSaveInfo* info,
                            const StoreViewer& viewer = StoreViewer{});
StoreResult store_save_create(StoreDb* db, int64_t owner, const std::string& name, const std::string& data,
                              const std::string& thumb, int64_t* save_id);
// Replaces name, save and thumbnail of an existing save of this owner; tags and votes stay.
StoreResult store_save_replace(StoreDb* db, int64_t save_id, int64_t owner, const std::string& name,
                               const std::string& data, const std::string& thumb);
StoreResult store_save_delete(StoreDb* db, int64_t save_id, int64_t user, bool is_admin);

// Tag lists come back in their shown order: highest tag score first, then in the order they were added.
StoreResult store_tags(StoreDb* db, int64_t save_id, std::vector<std::string>* tags,
                       const StoreViewer& viewer = StoreViewer{});
// Adds a tag (a tag present in any letter case is left as it is). STORE_FULL when the list, joined by
// spaces, would be longer than list_limit.
StoreResult store_tag_add(StoreDb* db, int64_t save_id, const std::string& tag, size_t list_limit,
                          std::vector<std::string>* tags);
// Only the save's owner or an administrator; removing a tag that is not there changes nothing.
StoreResult store_tag_delete(StoreDb* db, int64_t save_id, const std::string& tag, int64_t user, bool is_admin,
                             std::vector<std::string>* tags);
// One vote per user and tag: value +1 or -1 replaces the user's earlier vote on that tag.
// STORE_NOT_FOUND when the save does not exist, STORE_NO_TAG when it does not carry the tag.
StoreResult store_tag_vote(StoreDb* db, int64_t save_id, const std::string& tag, int64_t user, int value,
                           std::vector<std::string>* tags);

// Moderation. Each action is done, and written to the audit log, in one transaction; the reports on a save
// are closed when it is hidden, deleted or its reports dismissed.
enum StoreModAction : int {
    STORE_MOD_HIDE = 0,
    STORE_MOD_UNHIDE = 1,
    STORE_MOD_DELETE = 2,
    STORE_MOD_DISMISS = 3,  // closes the save's open reports and leaves the save as it is
    STORE_MOD_BAN = 4,
    STORE_MOD_UNBAN = 5,
    STORE_MOD_DELETE_COMMENT = 6,
    STORE_MOD_ACTIONS = 7,
};

struct StoreModeration {
    StoreModAction action = STORE_MOD_HIDE;
    int64_t save_id = 0;  // the save of hide, unhide, delete, dismiss and delete-comment
    int64_t comment_id = 0;  // the comment of delete-comment; dismiss closes the reports on it (0: on the save)
    std::string user;     // the user of ban and unban, by exact name
    std::string actor;    // who acts: an administrator's name, or the command line
    std::string reason;
};

// The action's word in the audit log and on the command line ("hide", "unhide", "delete", "dismiss", "ban",
// "unban", "delete-comment"); and back, false for any other word.
const char* store_mod_action_name(StoreModAction action);
bool store_mod_action_of(const std::string& word, StoreModAction* action);
// Whether the action works on a user rather than on a save.
bool store_mod_on_user(StoreModAction action);

struct StoreReport {
    int64_t id = 0;
    int64_t save_id = 0;
    int64_t comment_id = 0;  // 0: the report is about the save itself
    std::string save_name;
    std::string author;    // the save's owner
    std::string reporter;
    std::string reason;
    int64_t created = 0;
    int count = 1;         // open reports on the same save (the oldest's reason is shown)
};

struct StoreAuditEntry {
    int64_t at = 0;
    std::string actor;
    std::string action;
    std::string target;  // "save ID \"NAME\" by OWNER" or "user NAME", as it was at the time
    std::string reason;
};

// STORE_NOT_FOUND when the save or user does not exist.
StoreResult store_moderate(StoreDb* db, const StoreModeration& moderation);
// A report by a user on a save (comment 0) or on a comment of it; STORE_EXISTS when this user's report on
// the same thing is still open, STORE_NOT_FOUND when the save is not there for the reporter.
StoreResult store_report_add(StoreDb* db, int64_t reporter, int64_t save_id, int64_t comment_id,
                             const std::string& reason);
// The oldest limit of the open reports, one entry per save and comment, oldest first.
StoreResult store_reports_open(StoreDb* db, int limit, std::vector<StoreReport>* reports);
// The newest limit entries of the audit log, oldest of them first.
StoreResult store_audit_log(StoreDb* db, int limit, std::vector<StoreAuditEntry>* entries);

// How large the community is, for the operator's metrics.
struct StoreStats {
    int64_t saves = 0;
    int64_t users = 0;
    int64_t database_bytes = 0;  // the database's own size on disk
};

// A cheap question that shows the storage answers: STORE_OK, or STORE_UNAVAILABLE / STORE_ERROR.
StoreResult store_ping(StoreDb* db);
StoreResult store_stats(StoreDb* db, StoreStats* stats);

// Storage calls that failed and tries made again since the process started, for the metrics.
struct StoreCounters {
    uint64_t errors = 0;       // STORE_ERROR
    uint64_t unavailable = 0;  // STORE_UNAVAILABLE
    uint64_t retries = 0;      // tried again after a lost connection or a conflict
};
StoreCounters store_counters();

// Web sessions, kept under the hash of their cookie until they expire (or their user is removed). Adding one
// forgets the sessions expired by now.
StoreResult store_session_add(StoreDb* db, const std::string& hash, int64_t user, int64_t expires, int64_t now);
// The user of the session, when it has not expired by now; STORE_NOT_FOUND otherwise.
StoreResult store_session_user(StoreDb* db, const std::string& hash, int64_t now, StoreUser* user);
// Ends the session; STORE_NOT_FOUND when there was none.
StoreResult store_session_delete(StoreDb* db, const std::string& hash);

// The save's description: a text beside it on the web (the samples say what to try in it), never part of the
// protocol's answers; "" when it has none. STORE_NOT_FOUND when the save does not exist.
StoreResult store_save_description(StoreDb* db, int64_t save_id, std::string* text);
// Sets it ("" removes it): only the save's owner or an administrator. STORE_FULL when the text is longer than
// SAVE_DESCRIPTION_BYTES_MAX (limits.h); what characters it may hold, and how many, is the caller's to check. The save's bytes, its
// upload stamp and its times stay as they are.
StoreResult store_set_save_description(StoreDb* db, int64_t save_id, int64_t user, bool is_admin,
                                       const std::string& text);

struct StoreComment {
    int64_t id = 0;
    int64_t author_id = 0;
    std::string author;   // the author's name
    std::string text;     // UTF-8, checked by the web pages
    int64_t created = 0;  // seconds since 1970
};

// A comment on the save; STORE_NOT_FOUND when the save does not exist.
StoreResult store_comment_add(StoreDb* db, int64_t save_id, int64_t author, const std::string& text,
                              int64_t* comment_id);
// The save's comments oldest first, from the start-th on, at most count.
StoreResult store_comments(StoreDb* db, int64_t save_id, int start, int count, std::vector<StoreComment>* comments);
// How many of the save's comments come before this one (its place, oldest first, from 0).
StoreResult store_comment_place(StoreDb* db, int64_t save_id, int64_t comment_id, int* place);
// Only the comment's author or an administrator; STORE_NOT_FOUND when the save has no such comment.
StoreResult store_comment_delete(StoreDb* db, int64_t save_id, int64_t comment_id, int64_t user, bool is_admin);

// The server's short memory, per client address: events counted in sliding windows, and the digests it
// accepted with the request each came with (a digest cannot name its request, so the same digest on another
// request is a replay). The SQLite store keeps these in the process's memory (see recent.h), the PostgreSQL
// store in its database, where every process of a community shares them.
enum StoreEvent : int {
    STORE_EVENT_FAILED_LOGIN = 0,  // a signed request whose user or digest was wrong
    STORE_EVENT_SIGNUP = 1,
    STORE_EVENT_UPLOAD = 2,
    STORE_EVENT_TAG = 3,           // tag add, delete and votes
    STORE_EVENT_COMMENT = 4,       // comments written on the web, counted per address and per user
    STORE_EVENT_REPORT = 5,        // reports of saves and comments
    STORE_EVENT_KINDS = 6,
};

// At most count events within seconds.
struct RateWindow {
    int count = 0;
    int seconds = 0;
};

// Whether the address has used up the window already.
bool store_event_limit_reached(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window);
void store_event_add(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window);
// Adds the event unless the window is used up; false when it is.
bool store_event_try(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window);
// STORE_OK when the digest is new or came with this same request within the window (which it then
// remembers); STORE_DENIED when it came with another request.
StoreResult store_digest_remember(StoreDb* db, const std::string& digest, const std::string& request,
                                  int window_seconds);

// The one rule of who may change or remove what a user made (a save, its description, a tag on it, a
// comment): that user, or an administrator. Both backends ask it inside their transactions.
constexpr bool owner_or_admin(int64_t owner, int64_t user, bool is_admin) { return owner == user || is_admin; }
