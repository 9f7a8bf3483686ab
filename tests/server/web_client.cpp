// HTTP/1.1 over a socket to 127.0.0.1 with Connection: close, every read bounded by a time-out.
#include "web_client.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// This bounds a single connect, send or receive, not the whole exchange: a server that keeps
// trickling bytes can take longer.
constexpr int TIMEOUT_SECONDS = 20;

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

int port_of(const std::string& base_url) { return std::atoi(base_url.substr(base_url.rfind(':') + 1).c_str()); }

// An answer that is cut before the blank line, or is not HTTP, leaves status at 0, which no test
// takes for a real status. The body is whatever follows the blank line, taken as it came: lengths
// and transfer encodings are not interpreted.
WebAnswer parse_answer(const std::string& raw) {
    WebAnswer a;
    size_t head_end = raw.find("\r\n\r\n");
    if (raw.compare(0, 5, "HTTP/") != 0 || head_end == std::string::npos) return a;
    a.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
    size_t at = raw.find("\r\n") + 2;
    // The last header's line end is the start of the blank line, at head_end, so after it the
    // position is head_end + 2 and the loop stops. An answer without headers starts there and
    // skips the loop.
    while (at < head_end) {
        size_t end = raw.find("\r\n", at);
        std::string line = raw.substr(at, end - at);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t v = line.find_first_not_of(' ', colon + 1);
            a.headers.push_back({lower(line.substr(0, colon)), v == std::string::npos ? "" : line.substr(v)});
        }
        at = end + 2;
    }
    a.body = raw.substr(head_end + 4);
    return a;
}

}  // namespace

std::string WebAnswer::header(const std::string& name) const {
    for (const auto& h : headers)
        if (h.first == name) return h.second;
    return "";
}

std::string form_encode(const WebFields& fields) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        for (const std::string* part : {&name, &value}) {
            // The bytes must be unsigned: a negative char would index outside hex. A space becomes
            // %20 and not a plus sign, and "\xc3\xa9" becomes %C3%A9.
            for (unsigned char c : *part) {
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                    c == '.') {
                    out += (char)c;
                } else {
                    out += '%';
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
            }
            if (part == &name) out += '=';
        }
    }
    return out;
}

// The value attribute has to come after the name within the same tag; one found beyond the closing
// bracket belongs to another element and is not taken. The 7 added below is the length of value="
// and the result keeps its HTML escapes.
std::string input_value(const std::string& page, const std::string& name) {
    size_t at = page.find("name=\"" + name + "\"");
    if (at == std::string::npos) return "";
    size_t value = page.find("value=\"", at);
    size_t tag_end = page.find('>', at);
    if (value == std::string::npos || value > tag_end) return "";
    value += 7;
    return page.substr(value, page.find('"', value) - value);
}

std::string WebVisitorClient::origin() const { return server_.base_url; }

WebAnswer WebVisitorClient::call(const std::string& method, const std::string& path, const std::string& body,
                                 const std::vector<std::pair<std::string, std::string>>& headers) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    timeval limit{TIMEOUT_SECONDS, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port_of(server_.base_url));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (connect(fd, (sockaddr*)&address, sizeof address) != 0) {
        close(fd);
        return {};
    }
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: " + (host.empty() ? server_.base_url.substr(7) : host) +
                          "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    for (const auto& [name, value] : extra_headers) request += name + ": " + value + "\r\n";
    std::string cookie;
    for (const auto& [name, value] : cookies) cookie += (cookie.empty() ? "" : "; ") + name + "=" + value;
    if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
    if (method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    size_t sent = 0;
    // One send may take just a part of the request. MSG_NOSIGNAL turns a connection closed by the
    // server into an error instead of a signal that would end the test program. After an error the
    // answer is still read, as a server may refuse a large body before taking all of it.
    while (sent < request.size()) {
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += (size_t)n;
    }
    // The request asked for Connection: close, so the end of the answer is the end of the stream.
    // A time-out ends the loop as well, and what arrived so far is parsed.
    std::string raw;
    char chunk[65536];
    ssize_t n;
    while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0) raw.append(chunk, (size_t)n);
    close(fd);
    WebAnswer answer = parse_answer(raw);
    // Keep what the answer sets (and forget what it expires), as a browser does; paths are not told apart.
    for (const auto& [name, value] : answer.headers) {
        if (name != "set-cookie") continue;
        // For "zubrik_session=ab; Path=/" eq is 14 and end is 17, which gives the value "ab".
        // Without a semicolon the value runs to the end of the header.
        size_t eq = value.find('='), end = value.find(';');
        std::string key = value.substr(0, eq), v = value.substr(eq + 1, end - eq - 1);
        // The old cookie goes first, whether it is being replaced or expired, so a name is never
        // kept twice.
        std::erase_if(cookies, [&](const auto& c) { return c.first == key; });
        if (!v.empty() && value.find("Max-Age=0") == std::string::npos) cookies.push_back({key, v});
    }
    return answer;
}

WebAnswer WebVisitorClient::get(const std::string& path) { return call("GET", path, "", {}); }

WebAnswer WebVisitorClient::post(const std::string& path, const WebFields& fields, const std::string* origin_given) {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "application/x-www-form-urlencoded"}};
    // Null stands for this site's own origin, while an empty string leaves the header out
    // altogether.
    std::string o = origin_given ? *origin_given : origin();
    if (!o.empty()) headers.push_back({"Origin", o});
    return call("POST", path, form_encode(fields), headers);
}

WebAnswer WebVisitorClient::post_body(const std::string& path, const std::string& body, const std::string& content_type) {
    return call("POST", path, body, {{"Content-Type", content_type}, {"Origin", origin()}});
}

bool WebVisitorClient::sign_in(const std::string& name, const std::string& password) {
    WebAnswer form = get("/signin");
    // The token is looked for from the sign-in form onwards, so another form earlier on the page
    // cannot supply it. The cookies set by this GET go back with the POST.
    size_t at = form.body.find("action=\"/signin\"");
    std::string token = at == std::string::npos ? "" : input_value(form.body.substr(at), "token");
    WebAnswer done = post("/signin", {{"token", token}, {"name", name}, {"password", password}});
    // header() gives the first match, so the session must be the first cookie that the answer
    // sets.
    return done.status == 303 && done.header("set-cookie").starts_with("zubrik_session=");
}

std::string WebVisitorClient::form_token(const std::string& path) { return input_value(get(path).body, "token"); }
