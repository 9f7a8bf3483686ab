// Fuzz target of the server's request handling from the request target on: the first line is the method and
// the target ("GET /zubrik/search.php?q=..."), split into path and query arguments and decoded as the HTTP
// daemon does; the following lines up to an empty one are headers; the rest is the body. Answered by the
// handlers against a private database with one user and one save; every answer must be a known status.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include "route.h"
#include "store/store.h"

namespace {

StoreDb* g_db = nullptr;
std::string g_dir;

void remove_dir() {
    store_close(g_db);
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX and, in queries, '+' decoded.
std::string decode(const std::string& text, bool query) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        int hi, lo;
        if (text[i] == '%' && i + 2 < text.size() && (hi = hex_value(text[i + 1])) >= 0 &&
            (lo = hex_value(text[i + 2])) >= 0) {
            out += (char)(hi * 16 + lo);
            i += 2;
        } else {
            out += query && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/zubrik-request-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    g_dir = pattern;
    std::atexit(remove_dir);
    g_server.data_dir = g_dir;
    g_server.signup = true;
    std::string error;
    g_db = store_open(g_dir.c_str(), &error);
    if (!g_db || store_user_add(g_db, "alice", "0123456789abcdef0123456789abcdef", false) != STORE_OK) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_db) LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > 1 << 16) return 0;
    std::string input((const char*)data, size);
    size_t end = input.find('\n');
    std::string line = input.substr(0, end);
    Request request;
    request.client_address = "192.0.2.1";
    size_t space = line.find(' ');
    request.method = line.substr(0, space);
    std::string target = space == std::string::npos ? "" : line.substr(space + 1);
    size_t question = target.find('?');
    request.path = decode(target.substr(0, question), false);
    if (question != std::string::npos) {
        std::string query = target.substr(question + 1);
        for (size_t at = 0; at <= query.size();) {
            size_t amp = query.find('&', at);
            if (amp == std::string::npos) amp = query.size();
            std::string pair = query.substr(at, amp - at);
            size_t eq = pair.find('=');
            request.args.push_back({decode(pair.substr(0, eq), true),
                                    eq == std::string::npos ? "" : decode(pair.substr(eq + 1), true)});
            at = amp + 1;
        }
    }
    size_t at = end == std::string::npos ? input.size() : end + 1;
    while (at < input.size()) {
        size_t next = input.find('\n', at);
        std::string header = input.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next == std::string::npos ? input.size() : next + 1;
        if (header.empty()) break;
        size_t colon = header.find(": ");
        std::string name = header.substr(0, colon), value = colon == std::string::npos ? "" : header.substr(colon + 2);
        OptText text{true, value};
        if (name == "X-Auth-User") request.auth_user = text;
        else if (name == "X-Auth-Objects") request.auth_objects = text;
        else if (name == "X-Auth-Hash") request.auth_hash = text;
        else if (name == "Content-type") request.content_type = text;
    }
    request.body = input.substr(at);
    Reply reply = handle_request(g_db, request);
    switch (reply.status) {
    case 200: case 400: case 404: case 405: case 413: case 429: case 500: case 503: break;
    default: abort();
    }
    return 0;
}
