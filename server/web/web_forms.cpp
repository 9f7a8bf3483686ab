// Form bodies, cookies, tokens and the Origin test of the web's forms.
#include "web/web_forms.h"

#include <sodium.h>

namespace {

// Decodes form bodies and cookies, makes and compares random tokens, and decides whether a post's
// Origin is this site. Bodies are split at "&" and "=" before anything is decoded, so encoded
// separators stay part of their value. site_origin and same_origin both rest on the configured
// public URL or on the request's Host.
int hex_digit(char h) {
    return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
}

// "+" for a space and %XX for a byte, as forms encode them.
std::string form_decode(const std::string& t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < t.size() && hex_digit(t[i + 1]) >= 0 && hex_digit(t[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter "A"; i then skips the two digits.
            out += (char)(hex_digit(t[i + 1]) * 16 + hex_digit(t[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// A Host value we put into our own links: a name or address of letters, digits, "." and "-", and a port.
bool plain_host(const std::string& host) {
    if (host.empty() || host.size() > 255) return false;
    // Without a colon this is npos, which no index exceeds, so every character is judged as part
    // of the name.
    size_t colon = host.find(':');
    for (size_t i = 0; i < host.size(); ++i) {
        char c = host[i];
        // After the first colon only digits pass, so a second colon is refused. The colon itself
        // needs something on both sides: "host:8080" passes, ":80" and "host:" do not.
        bool ok = i > colon ? (c >= '0' && c <= '9')
                            : (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                                  c == '-' || (i == colon && i > 0 && i + 1 < host.size());
        if (!ok) return false;
    }
    return true;
}

}  // namespace

WebForm parse_urlencoded(const std::string& body) {
    WebForm fields;
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        std::string pair = body.substr(at, end - at);
        size_t eq = pair.find('=');
        // Only the first "=" separates: "a=b=c" is the field "a" with the value "b=c". A pair
        // without one is a field with an empty value.
        if (eq != std::string::npos) fields.push_back({form_decode(pair.substr(0, eq)), form_decode(pair.substr(eq + 1))});
        else if (!pair.empty()) fields.push_back({form_decode(pair), ""});
        at = end + 1;
    }
    return fields;
}

bool read_web_form(const Request& request, WebForm* fields) {
    // Only the start is compared, because browsers may add "; charset=UTF-8". On false, fields is
    // left untouched.
    if (!request.content_type.present || !request.content_type.text.starts_with("application/x-www-form-urlencoded"))
        return false;
    *fields = parse_urlencoded(request.body);
    return true;
}

// The pointer points into fields and must not outlive it.
const std::string* form_value(const WebForm& fields, const char* name) {
    for (const auto& [key, value] : fields)
        if (key == name) return &value;
    return nullptr;
}

std::string cookie_value(const Request& request, const char* name) {
    if (!request.cookie.present) return "";
    const std::string& c = request.cookie.text;
    std::string key = std::string(name) + "=";
    size_t at = 0;
    while (at < c.size()) {
        while (at < c.size() && (c[at] == ' ' || c[at] == ';')) ++at;
        size_t end = c.find(';', at);
        if (end == std::string::npos) end = c.size();
        // The name must match from the start of a pair and include its "=", so a cookie whose name
        // merely ends or begins the same way is not taken.
        if (c.compare(at, key.size(), key) == 0) return c.substr(at + key.size(), end - at - key.size());
        at = end;
    }
    return "";
}

std::string random_hex(size_t bytes) {
    // libsodium asks to be initialised before use; a static local does that once, even with
    // several threads.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    static const char hex[] = "0123456789abcdef";
    std::string t;
    // The bytes are read as unsigned, otherwise a byte of 0x80 or more would give a negative index
    // into hex.
    for (unsigned char b : raw) {
        t += hex[b >> 4];
        t += hex[b & 15];
    }
    return t;
}

bool is_lower_hex(const std::string& text, size_t hex_digits) {
    if (text.size() != hex_digits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool same_secret(const std::string& a, const std::string& b) {
    // The sizes must be compared first, since sodium_memcmp reads the same number of bytes from
    // both.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool public_url_ok(const std::string& url) {
    // All that follows the scheme must be a plain host, so a path or even a final slash makes the
    // URL unacceptable.
    for (const char* scheme : {"http://", "https://"})
        if (url.starts_with(scheme)) return plain_host(url.substr(std::string(scheme).size()));
    return false;
}

std::string site_origin(const Request& request) {
    const std::string& url = g_server.public_url;
    if (!url.empty()) {
        // The search starts after "://", so the slashes of the scheme are not taken for the start
        // of a path.
        size_t path = url.find('/', url.find("://") + 3);
        return path == std::string::npos ? url : url.substr(0, path);
    }
    if (!request.host.present || !plain_host(request.host.text)) return "";
    return "http://" + request.host.text;
}

bool same_origin(const Request& request) {
    // A post without an Origin header is refused, not given the benefit of the doubt.
    if (!request.origin.present) return false;
    const std::string& origin = request.origin.text;
    if (!g_server.public_url.empty() && origin == site_origin(request)) return true;
    if (!request.host.present || request.host.text.empty()) return false;
    // Either scheme is accepted for the Host, since a proxy may speak https to the browser and
    // plain http to this server.
    return origin == "http://" + request.host.text || origin == "https://" + request.host.text;
}
