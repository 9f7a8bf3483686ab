// Backup and restore (see backup.h). A backup file is the store's own copy (an SQLite database, or a pg_dump
// archive in its custom format) followed by a trailer of TRAILER_BYTES: "zubrik-backup 1 KIND LENGTH SHA256",
// padded with spaces and ended by a line feed. `head -c -128 FILE` gives the plain copy back.
#include "admin/backup.h"

#include "store/store.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t TRAILER_BYTES = 128;
constexpr const char* TRAILER_MAGIC = "zubrik-backup";
constexpr int TRAILER_VERSION = 1;
constexpr const char* KIND_SQLITE = "sqlite";
constexpr const char* KIND_POSTGRES = "postgresql";
constexpr int BUSY_TIMEOUT_MS = 10000;
constexpr size_t CHUNK = 1 << 16;

using Clock = std::chrono::steady_clock;

struct Trailer {
    std::string kind;
    unsigned long long length = 0;
    std::string sha256;  // 64 lowercase hex digits
};

int fail(const std::string& message) {
    std::fprintf(stderr, "zubrik-server: %s\n", message.c_str());
    return 1;
}

std::string hex_of(const unsigned char* bytes, size_t n) {
    std::string hex(2 * n + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, n);
    hex.resize(2 * n);
    return hex;
}

// The SHA-256 of the first length bytes of the file, copied to out_fd too when it is not -1; false when the
// file is shorter or a write fails.
bool hash_prefix(int fd, unsigned long long length, int out_fd, std::string* hex) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buffer(CHUNK);
    if (lseek(fd, 0, SEEK_SET) != 0) return false;
    for (unsigned long long left = length; left > 0;) {
        ssize_t n = read(fd, buffer.data(), left < CHUNK ? (size_t)left : CHUNK);
        if (n <= 0) return false;
        crypto_hash_sha256_update(&state, buffer.data(), (size_t)n);
        for (ssize_t done = 0; out_fd >= 0 && done < n;) {
            ssize_t w = write(out_fd, buffer.data() + done, (size_t)(n - done));
            if (w <= 0) return false;
            done += w;
        }
        left -= (unsigned long long)n;
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    *hex = hex_of(digest, sizeof digest);
    return true;
}

// Appends the trailer over everything the file holds now, and syncs it.
bool close_with_trailer(const std::string& path, const char* kind, unsigned long long* length) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st;
    std::string hex;
    bool ok = fd >= 0 && fstat(fd, &st) == 0 && hash_prefix(fd, (unsigned long long)st.st_size, -1, &hex);
    if (ok) {
        *length = (unsigned long long)st.st_size;
        char trailer[TRAILER_BYTES + 1];
        int n = std::snprintf(trailer, sizeof trailer, "%s %d %s %llu %s", TRAILER_MAGIC, TRAILER_VERSION, kind,
                              *length, hex.c_str());
        std::memset(trailer + n, ' ', TRAILER_BYTES - 1 - (size_t)n);
        trailer[TRAILER_BYTES - 1] = '\n';
        ok = lseek(fd, 0, SEEK_END) >= 0 && write(fd, trailer, TRAILER_BYTES) == (ssize_t)TRAILER_BYTES &&
             fsync(fd) == 0;
    }
    if (fd >= 0) close(fd);
    return ok;
}

// The trailer of an open backup file, checked against the file's length; false when there is none.
bool read_trailer(int fd, Trailer* t) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (size_t)st.st_size < TRAILER_BYTES) return false;
    char text[TRAILER_BYTES + 1] = {};
    if (pread(fd, text, TRAILER_BYTES, st.st_size - (off_t)TRAILER_BYTES) != (ssize_t)TRAILER_BYTES) return false;
    char magic[16] = {}, kind[16] = {}, sha[80] = {};
    int version = 0;
    if (text[TRAILER_BYTES - 1] != '\n' ||
        std::sscanf(text, "%15s %d %15s %llu %79s", magic, &version, kind, &t->length, sha) != 5)
        return false;
    t->kind = kind;
    t->sha256 = sha;
    return std::strcmp(magic, TRAILER_MAGIC) == 0 && version == TRAILER_VERSION &&
           t->length + TRAILER_BYTES == (unsigned long long)st.st_size && t->sha256.size() == 64;
}

// Opens the backup and checks it whole: its trailer, its kind and the SHA-256 of its contents; copies the
// contents to out_fd meanwhile when it is not -1. The open file, or -1 after a message.
int open_checked(const std::string& file, const char* kind, int out_fd, Trailer* t) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot open " + file + ": " + std::strerror(errno));
        return -1;
    }
    std::string hex;
    const char* problem = nullptr;
    if (!read_trailer(fd, t)) problem = "is not a zubrik-server backup, or it was cut short";
    else if (t->kind != kind) problem = t->kind == KIND_SQLITE ? "is a backup of an SQLite store: restore it without --database"
                                                                : "is a backup of a PostgreSQL store: restore it with --database";
    else if (!hash_prefix(fd, t->length, out_fd, &hex)) problem = "cannot be read whole";
    else if (hex != t->sha256) problem = "is damaged: its contents do not match the checksum it was written with";
    if (!problem) return fd;
    close(fd);
    fail(file + " " + problem + "; nothing was restored");
    return -1;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void print_done(const char* what, const std::string& file, unsigned long long bytes, const StoreStats& stats,
                Clock::time_point start) {
    std::printf("%s %s: %llu bytes in %.1f s; the store holds %lld saves and %lld users\n", what, file.c_str(), bytes,
                seconds_since(start), (long long)stats.saves, (long long)stats.users);
}

// The store's counts, read through the server's own storage code (which also brings an older schema up to
// date and refuses a newer one); false after a message.
bool store_counts(const std::string& data_dir, StoreStats* stats) {
    std::string error, problem;
    StoreDb* db = store_open(data_dir.c_str(), &error);
    if (!db) return fail(error), false;
    bool ok = store_check(db, &problem) == STORE_OK && store_stats(db, stats) == STORE_OK;
    store_close(db);
    if (!ok) fail(problem.empty() ? "the restored store cannot be read" : problem);
    return ok;
}

// Runs the program (searched in PATH) with the arguments; its standard input from the pipe's other end fed
// with `input_length` bytes of input_fd when input_fd is not -1. The exit status, or -1.
int run_program(const std::vector<std::string>& args, int input_fd, unsigned long long input_length) {
    int pipe_fds[2] = {-1, -1};
    if (input_fd >= 0 && pipe(pipe_fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (input_fd >= 0) {
            dup2(pipe_fds[0], 0);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (input_fd >= 0) {
        close(pipe_fds[0]);
        std::string ignored;
        if (pid > 0) hash_prefix(input_fd, input_length, pipe_fds[1], &ignored);  // stops early if it exits
        close(pipe_fds[1]);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string temporary_beside(const std::string& file) { return file + ".part"; }

int backup_sqlite(const std::string& data_dir, const std::string& file, std::string* error) {
    std::string source = data_dir + "/zubrik.db", part = temporary_beside(file);
    sqlite3 *from = nullptr, *to = nullptr;
    unlink(part.c_str());
    int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    bool ok = fd >= 0 && sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_open_v2(part.c_str(), &to, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(from, BUSY_TIMEOUT_MS);
        // One step copies every page inside one read transaction: a consistent copy, while writers go on.
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        sqlite3_backup_finish(backup);
        if (!ok) *error = sqlite3_errmsg(to);
    } else {
        *error = fd < 0 ? std::string("cannot create ") + part + ": " + std::strerror(errno)
                        : "cannot open " + source + ": " + (from ? sqlite3_errmsg(from) : "out of memory");
    }
    sqlite3_close(to);
    sqlite3_close(from);
    return ok ? 0 : 1;
}

int backup_postgres(const std::string& database, const std::string& file, std::string* error) {
    std::string part = temporary_beside(file);
    unlink(part.c_str());
    // pg_dump reads everything in one snapshot; its password comes from PGPASSFILE as the server's does.
    int status = run_program({"pg_dump", "--format=custom", "--file=" + part, "--dbname=" + database}, -1, 0);
    if (status != 0) *error = status == 127 || status == -1 ? "cannot run pg_dump (is postgresql-client installed?)"
                                                           : "pg_dump failed (its message is above)";
    else if (chmod(part.c_str(), 0600) != 0) *error = "cannot set the mode of " + part;
    return status == 0 && error->empty() ? 0 : 1;
}

// Whether the PostgreSQL database holds no table at all (a database to restore into); false after a message.
bool postgres_empty(const std::string& database) {
    PGconn* conn = PQconnectdb(database.c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    long tables = -1;
    if (ok) {
        PGresult* r = PQexec(conn, "SELECT count(*) FROM pg_tables WHERE schemaname NOT IN ('pg_catalog', "
                                   "'information_schema')");
        if (PQresultStatus(r) == PGRES_TUPLES_OK) tables = std::atol(PQgetvalue(r, 0, 0));
        PQclear(r);
    } else {
        fail(std::string("cannot reach the database: ") + PQerrorMessage(conn));
    }
    PQfinish(conn);
    if (ok && tables != 0) fail("the database is not empty: restore into a new, empty database");
    return ok && tables == 0;
}

int restore_postgres(const std::string& data_dir, const std::string& database, const std::string& file) {
    if (!postgres_empty(database)) return 1;
    Trailer t;
    int fd = open_checked(file, KIND_POSTGRES, -1, &t);
    if (fd < 0) return 1;
    auto start = Clock::now();
    // One transaction: a restore that fails leaves the database as empty as it was.
    int status = run_program({"pg_restore", "--single-transaction", "--exit-on-error", "--no-owner",
                              "--no-privileges", "--dbname=" + database},
                             fd, t.length);
    close(fd);
    if (status != 0) return fail("pg_restore failed (its message is above); nothing was restored");
    StoreStats stats;
    if (!store_counts(data_dir, &stats)) return 1;
    print_done("restored", file, t.length, stats, start);
    return 0;
}

// The checked copy goes to a folder of its own inside the data directory, is opened there by the storage
// code, and only then moves into place.
int restore_sqlite(const std::string& data_dir, const std::string& file) {
    std::string target = data_dir + "/zubrik.db", staging = data_dir + "/restoring", copy = staging + "/zubrik.db";
    if (access(target.c_str(), F_OK) == 0)
        return fail(target + " exists: restore into a data directory without a database");
    mkdir(staging.c_str(), 0700);
    unlink(copy.c_str());
    int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) return fail("cannot create " + copy + ": " + std::strerror(errno));
    auto start = Clock::now();
    Trailer t;
    int fd = open_checked(file, KIND_SQLITE, out, &t);
    bool ok = fd >= 0 && fsync(out) == 0;
    close(out);
    if (fd >= 0) close(fd);
    StoreStats stats;
    ok = ok && store_counts(staging, &stats) && rename(copy.c_str(), target.c_str()) == 0;
    if (!ok) {
        for (const char* suffix : {"", "-wal", "-shm"}) unlink((copy + suffix).c_str());
        rmdir(staging.c_str());
        return 1;
    }
    for (const char* suffix : {"-wal", "-shm"}) unlink((copy + suffix).c_str());
    rmdir(staging.c_str());
    int dir = open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    print_done("restored", file, t.length, stats, start);
    return 0;
}

}  // namespace

int backup_command(const std::string& data_dir, const std::string& database, const std::string& file) {
    if (sodium_init() < 0) return fail("libsodium cannot start");
    std::signal(SIGPIPE, SIG_IGN);
    if (database.empty() && access((data_dir + "/zubrik.db").c_str(), F_OK) != 0)
        return fail("there is no database in " + data_dir + " to back up");
    StoreStats stats;
    if (!store_counts(data_dir, &stats)) return 1;
    auto start = Clock::now();
    std::string error, part = temporary_beside(file);
    int status = database.empty() ? backup_sqlite(data_dir, file, &error) : backup_postgres(database, file, &error);
    unsigned long long length = 0;
    if (status == 0 && !close_with_trailer(part, database.empty() ? KIND_SQLITE : KIND_POSTGRES, &length))
        error = "cannot write " + part + ": " + std::strerror(errno);
    if (status != 0 || !error.empty() || rename(part.c_str(), file.c_str()) != 0) {
        unlink(part.c_str());
        return fail("no backup was made: " + (error.empty() ? "cannot rename " + part : error));
    }
    print_done("backed up into", file, length, stats, start);
    return 0;
}

int restore_command(const std::string& data_dir, const std::string& database, const std::string& file) {
    if (sodium_init() < 0) return fail("libsodium cannot start");
    std::signal(SIGPIPE, SIG_IGN);
    return database.empty() ? restore_sqlite(data_dir, file) : restore_postgres(data_dir, database, file);
}
