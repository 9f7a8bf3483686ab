// Reading and writing the settings file.
#include "app/settings.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include "gfx/worker_pool.h"
#include "platform/frame_pacer.h"

// Parsing starts from these values, so a key the file leaves out keeps its default. A missing or
// damaged file yields the same set. The initialiser is positional: pace, hud, threads.
Settings settings_defaults() { return Settings{DEFAULT_FRAME_PACE, false, 0}; }

int settings_frame_threads(const Settings& s) {
    return s.threads > 0 ? s.threads : worker_pool_automatic_threads();
}

constexpr const char* AUTOMATIC_THREADS = "auto";

static std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) b--;
    return s.substr(a, b - a);
}

// An empty key is refused because it marks a raw line in SettingsFile::lines. That is also how a
// line without '=' ends up as damage.
static bool valid_key(const std::string& k) {
    if (k.empty()) return false;
    for (char c : k)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

static bool parse_int(const std::string& v, int lo, int hi, int& out) {
    // Nine digits at most, so n peaks at 999999999 and cannot overflow a 32-bit int. Signs fail
    // the digit test below.
    if (v.empty() || v.size() > 9) return false;
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < lo || n > hi) return false;
    out = n;
    return true;
}

// Applies a known key's value; false when the value is not one the key can take. Unknown keys are true.
static bool apply(Settings& s, const std::string& key, const std::string& value) {
    if (key == "pace") return parse_int(value, 0, MAX_FRAME_PACE, s.pace);
    if (key == "hud") {
        int on = 0;
        if (!parse_int(value, 0, 1, on)) return false;
        s.hud = on == 1;
    }
    if (key == "threads") {
        // Automatic is stored as 0, yet a written "0" is refused, since the numeric range starts
        // at 1.
        if (value == AUTOMATIC_THREADS) s.threads = 0;
        else return parse_int(value, 1, WORKER_POOL_MAX_THREADS, s.threads);
    }
    return true;
}

SettingsFile settings_parse(const std::string& text, int* error_line) {
    SettingsFile file;
    file.values = settings_defaults();
    *error_line = 0;
    if (text.find('\0') != std::string::npos) *error_line = 1;
    size_t at = 0;
    int number = 0;
    while (*error_line == 0 && at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // For a last line without a newline this moves past the size, which ends the loop.
        at = end + 1;
        number++;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') {
            // The untrimmed line is kept, so comments and blank lines are written back with their
            // spacing.
            file.lines.emplace_back("", line);
            continue;
        }
        // Only the first '=' splits: "a = b = c" gives key "a" and value "b = c".
        size_t eq = t.find('=');
        std::string key = eq == std::string::npos ? "" : trim(t.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : trim(t.substr(eq + 1));
        if (!valid_key(key) || !apply(file.values, key, value)) {
            *error_line = number;
            break;
        }
        // A repeated key keeps both entries; the later one decides the value in force.
        file.lines.emplace_back(key, value);
    }
    if (*error_line != 0) {
        // Earlier lines may already have changed the values, so they are reset: a damaged file
        // applies nothing.
        file.values = settings_defaults();
        file.lines.clear();
        file.damaged = true;
    }
    return file;
}

SettingsFile settings_read(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        SettingsFile file;
        file.values = settings_defaults();
        return file;
    }
    std::string text;
    char chunk[4096];
    size_t n;
    bool too_big = false;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, n);
        // Checked after each chunk, so text never grows beyond the limit plus 4096 bytes.
        if (text.size() > (size_t)SETTINGS_FILE_MAX) {
            too_big = true;
            break;
        }
    }
    std::fclose(f);
    int line = 0;
    // An oversized file is replaced by a single NUL, which sends it down the damaged path. The
    // explicit length matters: "\0" alone would make an empty string, which parses as a valid
    // empty file.
    SettingsFile file = settings_parse(too_big ? std::string("\0", 1) : text, &line);
    if (file.damaged) {
        if (too_big) std::fprintf(stderr, "zubrik: the settings file %s is larger than %d bytes; "
                                          "using the default settings.\n", path, SETTINGS_FILE_MAX);
        else std::fprintf(stderr, "zubrik: the settings file %s is damaged at line %d; using the default "
                                  "settings.\n", path, line);
    }
    return file;
}

// The value a known key is written with.
static std::string known_value(const Settings& s, const std::string& key) {
    if (key == "pace") return std::to_string(s.pace);
    if (key == "hud") return s.hud ? "1" : "0";
    if (key == "threads") return s.threads > 0 ? std::to_string(s.threads) : AUTOMATIC_THREADS;
    return {};
}
// The keys written even where the file did not have them (the ones the program itself changes); the others
// known are written only where they were.
static const char* const KNOWN_KEYS[] = {"pace", "hud"};

static void append_line(std::string& text, const std::string& key, const std::string& value) {
    text.append(key);
    text.append(" = ");
    text.append(value);
    text.push_back('\n');
}

bool settings_write(SettingsFile& file, const char* path) {
    if (file.damaged) {
        std::string kept = path;
        kept.append(".damaged");
        std::rename(path, kept.c_str());
        // Cleared so that the next write does not rename the good file over the kept copy.
        file.damaged = false;
    }
    for (const char* key : KNOWN_KEYS) {
        bool present = false;
        for (auto& line : file.lines) present |= line.first == key;
        // The empty value is a placeholder that the loop below fills from file.values.
        if (!present) file.lines.emplace_back(key, "");
    }
    std::string text;
    for (auto& [key, value] : file.lines) {
        if (key.empty()) {
            text.append(value);
            text.push_back('\n');
            continue;
        }
        std::string known = known_value(file.values, key);
        // An empty result means an unknown key, whose value stays as read.
        if (!known.empty()) value = known;
        append_line(text, key, value);
    }
    std::string tmp = path;
    tmp.append(".tmp");
    // The temporary file sits beside the target, so the rename stays within one directory. O_TRUNC
    // discards leftovers, and O_NOFOLLOW makes the open fail on a symbolic link.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == (ssize_t)text.size();
    // Synced before the rename, so the path does not come to name data still unwritten. The call
    // stands left of && so that it, like close, runs even after a failure.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(tmp.c_str(), path) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}
