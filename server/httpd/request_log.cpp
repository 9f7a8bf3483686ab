// Formats and writes the request log's lines (see request_log.h).
#include "httpd/request_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

namespace {

constexpr size_t LOG_VALUE_MAX = 300;

// Query fields whose values are never written: a browser form or a careless client could put a secret there.
constexpr const char* SECRET_FIELDS[] = {"password", "pass", "key", "hash", "digest", "token", "secret"};

// Printable bytes as they are, everything else as %XX, so that a request cannot forge log lines or fields.
std::string log_safe(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text.substr(0, LOG_VALUE_MAX)) {
        if (c > ' ' && c < 0x7F && c != '%' && c != '"') {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (text.size() > LOG_VALUE_MAX) out += "...";
    return out;
}

// A query field's name with %XX decoded and letters folded, to compare it with SECRET_FIELDS.
std::string field_name(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%' && i + 2 < raw.size()) {
            c = (char)std::strtol(raw.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        }
        out += (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

bool secret(const std::string& name) {
    for (const char* s : SECRET_FIELDS)
        if (name == s) return true;
    return false;
}

// The target with the values of secret fields replaced by "-".
std::string without_secrets(const std::string& target) {
    size_t q = target.find('?');
    if (q == std::string::npos) return target;
    std::string out = target.substr(0, q + 1);
    size_t at = q + 1;
    while (at <= target.size()) {
        size_t end = target.find('&', at);
        if (end == std::string::npos) end = target.size();
        std::string field = target.substr(at, end - at);
        size_t eq = field.find('=');
        if (eq != std::string::npos && secret(field_name(field.substr(0, eq)))) field = field.substr(0, eq + 1) + "-";
        out += field;
        if (end < target.size()) out += '&';
        at = end + 1;
    }
    return out;
}

std::string or_dash(const std::string& text) { return text.empty() ? "-" : log_safe(text); }

}  // namespace

std::string request_log_line(const LoggedRequest& r) {
    timeval now;
    gettimeofday(&now, nullptr);
    struct tm tm_utc;
    gmtime_r(&now.tv_sec, &tm_utc);
    char when[40];
    size_t n = std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm_utc);
    std::snprintf(when + n, sizeof when - n, ".%03dZ", (int)(now.tv_usec / 1000));
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " status=%d bytes=%zu ms=%.1f", r.status, r.bytes, r.ms);
    return std::string("time=") + when + " address=" + or_dash(r.address) + " method=" + or_dash(r.method) +
           " route=" + (r.route ? r.route : "-") + " target=" + or_dash(without_secrets(r.target)) + numbers +
           " user=" + or_dash(r.user) + (r.completed ? "" : " aborted=1") + "\n";
}

void request_log_write(const LoggedRequest& request) {
    std::string line = request_log_line(request);
    std::fwrite(line.data(), 1, line.size(), stderr);
}
