// zubrik-server: the Simulation Server of our own. Serves the Zubrik client's requests from one data
// directory, and manages its users from the command line.
#include "protocol/check.h"
#include "httpd/daemon.h"
#include "route.h"
#include "store/migrate.h"
#include "admin/backup.h"
#include "admin/moderate.h"
#include "admin/publish.h"
#include "admin/seed.h"
#include "httpd/server.h"
#include "store/store.h"
#include "web/web_forms.h"

#include "net/http/md5.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* DEFAULT_LISTEN = "127.0.0.1:8765";
constexpr int DEFAULT_THREADS = 0;  // a thread per connection
// Applies when --database is given without --db-connections; see the choice in main.
constexpr int DEFAULT_PG_CONNECTIONS = 16;  // per process, when the storage is PostgreSQL
// Counted in bytes, since read_password compares it with the size of a std::string: 255 pass and
// 256 are refused.
constexpr size_t PASSWORD_MAX = 255;  // the client's password field

void usage() {
    std::fprintf(stderr,
                 "usage: zubrik-server [--data DIR] [--listen ADDRESS:PORT] [--signup] [--client-version X.Y]\n"
                 "                     [--threads N] [--database postgresql://USER@HOST:PORT/DB] [--db-connections N]\n"
                 "                     [--trust-proxy ADDRESS] [--limit WHAT=N[/SECONDS]]...\n"
                 "                     [--header-seconds S] [--request-seconds S] [--body-budget MIB]\n"
                 "                     [--address-body-budget MIB] [--replay-seconds S] [--drain-seconds S]\n"
                 "                     [--metrics ADDRESS:PORT]\n"
                 "                     [--public-url http(s)://HOST[:PORT]]\n"
                 "       zubrik-server [--data DIR] user add NAME [--admin]   (password on standard input)\n"
                 "       zubrik-server [--data DIR] user del NAME\n"
                 "       zubrik-server [--data DIR] user list\n"
                 "       zubrik-server [--data DIR] moderate hide|unhide|delete|dismiss ID REASON\n"
                 "       zubrik-server [--data DIR] moderate ban|unban NAME REASON\n"
                 "       zubrik-server [--data DIR] moderate log|reports\n"
                 "       zubrik-server --keys KEYDIR keygen                   (the update signing key pair)\n"
                 "       zubrik-server [--data DIR] --keys KEYDIR publish EXECUTABLE X.Y\n"
                 "                                                  (signed update package and version)\n"
                 "       zubrik-server [--data DIR] migrate --to postgresql://...  (the SQLite store into PostgreSQL)\n"
                 "       zubrik-server [--data DIR] seed                      (the sample simulations, once)\n"
                 "       zubrik-server [--data DIR | --database URL] backup FILE   (a consistent copy, while it runs)\n"
                 "       zubrik-server [--data DIR | --database URL] restore FILE  (into an empty store)\n"
                 "The data directory defaults to $XDG_DATA_HOME/zubrik/server (~/.local/share/zubrik/server).\n");
}

// An XDG_DATA_HOME that is empty or relative is passed over, so it cannot make the data directory
// depend on the working directory. With XDG_DATA_HOME=/srv/x the result is /srv/x/zubrik/server.
// Only when HOME is unset or empty as well does the path start at ".".
std::string default_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/zubrik/server";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : ".") + "/.local/share/zubrik/server";
}

// mkdir -p with owner-only modes for what it creates.
bool make_dirs(const std::string& path) {
    // Makes each prefix that ends before a slash, then the whole path. Starting at 1 skips the
    // root's own slash, which would give an empty name: "/a/b" makes "/a" at 2 and "/a/b" at 4.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    // mkdir reports EEXIST for a plain file too, so this check is what tells a directory from a
    // file of that name. An empty path makes nothing above and fails here.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One line from standard input, without echo on a terminal; false when there is none or it is too long.
bool read_password(std::string* password) {
    // A piped password gets neither prompt nor echo handling. The prompt goes to standard error,
    // apart from what the commands print as their result.
    bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "Password: ");
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~(tcflag_t)ECHO;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    password->clear();
    bool ok = false;
    int c;
    while ((c = std::getchar()) != EOF) {
        if (c == '\n') break;
        password->push_back((char)c);
    }
    // An empty line counts as a given, empty password; only an end of input before the first byte
    // counts as none. A last line without a newline is accepted.
    ok = c == '\n' || !password->empty();
    // Drops the carriage return of a CRLF line end, which would otherwise go into the key.
    if (!password->empty() && password->back() == '\r') password->pop_back();
    if (tty) {
        // Restored before the length check, so refusing a long password also leaves the terminal
        // echoing.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (password->size() > PASSWORD_MAX) {
        std::fprintf(stderr, "zubrik-server: the password is longer than %zu characters\n", PASSWORD_MAX);
        return false;
    }
    return ok;
}

// A positive decimal number of at most max; false for anything else.
bool parse_count(const std::string& text, long max, long* value) {
    // At most nine digits fit a long even where it has 32 bits. The digit test refuses what atol
    // would let through: "60" gives 60, while "-5" and "5s" are refused.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = std::atol(text.c_str());
    return *value >= 1 && *value <= max;
}

// "--limit WHAT=N/SECONDS" (connections=N has no window): one of the per-address limits.
bool parse_limit(const std::string& text, ServerLimits* limits) {
    size_t eq = text.find('='), slash = text.find('/');
    if (eq == std::string::npos) return false;
    std::string what = text.substr(0, eq);
    long count = 0, seconds = 0;
    std::string count_text = text.substr(eq + 1, slash == std::string::npos ? std::string::npos : slash - eq - 1);
    if (!parse_count(count_text, 1000000, &count)) return false;
    if (what == "connections") {
        if (slash != std::string::npos) return false;
        limits->connections_per_address = (int)count;
        return true;
    }
    if (slash == std::string::npos || !parse_count(text.substr(slash + 1), 86400 * 7, &seconds)) return false;
    RateWindow window{(int)count, (int)seconds};
    if (what == "logins") limits->failed_logins = window;
    else if (what == "signups") limits->signups = window;
    else if (what == "uploads") limits->uploads = window;
    else if (what == "tags") limits->tags = window;
    else if (what == "comments") limits->comments = window;
    else if (what == "reports") limits->reports = window;
    else return false;
    return true;
}

// The options of the limits and the proxy; false (after a message) for a malformed value.
bool parse_limit_option(const std::string& option, const std::string& value) {
    ServerLimits& limits = g_server.limits;
    long n = 0;
    bool ok = true;
    if (option == "--limit") {
        ok = parse_limit(value, &limits);
    } else if (option == "--request-seconds") {
        ok = parse_count(value, 3600, &n);
        limits.request_seconds = (int)n;
    } else if (option == "--header-seconds") {
        ok = parse_count(value, 3600, &n);
        limits.header_seconds = (int)n;
    } else if (option == "--body-budget") {
        ok = parse_count(value, 65536, &n);
        limits.body_budget = (size_t)n << 20;
    } else if (option == "--address-body-budget") {
        ok = parse_count(value, 65536, &n);
        limits.address_body_budget = (size_t)n << 20;
    } else if (option == "--drain-seconds") {
        ok = parse_count(value, 3600, &n);
        limits.drain_seconds = (int)n;
    } else if (option == "--replay-seconds") {
        ok = value == "0" || parse_count(value, 86400 * 7, &n);  // 0: off
        limits.replay_seconds = (int)n;
    } else if (option == "--trust-proxy") {
        in_addr probe;
        ok = inet_pton(AF_INET, value.c_str(), &probe) == 1;
        g_server.trusted_proxy = value;
    }
    if (!ok) std::fprintf(stderr, "zubrik-server: %s does not take '%s' (see --help and the README)\n",
                          option.c_str(), value.c_str());
    return ok;
}

bool is_limit_option(const std::string& a) {
    return a == "--limit" || a == "--header-seconds" || a == "--request-seconds" || a == "--body-budget" ||
           a == "--address-body-budget" || a == "--replay-seconds" || a == "--drain-seconds" || a == "--trust-proxy";
}

// "user add|del|list" with the right number of words, --admin only with add.
bool user_words_ok(const std::vector<std::string>& words, bool admin) {
    // main has already found "user" in words[0]; reading words[1] needs this test.
    if (words.size() < 2) return false;
    const std::string& verb = words[1];
    if (verb == "add") return words.size() == 3;
    if (verb == "del") return words.size() == 3 && !admin;
    if (verb == "list") return words.size() == 2 && !admin;
    return false;
}

// The key of the password read from standard input: the MD5 hex the client's digests are built from.
bool read_key(std::string* key) {
    std::string password;
    if (!read_password(&password)) {
        std::fprintf(stderr, "zubrik-server: no password on standard input\n");
        return false;
    }
    char hex[33];
    md5_hex(hex, password.c_str(), (uint32_t)password.size());
    *key = hex;
    std::fill(password.begin(), password.end(), '\0');
    return true;
}

// Returns the exit status: 0 when the user was added or got a first password, else 1. A taken name
// goes on to store_user_set_key, and its result then decides.
int user_add(StoreDb* db, const std::string& name, const std::string& key, bool admin) {
    StoreResult r = store_user_add(db, name, key, admin);
    if (r == STORE_EXISTS) {
        // A user of exactly this name without a password (from an older database) gets its key now; anyone
        // else keeps theirs.
        r = store_user_set_key(db, name, key, admin);
        if (r == STORE_OK) std::printf("user %s now has a password%s\n", name.c_str(), admin ? " (admin)" : "");
        else if (r == STORE_EXISTS || r == STORE_NOT_FOUND)
            std::fprintf(stderr, "zubrik-server: a user named %s exists already\n", name.c_str());
    } else if (r == STORE_OK) {
        std::printf("added user %s%s\n", name.c_str(), admin ? " (admin)" : "");
    }
    return r == STORE_OK ? 0 : 1;
}

int user_del(StoreDb* db, const std::string& name) {
    StoreResult r = store_user_delete(db, name);
    if (r == STORE_OK) std::printf("deleted user %s\n", name.c_str());
    else if (r == STORE_NOT_FOUND) std::fprintf(stderr, "zubrik-server: no user named %s\n", name.c_str());
    return r == STORE_OK ? 0 : 1;
}

int user_list(StoreDb* db) {
    std::vector<StoreUser> users;
    if (store_user_list(db, &users) != STORE_OK) return 1;
    for (const StoreUser& u : users)
        std::printf("%s%s%s%s\n", u.name.c_str(), u.is_admin ? " admin" : "", u.key.empty() ? " no-password" : "",
                    u.banned ? " banned" : "");
    return 0;
}

// The words, the name and the password are checked before the database is opened, so bad input
// ends with 2 and leaves the store alone; a failure of the store gives 1. main runs store_choose
// before calling this.
int user_command(const std::vector<std::string>& words, bool admin) {
    if (!user_words_ok(words, admin)) {
        usage();
        return 2;
    }
    const std::string& verb = words[1];
    std::string name = words.size() > 2 ? words[2] : "";
    // Only add checks the name; del passes its text on as given, and a name without a match is
    // reported by user_del.
    if (verb == "add" && !valid_user_name(name)) {
        std::fprintf(stderr, "zubrik-server: a user name is 1 to %zu printable characters without spaces\n",
                     USER_NAME_MAX);
        return 2;
    }
    std::string key;
    if (verb == "add" && !read_key(&key)) return 2;
    std::string error;
    StoreDb* db = store_open(g_server.data_dir.c_str(), &error);
    if (!db) {
        std::fprintf(stderr, "zubrik-server: %s\n", error.c_str());
        return 1;
    }
    int status = verb == "add" ? user_add(db, name, key, admin) : verb == "del" ? user_del(db, name) : user_list(db);
    store_close(db);
    return status;
}

// What the command line asks for.
struct Options {
    std::string listen = DEFAULT_LISTEN;
    // An empty data_dir means not given; main then uses default_data_dir.
    std::string data_dir, key_dir;
    int threads = DEFAULT_THREADS;
    std::string database, migrate_to;
    int db_connections = -1;
    bool admin = false;
    std::vector<std::string> words;
};

// Reads the options into o and g_server; an exit status when the program is done (help, or a malformed
// option), else -1.
int parse_options(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--data" && has_value) {
            o->data_dir = argv[++i];
        } else if (a == "--keys" && has_value) {
            o->key_dir = argv[++i];
        } else if (a == "--listen" && has_value) {
            o->listen = argv[++i];
        } else if (a == "--metrics" && has_value) {
            g_server.metrics_listen = argv[++i];
        } else if (a == "--client-version" && has_value) {
            g_server.version_text = argv[++i];
            int major, minor;
            char tail;
            if (std::sscanf(g_server.version_text.c_str(), "%d.%d%c", &major, &minor, &tail) != 2) {
                std::fprintf(stderr, "zubrik-server: --client-version wants MAJOR.MINOR\n");
                return 2;
            }
        } else if (a == "--threads" && has_value) {
            o->threads = std::atoi(argv[++i]);
            if (o->threads < 0 || o->threads > 256 || !std::isdigit((unsigned char)argv[i][0])) {
                std::fprintf(stderr, "zubrik-server: --threads wants 0 to 256\n");
                return 2;
            }
        } else if (is_limit_option(a) && has_value) {
            if (!parse_limit_option(a, argv[++i])) return 2;
        } else if (a == "--database" && has_value) {
            o->database = argv[++i];
        } else if (a == "--to" && has_value) {
            o->migrate_to = argv[++i];
        } else if (a == "--db-connections" && has_value) {
            o->db_connections = std::atoi(argv[++i]);
            if (o->db_connections < 1 || o->db_connections > 1024 || !std::isdigit((unsigned char)argv[i][0])) {
                std::fprintf(stderr, "zubrik-server: --db-connections wants 1 to 1024\n");
                return 2;
            }
        } else if (a == "--open-signup") {
            std::fprintf(stderr, "zubrik-server: --open-signup is gone: every account now has a password. Use "
                                 "--signup to let users create their accounts from the login dialog\n");
            return 2;
        } else if (a == "--signup") {
            g_server.signup = true;
        } else if (a == "--public-url" && has_value) {
            g_server.public_url = argv[++i];
            if (g_server.public_url.ends_with("/")) g_server.public_url.pop_back();
            if (!public_url_ok(g_server.public_url)) {
                std::fprintf(stderr, "zubrik-server: --public-url wants http://HOST[:PORT] or https://HOST[:PORT]\n");
                return 2;
            }
        } else if (a == "--admin") {
            o->admin = true;
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            usage();
            return 2;
        } else {
            o->words.push_back(a);
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Everything the server creates (the database and its journal) is its owner's alone.
    umask(077);
    Options o;
    if (int status = parse_options(argc, argv, &o); status >= 0) return status;
    const std::vector<std::string>& words = o.words;
    g_server.data_dir = o.data_dir.empty() ? default_data_dir() : o.data_dir;
    if (!make_dirs(g_server.data_dir)) {
        std::fprintf(stderr, "zubrik-server: cannot create the data directory %s\n", g_server.data_dir.c_str());
        return 1;
    }
    if (!words.empty() && words[0] == "migrate") {
        if (words.size() != 1 || o.admin || o.migrate_to.empty() || !o.database.empty()) {
            usage();
            return 2;
        }
        return migrate_command(g_server.data_dir, o.migrate_to);
    }
    if (!o.migrate_to.empty()) {
        usage();
        return 2;
    }
    std::string store_error;
    if (!store_choose(o.database, &store_error)) {
        std::fprintf(stderr, "zubrik-server: %s\n", store_error.c_str());
        return 2;
    }
    g_server.db_connections =
        o.db_connections > 0 ? o.db_connections : o.database.empty() ? 0 : DEFAULT_PG_CONNECTIONS;
    if (!words.empty() && words[0] == "user") return user_command(words, o.admin);
    if (words.size() == 1 && words[0] == "seed" && !o.admin) return seed_command(g_server.data_dir);
    if (!words.empty() && words[0] == "moderate" && !o.admin) return moderate_command(g_server.data_dir, words);
    if (words.size() == 2 && words[0] == "backup" && !o.admin)
        return backup_command(g_server.data_dir, o.database, words[1]);
    if (words.size() == 2 && words[0] == "restore" && !o.admin)
        return restore_command(g_server.data_dir, o.database, words[1]);
    if (!words.empty() && !o.admin && (words[0] == "keygen" || words[0] == "publish"))
        return publish_command(g_server.data_dir, o.key_dir, words);
    if (!words.empty() || o.admin || !o.key_dir.empty()) {
        usage();
        return 2;
    }
    std::fputs(stray_signing_key_warning(g_server.data_dir).c_str(), stderr);
    return serve(o.listen, o.threads, handle_request);
}
