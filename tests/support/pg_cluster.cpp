// The tests' private PostgreSQL: initdb, pg_ctl start and stop with bounded waits, roles and databases by libpq.
#include "support/pg_cluster.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <glob.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/loopback.h"

namespace {

// Runs a throwaway PostgreSQL cluster through its own command-line programs and talks to it with
// libpq. start() makes the data folder once with initdb, then tries pg_ctl on free ports, and
// after the first success forks a watchdog that cleans up if this process dies. One random
// password serves both roles and reaches libpq through the file named by PGPASSFILE, so the URLs
// carry none. create_database and query need a running cluster; fresh_pg_database starts the
// shared one on demand.
constexpr int STEP_SECONDS = 60;  // initdb, start or stop
constexpr const char* ADMIN_ROLE = "zubrik_admin";
constexpr const char* APP_ROLE = "zubrik_app";
constexpr const char* UNPRIVILEGED_USER = "nobody";

// The newest PostgreSQL programs folder of Debian's packages; empty when none is installed.
std::string find_bin() {
    glob_t g{};
    std::string found;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
        // glob sorts its matches by name and the last is taken: with 15 and 16 installed that is
        // the path under 16, cut back to its bin folder.
        found = g.gl_pathv[g.gl_pathc - 1];
        found.resize(found.size() - std::string("/initdb").size());
    }
    globfree(&g);
    return found;
}

// Runs the program (as the unprivileged user when we are root), output into log; its exit status, or -1 when
// it had to be killed after STEP_SECONDS.
int run_step(const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> all;
    if (geteuid() == 0) all = {"/usr/sbin/runuser", "-u", UNPRIVILEGED_USER, "--"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings inside all, which must not change or go away before execv.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pid = fork();
    if (pid == 0) {
        // Opened before runuser changes the user, so the unprivileged user needs no right to open
        // the log. Appending keeps the output of earlier steps.
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return wait_child(pid, STEP_SECONDS);
}

// Sixteen random bytes become 32 hex digits (a byte of 10 gives 0a), so the password needs no
// quoting in SQL or in the colon-separated password file.
std::string random_password() {
    unsigned char bytes[16] = {};
    FILE* f = std::fopen("/dev/urandom", "rb");
    if (f) {
        if (std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes) {}
        std::fclose(f);
    }
    std::string out;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

// The file is created with mode 0600 and then handed to owner, because initdb may run as another
// user and must read it. An owner of -1 leaves the ownership alone; a short write or a failed
// fchown gives false.
bool write_private(const std::string& path, const std::string& text, uid_t owner) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    if (owner != (uid_t)-1 && fchown(fd, owner, (gid_t)-1) != 0) ok = false;
    close(fd);
    return ok;
}

// Opens a connection for this one call. A command without rows and a query that finds none both
// give an empty string, so callers recognise failure by the ERROR: prefix alone.
std::string run_sql(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    std::string out;
    if (PQstatus(c) != CONNECTION_OK) {
        out = std::string("ERROR: ") + PQerrorMessage(c);
    } else {
        PGresult* r = PQexec(c, sql.c_str());
        ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQntuples(r); ++i) {
                if (i) out += '\n';
                out += PQgetvalue(r, i, 0);
            }
        } else if (st != PGRES_COMMAND_OK) {
            out = std::string("ERROR: ") + PQerrorMessage(c);
        }
        PQclear(r);
    }
    // Needed after a failed connection too, since libpq still allocates the connection object.
    PQfinish(c);
    return out;
}

// One password file for the whole test process (PGPASSFILE), a line per cluster port, removed at exit.
bool add_password_line(int port, const std::string& password) {
    static std::string path;
    if (path.empty()) {
        char pattern[] = "/tmp/zubrik-pgpass-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0) return false;
        close(fd);
        path = pattern;
        // Put into the environment so that libpq finds the file in this process and in server
        // programs started from it later.
        setenv("PGPASSFILE", path.c_str(), 1);
        // Registered after path was constructed, so it runs before path is destroyed.
        std::atexit([] { std::remove(path.c_str()); });
    }
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return false;
    std::fprintf(f, "*:%d:*:*:%s\n", port, password.c_str());
    return std::fclose(f) == 0;
}

}  // namespace

PgCluster::PgCluster() {
    char pattern[] = "/tmp/zubrik-pg-XXXXXX";
    if (mkdtemp(pattern)) root = pattern;
}

PgCluster::~PgCluster() {
    stop();
    // The server must be stopped first, as it keeps its data, socket and log in this folder.
    if (!root.empty()) std::filesystem::remove_all(root);
}

bool PgCluster::start(std::string* error, bool durable) {
    // A running cluster is left as it is, including its durability setting; a different value of
    // durable takes effect only after stop().
    if (running_) return true;
    if (root.empty()) {
        *error = "cannot make a temporary folder for PostgreSQL";
        return false;
    }
    if (bin_.empty()) bin_ = find_bin();
    if (bin_.empty()) {
        *error = "PostgreSQL's programs (initdb, pg_ctl under /usr/lib/postgresql/VERSION/bin) are missing: "
                 "install the postgresql package (./scripts/setup.sh does)";
        return false;
    }
    std::string log = root + "/postgres.log";
    if (!initialised_) {
        uid_t owner = (uid_t)-1;
        // PostgreSQL refuses to run as root, so the folder goes to the user that run_step switches
        // to.
        if (geteuid() == 0) {
            passwd* pw = getpwnam(UNPRIVILEGED_USER);
            if (!pw) {
                *error = "the tests run as root and need the user nobody to run PostgreSQL";
                return false;
            }
            owner = pw->pw_uid;
            if (chown(root.c_str(), owner, (gid_t)-1) != 0) {
                *error = "cannot give the PostgreSQL folder to nobody";
                return false;
            }
        }
        password_ = random_password();
        std::string& password = password_;
        std::string pwfile = root + "/initdb-password";
        if (!write_private(pwfile, password + "\n", owner)) {
            *error = "cannot write the PostgreSQL password files";
            return false;
        }
        // scram-sha-256 asks for the password on loopback and socket connections alike, which is
        // why clients need the password file. -N skips the final sync to disk.
        int rc = run_step({bin_ + "/initdb", "-D", root + "/data", "-U", ADMIN_ROLE, "--pwfile=" + pwfile,
                           "--auth=scram-sha-256", "-E", "UTF8", "--locale=C", "-N"},
                          root + "/steps.log");
        std::remove(pwfile.c_str());
        if (rc != 0) {
            *error = "initdb failed (see " + root + "/steps.log)";
            return false;
        }
        // Stays set across stop(), so a later start reuses the same data and password.
        initialised_ = true;
    }
    durable_ = durable;
    for (int attempt = 0; attempt < 3 && !running_; ++attempt) {
        // A restart skips this on attempt 0 and tries its old port, which keeps earlier URLs
        // valid. Since a free port can be taken before PostgreSQL binds it, attempts 1 and 2 each
        // pick another and add a password line for it.
        if (port == 0 || attempt > 0) {
            port = free_loopback_port();
            if (!add_password_line(port, password_)) {
                *error = "cannot write the PostgreSQL password file";
                return false;
            }
        }
        std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port) + " -k " + root +
                              " -c max_connections=300 -c shared_buffers=64MB";
        // Commits no longer wait for the disk, which is faster but can lose data if the machine
        // crashes.
        if (!durable_) options += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
        // -w makes pg_ctl return 0 only once the server is ready. Its own limit of 30 seconds ends
        // before the 60 of run_step, so a slow start ends as an ordinary failure, not a kill.
        running_ = run_step({bin_ + "/pg_ctl", "-D", root + "/data", "-l", log, "-o", options, "-w", "-t", "30",
                             "start"},
                            root + "/steps.log") == 0;
    }
    // One watchdog serves all restarts, because it acts on the data folder and not on a port or
    // process.
    if (running_ && !watched_) {
        start_watchdog();
        watched_ = true;
    }
    if (!running_) {
        *error = "PostgreSQL did not start: ";
        FILE* f = std::fopen(log.c_str(), "r");
        char line[512];
        while (f && std::fgets(line, sizeof line, f)) *error += line;
        if (f) std::fclose(f);
    }
    return running_;
}

// A process that outlives this one only to stop the cluster and remove its folder when this one ends without
// doing so (killed by a time limit, say): it waits for the end of a pipe that only this process holds.
void PgCluster::start_watchdog() {
    int ends[2];
    // Close-on-exec keeps the write end out of programs started by the tests; one that held it
    // would delay the watchdog until it ended too.
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    // cat returns when the last write end closes. The semicolons let the removal run even if
    // pg_ctl fails, as it does when the destructor has already cleaned up.
    std::string script = "cat >/dev/null; " + std::string(geteuid() == 0 ? "/usr/sbin/runuser -u nobody -- " : "") +
                         bin_ + "/pg_ctl -D " + root + "/data -m immediate stop; rm -rf " + root;
    if (const char* passfile = std::getenv("PGPASSFILE")) script += std::string(" ") + passfile;
    int pid = fork();
    if (pid == 0) {
        setsid();  // not in the test's process group, so that a signal to the group leaves it to do its work
        // The copy on descriptor 0 survives the exec, while the child's own write end is closed by
        // it; otherwise cat would wait for itself.
        dup2(ends[0], 0);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl("/bin/sh", "sh", "-c", script.c_str(), (char*)nullptr);
        _exit(127);
    }
    close(ends[0]);  // the write end stays open (and is closed on exec) until this process ends
}

bool PgCluster::stop() {
    if (!running_) return true;
    // Fast mode disconnects clients and rolls back their open transactions instead of waiting for
    // them to leave.
    int rc = run_step({bin_ + "/pg_ctl", "-D", root + "/data", "-m", "fast", "-w", "-t", "30", "stop"},
                      root + "/steps.log");
    running_ = false;
    return rc == 0;
}

std::string PgCluster::url(const std::string& database) const {
    return std::string("postgresql://") + APP_ROLE + "@127.0.0.1:" + std::to_string(port) + "/" + database;
}

// With no host before the slash, libpq takes the socket folder from the host parameter. The port
// is still needed, being part of the socket file's name.
std::string PgCluster::socket_url(const std::string& database) const {
    return std::string("postgresql://") + APP_ROLE + "@/" + database + "?host=" + root + "&port=" +
           std::to_string(port);
}

std::string PgCluster::create_database(const std::string& name, std::string* error) {
    std::string admin = std::string("postgresql://") + ADMIN_ROLE + "@127.0.0.1:" + std::to_string(port) + "/postgres";
    std::string role = run_sql(admin, std::string("SELECT 1 FROM pg_roles WHERE rolname = '") + APP_ROLE + "'");
    // Empty means the role does not exist yet, and "1" that it does. An error text also skips this
    // block, and CREATE DATABASE then reports the failure.
    if (role.empty()) {
        // The application role gets the cluster's password too: the one line of the password file covers both.
        role = run_sql(admin, std::string("CREATE ROLE ") + APP_ROLE + " LOGIN PASSWORD '" + password_ + "'");
        if (role.compare(0, 6, "ERROR:") == 0) {
            *error = role;
            return "";
        }
    }
    // The name goes in unquoted, so it must be a plain lower-case identifier: PostgreSQL folds
    // capitals, while url() uses the name as written.
    std::string made = run_sql(admin, "CREATE DATABASE " + name + " OWNER " + APP_ROLE);
    if (made.compare(0, 6, "ERROR:") == 0) {
        *error = made;
        return "";
    }
    return url(name);
}

std::string PgCluster::query(const std::string& database, const std::string& sql) const {
    return run_sql(url(database), sql);
}

PgCluster* shared_pg_cluster(std::string* error) {
    static PgCluster* cluster = nullptr;
    static std::string failure;
    // A failure is remembered, so later tests get the same message at once instead of repeating
    // the bounded waits.
    if (!cluster && failure.empty()) {
        auto* made = new PgCluster;
        if (made->start(&failure)) {
            cluster = made;
            // Stopped and removed at exit, after the test's servers are gone.
            std::atexit([] { delete cluster; });
        } else {
            delete made;
        }
    }
    if (!cluster) *error = failure;
    return cluster;
}

std::string fresh_pg_database(std::string* error) {
    static int counter = 0;
    PgCluster* cluster = shared_pg_cluster(error);
    if (!cluster) return "";
    // The process id separates test processes and the counter the calls within one: process 4321
    // gets zubrik_test_4321_1, then zubrik_test_4321_2.
    return cluster->create_database("zubrik_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter), error);
}
