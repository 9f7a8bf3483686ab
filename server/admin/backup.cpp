// Backup and restore of the server's store: SQLite's online backup for the data folder's zubrik.db, pg_dump and
// pg_restore (run without a shell) for a PostgreSQL database.
#include "admin/backup.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* STORE_FILE = "zubrik.db";
// The tables every store of ours has had since its first schema.
constexpr const char* STORE_TABLES[] = {"users", "saves", "save_data", "save_thumbs", "tags"};

int fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "zubrik-server: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    return 1;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

long long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a written file durable under its final name: its bytes synced, renamed, the folder synced.
bool sync_and_rename(const std::string& temporary, const std::string& final_path) {
    int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    if (!ok || rename(temporary.c_str(), final_path.c_str()) != 0) return false;
    int dir = open(folder_of(final_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

std::string temporary_name(const std::string& path) { return path + ".tmp-" + std::to_string(getpid()); }

// One text answer of a query on an SQLite connection, or empty.
std::string sqlite_text(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        if (t) out = (const char*)t;
    }
    sqlite3_finalize(st);
    return out;
}

// Whether the file is a sound SQLite store of ours; the reason when it is not.
bool sqlite_store_sound(sqlite3* db, std::string* why) {
    std::string check = sqlite_text(db, "PRAGMA integrity_check");
    if (check != "ok") {
        *why = check.empty() ? sqlite3_errmsg(db) : check;
        return false;
    }
    for (const char* table : STORE_TABLES) {
        std::string sql = std::string("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = '") +
                          table + "'";
        if (sqlite_text(db, sql.c_str()) != "1") {
            *why = std::string("it has no table ") + table;
            return false;
        }
    }
    return true;
}

// Copies the whole database from into the new file at path (journal kept inside it), checked; false with why.
bool sqlite_copy(sqlite3* from, const std::string& path, std::string* why) {
    sqlite3* to = nullptr;
    if (sqlite3_open_v2(path.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        *why = to ? sqlite3_errmsg(to) : "out of memory";
        sqlite3_close(to);
        return false;
    }
    // One step over every page holds a read transaction on the source for the whole copy: a snapshot that
    // writers beside it (in WAL mode) do not disturb.
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    int rc = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
    if (b) sqlite3_backup_finish(b);
    bool ok = rc == SQLITE_DONE;
    if (!ok) *why = sqlite3_errmsg(to);
    ok = ok && sqlite_text(to, "PRAGMA journal_mode = DELETE") == "delete";
    ok = ok && sqlite_store_sound(to, why);
    sqlite3_close(to);
    if (!ok) unlink(path.c_str());
    return ok;
}

int sqlite_backup(const std::string& data_dir, const std::string& file) {
    std::string store = data_dir + "/" + STORE_FILE;
    if (!exists(store)) return fail("there is no store to back up in", data_dir);
    sqlite3* from = nullptr;
    if (sqlite3_open_v2(store.c_str(), &from, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string why = from ? sqlite3_errmsg(from) : "out of memory";
        sqlite3_close(from);
        return fail("cannot open the store", why);
    }
    sqlite3_busy_timeout(from, 10000);
    std::string temporary = temporary_name(file), why;
    bool ok = sqlite_copy(from, temporary, &why);
    std::string saves = ok ? sqlite_text(from, "SELECT count(*) FROM saves") : "";
    sqlite3_close(from);
    if (!ok) return fail("the backup failed", why);
    if (!sync_and_rename(temporary, file)) {
        unlink(temporary.c_str());
        return fail("cannot write the backup", std::strerror(errno));
    }
    std::printf("zubrik-server: backed up %s saves into %s (%lld bytes)\n", saves.c_str(), file.c_str(),
                file_size(file));
    return 0;
}

int sqlite_restore(const std::string& data_dir, const std::string& file) {
    std::string store = data_dir + "/" + STORE_FILE;
    if (exists(store)) return fail("the data folder already holds a store; restore into an empty one", data_dir);
    sqlite3* from = nullptr;
    std::string why;
    if (sqlite3_open_v2(file.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        why = from ? sqlite3_errmsg(from) : "out of memory";
        sqlite3_close(from);
        return fail("cannot read the backup", why);
    }
    if (!sqlite_store_sound(from, &why)) {
        sqlite3_close(from);
        return fail("the backup is damaged and was not restored", why);
    }
    std::string temporary = temporary_name(store);
    bool ok = sqlite_copy(from, temporary, &why);
    std::string saves = ok ? sqlite_text(from, "SELECT count(*) FROM saves") : "";
    sqlite3_close(from);
    if (!ok) return fail("the restore failed", why);
    if (!sync_and_rename(temporary, store)) {
        unlink(temporary.c_str());
        return fail("cannot write the store", std::strerror(errno));
    }
    std::printf("zubrik-server: restored %s saves into %s\n", saves.c_str(), store.c_str());
    return 0;
}

// Runs a program with these arguments (no shell), standard output to the null device; its exit status.
int run_program(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "zubrik-server: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The number of tables of the database's public schema, or -1 with why when it cannot be asked.
int pg_table_count(const std::string& url, std::string* why) {
    PGconn* conn = PQconnectdb(url.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        *why = PQerrorMessage(conn);
        PQfinish(conn);
        return -1;
    }
    PGresult* r = PQexec(conn, "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'");
    int n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
    if (n < 0) *why = PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
    return n;
}

int pg_backup(const std::string& url, const std::string& file) {
    std::string temporary = temporary_name(file);
    if (run_program({"pg_dump", "--format=custom", "--no-owner", "--no-privileges", "--file=" + temporary,
                     "--dbname=" + url}) != 0) {
        unlink(temporary.c_str());
        return fail("pg_dump could not back up the database", "");
    }
    if (!sync_and_rename(temporary, file)) {
        unlink(temporary.c_str());
        return fail("cannot write the backup", std::strerror(errno));
    }
    std::printf("zubrik-server: backed up the database into %s (%lld bytes)\n", file.c_str(), file_size(file));
    return 0;
}

int pg_restore(const std::string& url, const std::string& file) {
    std::string why;
    int tables = pg_table_count(url, &why);
    if (tables < 0) return fail("cannot reach the database", why);
    if (tables > 0) return fail("the database already holds tables; restore into an empty one", "");
    // The archive's table of contents is read whole first, so a damaged file is refused before anything runs;
    // the restore itself is one transaction that stops at the first error.
    if (run_program({"pg_restore", "--list", file}) != 0)
        return fail("the backup is damaged and was not restored", file);
    if (run_program({"pg_restore", "--exit-on-error", "--single-transaction", "--no-owner", "--no-privileges",
                     "--dbname=" + url, file}) != 0)
        return fail("the backup could not be restored; the database was left as it was", file);
    std::printf("zubrik-server: restored %s into the database\n", file.c_str());
    return 0;
}

}  // namespace

int backup_command(const std::string& data_dir, const std::string& database, const std::string& file) {
    return database.empty() ? sqlite_backup(data_dir, file) : pg_backup(database, file);
}

int restore_command(const std::string& data_dir, const std::string& database, const std::string& file) {
    if (!exists(file)) return fail("there is no backup", file);
    return database.empty() ? sqlite_restore(data_dir, file) : pg_restore(database, file);
}
