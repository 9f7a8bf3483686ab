// The "migrate" command: reads the SQLite store in one read transaction, writes every row with its id into
// PostgreSQL in one transaction, moves the id sequences past the copied ids, and checks both sides' totals.
#include "store/migrate.h"

#include "store/store_backend.h"

#include "net/http/md5.h"

#include <cstdio>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <vector>

namespace {

// Schema 2 only adds the search indexes, which are derived from the tables copied here; schema 3 adds the
// comments, copied here, and the web sessions, which are not (everyone signs in on the web again); schema 4
// adds the moderation columns and tables; schema 4 the saves' descriptions, copied with the saves. An older file
// has none of these (the values are then the defaults).
constexpr int SQLITE_SCHEMA_KNOWN = SQLITE_SCHEMA_VERSION;
// The lowest schema number at which each group of columns or tables is read. A store of schema 4,
// for instance, has its comments and descriptions copied, while its moderation values come from
// the defaults.
constexpr int SQLITE_SCHEMA_COMMENTS = 3;
constexpr int SQLITE_SCHEMA_DESCRIPTIONS = 4;
constexpr int SQLITE_SCHEMA_MODERATION = 5;

// A libpq statement with its parameters (text, or binary where marked); false with the message on failure.
struct PgCall {
    // Both pointers are borrowed. The connection is closed by whoever opened it, and error points
    // at a string the caller keeps alive for as long as statements run.
    PGconn* conn;
    std::string* error;
    // The parameter types are left to the server, which infers them from the statement, so numbers
    // can travel as decimal text. With out given, a successful result belongs to the caller, who
    // must PQclear it; otherwise it is released here. On failure out stays untouched.
    bool run(const char* sql, const std::vector<std::string>& values, const std::vector<int>& binary = {},
             PGresult** out = nullptr) {
        std::vector<const char*> pointers;
        // libpq reads a length only for a binary parameter; a text one ends at its zero byte,
        // which std::string::data() supplies.
        std::vector<int> lengths, formats;
        for (size_t i = 0; i < values.size(); ++i) {
            pointers.push_back(values[i].data());
            lengths.push_back((int)values[i].size());
            // Format 1 is binary, 0 is text. The binary list may be shorter than the values, and
            // whatever lies beyond its end goes as text.
            formats.push_back(i < binary.size() ? binary[i] : 0);
        }
        PGresult* r = PQexecParams(conn, sql, (int)values.size(), nullptr, pointers.data(), lengths.data(),
                                   formats.data(), 0);
        ExecStatusType status = PQresultStatus(r);
        // COMMAND_OK is the answer of a statement without rows, TUPLES_OK that of a SELECT, even
        // one that found nothing. A null result from libpq counts as a fatal error and so takes
        // the failure path.
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            if (out) *out = r;
            else PQclear(r);
            return true;
        }
        *error = PQerrorMessage(conn);
        while (!error->empty() && error->back() == '\n') error->pop_back();
        PQclear(r);
        return false;
    }
    // The rows of a query, each column as text.
    bool rows(const char* sql, std::vector<std::vector<std::string>>* out) {
        PGresult* r = nullptr;
        if (!run(sql, {}, {}, &r)) return false;
        out->clear();
        // PQgetvalue gives an empty string for NULL, so a caller cannot tell the two apart; the
        // totals queries avoid the question with COALESCE.
        for (int i = 0; i < PQntuples(r); ++i) {
            std::vector<std::string> row;
            for (int c = 0; c < PQnfields(r); ++c) row.push_back(PQgetvalue(r, i, c));
            out->push_back(row);
        }
        PQclear(r);
        return true;
    }
};

// Closes the SQLite file on every return of migrate_command, which also ends its read transaction.
// The handle may be null, or one left by a failed open; sqlite3_close_v2 accepts both.
struct Lite {
    sqlite3* db = nullptr;
    ~Lite() { sqlite3_close_v2(db); }
};

// The blob has to be asked for before its size, since the first call may convert the value. SQLite
// turns an integer into its decimal text here, so 42 arrives as "42", ready to be a text
// parameter. NULL and a zero-length blob both give a null pointer and become the empty string.
std::string column(sqlite3_stmt* st, int i) {
    const void* bytes = sqlite3_column_blob(st, i);
    int n = sqlite3_column_bytes(st, i);
    return bytes ? std::string((const char*)bytes, (size_t)n) : std::string();
}

// Runs the SQLite query and hands each row (every column as bytes) to each_row; false when either fails.
template <class Each>
bool each_row(sqlite3* db, const char* sql, std::string* error, Each&& each) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        return false;
    }
    int rc;
    bool ok = true;
    // A callback that returns false stops the loop with rc still SQLITE_ROW. The check after the
    // loop is then skipped, so the message the callback left in error is not overwritten by
    // SQLite's.
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) row.push_back(column(st, i));
        ok = each(row);
    }
    if (ok && rc != SQLITE_DONE) {
        *error = sqlite3_errmsg(db);
        ok = false;
    }
    // Reached after success and failure alike once the statement is prepared, so no statement
    // outlives the call.
    sqlite3_finalize(st);
    return ok;
}

// The result is compared with PostgreSQL's md5(), which writes 32 lowercase hex digits; the
// buffer's 33rd byte is the terminating zero.
std::string md5_of(const std::string& bytes) {
    char hex[33];
    md5_hex(hex, bytes.data(), (uint32_t)bytes.size());
    return hex;
}

// What the SQLite side reads of the moderation, by its schema: the columns or their defaults.
struct LiteModeration {
    // When false, copy_moderation does nothing and the totals queries answer with constant zeros
    // in place of reading the tables.
    bool tables;            // reports and audit_log exist
    const char* user_ban;   // banned, ban_reason
    const char* save_hide;  // hidden, hidden_reason
    // Expressions for the totals of users and saves; for an older schema they are the constant 0,
    // which keeps the row at the same number of columns.
    const char* banned_sum;
    const char* hidden_sum;
};

LiteModeration lite_moderation(int version) {
    // The defaults fill the same two column positions as the real columns. The row indexes and the
    // $ numbers of the INSERT statements therefore hold for old and new schemas alike.
    if (version >= SQLITE_SCHEMA_MODERATION)
        return {true, "banned, ban_reason", "hidden, hidden_reason", "COALESCE(SUM(banned), 0)",
                "COALESCE(SUM(hidden), 0)"};
    return {false, "0, ''", "0, ''", "0", "0"};
}

// The totals both sides must agree on, one line per table. The SQLite side's digests are made here from the
// rows; PostgreSQL makes its own with md5().
std::vector<std::string> lite_totals_sql(const LiteModeration& m, bool has_comments) {
    // The order of these queries is a contract: PG_TOTALS and the digest list in lite_totals
    // follow it, and the results are compared by position. The columns must agree too, apart from
    // the digest that lite_totals appends. SUM over no rows is NULL, which would read as empty
    // text here, so COALESCE makes it 0 on both sides.
    return {
        std::string("SELECT 'users', COUNT(*), COALESCE(SUM(id), 0), COALESCE(SUM(is_admin), 0), ") + m.banned_sum +
            " FROM users",
        std::string("SELECT 'saves', COUNT(*), COALESCE(SUM(id), 0), COALESCE(SUM(owner), 0), COALESCE(SUM(votes), "
                    "0), COALESCE(SUM(stamp), 0), ") + m.hidden_sum + " FROM saves",
        "SELECT 'tags', COUNT(*), COALESCE(SUM(save), 0), COALESCE(SUM(length(tag)), 0) FROM tags",
        "SELECT 'votes', COUNT(*), COALESCE(SUM(save), 0), COALESCE(SUM(user), 0), COALESCE(SUM(value), 0) FROM votes",
        "SELECT 'save data', COUNT(*), COALESCE(SUM(length(bytes)), 0) FROM save_data",
        "SELECT 'thumbnails', COUNT(*), COALESCE(SUM(length(bytes)), 0) FROM save_thumbs",
        has_comments ? "SELECT 'comments', COUNT(*), COALESCE(SUM(save), 0), COALESCE(SUM(author), 0), "
                       "COALESCE(SUM(length(text)), 0) FROM comments"
                     : "SELECT 'comments', 0, 0, 0, 0",
        m.tables ? "SELECT 'reports', COUNT(*), COALESCE(SUM(save), 0), COALESCE(SUM(reporter), 0), "
                   "COALESCE(SUM(closed), 0) FROM reports"
                 : "SELECT 'reports', 0, 0, 0, 0",
        m.tables ? "SELECT 'audit log', COUNT(*), COALESCE(SUM(at), 0) FROM audit_log" : "SELECT 'audit log', 0, 0",
    };
}
// Each query ends with a digest column. Where there is one, each row's text is hashed, the hex
// digests are joined in id, seq or save order, and the joined text is hashed again; the copy
// functions build the same chain from the SQLite rows. Changing a field, a separating space or an
// ORDER BY here needs the same change there. Votes and reports carry an empty text instead, so for
// them the counts and sums are compared. Booleans are cast to int because PostgreSQL cannot sum
// them.
const char* const PG_TOTALS[] = {
    "SELECT 'users', COUNT(*), COALESCE(SUM(id), 0), COALESCE(SUM(is_admin::int), 0), "
    "COALESCE(SUM(banned::int), 0), md5(COALESCE(string_agg(md5(name || ' ' || key || ' ' || login_proof || ' ' || "
    "ban_reason), '' ORDER BY id), '')) FROM users",
    "SELECT 'saves', COUNT(*), COALESCE(SUM(id), 0), COALESCE(SUM(owner), 0), COALESCE(SUM(votes), 0), "
    "COALESCE(SUM(stamp), 0), COALESCE(SUM(hidden::int), 0), "
    "md5(COALESCE(string_agg(md5(name || ' ' || description || ' ' || hidden_reason), '' ORDER BY id), '')) "
    "FROM saves",
    "SELECT 'tags', COUNT(*), COALESCE(SUM(save), 0), COALESCE(SUM(length(tag)), 0), "
    "md5(COALESCE(string_agg(md5(tag), '' ORDER BY seq), '')) FROM tags",
    "SELECT 'votes', COUNT(*), COALESCE(SUM(save), 0), COALESCE(SUM(voter), 0), COALESCE(SUM(value), 0), '' "
    "FROM votes",
    "SELECT 'save data', COUNT(*), COALESCE(SUM(length(bytes)), 0), "
    "md5(COALESCE(string_agg(md5(bytes), '' ORDER BY save), '')) FROM save_data",
    "SELECT 'thumbnails', COUNT(*), COALESCE(SUM(length(bytes)), 0), "
    "md5(COALESCE(string_agg(md5(bytes), '' ORDER BY save), '')) FROM save_thumbs",
    "SELECT 'comments', COUNT(*), COALESCE(SUM(save), 0), COALESCE(SUM(author), 0), COALESCE(SUM(length(text)), 0), "
    "md5(COALESCE(string_agg(md5(text), '' ORDER BY id), '')) FROM comments",
    "SELECT 'reports', COUNT(*), COALESCE(SUM(save), 0), COALESCE(SUM(reporter), 0), COALESCE(SUM(closed::int), 0), "
    "'' FROM reports",
    "SELECT 'audit log', COUNT(*), COALESCE(SUM(at), 0), md5(COALESCE(string_agg(md5(actor || ' ' || action || ' ' "
    "|| target || ' ' || reason), '' ORDER BY id), '')) FROM audit_log",
};

// One line "TABLE: N rows, ..." from a row of totals.
std::string totals_line(const std::vector<std::string>& row, const char* const* labels) {
    // row[0] is the table and row[1] its count, so the label of column i is labels[i - 2]; the
    // label list needs an entry for each column after the count. The row {"votes", "2", "7", "9",
    // "1", ""} becomes "votes: 2 rows, save sum 7, voter sum 9, value sum 1", the empty digest
    // being left out.
    std::string line = row[0] + ": " + row[1] + " rows";
    for (size_t i = 2; i < row.size(); ++i)
        if (!row[i].empty()) line += ", " + std::string(labels[i - 2]) + " " + row[i];
    return line;
}

// The labels stand in the column order of the totals queries. The arrays are static, so the
// returned pointer stays valid; "save data" and "thumbnails" share the last list.
const char* const* labels_of(const std::string& table) {
    static const char* const users[] = {"id sum", "admins", "banned", "digest"};
    static const char* const saves[] = {"id sum", "owner sum", "vote sum", "stamp sum", "hidden", "digest"};
    static const char* const reports[] = {"save sum", "reporter sum", "closed", "digest"};
    static const char* const audit[] = {"time sum", "digest"};
    static const char* const tags[] = {"save sum", "letters", "digest"};
    static const char* const votes[] = {"save sum", "voter sum", "value sum", "digest"};
    static const char* const blobs[] = {"bytes", "digest"};
    static const char* const comments[] = {"save sum", "author sum", "letters", "digest"};
    if (table == "users") return users;
    if (table == "saves") return saves;
    if (table == "tags") return tags;
    if (table == "votes") return votes;
    if (table == "comments") return comments;
    if (table == "reports") return reports;
    if (table == "audit log") return audit;
    return blobs;
}

// The state of one run: both connections, the schema's choices and the digests gathered on the
// way. After construction pg.error points at this object's own error member, so a copy of the
// object would still report into the first one.
struct Copy {
    sqlite3* lite;
    PgCall pg;
    LiteModeration moderation;
    // Takes the messages of both databases and the copy's own, so migrate_command has one place to
    // print from.
    std::string error;
    // Digests of the SQLite side, made while copying (in the order PostgreSQL sorts them).
    std::string users_digests, saves_digests, tags_digests, data_digests, thumb_digests, comment_digests,
        audit_digests;
    bool has_comments = false;      // the SQLite store's schema has them
    bool has_descriptions = false;  // and the saves' descriptions

    // The select must give the save id and then the bytes, in save order, because PostgreSQL joins
    // its digests in that order. The format list {0, 1} sends the id as text and the contents as
    // binary, so zero bytes arrive unchanged and no escaping is needed.
    bool copy_blobs(const char* select, const char* insert, std::string* digests) {
        return each_row(lite, select, &error, [&](const std::vector<std::string>& r) {
            *digests += md5_of(r[1]);
            return pg.run(insert, r, {0, 1});
        });
    }

    // Reports and the audit log, with their ids.
    bool copy_moderation() {
        if (!moderation.tables) return true;
        return each_row(lite,
                        "SELECT id, save, comment_id, reporter, reason, created, closed FROM reports ORDER BY id",
                        &error,
                        [&](const std::vector<std::string>& r) {
                            // OVERRIDING SYSTEM VALUE lets the old id into an identity column that
                            // would otherwise number the row itself. The column's sequence does
                            // not move with it, which is why copy_all sets the sequences at the
                            // end. SQLite holds flags as integers; "$7::int <> 0" makes a boolean
                            // of them.
                            return pg.run("INSERT INTO reports(id, save, comment_id, reporter, reason, created, "
                                          "closed) OVERRIDING SYSTEM VALUE VALUES($1, $2, $3, $4, $5, $6, "
                                          "$7::int <> 0)",
                                          r);
                        }) &&
               each_row(lite, "SELECT id, at, actor, action, target, reason FROM audit_log ORDER BY id", &error,
                        [&](const std::vector<std::string>& r) {
                            // Actor, action, target and reason, in the order and with the spaces
                            // of the audit log query in PG_TOTALS.
                            audit_digests += md5_of(r[2] + " " + r[3] + " " + r[4] + " " + r[5]);
                            return pg.run("INSERT INTO audit_log(id, at, actor, action, target, reason) "
                                          "OVERRIDING SYSTEM VALUE VALUES($1, $2, $3, $4, $5, $6)",
                                          r);
                        });
    }

    bool copy_users_and_saves() {
        // Column positions matter twice here: r[0] to r[7] are sent as $1 to $8, and the digest
        // picks its fields by index. A new column belongs at the end, or both need renumbering.
        std::string users = std::string("SELECT id, name, key, login_proof, is_admin, created, ") +
                            moderation.user_ban + " FROM users ORDER BY id";
        std::string saves = std::string("SELECT id, owner, name, votes, stamp, created, updated, ") +
                            moderation.save_hide + (has_descriptions ? ", description" : ", ''") +
                            " FROM saves ORDER BY id";
        return each_row(lite, users.c_str(), &error,
                        [&](const std::vector<std::string>& r) {
                            users_digests += md5_of(r[1] + " " + r[2] + " " + r[3] + " " + r[7]);
                            return pg.run("INSERT INTO users(id, name, key, login_proof, is_admin, created, banned, "
                                          "ban_reason) OVERRIDING SYSTEM VALUE VALUES($1, $2, $3, $4, $5::int <> 0, "
                                          "$6, $7::int <> 0, $8)",
                                          r);
                        }) &&
               each_row(lite, saves.c_str(), &error, [&](const std::vector<std::string>& r) {
                   // The description is selected last, as r[9], but PostgreSQL's digest puts it
                   // between the name and the hidden reason, hence the order 2, 9, 8.
                   saves_digests += md5_of(r[2] + " " + r[9] + " " + r[8]);
                   return pg.run("INSERT INTO saves(id, owner, name, votes, stamp, created, updated, hidden, "
                                 "hidden_reason, description) OVERRIDING SYSTEM VALUE VALUES($1, $2, $3, $4, $5, $6, "
                                 "$7, $8::int <> 0, $9, $10)",
                                 r);
               });
    }

    bool copy_all() {
        // The chain stops at the first failure, and its order matters: a vote is stored by looking
        // up its tag, so the tags must be in before the votes.
        bool ok =
            copy_users_and_saves() &&
            copy_blobs("SELECT save, bytes FROM save_data ORDER BY save",
                       "INSERT INTO save_data(save, bytes) VALUES($1, $2)", &data_digests) &&
            copy_blobs("SELECT save, bytes FROM save_thumbs ORDER BY save",
                       "INSERT INTO save_thumbs(save, bytes) VALUES($1, $2)", &thumb_digests) &&
            // A tag's rowid is the order it was added in, which the tag lists keep.
            each_row(lite, "SELECT rowid, save, tag FROM tags ORDER BY rowid", &error,
                     [&](const std::vector<std::string>& r) {
                         tags_digests += md5_of(r[2]);
                         return pg.run("INSERT INTO tags(seq, save, tag) OVERRIDING SYSTEM VALUE VALUES($1, $2, $3)",
                                       r);
                     }) &&
            each_row(lite, "SELECT save, tag, user, value FROM votes", &error, [&](const std::vector<std::string>& r) {
                PGresult* result = nullptr;
                // SQLite names a vote's tag by its text, PostgreSQL by the tag's seq, so the
                // INSERT finds the seq through the save and the folded text. The votes are read
                // without ORDER BY because their totals are sums, which do not depend on order.
                if (!pg.run("INSERT INTO votes(tag, save, voter, value) SELECT seq, save, $3, $4 FROM tags "
                            "WHERE save = $1 AND folded = zubrik_fold($2)",
                            r, {}, &result))
                    return false;
                // An INSERT whose SELECT finds no tag still succeeds, with a row count of "0".
                // Without this check the vote would be lost here and show up later merely as a
                // difference in the totals.
                bool one = std::string(PQcmdTuples(result)) == "1";
                PQclear(result);
                if (!one) error = "a vote on save " + r[0] + " names a tag the save does not carry";
                return one;
            });
        if (ok && has_comments)
            ok = each_row(lite, "SELECT id, save, author, text, created FROM comments ORDER BY id", &error,
                          [&](const std::vector<std::string>& r) {
                              comment_digests += md5_of(r[3]);
                              return pg.run("INSERT INTO comments(id, save, author, text, created) "
                                            "OVERRIDING SYSTEM VALUE VALUES($1, $2, $3, $4, $5)",
                                            r);
                          });
        if (ok) ok = copy_moderation();
        if (!ok) return false;
        // Ids and upload stamps go on after the highest ever given out, deleted saves included.
        std::string saves_high = "0";
        // SQLite keeps the highest id of an AUTOINCREMENT table here even after its rows are
        // deleted. With no entry for saves the value stays "0" and the highest copied id decides.
        each_row(lite, "SELECT seq FROM sqlite_sequence WHERE name = 'saves'", &error,
                 [&](const std::vector<std::string>& r) {
                     saves_high = r[0];
                     return true;
                 });
        // The third argument of setval says whether the value is already used. With a highest id
        // of 7 the next is 8; for an empty table GREATEST skips the NULL, and 1 marked as unused
        // makes the first id 1. For saves, a remembered 12 beats a highest copied id of 9, so the
        // next is 13 and a deleted save's id is not given out again. A rollback does not undo
        // setval, but a new run sets these values afresh.
        return pg.run("SELECT setval(pg_get_serial_sequence('users', 'id'), GREATEST(1, (SELECT MAX(id) FROM users)), "
                      "(SELECT COUNT(*) > 0 FROM users))",
                      {}) &&
               pg.run("SELECT setval(pg_get_serial_sequence('saves', 'id'), GREATEST(1, $1::bigint, "
                      "(SELECT MAX(id) FROM saves)), GREATEST($1::bigint, (SELECT MAX(id) FROM saves)) > 0)",
                      {saves_high}) &&
               pg.run("SELECT setval('save_stamps', GREATEST(1, (SELECT MAX(stamp) FROM saves)), "
                      "(SELECT COUNT(*) > 0 FROM saves))",
                      {}) &&
               pg.run("SELECT setval(pg_get_serial_sequence('tags', 'seq'), GREATEST(1, (SELECT MAX(seq) FROM tags)), "
                      "(SELECT COUNT(*) > 0 FROM tags))",
                      {}) &&
               pg.run("SELECT setval(pg_get_serial_sequence('comments', 'id'), GREATEST(1, (SELECT MAX(id) FROM "
                      "comments)), (SELECT COUNT(*) > 0 FROM comments))",
                      {}) &&
               pg.run("SELECT setval(pg_get_serial_sequence('reports', 'id'), GREATEST(1, (SELECT MAX(id) FROM "
                      "reports)), (SELECT COUNT(*) > 0 FROM reports))",
                      {}) &&
               pg.run("SELECT setval(pg_get_serial_sequence('audit_log', 'id'), GREATEST(1, (SELECT MAX(id) FROM "
                      "audit_log)), (SELECT COUNT(*) > 0 FROM audit_log))",
                      {});
    }

    // The totals of the SQLite side, in the form of the PostgreSQL side's.
    bool lite_totals(std::vector<std::vector<std::string>>* out) {
        out->clear();
        // One entry per query of lite_totals_sql, in its order; nullptr marks votes and reports,
        // whose digest column is empty. The digests are filled while copying, so this must run
        // after copy_all.
        const std::string* digests[] = {&users_digests, &saves_digests, &tags_digests, nullptr, &data_digests,
                                        &thumb_digests, &comment_digests, nullptr, &audit_digests};
        std::vector<std::string> totals = lite_totals_sql(moderation, has_comments);
        for (size_t i = 0; i < totals.size(); ++i) {
            bool ok = each_row(lite, totals[i].c_str(), &error, [&](const std::vector<std::string>& r) {
                out->push_back(r);
                // Hashes the joined row digests once more, as the outer md5() in PG_TOTALS does. A
                // table without rows hashes the empty text on both sides and so agrees.
                out->back().push_back(digests[i] ? md5_of(*digests[i]) : "");
                return true;
            });
            if (!ok) return false;
        }
        return true;
    }
};

}  // namespace

// Returns 0 once the copy is committed, 2 when store_choose refuses the URL, and 1 for other
// failures. The SQLite file is opened read-only, so the source is not altered.
int migrate_command(const std::string& data_dir, const std::string& url) {
    std::string error;
    if (!store_choose(url, &error)) {
        std::fprintf(stderr, "zubrik-server: %s\n", error.c_str());
        return 2;
    }
    Lite lite;
    std::string path = data_dir + "/zubrik.db";
    if (sqlite3_open_v2(path.c_str(), &lite.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "zubrik-server: cannot open %s: %s\n", path.c_str(), sqlite3_errmsg(lite.db));
        return 1;
    }
    // Waits up to 10 seconds for a lock another process holds on the file before a read fails as
    // busy.
    sqlite3_busy_timeout(lite.db, 10000);
    int version = -1;
    each_row(lite.db, "PRAGMA user_version", &error, [&](const std::vector<std::string>& r) {
        version = std::atoi(r[0].c_str());
        return true;
    });
    if (version < 1 || version > SQLITE_SCHEMA_KNOWN) {
        std::fprintf(stderr, "zubrik-server: %s has schema %d; this zubrik-server moves schemas 1 to %d only\n",
                     path.c_str(), version, SQLITE_SCHEMA_KNOWN);
        return 1;
    }
    // One read transaction: the copy is of one moment, even while a server still writes.
    if (sqlite3_exec(lite.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "zubrik-server: cannot read %s\n", path.c_str());
        return 1;
    }
    StoreDb* target = pg_store::store_connect(url, true, &error);
    if (!target) {
        std::fprintf(stderr, "zubrik-server: %s\n", error.c_str());
        return 1;
    }
    // Borrowed from target, which store_close releases below, so conn must not be used after that
    // call.
    PGconn* conn = target->pg;
    Copy copy{lite.db, PgCall{conn, nullptr}, lite_moderation(version), "", "", "", "", "", "", "", "", false, false};
    // Set after construction because the address of copy.error is not known before; it has to
    // happen before the first statement, since a failing one writes through this pointer.
    copy.pg.error = &copy.error;
    copy.has_comments = version >= SQLITE_SCHEMA_COMMENTS;
    copy.has_descriptions = version >= SQLITE_SCHEMA_DESCRIPTIONS;
    std::vector<std::vector<std::string>> counts;
    // Failure is the starting assumption: just the branch after a successful COMMIT changes it, so
    // the other branches need only print their message.
    int status = 1;
    // The lock comes before the emptiness check and lasts until the transaction ends. EXCLUSIVE
    // mode keeps other sessions from writing these tables while plain reads go on, so nobody can
    // add a user between the check and the commit.
    if (!copy.pg.run("BEGIN", {}) ||
        !copy.pg.run("LOCK TABLE users, saves, save_data, save_thumbs, tags, votes, comments, reports, audit_log IN "
                     "EXCLUSIVE MODE",
                     {}) ||
        !copy.pg.rows("SELECT (SELECT COUNT(*) FROM users) + (SELECT COUNT(*) FROM saves)", &counts)) {
        std::fprintf(stderr, "zubrik-server: cannot prepare the database: %s\n", copy.error.c_str());
    } else if (counts[0][0] != "0") {
        std::fprintf(stderr, "zubrik-server: the database is not empty (it holds users or saves); nothing was copied\n");
    } else if (!copy.copy_all()) {
        std::fprintf(stderr, "zubrik-server: copying failed, nothing was copied: %s\n", copy.error.c_str());
    } else {
        std::vector<std::vector<std::string>> from, to;
        // Read in the same SQLite transaction as the copy, so saves a running server adds
        // meanwhile do not upset the comparison.
        bool counted = copy.lite_totals(&from);
        for (const char* sql : PG_TOTALS) {
            std::vector<std::vector<std::string>> rows;
            // After the first failure the remaining queries are skipped: PostgreSQL would refuse
            // them in a failed transaction, and their errors would hide the first message.
            counted = counted && copy.pg.rows(sql, &rows);
            to.insert(to.end(), rows.begin(), rows.end());
        }
        if (!counted) {
            std::fprintf(stderr, "zubrik-server: cannot count the copy, nothing was copied: %s\n", copy.error.c_str());
        } else if (from != to) {
            std::fprintf(stderr, "zubrik-server: the copy does not match, nothing was copied:\n");
            // Prints all tables in pairs, matching ones too; the differing line has to be found by
            // comparing the two.
            for (size_t i = 0; i < from.size() && i < to.size(); ++i)
                std::fprintf(stderr, "  SQLite     %s\n  PostgreSQL %s\n",
                             totals_line(from[i], labels_of(from[i][0])).c_str(),
                             totals_line(to[i], labels_of(to[i][0])).c_str());
        } else if (!copy.pg.run("COMMIT", {})) {
            std::fprintf(stderr, "zubrik-server: the commit failed, nothing was copied: %s\n", copy.error.c_str());
        } else {
            // Printed after the commit, so these lines on standard output mean that the rows are
            // stored.
            for (const auto& row : to) std::printf("%s\n", totals_line(row, labels_of(row[0])).c_str());
            std::printf("migrated %s to PostgreSQL: counts and sums match\n", path.c_str());
            status = 0;
        }
    }
    // Covers each failure after connecting, so rows already inserted are discarded before the
    // connection is closed. If BEGIN itself failed, ROLLBACK has nothing to undo and its result is
    // simply released.
    if (status != 0) PQclear(PQexec(conn, "ROLLBACK"));
    pg_store::store_close(target);
    return status;
}
