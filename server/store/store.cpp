// The storage chosen at start: every call of store.h goes to the SQLite or the PostgreSQL backend.
#include "store/store.h"

#include "store/store_backend.h"

#include "store/recent.h"

#include <chrono>

#include <atomic>
#include <libpq-fe.h>

namespace {

// Set by store_choose and read by store_open without a lock, so the choice must be made before
// threads start opening connections.
std::string g_database;                   // the PostgreSQL URL; empty for SQLite
std::atomic<bool> g_schema_ready{false};  // this process has checked (and migrated) the PostgreSQL schema

bool is_postgres_url(const std::string& url) {
    return url.compare(0, 13, "postgresql://") == 0 || url.compare(0, 11, "postgres://") == 0;
}

}  // namespace

bool store_choose(const std::string& database, std::string* error) {
    if (database.empty()) {
        g_database.clear();
        return true;
    }
    if (!is_postgres_url(database)) {
        *error = "--database wants a URL postgresql://USER@HOST:PORT/DB (or postgresql://USER@/DB?host=/DIR)";
        return false;
    }
    // libpq allocates the message, so it is released with PQfreemem; it stays null when libpq ran
    // out of memory.
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(database.c_str(), &message);
    if (!options) {
        *error = std::string("the database URL is malformed: ") + (message ? message : "out of memory");
        PQfreemem(message);
        return false;
    }
    bool has_password = false;
    // The array ends at a null keyword. Parsing fills in only what the URL itself states, also as
    // ?password=, so a password from the environment does not trip this check, nor does an empty
    // one.
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string(o->keyword) == "password" && o->val && o->val[0]) has_password = true;
    PQconninfoFree(options);
    if (has_password) {
        *error = "the database URL must not hold a password: put it in a PGPASSFILE (or ~/.pgpass) instead";
        return false;
    }
    // Reached only after the checks passed: a refused URL leaves the earlier choice in place.
    g_database = database;
    return true;
}

bool store_is_postgres() { return !g_database.empty(); }

StoreDb* store_open(const char* data_dir, std::string* error) {
    if (g_database.empty()) return sqlite_store::store_open(data_dir, error);
    // The flag is set only after a successful connect, so a failed first try asks for the schema
    // check again, and threads opening at the same time may each ask for it.
    StoreDb* db = pg_store::store_connect(g_database, !g_schema_ready.load(), error);
    if (db) g_schema_ready = true;
    return db;
}

void store_close(StoreDb* db) {
    if (!db) return;
    // The handle itself tells its backend, so closing does not depend on the current g_database.
    if (db->pg) pg_store::store_close(db);
    else sqlite_store::store_close(db);
}

namespace {

std::atomic<uint64_t> g_errors{0}, g_unavailable{0}, g_retries{0};

StoreResult counted(StoreResult result) {
    if (result == STORE_ERROR) ++g_errors;
    if (result == STORE_UNAVAILABLE) ++g_unavailable;
    return result;
}

}  // namespace

// Parameters and arguments arrive with their own parentheses, so each entry of STORE_CALLS expands
// to a whole function. The db is dereferenced to pick the backend and must not be null.
#define STORE_DISPATCH_CALL(name, parameters, arguments) \
    StoreResult name parameters { return counted(db->pg ? pg_store::name arguments : sqlite_store::name arguments); }
STORE_CALLS(STORE_DISPATCH_CALL)

void store_count_retry() { ++g_retries; }

StoreCounters store_counters() {
    StoreCounters c;
    c.errors = g_errors.load();
    c.unavailable = g_unavailable.load();
    c.retries = g_retries.load();
    return c;
}

// The short memory lives in this process with SQLite (one machine), in the database with PostgreSQL (shared by
// every process of the community).
namespace {

RecentEvents g_events[STORE_EVENT_KINDS];
DigestMemory g_digests;

// A steady clock, so setting the system time neither empties nor stretches a window.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool store_event_limit_reached(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window) {
    if (db && db->pg) return pg_store::store_event_limit_reached(db, kind, address, window);
    // The long long factor keeps the product from overflowing int: 3000000 seconds are 3000000000
    // ms. A null db is counted in memory too.
    return g_events[kind].reached(address, window.count, window.seconds * 1000LL, now_ms());
}

void store_event_add(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window) {
    if (db && db->pg) return pg_store::store_event_add(db, kind, address, window);
    g_events[kind].add(address, window.count, window.seconds * 1000LL, now_ms());
}

bool store_event_try(StoreDb* db, StoreEvent kind, const std::string& address, const RateWindow& window) {
    if (db && db->pg) return pg_store::store_event_try(db, kind, address, window);
    return g_events[kind].try_add(address, window.count, window.seconds * 1000LL, now_ms());
}

StoreResult store_digest_remember(StoreDb* db, const std::string& digest, const std::string& request,
                                  int window_seconds) {
    if (db && db->pg) return pg_store::store_digest_remember(db, digest, request, window_seconds);
    DigestSeen seen = g_digests.remember(digest, request, window_seconds * 1000LL, now_ms());
    // A repeat of the same request counts as OK, like a first one; only a differing request is
    // denied.
    return seen == DigestSeen::OTHER_REQUEST ? STORE_DENIED : STORE_OK;
}
