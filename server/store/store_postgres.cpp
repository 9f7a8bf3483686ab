// The PostgreSQL backend of the server's storage (libpq): the schema and its numbered migrations, every query
// with bound parameters, changes in transactions that lock the rows they read before writing, a lost connection
// tried again once, and conflicts between processes (deadlocks, serialisation) retried as a whole.
#include "store/store_backend.h"

#include "store/limits.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <libpq-fe.h>
#include <thread>

namespace {

// Each migration brings the schema from its index to the next version, in one transaction.
const char* const MIGRATIONS[] = {
    // 1: the first schema. Names compare in ASCII letter case only, like the SQLite store's NOCASE.
    R"sql(
CREATE EXTENSION IF NOT EXISTS pg_trgm;
CREATE FUNCTION zubrik_fold(text) RETURNS text LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  AS $$ SELECT pg_catalog.translate($1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz') $$;
CREATE TABLE users(
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text NOT NULL CHECK (length(name) BETWEEN 1 AND 63),
  key text NOT NULL DEFAULT '',
  login_proof text NOT NULL DEFAULT '',
  is_admin boolean NOT NULL DEFAULT false,
  created bigint NOT NULL);
CREATE UNIQUE INDEX users_name ON users(zubrik_fold(name));
CREATE SEQUENCE save_stamps;
CREATE TABLE saves(
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  owner bigint NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name text NOT NULL CHECK (length(name) BETWEEN 1 AND 63),
  votes integer NOT NULL DEFAULT 0 CHECK (votes >= 0),
  stamp bigint NOT NULL DEFAULT nextval('save_stamps'),
  created bigint NOT NULL,
  updated bigint NOT NULL);
CREATE INDEX saves_owner ON saves(owner);
CREATE INDEX saves_by_date ON saves(stamp DESC, id DESC);
CREATE INDEX saves_by_votes ON saves(votes DESC, stamp DESC, id DESC);
CREATE INDEX saves_name_trigrams ON saves USING gin (zubrik_fold(name) gin_trgm_ops);
CREATE TABLE save_data(
  save bigint PRIMARY KEY REFERENCES saves(id) ON DELETE CASCADE,
  bytes bytea NOT NULL);
CREATE TABLE save_thumbs(
  save bigint PRIMARY KEY REFERENCES saves(id) ON DELETE CASCADE,
  bytes bytea NOT NULL);
CREATE TABLE tags(
  seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  save bigint NOT NULL REFERENCES saves(id) ON DELETE CASCADE,
  tag text NOT NULL CHECK (length(tag) BETWEEN 1 AND 32 AND position(' ' in tag) = 0),
  folded text GENERATED ALWAYS AS (zubrik_fold(tag)) STORED,
  UNIQUE (seq, save));
CREATE UNIQUE INDEX tags_of_save ON tags(save, folded);
CREATE INDEX tags_tag ON tags(folded, seq);
CREATE TABLE votes(
  tag bigint NOT NULL,
  save bigint NOT NULL,
  voter bigint NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  value smallint NOT NULL CHECK (value IN (-1, 1)),
  PRIMARY KEY (tag, voter),
  FOREIGN KEY (tag, save) REFERENCES tags(seq, save) ON DELETE CASCADE);
CREATE INDEX votes_save ON votes(save);
CREATE INDEX votes_voter ON votes(voter);
)sql",
    // 2: the short memory of every process: events per address in sliding windows, and accepted digests.
    // Unlogged: losing it in a crash only forgets a few minutes.
    R"sql(
CREATE UNLOGGED TABLE recent_events(
  kind smallint NOT NULL,
  address text NOT NULL,
  at bigint NOT NULL);
CREATE INDEX recent_events_of ON recent_events(kind, address, at);
CREATE INDEX recent_events_at ON recent_events(kind, at);
CREATE UNLOGGED TABLE recent_digests(
  digest text PRIMARY KEY,
  request text NOT NULL,
  at bigint NOT NULL);
CREATE INDEX recent_digests_at ON recent_digests(at);
)sql",
    // 3: counting and adding an event in one call (one round trip, the lock held only inside it).
    R"sql(
CREATE FUNCTION zubrik_event_try(p_kind smallint, p_address text, p_window_ms bigint, p_limit integer,
                                 p_forget_all boolean) RETURNS boolean LANGUAGE plpgsql AS $$
DECLARE
  now_ms bigint := (extract(epoch FROM clock_timestamp()) * 1000)::bigint;
BEGIN
  PERFORM pg_advisory_xact_lock(p_kind, hashtext(p_address));
  IF (SELECT COUNT(*) FROM recent_events
      WHERE kind = p_kind AND address = p_address AND at > now_ms - p_window_ms) >= p_limit THEN
    RETURN false;
  END IF;
  INSERT INTO recent_events(kind, address, at) VALUES (p_kind, p_address, now_ms);
  IF p_forget_all THEN
    DELETE FROM recent_events WHERE kind = p_kind AND at <= now_ms - p_window_ms;
  ELSE
    DELETE FROM recent_events WHERE kind = p_kind AND address = p_address AND at <= now_ms - p_window_ms;
  END IF;
  RETURN true;
END $$;
)sql",
    // 4: the web's sessions, kept under the hash of their cookie, and the comments on saves.
    R"sql(
CREATE TABLE web_sessions(
  hash text PRIMARY KEY,
  member bigint NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires bigint NOT NULL);
CREATE INDEX web_sessions_member ON web_sessions(member);
CREATE INDEX web_sessions_expires ON web_sessions(expires);
CREATE TABLE comments(
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  save bigint NOT NULL REFERENCES saves(id) ON DELETE CASCADE,
  author bigint NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  text text NOT NULL,
  created bigint NOT NULL);
CREATE INDEX comments_of_save ON comments(save, id);
CREATE INDEX comments_author ON comments(author);
)sql",
    // 5: the text beside a save on the web.
    R"sql(
ALTER TABLE saves ADD COLUMN description text NOT NULL DEFAULT '';
)sql",
    // 6: moderation: hidden saves and banned users with the reasons, reports, and the audit log. An open report
    // is one per reporter and thing reported.
    R"sql(
ALTER TABLE saves ADD COLUMN hidden boolean NOT NULL DEFAULT false,
                  ADD COLUMN hidden_reason text NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN banned boolean NOT NULL DEFAULT false,
                  ADD COLUMN ban_reason text NOT NULL DEFAULT '';
CREATE TABLE reports(
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  save bigint NOT NULL REFERENCES saves(id) ON DELETE CASCADE,
  comment_id bigint NOT NULL DEFAULT 0,
  reporter bigint NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  reason text NOT NULL,
  created bigint NOT NULL,
  closed boolean NOT NULL DEFAULT false);
CREATE UNIQUE INDEX reports_once ON reports(save, comment_id, reporter) WHERE NOT closed;
CREATE INDEX reports_by ON reports(reporter);
CREATE INDEX reports_open ON reports(id) WHERE NOT closed;
CREATE TABLE audit_log(
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  at bigint NOT NULL,
  actor text NOT NULL,
  action text NOT NULL,
  target text NOT NULL,
  reason text NOT NULL);
)sql",
};
// The count follows from the array: six entries make schema version 6. A new migration goes at the
// end. A database already at version n runs only the entries from index n on, so changing or
// reordering an earlier entry would never reach it.
constexpr int SCHEMA_VERSION = (int)(sizeof MIGRATIONS / sizeof MIGRATIONS[0]);
// Taken inside each migration transaction, so that processes starting together migrate one after the other.
constexpr const char* MIGRATION_LOCK = "SELECT pg_advisory_xact_lock(7955840375513457409)";
// Kept as text because libpq takes every connection option as a string. A connect_timeout in the
// URL overrides it.
constexpr const char* CONNECT_TIMEOUT_SECONDS = "5";
// A body that keeps meeting conflicts runs at most nine times: the first run and eight more, with
// pauses growing from 2 to 9 ms, 44 ms in all.
constexpr int CONFLICT_RETRIES = 8;
// The database's clock in milliseconds, the one clock all processes of a community share.
#define NOW_MS "(extract(epoch FROM clock_timestamp()) * 1000)::bigint"
// Every this many additions a process forgets the short memory's old rows of every address.
constexpr unsigned FORGET_EVERY = 256;

// Why a statement failed; thrown inside this file only and turned into a StoreResult by run().
struct PgFailure {
    // run() turns each kind into an action: LOST reconnects and tries once more, CONFLICT rolls
    // back and repeats after a short pause, UNIQUE becomes STORE_EXISTS, and FAILED becomes
    // STORE_ERROR without another try.
    enum Kind { LOST, CONFLICT, UNIQUE, FAILED } kind;
};

// A bound parameter: an integer (sent as text), a text, or bytes (sent in binary).
struct Arg {
    // Holds the digits of an integer argument, so that they live as long as the Arg itself.
    std::string number;
    // Borrowed, not copied: the caller's string must live until query() returns. A temporary in
    // the argument list does, since it lasts to the end of the whole expression. Null means that
    // number is used instead.
    const std::string* text = nullptr;
    // Text parameters end at their first zero byte for libpq; binary ones go by their length.
    bool binary = false;
    // Not explicit, so that a call can mix integers and strings in one braced list, such as
    // {save_id, name, now_seconds()}.
    Arg(int64_t value) : number(std::to_string(value)) {}
    Arg(const std::string& value) : text(&value) {}
};
// For bytea columns: the bytes travel raw, with no escaping and with zero bytes kept. The copy
// returned still points at the caller's string.
Arg bytes_arg(const std::string& value) {
    Arg a(value);
    a.binary = true;
    return a;
}

// Sole owner of a libpq result, so that it is cleared on every way out, including when fail()
// throws. It can be moved but not copied, because two owners would clear the same result twice.
struct Result {
    PGresult* r = nullptr;
    Result() = default;
    explicit Result(PGresult* result) : r(result) {}
    Result(Result&& other) noexcept : r(other.r) { other.r = nullptr; }
    // Swapping hands the old result to other, whose destructor clears it.
    Result& operator=(Result&& other) noexcept {
        std::swap(r, other.r);
        return *this;
    }
    Result(const Result&) = delete;
    // PQclear accepts null, so an empty or moved-from Result needs no check.
    ~Result() { PQclear(r); }
    int rows() const { return PQntuples(r); }
    // Takes the length from libpq instead of looking for a terminator, so it also reads a bytea
    // column fetched in binary, zero bytes included. An SQL NULL comes out as an empty string.
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r, row, col), (size_t)PQgetlength(r, row, col));
    }
    // Parses decimal text, so it fits results fetched in text format only. An SQL NULL reads as 0.
    int64_t integer(int row, int col) const { return std::strtoll(PQgetvalue(r, row, col), nullptr, 10); }
    // PostgreSQL writes a boolean in text format as "t" or "f".
    bool flag(int row, int col) const { return PQgetvalue(r, row, col)[0] == 't'; }
};

// Sorts a failed statement into the kinds run() acts on and never returns. Callers may pass a
// result they still own, since unwinding clears it after the state has been copied.
[[noreturn]] void fail(PGconn* conn, const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string code = state ? state : "";
    // A missing result means that libpq could not send the statement or had no memory for the
    // answer. Class 08 holds the connection errors, and the 57P codes are the server shutting
    // down, having crashed or still starting. These are checked first because a new connection may
    // cure them.
    if (!r || PQstatus(conn) != CONNECTION_OK || code.compare(0, 2, "08") == 0 || code == "57P01" ||
        code == "57P02" || code == "57P03")
        throw PgFailure{PgFailure::LOST};
    // 40001 is a serialisation failure and 40P01 a deadlock in which this transaction was the one
    // cancelled. Both can succeed when the whole transaction is run again.
    if (code == "40001" || code == "40P01") throw PgFailure{PgFailure::CONFLICT};
    // 23505 is a unique index refusing a row, which the callers expect when two processes add the
    // same thing at once.
    if (code == "23505") throw PgFailure{PgFailure::UNIQUE};
    // Only failures nobody expects reach the log. The message from libpq brings its own line end,
    // so the format has none.
    std::fprintf(stderr, "zubrik-server: SQL failed: %s", PQerrorMessage(conn));
    throw PgFailure{PgFailure::FAILED};
}

// Runs one statement with its parameters bound; binary_result asks for the columns as raw bytes.
Result query(StoreDb* db, const char* sql, std::initializer_list<Arg> args = {}, bool binary_result = false) {
    // Room for 16 parameters, the most any call may pass; one more fails before anything is sent.
    const char* values[16];
    int lengths[16];
    int formats[16];
    int n = 0;
    for (const Arg& a : args) {
        if (n == 16) throw PgFailure{PgFailure::FAILED};
        // A reference, not a copy: the pointers stored below must stay valid until PQexecParams
        // has run.
        const std::string& s = a.text ? *a.text : a.number;
        values[n] = s.data();
        // libpq looks at the length of binary parameters only.
        lengths[n] = (int)s.size();
        formats[n] = a.binary ? 1 : 0;
        ++n;
    }
    // No parameter types are given, so the server works them out from the context. That is why the
    // text "true" can be bound to a boolean column and digits to a bigint.
    Result result(PQexecParams(db->pg, sql, n, nullptr, values, lengths, formats, binary_result ? 1 : 0));
    ExecStatusType status = PQresultStatus(result.r);
    if (result.r && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) return result;
    // Does not return, so there is no path without a result. Leaving by its exception clears the
    // failed one.
    fail(db->pg, result.r);
}

// Goes through PQexec because that accepts several statements in one string, as the migrations
// have; PQexecParams takes one. PQexec stops at the first statement that fails, so the status
// looked at here covers the whole string.
void exec(StoreDb* db, const char* sql) {
    Result result(PQexec(db->pg, sql));
    ExecStatusType status = PQresultStatus(result.r);
    if (!result.r || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)) fail(db->pg, result.r);
}

// Brings the connection back to idle after a failed statement, since an aborted transaction
// refuses everything until it is rolled back. The answer is ignored: if the connection breaks
// here, the next pass of run() sees it in PQstatus.
void rollback_quietly(StoreDb* db) {
    if (PQstatus(db->pg) == CONNECTION_OK && PQtransactionStatus(db->pg) != PQTRANS_IDLE)
        PQclear(PQexec(db->pg, "ROLLBACK"));
}

// Runs body (which returns a StoreResult) once more after a lost connection and again after a conflict with
// another transaction; with transaction, inside BEGIN and COMMIT, committed only when body answers STORE_OK.
template <class Body>
StoreResult run(StoreDb* db, bool transaction, Body&& body) {
    // One allowance for the whole call, shared by failed reconnects and by statements that lost
    // their connection.
    int lost_left = 1;
    int conflicts_left = CONFLICT_RETRIES;
    // Each pass may run body from its start, so a body has to set its outputs afresh: lists are
    // cleared inside it and flags reset. Outputs mean something only when the final answer is
    // STORE_OK.
    for (;;) {
        // Reconnects with the parameters of the first connection. If the server stays away, the
        // first failed reset uses up lost_left (1 to 0), the second answers STORE_UNAVAILABLE, so
        // a dead server costs two attempts.
        if (PQstatus(db->pg) != CONNECTION_OK) {
            PQreset(db->pg);
            if (PQstatus(db->pg) != CONNECTION_OK) {
                if (lost_left-- > 0) {
                    store_count_retry();
                    continue;
                }
                return STORE_UNAVAILABLE;
            }
        }
        bool committing = false;
        try {
            if (transaction) exec(db, "BEGIN");
            StoreResult result = body();
            // Any answer other than STORE_OK rolls back, so a body can refuse at any point, even
            // after writing, and leave nothing behind.
            if (transaction) {
                // Set before COMMIT is sent, because exec() may throw and the handler must know
                // that the commit was already under way.
                committing = result == STORE_OK;
                exec(db, committing ? "COMMIT" : "ROLLBACK");
            }
            return result;
        } catch (const PgFailure& failure) {
            if (failure.kind == PgFailure::LOST) {
                // A commit whose answer was lost may have happened: do not make the change twice.
                if (committing || lost_left-- <= 0) return STORE_UNAVAILABLE;
                // The next pass finds the bad connection status and resets it before running body
                // again. The server drops the unfinished transaction together with the old
                // connection.
                store_count_retry();
                continue;
            }
            // Comes before the pause, so that this transaction's locks are gone while the other
            // one finishes.
            rollback_quietly(db);
            if (failure.kind == PgFailure::CONFLICT && conflicts_left-- > 0) {
                // conflicts_left has already gone down, so the first conflict waits 1 + (8 - 7) =
                // 2 ms and the eighth 1 + 8 = 9 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(1 + (CONFLICT_RETRIES - conflicts_left)));
                store_count_retry();
                continue;
            }
            // A conflict that has used up its retries ends here as STORE_ERROR too.
            return failure.kind == PgFailure::UNIQUE ? STORE_EXISTS : STORE_ERROR;
        }
    }
}

// This process's own clock, in seconds, for the created, updated and audit times. The sliding
// windows use NOW_MS, the database's clock in milliseconds, and the two must not be mixed.
int64_t now_seconds() { return (int64_t)time(nullptr); }

// ASCII letters folded to lower case, as zubrik_fold does in the database.
std::string fold(const std::string& text) {
    // Bytes outside A to Z stay as they are, so UTF-8 text passes through whole. The result has to
    // match zubrik_fold exactly: store_search compares it with the folded column and the folded
    // names.
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return out;
}

// Reads by column position, so SELECT_USER, store_user_list and store_session_user must all keep
// the same seven columns in the same order.
void read_user_row(const Result& r, int row, StoreUser* user) {
    user->id = r.integer(row, 0);
    user->name = r.text(row, 1);
    user->key = r.text(row, 2);
    user->is_admin = r.flag(row, 4);  // column 3, login_proof, is left by older servers and never read
    user->banned = r.flag(row, 5);
    user->ban_reason = r.text(row, 6);
}

// The user of exactly this name (letter case included).
constexpr const char* SELECT_USER =
    "SELECT id, name, key, login_proof, is_admin, banned, ban_reason FROM users WHERE name = $1";

// Locks the save's row for the rest of the transaction: every change of a save, its tags or its votes takes this
// lock first, so changes of one save run one after the other in any number of processes.
StoreResult lock_save(StoreDb* db, int64_t save_id, int64_t* owner) {
    // Needs a surrounding transaction, that is, run() with transaction set; in a lone statement
    // the lock would end at once.
    Result r = query(db, "SELECT owner FROM saves WHERE id = $1 FOR UPDATE", {save_id});
    // The owner is left unset in this case, so callers must return before using it.
    if (r.rows() == 0) return STORE_NOT_FOUND;
    *owner = r.integer(0, 0);
    return STORE_OK;
}

// The save's vote count: every user other than the owner counts once, +1 when the sum of their votes on the
// save's tags is positive, -1 when negative; the total is never below 0.
void recount_votes(StoreDb* db, int64_t save_id) {
    // Counted from the votes table each time instead of adjusted, so the number cannot drift.
    // Example: one user votes +1, +1 and -1 on three tags (sum 1, counts +1), a second votes -1
    // (counts -1), a third +1 and -1 (counts 0); the total is 0. Two users with only negative sums
    // give -2, stored as 0. The caller holds the save's lock, so no other vote slips in between.
    query(db,
          "UPDATE saves s SET votes = GREATEST(0, (SELECT COALESCE(SUM(CASE WHEN t > 0 THEN 1 WHEN t < 0 THEN -1 "
          "ELSE 0 END), 0) FROM (SELECT SUM(v.value) AS t FROM votes v WHERE v.save = s.id AND v.voter <> s.owner "
          "GROUP BY v.voter) per_user)) WHERE s.id = $1",
          {save_id});
}

// Best voted tags first; equal sums keep the order in which the tags were added. The left join
// keeps tags without votes, which count as 0. The owner's votes do count in this order, unlike in
// recount_votes.
void read_tags(StoreDb* db, int64_t save_id, std::vector<std::string>* tags) {
    tags->clear();
    Result r = query(db,
                     "SELECT t.tag FROM tags t LEFT JOIN votes v ON v.tag = t.seq WHERE t.save = $1 "
                     "GROUP BY t.seq ORDER BY COALESCE(SUM(v.value), 0) DESC, t.seq",
                     {save_id});
    for (int i = 0; i < r.rows(); ++i) tags->push_back(r.text(i, 0));
}

// Uses the same zubrik_fold(name) expression as the unique index users_name, so the look-up can
// use that index and both agree on which names are alike.
bool name_taken(StoreDb* db, const std::string& name) {
    return query(db, "SELECT 1 FROM users WHERE zubrik_fold(name) = zubrik_fold($1)", {name}).rows() > 0;
}

// Without it libpq prints every notice to stderr, such as the one CREATE TABLE IF NOT EXISTS gives
// when zubrik_schema is already there.
void ignore_notice(void*, const char*) {}

// May return null (out of memory) or a connection object in a failed state. The caller has to
// check for both and call PQfinish in either case.
PGconn* connect(const std::string& url) {
    // The URL comes after the defaults so that what it says wins.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {CONNECT_TIMEOUT_SECONDS, "zubrik-server", url.c_str(), nullptr};
    // The 1 lets libpq expand the dbname value as a whole connection URL instead of taking it for
    // a plain database name.
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (conn) PQsetNoticeProcessor(conn, ignore_notice, nullptr);
    return conn;
}

// Climbs one version per transaction until nothing is left. A database at version 4 gets
// MIGRATIONS[4], then MIGRATIONS[5], and the third pass finds version 6 and ends. If a step fails,
// the earlier ones stay committed and the next start goes on from there.
bool migrate(StoreDb* db, std::string* error) {
    for (;;) {
        int version = -1;
        StoreResult step = run(db, true, [&] {
            // Must be the first statement: two processes creating zubrik_schema at the same moment
            // could collide even with IF NOT EXISTS. The lock goes away with the transaction, at
            // commit or rollback.
            exec(db, MIGRATION_LOCK);
            exec(db, "CREATE TABLE IF NOT EXISTS zubrik_schema(version integer NOT NULL)");
            Result r = query(db, "SELECT version FROM zubrik_schema");
            // Read under the lock on every pass, so steps another process has made meanwhile are
            // seen and not repeated. No row means a new database, version 0.
            version = r.rows() ? (int)r.integer(0, 0) : 0;
            // Also taken when the version is higher than this server knows; the code after run()
            // tells the two apart through version.
            if (version >= SCHEMA_VERSION) return STORE_NOT_FOUND;  // nothing to do: roll back
            // The schema change and the new version number commit together, so a failure cannot
            // leave one without the other.
            exec(db, MIGRATIONS[version]);
            // The first step inserts the only row of zubrik_schema; later steps update it. From
            // version 4, for example, MIGRATIONS[4] has just run and 5 is written.
            if (version == 0) query(db, "INSERT INTO zubrik_schema(version) VALUES($1)", {(int64_t)1});
            else query(db, "UPDATE zubrik_schema SET version = $1", {(int64_t)version + 1});
            return STORE_OK;
        });
        // STORE_NOT_FOUND is used as a signal here: it comes only from the early return in the
        // body above.
        if (step == STORE_NOT_FOUND) {
            if (version > SCHEMA_VERSION) {
                *error = "the database was written by a newer zubrik-server (schema " + std::to_string(version) +
                         ", this one knows " + std::to_string(SCHEMA_VERSION) + ")";
                return false;
            }
            return true;
        }
        if (step != STORE_OK) {
            *error = "cannot create or update the database schema (is the pg_trgm extension installed, and may "
                     "this user create it?)";
            return false;
        }
    }
}

}  // namespace

namespace pg_store {

// The caller owns the StoreDb returned and gives it back through store_close. On nullptr, error
// holds the reason and nothing remains to be released.
StoreDb* store_connect(const std::string& url, bool migrate_schema, std::string* error) {
    PGconn* conn = connect(url);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        *error = std::string("cannot connect to the database: ") + (conn ? PQerrorMessage(conn) : "out of memory");
        while (!error->empty() && error->back() == '\n') error->pop_back();
        // Even a failed connection object has to be finished, and null is accepted. The message
        // was copied before this, since PQerrorMessage points into the connection.
        PQfinish(conn);
        return nullptr;
    }
    StoreDb* db = new StoreDb;
    db->pg = conn;
    if (migrate_schema && !migrate(db, error)) {
        // Releases both the record and its connection; error already holds what migrate() wrote.
        pg_store::store_close(db);
        return nullptr;
    }
    return db;
}

void store_close(StoreDb* db) {
    // Null is accepted, so a caller can close whatever it got from a failed open.
    if (!db) return;
    PQfinish(db->pg);
    delete db;
}

// PostgreSQL checks its own pages; there is nothing for the server to look at.
StoreResult store_check(StoreDb*, std::string*) { return STORE_OK; }

// Goes through run(), so a connection that died while idle is re-established here: STORE_OK means
// the database answers now, perhaps over a new connection.
StoreResult store_ping(StoreDb* db) {
    return run(db, false, [&] {
        query(db, "SELECT 1");
        return STORE_OK;
    });
}

StoreResult store_stats(StoreDb* db, StoreStats* stats) {
    return run(db, false, [&] {
        // One statement, so both counts come from the same snapshot. Hidden saves and banned users
        // are included, and the size is that of the whole database with its indexes.
        Result r = query(db, "SELECT (SELECT count(*) FROM saves), (SELECT count(*) FROM users), "
                             "pg_database_size(current_database())");
        stats->saves = r.integer(0, 0);
        stats->users = r.integer(0, 1);
        stats->database_bytes = r.integer(0, 2);
        return STORE_OK;
    });
}

StoreResult store_user_find(StoreDb* db, const std::string& name, StoreUser* user) {
    return run(db, false, [&] {
        Result r = query(db, SELECT_USER, {name});
        if (r.rows() == 0) return STORE_NOT_FOUND;
        // user may be null when the caller only asks whether the name exists. Banned users are
        // found as well, with banned set.
        if (user) read_user_row(r, 0, user);
        return STORE_OK;
    });
}

StoreResult store_user_add(StoreDb* db, const std::string& name, const std::string& key, bool is_admin) {
    // Two processes adding look-alike names at once: the unique index refuses the second (STORE_EXISTS).
    std::string admin = is_admin ? "true" : "false";
    return run(db, true, [&] {
        // Answers the usual case without a failed statement. "Robot" blocks "ROBOT", since the
        // names are compared folded.
        if (name_taken(db, name)) return STORE_EXISTS;
        query(db, "INSERT INTO users(name, key, is_admin, created) VALUES($1, $2, $3, $4)",
              {name, key, admin, now_seconds()});
        return STORE_OK;
    });
}

// Gives a key to a user who has none yet; it does not replace an existing one. Finding the user
// goes by exact letter case.
StoreResult store_user_set_key(StoreDb* db, const std::string& name, const std::string& key, bool is_admin) {
    std::string admin = is_admin ? "true" : "false";
    return run(db, true, [&] {
        // The row lock makes a second call wait until the first has committed, so two calls cannot
        // both see an empty key.
        Result r = query(db, "SELECT id, key FROM users WHERE name = $1 FOR UPDATE", {name});
        if (r.rows() == 0) return STORE_NOT_FOUND;
        // The first key stays: a later call is told STORE_EXISTS and changes nothing.
        if (!r.text(0, 1).empty()) return STORE_EXISTS;
        query(db, "UPDATE users SET key = $2, login_proof = '', is_admin = $3 WHERE id = $1",
              {r.integer(0, 0), key, admin});
        return STORE_OK;
    });
}

StoreResult store_user_delete(StoreDb* db, const std::string& name) {
    return run(db, true, [&] {
        Result u = query(db, "SELECT id FROM users WHERE name = $1 FOR UPDATE", {name});
        if (u.rows() == 0) return STORE_NOT_FOUND;
        int64_t id = u.integer(0, 0);
        // The saves this user voted on lose those votes: lock them (in id order, as every other change of
        // several saves would) and recount them afterwards.
        Result voted = query(db,
                             "SELECT s.id FROM saves s WHERE s.owner <> $1 AND s.id IN "
                             "(SELECT save FROM votes WHERE voter = $1) ORDER BY s.id FOR UPDATE OF s",
                             {id});
        // The foreign keys cascade: the user's saves, votes, comments, web sessions and reports go
        // with the row. The list of voted saves therefore has to be read before this, because
        // afterwards the votes that name them are gone. The user's own saves were left out of it,
        // as they disappear too.
        query(db, "DELETE FROM users WHERE id = $1", {id});
        // Runs under the locks taken above, so the counts cannot be changed by another vote
        // meanwhile.
        for (int i = 0; i < voted.rows(); ++i) recount_votes(db, voted.integer(i, 0));
        return STORE_OK;
    });
}

StoreResult store_user_list(StoreDb* db, std::vector<StoreUser>* users) {
    return run(db, false, [&] {
        users->clear();
        // The columns repeat those of SELECT_USER for read_user_row. Names sort without regard to
        // ASCII letter case.
        Result r = query(db, "SELECT id, name, key, login_proof, is_admin, banned, ban_reason FROM users "
                             "ORDER BY zubrik_fold(name)");
        for (int i = 0; i < r.rows(); ++i) {
            StoreUser u;
            read_user_row(r, i, &u);
            users->push_back(u);
        }
        return STORE_OK;
    });
}

StoreResult store_search(StoreDb* db, const StoreSearch& search, std::vector<StoreSaveRow>* rows) {
    // The text is put together from fixed pieces only; the words, the user and the limits are bound. A word
    // matches a part of the name (through the trigram index) or a whole tag, in ASCII letter case.
    std::string sql =
        "SELECT s.id, s.votes, u.name, s.name, s.hidden FROM saves s JOIN users u ON u.id = s.owner WHERE ";
    // The parameters in the order of their placeholders. Everything that comes from the caller
    // goes in here, never into the SQL text.
    std::vector<std::string> values;
    // Binds the value to the next parameter and names it ("$N").
    auto bind = [&values](const std::string& value) {
        // The number is the size after adding, so the first value is $1. For a search with a user
        // and one word: $1 is the viewer, $2 the user, $3 the escaped word, $4 the plain folded
        // word, $5 the limit and $6 the offset.
        values.push_back(value);
        char name[16];
        std::snprintf(name, sizeof name, "$%zu", values.size());
        return std::string(name);
    };
    sql += store_visible_condition(search.viewer, bind(std::to_string(search.viewer.user)).c_str());
    if (!search.user.empty()) sql.append(" AND u.name = ").append(bind(search.user));
    // Each word adds its own AND, so a save must match all of them, some perhaps by name and
    // others by tag.
    for (const std::string& word : search.words) {
        std::string escaped;
        // Escapes what LIKE treats specially, so that it matches itself: 50%_A becomes 50\%\_a.
        for (char c : fold(word)) {
            if (c == '%' || c == '_' || c == '\\') escaped += '\\';
            escaped += c;
        }
        // Two index look-ups joined, which the planner cannot make of "name LIKE ... OR EXISTS (tag ...)".
        sql.append(" AND s.id IN (SELECT id FROM saves WHERE zubrik_fold(name) LIKE '%' || ").append(bind(escaped));
        // The tag is compared with =, so it gets the folded word without the escapes. A save found
        // by both name and tag appears twice in this list, which makes no difference inside IN.
        sql.append(" || '%' UNION ALL SELECT save FROM tags WHERE folded = ").append(bind(fold(word)));
        sql.append(")");
    }
    // Both orders end in the id and follow the indexes saves_by_date and saves_by_votes. Without a
    // complete order, equal rows could move between one page and the next.
    sql += search.by_date ? " ORDER BY s.stamp DESC, s.id DESC" : " ORDER BY s.votes DESC, s.stamp DESC, s.id DESC";
    sql.append(" LIMIT ").append(bind(std::to_string(search.count)));
    sql.append(" OFFSET ").append(bind(std::to_string(search.start)));
    return run(db, false, [&] {
        rows->clear();
        std::vector<const char*> pointers;
        // The pointers lead into values, which no longer changes: all binding is finished before
        // run() starts, so a repeated body sends the same statement.
        for (const std::string& v : values) pointers.push_back(v.c_str());
        // Called directly because the number of parameters grows with the words, while query()
        // takes a fixed list of at most 16. With no lengths or formats given, all of them are sent
        // as text.
        Result r(PQexecParams(db->pg, sql.c_str(), (int)pointers.size(), nullptr, pointers.data(), nullptr, nullptr, 0));
        // Has to raise the same failures as query(), otherwise run() could not reconnect or retry.
        if (!r.r || PQresultStatus(r.r) != PGRES_TUPLES_OK) fail(db->pg, r.r);
        for (int i = 0; i < r.rows(); ++i) {
            StoreSaveRow row;
            row.id = r.integer(i, 0);
            row.votes = (int)r.integer(i, 1);
            row.author = r.text(i, 2);
            row.name = r.text(i, 3);
            row.hidden = r.flag(i, 4);
            rows->push_back(row);
        }
        return STORE_OK;
    });
}

StoreResult store_popular_tags(StoreDb* db, int limit, std::vector<StoreTagCount>* tags) {
    // A tag carried in several letter cases is shown as it was first added; names order by their bytes.
    return run(db, false, [&] {
        tags->clear();
        // Groups by the folded tag and shows the spelling with the lowest seq: "Robot" added
        // before "robot" on another save gives "Robot" with 2. A save counts once per tag because
        // tags_of_save allows one spelling each. Hidden saves add neither to the count nor to the
        // choice of spelling.
        Result r = query(db,
                         "SELECT t.tag, c.n FROM (SELECT MIN(t.seq) AS first, COUNT(*) AS n FROM tags t JOIN saves s "
                         "ON s.id = t.save WHERE NOT s.hidden GROUP BY t.folded) c "
                         "JOIN tags t ON t.seq = c.first ORDER BY c.n DESC, t.tag COLLATE \"C\" LIMIT $1",
                         {(int64_t)limit});
        for (int i = 0; i < r.rows(); ++i) tags->push_back({r.text(i, 0), (int)r.integer(i, 1)});
        return STORE_OK;
    });
}

StoreResult store_blob(StoreDb* db, int64_t save_id, StoreBlob which, std::string* bytes, const StoreViewer& viewer) {
    // The table name comes from the enum and not from input; anything but STORE_BLOB_SAVE reads
    // the thumbnail.
    std::string sql = std::string("SELECT b.bytes FROM ") + (which == STORE_BLOB_SAVE ? "save_data" : "save_thumbs") +
                      " b JOIN saves s ON s.id = b.save WHERE b.save = $1 AND " +
                      store_visible_condition(viewer, "$2");
    return run(db, false, [&] {
        // The last argument asks for binary columns, so the bytes arrive raw and not as
        // PostgreSQL's text form of bytea.
        Result r = query(db, sql.c_str(), {save_id, viewer.user}, true);
        // A save that does not exist and one the viewer may not see give the same answer, so a
        // hidden save is not revealed.
        if (r.rows() == 0) return STORE_NOT_FOUND;
        *bytes = r.text(0, 0);
        return STORE_OK;
    });
}

StoreResult store_save_info(StoreDb* db, int64_t save_id, StoreSaveInfo* info, const StoreViewer& viewer) {
    std::string sql = "SELECT s.id, s.owner, s.name, u.name, s.votes, s.created, s.updated, s.stamp, s.hidden, "
                      "s.hidden_reason FROM saves s JOIN users u ON u.id = s.owner WHERE s.id = $1 AND " +
                      store_visible_condition(viewer, "$2");
    return run(db, false, [&] {
        Result r = query(db, sql.c_str(), {save_id, viewer.user});
        if (r.rows() == 0) return STORE_NOT_FOUND;
        // The positions follow the select list above; a new column belongs at its end, or all the
        // numbers after it shift.
        info->id = r.integer(0, 0);
        info->owner = r.integer(0, 1);
        info->name = r.text(0, 2);
        info->author = r.text(0, 3);
        info->votes = (int)r.integer(0, 4);
        info->created = r.integer(0, 5);
        info->updated = r.integer(0, 6);
        info->stamp = r.integer(0, 7);
        info->hidden = r.flag(0, 8);
        info->hidden_reason = r.text(0, 9);
        return STORE_OK;
    });
}

StoreResult store_save_create(StoreDb* db, int64_t owner, const std::string& name, const std::string& data,
                              const std::string& thumb, int64_t* save_id) {
    return run(db, true, [&] {
        // $3 is bound once and used twice, so created and updated start equal. The stamp comes
        // from the column's default, the next value of save_stamps, which makes the save the
        // newest by date.
        Result r = query(db, "INSERT INTO saves(owner, name, created, updated) VALUES($1, $2, $3, $3) RETURNING id",
                         {owner, name, now_seconds()});
        int64_t id = r.integer(0, 0);
        query(db, "INSERT INTO save_data(save, bytes) VALUES($1, $2)", {id, bytes_arg(data)});
        // Both blob rows are written even for empty bytes, because store_save_replace only updates
        // them and store_blob takes a missing row for a missing save.
        query(db, "INSERT INTO save_thumbs(save, bytes) VALUES($1, $2)", {id, bytes_arg(thumb)});
        *save_id = id;
        return STORE_OK;
    });
}

StoreResult store_save_replace(StoreDb* db, int64_t save_id, int64_t owner, const std::string& name,
                               const std::string& data, const std::string& thumb) {
    return run(db, true, [&] {
        int64_t current_owner;
        StoreResult found = lock_save(db, save_id, &current_owner);
        if (found != STORE_OK) return found;
        // Only the owner may replace a save; unlike deleting, there is no way in for an
        // administrator.
        if (current_owner != owner) return STORE_DENIED;
        // The new stamp moves the save to the front of the order by date. Its id, created time,
        // votes and tags stay. A rollback leaves a gap in the sequence, which does no harm since
        // only the order matters.
        query(db, "UPDATE saves SET name = $2, stamp = nextval('save_stamps'), updated = $3 WHERE id = $1",
              {save_id, name, now_seconds()});
        query(db, "UPDATE save_data SET bytes = $2 WHERE save = $1", {save_id, bytes_arg(data)});
        query(db, "UPDATE save_thumbs SET bytes = $2 WHERE save = $1", {save_id, bytes_arg(thumb)});
        return STORE_OK;
    });
}

StoreResult store_save_delete(StoreDb* db, int64_t save_id, int64_t user, bool is_admin) {
    return run(db, true, [&] {
        int64_t owner;
        StoreResult found = lock_save(db, save_id, &owner);
        if (found != STORE_OK) return found;
        if (!owner_or_admin(owner, user, is_admin)) return STORE_DENIED;
        // The cascades remove the data, thumbnail, tags, votes, comments and reports of the save.
        query(db, "DELETE FROM saves WHERE id = $1", {save_id});
        return STORE_OK;
    });
}

StoreResult store_tags(StoreDb* db, int64_t save_id, std::vector<std::string>* tags, const StoreViewer& viewer) {
    std::string sql = "SELECT 1 FROM saves s WHERE s.id = $1 AND " + store_visible_condition(viewer, "$2");
    return run(db, false, [&] {
        // Asked separately, so that a save without tags (STORE_OK, empty list) differs from one
        // that is missing or not visible.
        if (query(db, sql.c_str(), {save_id, viewer.user}).rows() == 0) return STORE_NOT_FOUND;
        read_tags(db, save_id, tags);
        return STORE_OK;
    });
}

StoreResult store_tag_add(StoreDb* db, int64_t save_id, const std::string& tag, size_t list_limit,
                          std::vector<std::string>* tags) {
    // A tag already there in any letter case leaves the list as it is (answered STORE_OK, nothing written).
    bool present = false;
    StoreResult result = run(db, true, [&] {
        // Reset here and not only at the declaration, because a retry may find a different list.
        present = false;
        int64_t owner;
        StoreResult found = lock_save(db, save_id, &owner);
        if (found != STORE_OK) return found;
        read_tags(db, save_id, tags);
        // The length of the list written as one text with a separator between tags. Adding "red"
        // to "blue" and "tall" gives 3 + 5 + 5 = 13, the length of "blue tall red". A list of
        // exactly list_limit bytes still fits.
        size_t length = tag.size();
        for (const std::string& t : *tags) {
            if (fold(t) == fold(tag)) {
                present = true;
                return STORE_DENIED;  // rolls back the empty transaction
            }
            length += t.size() + 1;
        }
        if (length > list_limit) return STORE_FULL;
        // A tag with a space or more than 32 characters breaks the table's CHECK and comes back as
        // STORE_ERROR.
        query(db, "INSERT INTO tags(save, tag) VALUES($1, $2)", {save_id, tag});
        // Read again instead of appended to, because the new tag's place depends on the votes of
        // the others.
        read_tags(db, save_id, tags);
        return STORE_OK;
    });
    // Turns the STORE_DENIED that only served to roll back into success, with tags holding the
    // unchanged list.
    return present ? STORE_OK : result;
}

StoreResult store_tag_delete(StoreDb* db, int64_t save_id, const std::string& tag, int64_t user, bool is_admin,
                             std::vector<std::string>* tags) {
    return run(db, true, [&] {
        int64_t owner;
        StoreResult found = lock_save(db, save_id, &owner);
        if (found != STORE_OK) return found;
        if (!owner_or_admin(owner, user, is_admin)) return STORE_DENIED;
        // Removing the tag cascades to its votes, which is why the count is made anew. A tag the
        // save does not have deletes nothing and still answers STORE_OK with the current list.
        query(db, "DELETE FROM tags WHERE save = $1 AND folded = zubrik_fold($2)", {save_id, tag});
        recount_votes(db, save_id);
        read_tags(db, save_id, tags);
        return STORE_OK;
    });
}

StoreResult store_tag_vote(StoreDb* db, int64_t save_id, const std::string& tag, int64_t user, int value,
                           std::vector<std::string>* tags) {
    return run(db, true, [&] {
        int64_t owner;
        StoreResult found = lock_save(db, save_id, &owner);
        if (found != STORE_OK) return found;
        // The tag's seq is looked up by the insert itself, so a missing tag inserts no row and
        // returns none. Voting again on the same tag replaces the earlier value. Any value above 0
        // is stored as 1, everything else, 0 included, as -1.
        Result r = query(db,
                         "INSERT INTO votes(tag, save, voter, value) SELECT seq, save, $3, $4 FROM tags "
                         "WHERE save = $1 AND folded = zubrik_fold($2) "
                         "ON CONFLICT (tag, voter) DO UPDATE SET value = excluded.value RETURNING 1",
                         {save_id, tag, user, (int64_t)(value > 0 ? 1 : -1)});
        if (r.rows() == 0) return STORE_NO_TAG;
        // A vote of the owner changes the order of the tags but not the save's vote count.
        recount_votes(db, save_id);
        read_tags(db, save_id, tags);
        return STORE_OK;
    });
}

namespace {

// The action on its save or user, inside the caller's transaction; the audit log's words for it in target.
StoreResult moderate_in(StoreDb* db, const StoreModeration& m, std::string* target) {
    // Actions on a user look at m.user only; all others go by m.save_id and, for comments and
    // reports, m.comment_id.
    if (store_mod_on_user(m.action)) {
        Result u = query(db, "SELECT id, name FROM users WHERE name = $1 FOR UPDATE", {m.user});
        if (u.rows() == 0) return STORE_NOT_FOUND;
        *target = store_user_target(u.text(0, 1));
        // A ban also ends the user's web sessions, so that lifting it later does not bring them back.
        if (m.action == STORE_MOD_BAN) {
            query(db, "UPDATE users SET banned = true, ban_reason = $2 WHERE id = $1", {u.integer(0, 0), m.reason});
            query(db, "DELETE FROM web_sessions WHERE member = $1", {u.integer(0, 0)});
        } else
            query(db, "UPDATE users SET banned = false, ban_reason = '' WHERE id = $1", {u.integer(0, 0)});
        return STORE_OK;
    }
    int64_t owner;
    // Taken for comments and dismissals too, so moderation of one save runs in turn with every
    // other change of it.
    StoreResult found = lock_save(db, m.save_id, &owner);
    if (found != STORE_OK) return found;
    // Read before the action, because after a deletion the names for the audit log would be gone.
    Result r = query(db, "SELECT s.name, u.name FROM saves s JOIN users u ON u.id = s.owner WHERE s.id = $1",
                     {m.save_id});
    *target = store_save_target(m.save_id, r.text(0, 0), r.text(0, 1));
    if (m.action == STORE_MOD_DELETE_COMMENT || m.action == STORE_MOD_DISMISS) {
        // A comment id of 0 stands for the save itself: dismissing with 0 closes the reports on
        // the save, while deleting comment 0 answers STORE_NOT_FOUND.
        if (m.comment_id != 0) {
            // Checks that the comment belongs to this save, so a mismatched pair of ids cannot
            // touch another save's comment.
            Result c = query(db,
                             "SELECT u.name FROM comments c JOIN users u ON u.id = c.author WHERE c.id = $1 AND "
                             "c.save = $2 FOR UPDATE OF c",
                             {m.comment_id, m.save_id});
            if (c.rows() == 0) return STORE_NOT_FOUND;
            *target = store_comment_target(m.comment_id, c.text(0, 0), *target);
        } else if (m.action == STORE_MOD_DELETE_COMMENT) {
            return STORE_NOT_FOUND;
        }
        if (m.action == STORE_MOD_DELETE_COMMENT) query(db, "DELETE FROM comments WHERE id = $1", {m.comment_id});
        // Closes the open reports of all reporters on this one thing. reports.comment_id has no
        // foreign key, so deleting a comment does not remove its reports by itself.
        query(db, "UPDATE reports SET closed = true WHERE save = $1 AND comment_id = $2 AND NOT closed",
              {m.save_id, m.comment_id});
        return STORE_OK;
    }
    if (m.action == STORE_MOD_HIDE)
        query(db, "UPDATE saves SET hidden = true, hidden_reason = $2 WHERE id = $1", {m.save_id, m.reason});
    else if (m.action == STORE_MOD_UNHIDE)
        query(db, "UPDATE saves SET hidden = false, hidden_reason = '' WHERE id = $1", {m.save_id});
    else if (m.action == STORE_MOD_DELETE)
        query(db, "DELETE FROM saves WHERE id = $1", {m.save_id});
    // Hiding settles every open report on the save, those on its comments included. Unhiding
    // leaves reports alone, and after a deletion the cascade has already taken them.
    if (m.action != STORE_MOD_UNHIDE)
        query(db, "UPDATE reports SET closed = true WHERE save = $1 AND NOT closed", {m.save_id});
    return STORE_OK;
}

}  // namespace

StoreResult store_moderate(StoreDb* db, const StoreModeration& moderation) {
    std::string action = store_mod_action_name(moderation.action);
    return run(db, true, [&] {
        std::string target;
        StoreResult result = moderate_in(db, moderation, &target);
        // Leaves before the audit entry, and run() rolls back, so a refused action is not logged.
        if (result != STORE_OK) return result;
        // In the same transaction as the action, so neither is kept without the other. Actor and
        // target are plain text without foreign keys, so the entry outlives the save or user it
        // names.
        query(db, "INSERT INTO audit_log(at, actor, action, target, reason) VALUES($1, $2, $3, $4, $5)",
              {now_seconds(), moderation.actor, action, target, moderation.reason});
        return STORE_OK;
    });
}

StoreResult store_report_add(StoreDb* db, int64_t reporter, int64_t save_id, int64_t comment_id,
                             const std::string& reason) {
    // Two reports of one reporter at once: the unique index of open reports refuses the second (STORE_EXISTS).
    std::string visible = "SELECT 1 FROM saves s WHERE s.id = $1 AND " +
                          store_visible_condition(StoreViewer{reporter, false}, "$2");
    return run(db, true, [&] {
        if (query(db, visible.c_str(), {save_id, reporter}).rows() == 0) return STORE_NOT_FOUND;
        // A comment id of 0 reports the save itself and needs no further check.
        if (comment_id != 0 &&
            query(db, "SELECT 1 FROM comments WHERE id = $1 AND save = $2", {comment_id, save_id}).rows() == 0)
            return STORE_NOT_FOUND;
        // Only an open report stands in the way: once it has been closed, the same reporter may
        // report the same thing again.
        if (query(db, "SELECT 1 FROM reports WHERE save = $1 AND comment_id = $2 AND reporter = $3 AND NOT closed",
                  {save_id, comment_id, reporter})
                .rows() > 0)
            return STORE_EXISTS;
        query(db, "INSERT INTO reports(save, comment_id, reporter, reason, created) VALUES($1, $2, $3, $4, $5)",
              {save_id, comment_id, reporter, reason, now_seconds()});
        return STORE_OK;
    });
}

StoreResult store_reports_open(StoreDb* db, int limit, std::vector<StoreReport>* reports) {
    return run(db, false, [&] {
        reports->clear();
        // One row for each thing reported: the oldest open report gives the id, reporter and
        // reason, and n counts them all. Reports 4, 9 and 12 on one save give a single row with id
        // 4 and count 3. Reports on comments that no longer exist are left out, since
        // store_comment_delete does not close them.
        Result r = query(db,
                         "SELECT r.id, r.save, r.comment_id, s.name, o.name, u.name, r.reason, r.created, g.n FROM "
                         "(SELECT MIN(id) AS first, COUNT(*) AS n FROM reports WHERE NOT closed AND (comment_id = 0 "
                         "OR EXISTS (SELECT 1 FROM comments c WHERE c.id = comment_id)) GROUP BY save, comment_id) g JOIN reports r ON r.id = g.first JOIN saves s ON s.id = r.save "
                         "JOIN users o ON o.id = s.owner JOIN users u ON u.id = r.reporter ORDER BY r.id LIMIT $1",
                         {(int64_t)limit});
        for (int i = 0; i < r.rows(); ++i) {
            StoreReport report;
            report.id = r.integer(i, 0);
            report.save_id = r.integer(i, 1);
            report.comment_id = r.integer(i, 2);
            report.save_name = r.text(i, 3);
            report.author = r.text(i, 4);
            report.reporter = r.text(i, 5);
            report.reason = r.text(i, 6);
            report.created = r.integer(i, 7);
            report.count = (int)r.integer(i, 8);
            reports->push_back(report);
        }
        return STORE_OK;
    });
}

StoreResult store_audit_log(StoreDb* db, int limit, std::vector<StoreAuditEntry>* entries) {
    return run(db, false, [&] {
        entries->clear();
        // The inner query picks the newest entries and the outer one puts them back in order of
        // time: with ids 1 to 5 and a limit of 2, it returns 4 and then 5.
        Result r = query(db,
                         "SELECT at, actor, action, target, reason FROM (SELECT * FROM audit_log ORDER BY id DESC "
                         "LIMIT $1) newest ORDER BY id",
                         {(int64_t)limit});
        for (int i = 0; i < r.rows(); ++i)
            entries->push_back({r.integer(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4)});
        return STORE_OK;
    });
}

bool store_event_limit_reached(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window) {
    // A window that allows no events counts as reached without asking the database, in step with
    // store_event_try, which then refuses.
    if (window.count <= 0) return true;
    bool reached = false;
    // When the database cannot answer, the request is let through to the storage call that will fail anyway.
    run(db, false, [&] {
        // Only counts and records nothing. With a window of 60 seconds and a count of 5, it is
        // true once five events are younger than 60000 ms. The seconds are widened to 64 bits
        // before they are multiplied.
        Result r = query(db, "SELECT COUNT(*) >= $4 FROM recent_events WHERE kind = $1 AND address = $2 AND at > " NOW_MS
                             " - $3",
                         {(int64_t)kind, address, (int64_t)window.seconds * 1000, (int64_t)window.count});
        reached = r.flag(0, 0);
        return STORE_OK;
    });
    return reached;
}

namespace {

void add_event(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window) {
    // One counter for the whole process, shared by all connections and threads, hence atomic.
    static std::atomic<unsigned> added{0};
    int64_t window_ms = (int64_t)window.seconds * 1000;
    query(db, "INSERT INTO recent_events(kind, address, at) VALUES($1, $2, " NOW_MS ")", {(int64_t)kind, address});
    // Additions 1 to 255 clear old rows of their own address only, which is cheap. The 256th
    // clears that event kind for all addresses, which also removes the rows of addresses that
    // never come back.
    if (++added % FORGET_EVERY == 0)
        query(db, "DELETE FROM recent_events WHERE kind = $1 AND at <= " NOW_MS " - $2", {(int64_t)kind, window_ms});
    else
        query(db, "DELETE FROM recent_events WHERE kind = $1 AND address = $2 AND at <= " NOW_MS " - $3",
              {(int64_t)kind, address, window_ms});
}

}  // namespace

void store_event_add(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window) {
    // The insert and the clean-up commit together. The result is dropped: when the database fails,
    // the event simply goes uncounted.
    run(db, true, [&] {
        add_event(db, kind, address, window);
        return STORE_OK;
    });
}

bool store_event_try(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window) {
    if (window.count <= 0) return false;
    static std::atomic<unsigned> tried{0};
    bool added = true;  // when the database cannot answer, the storage call that follows fails anyway
    // Chosen outside the body, so a retry asks for the same kind of clean-up and does not advance
    // the counter.
    std::string forget_all = ++tried % FORGET_EVERY == 0 ? "true" : "false";
    // No BEGIN is needed: the single SELECT is its own transaction, and the advisory lock inside
    // zubrik_event_try lasts until it ends. That lock makes counting and adding one step among all
    // processes for an address.
    run(db, false, [&] {
        Result r = query(db, "SELECT zubrik_event_try($1::smallint, $2, $3, $4, $5)",
                         {(int64_t)kind, address, (int64_t)window.seconds * 1000, (int64_t)window.count, forget_all});
        // False means that the limit was already reached. A refused try is not recorded, so
        // repeated tries do not lengthen the wait.
        added = r.flag(0, 0);
        return STORE_OK;
    });
    return added;
}

StoreResult store_digest_remember(StoreDb* db, const std::string& digest, const std::string& request,
                                  int window_seconds) {
    static std::atomic<unsigned> remembered{0};
    int64_t window_ms = (int64_t)window_seconds * 1000;
    bool same = false;
    // Example with a window of 300 seconds: a digest first comes with request A at second 0. At
    // second 100, A again is accepted and B refused, and neither moves the time kept. At second
    // 300 the entry is old enough, so B takes it over and is accepted.
    StoreResult result = run(db, true, [&] {
        // A digest seen within the window keeps the request it first came with; an older one starts anew.
        Result r = query(db,
                         "INSERT INTO recent_digests(digest, request, at) VALUES($1, $2, " NOW_MS ") "
                         "ON CONFLICT (digest) DO UPDATE SET "
                         "request = CASE WHEN recent_digests.at <= excluded.at - $3 THEN excluded.request "
                         "ELSE recent_digests.request END, "
                         "at = CASE WHEN recent_digests.at <= excluded.at - $3 THEN excluded.at "
                         "ELSE recent_digests.at END "
                         "RETURNING request = $2",
                         {digest, request, window_ms});
        same = r.flag(0, 0);
        // Uses the same limit of age as the statement above, so it deletes only entries that the
        // next use would have overwritten anyway.
        if (++remembered % FORGET_EVERY == 0)
            query(db, "DELETE FROM recent_digests WHERE at <= " NOW_MS " - $1", {window_ms});
        return STORE_OK;
    });
    if (result != STORE_OK) return result;
    // Decided after the commit, because answering STORE_DENIED inside the body would roll back the
    // clean-up as well.
    return same ? STORE_OK : STORE_DENIED;
}

StoreResult store_session_add(StoreDb* db, const std::string& hash, int64_t user, int64_t expires, int64_t now) {
    return run(db, true, [&] {
        // Each new session clears the expired ones of all users. The limit matches
        // store_session_user: a session whose expires equals now is already over.
        query(db, "DELETE FROM web_sessions WHERE expires <= $1", {now});
        query(db, "INSERT INTO web_sessions(hash, member, expires) VALUES($1, $2, $3)", {hash, user, expires});
        return STORE_OK;
    });
}

StoreResult store_session_user(StoreDb* db, const std::string& hash, int64_t now, StoreUser* user) {
    return run(db, false, [&] {
        // The column order is the one read_user_row expects. An expired session that has not been
        // cleared yet is not found.
        Result r = query(db,
                         "SELECT u.id, u.name, u.key, u.login_proof, u.is_admin, u.banned, u.ban_reason FROM web_sessions w "
                         "JOIN users u ON u.id = w.member WHERE w.hash = $1 AND w.expires > $2",
                         {hash, now});
        if (r.rows() == 0) return STORE_NOT_FOUND;
        // Unlike in store_user_find, user must not be null here.
        read_user_row(r, 0, user);
        return STORE_OK;
    });
}

StoreResult store_session_delete(StoreDb* db, const std::string& hash) {
    return run(db, true, [&] {
        // RETURNING gives one row per deleted session, which tells a real sign-out from an unknown
        // hash.
        Result r = query(db, "DELETE FROM web_sessions WHERE hash = $1 RETURNING 1", {hash});
        return r.rows() ? STORE_OK : STORE_NOT_FOUND;
    });
}

StoreResult store_comment_add(StoreDb* db, int64_t save_id, int64_t author, const std::string& text,
                              int64_t* comment_id) {
    return run(db, true, [&] {
        // The key share lock keeps the save from being deleted before the comment is in, and waits
        // for a change that holds lock_save. Two comments on one save do not block each other, as
        // they would with FOR UPDATE.
        if (query(db, "SELECT 1 FROM saves WHERE id = $1 FOR KEY SHARE", {save_id}).rows() == 0) return STORE_NOT_FOUND;
        Result r = query(db, "INSERT INTO comments(save, author, text, created) VALUES($1, $2, $3, $4) RETURNING id",
                         {save_id, author, text, now_seconds()});
        *comment_id = r.integer(0, 0);
        return STORE_OK;
    });
}

StoreResult store_comments(StoreDb* db, int64_t save_id, int start, int count, std::vector<StoreComment>* comments) {
    return run(db, false, [&] {
        comments->clear();
        // Oldest first. A save without comments and one that does not exist both give an empty
        // list and STORE_OK.
        Result r = query(db,
                         "SELECT c.id, c.author, u.name, c.text, c.created FROM comments c JOIN users u ON "
                         "u.id = c.author WHERE c.save = $1 ORDER BY c.id LIMIT $2 OFFSET $3",
                         {save_id, (int64_t)count, (int64_t)start});
        for (int i = 0; i < r.rows(); ++i) {
            StoreComment c;
            c.id = r.integer(i, 0);
            c.author_id = r.integer(i, 1);
            c.author = r.text(i, 2);
            c.text = r.text(i, 3);
            c.created = r.integer(i, 4);
            comments->push_back(std::move(c));
        }
        return STORE_OK;
    });
}

StoreResult store_save_description(StoreDb* db, int64_t save_id, std::string* text) {
    return run(db, false, [&] {
        // An empty text with STORE_OK means that the save has no description; a missing save is
        // STORE_NOT_FOUND.
        Result r = query(db, "SELECT description FROM saves WHERE id = $1", {save_id});
        if (r.rows() == 0) return STORE_NOT_FOUND;
        *text = r.text(0, 0);
        return STORE_OK;
    });
}

StoreResult store_set_save_description(StoreDb* db, int64_t save_id, int64_t user, bool is_admin,
                                       const std::string& text) {
    // Counted in bytes and checked before the database is asked, so a text that is too long gets
    // STORE_FULL whatever the save. Exactly the maximum is allowed.
    if (text.size() > SAVE_DESCRIPTION_BYTES_MAX) return STORE_FULL;
    return run(db, true, [&] {
        int64_t owner;
        StoreResult found = lock_save(db, save_id, &owner);
        if (found != STORE_OK) return found;
        if (!owner_or_admin(owner, user, is_admin)) return STORE_DENIED;
        // Leaves updated and stamp as they are, so editing the description does not move the save
        // in the order by date.
        query(db, "UPDATE saves SET description = $2 WHERE id = $1", {save_id, text});
        return STORE_OK;
    });
}

StoreResult store_comment_place(StoreDb* db, int64_t save_id, int64_t comment_id, int* place) {
    return run(db, false, [&] {
        // Counts the older comments, which gives a place from 0 in the order of store_comments:
        // among ids 3, 8 and 9, comment 9 has place 2. The comment itself need not exist; id 5
        // would give 1.
        Result r = query(db, "SELECT COUNT(*) FROM comments WHERE save = $1 AND id < $2", {save_id, comment_id});
        *place = (int)r.integer(0, 0);
        return STORE_OK;
    });
}

StoreResult store_comment_delete(StoreDb* db, int64_t save_id, int64_t comment_id, int64_t user, bool is_admin) {
    return run(db, true, [&] {
        // Both ids must match, so a comment cannot be deleted through another save. The lock makes
        // a second deletion at the same time wait and then find nothing.
        Result r = query(db, "SELECT author FROM comments WHERE id = $1 AND save = $2 FOR UPDATE", {comment_id, save_id});
        if (r.rows() == 0) return STORE_NOT_FOUND;
        // The owner checked here is the comment's author; owning the save gives no right to
        // delete.
        if (!owner_or_admin(r.integer(0, 0), user, is_admin)) return STORE_DENIED;
        // Reports on the comment stay in the table, and store_reports_open skips them from then
        // on.
        query(db, "DELETE FROM comments WHERE id = $1", {comment_id});
        return STORE_OK;
    });
}

}  // namespace pg_store
