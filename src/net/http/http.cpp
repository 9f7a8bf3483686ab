// The HTTP request engine: URL splitting, name lookup, the non-blocking connect/send/receive state machine,
// the byte-by-byte response parser and the status texts.
#include "net/http/http.h"
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Carries one HTTP request per HttpRequest record through a state machine that a caller can
// advance with http_step or run to the end with http_collect. http_init must come first, then
// http_start, any http_add_header calls, and the steps: resolve, connect, compose, send, receive.
// Received bytes pass through http_feed into a parser that switches between lines and body data.
// http_collect hands the body to the caller and either frees the record or readies it for another
// http_start on the same connection. The readiness flag, proxy, clock and last error number are
// shared by all requests.
static bool http_ready;
// While set, http_resolve answers every lookup with http_proxy_address.
static bool http_use_proxy;
static sockaddr_in http_proxy_address;
// Null means the system time; a replacement must count in seconds, as the time-out does.
static HttpClock http_clock;

// Buffers never grow past this; a request's own answer limit ends it long before.
static constexpr uint32_t BUFFER_LIMIT = 1u << 30;
// A power of two, so 22 doublings from 256 land exactly on BUFFER_LIMIT.
static constexpr uint32_t BUFFER_START = 256;
// How long http_collect waits for the socket between two steps that made no progress.
static constexpr int COLLECT_POLL_MS = 100;

void http_set_clock(HttpClock clock) { http_clock = clock; }

static int64_t now_seconds() { return http_clock ? http_clock() : (int64_t)std::time(nullptr); }

// Copies by length, so a body with NUL bytes inside survives; the added NUL makes the copy usable
// as text too. The caller frees it, and nullptr means no memory.
static char* copy_text(const char* s, size_t n) {
    char* p = (char*)std::malloc(n + 1);
    if (!p) return nullptr;
    std::memcpy(p, s, n);
    p[n] = 0;
    return p;
}

// Descriptor 0 is valid, so -1 is the mark for "no socket"; step_connect relies on it to know that
// it must open one.
static void close_socket(HttpRequest* r) {
    if (r->socket >= 0) close(r->socket);
    r->socket = -1;
}

// connected_host names the host the socket was opened for. It goes together with the socket, so
// http_start cannot match a host against a closed connection.
static void drop_connection(HttpRequest* r) {
    close_socket(r);
    std::free(r->connected_host);
    r->connected_host = nullptr;
}

// Returns true, the "done" answer of the step functions, so they can end with "return
// finish(...)".
static bool finish(HttpRequest* r, int status) {
    r->status = status;
    r->state = HTTP_DONE;
    return true;
}

// Ends the request with an engine status caused by the system error e.
static bool finish_with_error(HttpRequest* r, int status, int e) {
    r->error_number = e;
    return finish(r, status);
}

// Kept outside the record because http_collect may free the record before the caller asks for the
// number.
static int last_error_number;

int http_last_error_number() { return last_error_number; }

// Ends the request with 605 when nothing has moved for longer than the time-out, or when its whole deadline
// has passed however steadily bytes arrive; true when it is done.
static bool timeout_check(HttpRequest* r) {
    int64_t now = now_seconds();
    if (now - r->last_activity > HTTP_TIMEOUT_SECONDS || now - r->started > r->limits.deadline_seconds)
        finish(r, HTTP_REQUEST_TIMED_OUT);
    return r->state == HTTP_DONE;
}

// Whether n more body bytes stay within the request's answer limit.
static bool body_fits(const HttpRequest* r, int64_t n) {
    return n >= 0 && (int64_t)r->body_length + n <= (int64_t)r->limits.answer_max;
}

// Makes room for one byte at position len, doubling so one byte always stays free for a terminating NUL.
static bool room_for_byte(char** buf, uint32_t* cap, uint32_t len) {
    if (!*buf) {
        *buf = (char*)std::malloc(BUFFER_START);
        if (!*buf) return false;
        *cap = BUFFER_START;
    }
    // With a capacity of 256, position 254 still fits because 255 is left for the NUL; position
    // 255 makes the buffer grow to 512.
    if (len + 1 < *cap) return true;
    if (*cap >= BUFFER_LIMIT) return false;
    char* grown = (char*)std::realloc(*buf, (size_t)*cap * 2);
    // After a failed realloc the old buffer is still valid and stays with the record, which frees
    // it later.
    if (!grown) return false;
    *buf = grown;
    *cap *= 2;
    return true;
}

// Decimal number as atoi reads it (leading blanks, optional sign), saturating instead of overflowing.
static int32_t parse_decimal(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') s++;
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        v = v * 10 + (*s - '0');
        // Holding the value one above INT32_MAX keeps v * 10 within 64 bits however many digits
        // follow, and still lets both signs saturate below.
        if (v > INT32_MAX) v = (int64_t)INT32_MAX + 1;
    }
    if (negative) return v > INT32_MAX ? INT32_MIN : (int32_t)-v;
    return v > INT32_MAX ? INT32_MAX : (int32_t)v;
}

// Hexadecimal chunk size (leading blanks, optional 0x), up to the first ';'; saturates at INT32_MAX.
static int32_t parse_hex(const char* s) {
    while (*s == ' ' || *s == '\t') s++;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    int64_t v = 0;
    for (;; s++) {
        int d;
        if (*s >= '0' && *s <= '9') d = *s - '0';
        else if (*s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
        else if (*s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
        else break;
        // "1A" gives 1 * 16 + 10 = 26; text without a leading hex digit gives 0.
        v = v * 16 + d;
        if (v > INT32_MAX) v = INT32_MAX;
    }
    return (int32_t)v;
}

// Compares by length and bytes, since line_buffer gets its NUL only in parse_line and a line may
// itself contain NUL bytes.
static bool line_is(const HttpRequest* r, const char* text) {
    size_t n = std::strlen(text);
    return r->line_length == n && std::memcmp(r->line_buffer, text, n) == 0;
}

static bool line_begins(const HttpRequest* r, const char* text) {
    size_t n = std::strlen(text);
    return r->line_length >= n && std::memcmp(r->line_buffer, text, n) == 0;
}

// The regular end of an answer: unlike finish it keeps the server's status, and it sets
// response_complete, without which http_collect does not keep the connection.
static void end_response(HttpRequest* r) {
    r->state = HTTP_DONE;
    r->response_complete = true;
}

// One complete response line (without its line break) in line_buffer.
static void parse_line(HttpRequest* r) {
    r->line_buffer[r->line_length] = 0;
    if (r->expect_chunk_size) {
        char* semicolon = (char*)std::memchr(r->line_buffer, ';', r->line_length);
        if (semicolon) *semicolon = 0;
        r->remaining = parse_hex(r->line_buffer);
        if (semicolon) *semicolon = ';';
        r->expect_chunk_size = false;
        if (!body_fits(r, r->remaining)) {
            finish(r, HTTP_ANSWER_TOO_LARGE);
            return;
        }
        if (r->remaining == 0) r->chunked = false;
    }
    if (r->line_length == 0) {
        r->remaining = r->content_length;
        r->expect_chunk_size = r->chunked;
        if (r->content_length == 0 && !r->chunked && r->status != 100) end_response(r);
    } else if (line_begins(r, "HTTP/")) {
        const char* space = (const char*)std::memchr(r->line_buffer, ' ', r->line_length);
        if (space) {
            r->status = parse_decimal(space + 1);
        } else {
            finish(r, HTTP_MALFORMED_RESPONSE);
        }
    } else if (line_begins(r, "Content-Length: ")) {
        int32_t n = parse_decimal(r->line_buffer + 16);
        r->content_length = n < 0 ? 0 : n;
        r->framed = true;
        if (!body_fits(r, r->content_length)) finish(r, HTTP_ANSWER_TOO_LARGE);
    } else if (line_is(r, "Transfer-Encoding: chunked")) {
        r->chunked = true;
        r->framed = true;
    } else if (line_is(r, "Connection: close")) {
        r->connection_close = true;
    }
    r->line_length = 0;
}

static void parse_byte(HttpRequest* r, char c) {
    if (r->remaining > 0) {
        r->remaining--;
        if (!body_fits(r, 1)) {
            finish(r, HTTP_ANSWER_TOO_LARGE);
            return;
        }
        if (!room_for_byte(&r->body, &r->body_capacity, r->body_length)) {
            finish(r, HTTP_INTERNAL_CLIENT_ERROR);
            return;
        }
        r->body[r->body_length++] = c;
        if (r->remaining == 0 && !r->chunked) end_response(r);
        return;
    }
    if (c == '\r') return;
    if (c != '\n') {
        if (r->line_length >= HTTP_LINE_MAX) {
            finish(r, HTTP_MALFORMED_RESPONSE);
            return;
        }
        if (!room_for_byte(&r->line_buffer, &r->line_capacity, r->line_length)) {
            finish(r, HTTP_INTERNAL_CLIENT_ERROR);
            return;
        }
        r->line_buffer[r->line_length++] = c;
        return;
    }
    parse_line(r);
}

// Returns how many bytes were used. Fewer than count means the answer ended, or failed, with bytes
// left over, which step_receive records in dropped_bytes.
int http_feed(HttpRequest* r, const char* bytes, int count) {
    for (int i = 0; i < count; i++) {
        parse_byte(r, bytes[i]);
        if (r->state == HTTP_DONE) return i + 1;
    }
    return count;
}

// Bytes that would end or split a request line or header line; a URL or header holding one is refused so
// that text taken from elsewhere cannot add lines to a request.
static bool has_line_breaking_byte(const char* s, bool space_too) {
    // The unsigned cast keeps bytes from 0x80 up from comparing as negative and being refused as
    // control characters.
    for (; *s; s++)
        if (*s == '\r' || *s == '\n' || (space_too && (unsigned char)*s <= ' ')) return true;
    return false;
}

bool http_split_url(const char* url, char** host, char** path) {
    *host = nullptr;
    *path = nullptr;
    if (has_line_breaking_byte(url, true)) return false;
    const char* h = std::strncmp(url, "http://", 7) == 0 ? url + 7 : url;
    const char* slash = std::strchr(h, '/');
    size_t host_len = slash ? (size_t)(slash - h) : std::strlen(h);
    if (host_len == 0 || h[host_len - 1] == ':') return false;
    *host = copy_text(h, host_len);
    *path = slash ? copy_text(slash, std::strlen(slash)) : copy_text("/", 1);
    if (!*host || !*path) {
        std::free(*host);
        std::free(*path);
        *host = *path = nullptr;
        return false;
    }
    return true;
}

bool http_resolve(const char* host, const char* port, sockaddr_in* address) {
    if (http_use_proxy) {
        *address = http_proxy_address;
        return true;
    }
    addrinfo hints{};
    // IPv4 only, because the address is kept in a sockaddr_in.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, port, &hints, &result) != 0 || !result) return false;
    bool ok = result->ai_family == AF_INET && result->ai_addrlen >= sizeof(sockaddr_in);
    if (ok) std::memcpy(address, result->ai_addr, sizeof(sockaddr_in));
    freeaddrinfo(result);
    return ok;
}

// Splits "name[:port]" at its first colon and resolves it; port "80" when none is given.
static bool resolve_host_port(const char* host_port, sockaddr_in* address) {
    const char* colon = std::strchr(host_port, ':');
    if (!colon) return http_resolve(host_port, "80", address);
    char* name = copy_text(host_port, (size_t)(colon - host_port));
    if (!name) return false;
    bool ok = http_resolve(name, colon + 1, address);
    std::free(name);
    return ok;
}

void http_init(const char* proxy) {
    // Without this, sending on a connection the peer has closed would kill the process; now send
    // fails with EPIPE and step_send handles it.
    std::signal(SIGPIPE, SIG_IGN);
    http_ready = true;
    // Must be off before the lookup below, or http_resolve would answer with the previous proxy
    // address instead of looking up the new one.
    http_use_proxy = false;
    if (proxy && *proxy) {
        sockaddr_in address{};
        if (resolve_host_port(proxy, &address)) {
            http_proxy_address = address;
            http_use_proxy = true;
        } else {
            // A proxy that cannot be resolved disables the engine: requests then end with 604
            // instead of going out directly.
            http_ready = false;
        }
    }
}

// Only stops new requests; records already started keep their sockets and memory until they are
// collected, aborted or closed.
void http_shutdown() { http_ready = false; }

HttpRequest* http_start(HttpRequest* r, const char* url, const char* post_body, int post_length,
                        bool keep_connection) {
    if (!r) {
        r = (HttpRequest*)std::calloc(1, sizeof(HttpRequest));
        if (!r) return nullptr;
        r->socket = -1;
        r->state = HTTP_RESOLVE;
    }
    // Set before any early failure: a caller that asked for a kept record holds on to it after collecting.
    r->keep_connection = keep_connection;
    r->limits = HttpLimits{};
    r->started = now_seconds();
    if (!r->line_buffer) {
        r->line_buffer = (char*)std::malloc(BUFFER_START);
        if (!r->line_buffer) return finish(r, HTTP_INTERNAL_CLIENT_ERROR), r;
        r->line_capacity = BUFFER_START;
    }
    r->line_length = 0;
    if (!http_ready) {
        finish(r, HTTP_NETWORK_NOT_AVAILABLE);
        return r;
    }
    if (r->state != HTTP_RESOLVE && r->state != HTTP_READY) {
        std::fputs("HTTP: unclean request restart state.\n", stderr);
        std::exit(1);
    }
    r->status = HTTP_INTERNAL_CLIENT_ERROR;
    r->error_number = 0;
    r->response_complete = false;
    r->framed = false;
    r->dropped_bytes = false;
    r->retried = false;
    r->answer_started = false;
    std::free(r->host);
    std::free(r->path);
    r->host = r->path = nullptr;
    if (!url || !http_split_url(url, &r->host, &r->path)) {
        finish(r, HTTP_UNSUPPORTED_PROTOCOL);
        return r;
    }
    if (http_use_proxy) {
        std::free(r->path);
        r->path = copy_text(url, std::strlen(url));
        if (!r->path) return finish(r, HTTP_INTERNAL_CLIENT_ERROR), r;
    }
    if (r->connected_host && std::strcmp(r->connected_host, r->host) != 0) {
        drop_connection(r);
        r->state = HTTP_RESOLVE;
    }
    if (r->state == HTTP_READY && r->socket < 0) r->state = HTTP_RESOLVE;
    r->reused = r->state == HTTP_READY;

    std::free(r->post_body);
    r->post_body = nullptr;
    r->post_length = 0;
    if (post_body) {
        size_t n = post_length > 0 ? (size_t)post_length : std::strlen(post_body);
        if (n > 0) {
            r->post_body = copy_text(post_body, n);
            if (!r->post_body) return finish(r, HTTP_INTERNAL_CLIENT_ERROR), r;
            r->post_length = (uint32_t)n;
        }
    }
    r->content_length = 0;
    r->chunked = false;
    r->expect_chunk_size = false;
    r->remaining = 0;
    r->connection_close = false;
    std::free(r->send_buffer);
    r->send_buffer = nullptr;
    r->send_length = 0;
    r->send_position = 0;
    r->last_activity = now_seconds();
    return r;
}

void http_set_limits(HttpRequest* r, const HttpLimits& limits) {
    if (r && r->state != HTTP_DONE) r->limits = limits;
}

// Call between http_start and the step that composes the request; a later header misses this
// request. A name or value with a line-breaking byte, or a lack of memory, leaves the header out
// without a report.
void http_add_header(HttpRequest* r, const char* name, const char* value) {
    if (!r || has_line_breaking_byte(name, true) || has_line_breaking_byte(value, false)) return;
    size_t nl = std::strlen(name), vl = std::strlen(value);
    // Name, ": ", value and "\n": "X-Auth-User" with "bob" takes 11 + 2 + 3 + 1 = 17 bytes, and
    // the NUL is added in the realloc.
    size_t add = nl + 2 + vl + 1;
    char* grown = (char*)std::realloc(r->extra_headers, r->extra_headers_length + add + 1);
    if (!grown) return;
    r->extra_headers = grown;
    char* p = grown + r->extra_headers_length;
    std::memcpy(p, name, nl);
    std::memcpy(p + nl, ": ", 2);
    std::memcpy(p + nl + 2, value, vl);
    p[nl + 2 + vl] = '\n';
    p[add] = 0;
    r->extra_headers_length += (uint32_t)add;
}

// Writes the whole request text into send_buffer and frees the extra headers and the body it took in.
static bool compose_request(HttpRequest* r) {
    bool post = r->post_length > 0;
    const char* method = post ? "POST " : "GET ";
    static const char VERSION[] = " HTTP/1.1\nHost: ";
    static const char CLOSE[] = "Connection: close\n";
    char length_line[40] = "";
    if (post) std::snprintf(length_line, sizeof length_line, "Content-Length: %d\n", (int)r->post_length);
    size_t method_len = std::strlen(method), path_len = std::strlen(r->path), host_len = std::strlen(r->host);
    // HTTP/1.1 connections stay open by default, so a kept connection needs no header line.
    size_t close_len = r->keep_connection ? 0 : sizeof CLOSE - 1;
    size_t length_len = std::strlen(length_line);
    // Must equal the sum of the put calls below exactly; put does no bounds check, and send_length
    // is taken from this value.
    size_t total = method_len + path_len + (sizeof VERSION - 1) + host_len + 1 + r->extra_headers_length +
                   close_len + length_len + 1 + r->post_length;
    char* text = (char*)std::malloc(total);
    if (!text) return false;
    char* p = text;
    auto put = [&p](const char* s, size_t n) {
        // The guard matters for extra_headers and post_body, which are null when their length is
        // 0.
        if (n) std::memcpy(p, s, n);
        p += n;
    };
    put(method, method_len);
    put(r->path, path_len);
    put(VERSION, sizeof VERSION - 1);
    put(r->host, host_len);
    put("\n", 1);
    if (post) put(CLOSE, close_len);
    put(r->extra_headers, r->extra_headers_length);
    if (!post) put(CLOSE, close_len);
    put(length_line, length_len);
    put("\n", 1);
    put(r->post_body, r->post_length);
    r->send_buffer = text;
    r->send_length = (uint32_t)total;
    r->send_position = 0;
    // send_buffer now holds copies, and a reconnect resends from there, so the originals can go.
    std::free(r->extra_headers);
    r->extra_headers = nullptr;
    r->extra_headers_length = 0;
    std::free(r->post_body);
    r->post_body = nullptr;
    r->post_length = 0;
    return true;
}

// A connection kept from an earlier request that the server has closed while it was idle is opened again,
// once, as long as no byte of the answer has arrived.
static bool may_reconnect(const HttpRequest* r) { return r->reused && !r->retried && !r->answer_started; }

// Goes back to HTTP_RESOLVED, not HTTP_RESOLVE, since server_address is still known. The whole
// text is sent again from its start, and retried makes a second failure final.
static void reconnect(HttpRequest* r) {
    drop_connection(r);
    r->retried = true;
    r->send_position = 0;
    r->state = HTTP_RESOLVED;
}

// These errors mean "try again later", not a broken connection.
static bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

// Looks the host up; the next step arms the connect timer.
static bool step_resolve(HttpRequest* r) {
    sockaddr_in address{};
    if (!resolve_host_port(r->host, &address)) return finish(r, HTTP_SERVER_NOT_FOUND);
    r->server_address = address;
    r->state = HTTP_RESOLVED;
    return false;
}

// Opens the non-blocking socket on the first call, then drives the connect until it is made.
static bool step_connect(HttpRequest* r) {
    if (r->socket < 0) {
        // Close-on-exec: the self-update replaces this process, and its successor must not inherit
        // connections it knows nothing of.
        r->socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (r->socket < 0) return finish(r, HTTP_INTERNAL_CLIENT_ERROR);
        std::free(r->connected_host);
        r->connected_host = copy_text(r->host, std::strlen(r->host));
        int flags = fcntl(r->socket, F_GETFL, 0);
        if (!r->connected_host || flags < 0 || fcntl(r->socket, F_SETFL, flags | O_NONBLOCK) < 0)
            return finish(r, HTTP_INTERNAL_CLIENT_ERROR);
    }
    // Called again on each step: EINPROGRESS and EALREADY mean the connect is still under way,
    // EISCONN that it has been made since the last call.
    if (connect(r->socket, (const sockaddr*)&r->server_address, sizeof r->server_address) == 0 ||
        errno == EISCONN) {
        r->state = HTTP_READY;
    } else if (errno != EINPROGRESS && errno != EALREADY && errno != EINTR) {
        return finish_with_error(r, HTTP_INTERNAL_CLIENT_ERROR, errno);
    }
    return timeout_check(r);
}

// Composes the request text; after a reconnect it is still there from the first attempt.
static bool step_compose(HttpRequest* r) {
    if (!r->send_buffer && !compose_request(r)) return finish(r, HTTP_INTERNAL_CLIENT_ERROR);
    r->state = HTTP_SENDING;
    // Restarts the idle timer, so the time spent connecting does not count against sending.
    r->last_activity = now_seconds();
    return false;
}

// Sends what the socket takes of the request text. The text is kept until the answer starts while a
// reconnect may still need it.
static bool step_send(HttpRequest* r) {
    ssize_t n = send(r->socket, r->send_buffer + r->send_position, r->send_length - r->send_position, 0);
    if (n < 0) {
        if (would_block(errno)) return timeout_check(r);
        if (may_reconnect(r)) return reconnect(r), false;
        return finish_with_error(r, HTTP_INTERNAL_CLIENT_ERROR, errno);
    }
    // send may take only part of the text; the next step continues from here.
    r->send_position += (uint32_t)n;
    if (r->send_position >= r->send_length) {
        if (!may_reconnect(r)) {
            std::free(r->send_buffer);
            r->send_buffer = nullptr;
        }
        r->state = HTTP_RECEIVING;
    }
    r->last_activity = now_seconds();
    return false;
}

// Reads one chunk of the answer into the parser.
static bool step_receive(HttpRequest* r) {
    char chunk[HTTP_RECEIVE_CHUNK];
    ssize_t n = recv(r->socket, chunk, sizeof chunk, 0);
    if (n < 0 && would_block(errno)) return timeout_check(r);
    if (n <= 0) {
        // Refused, reset, or closed by the server before the answer was complete.
        if (may_reconnect(r)) return reconnect(r), false;
        return finish_with_error(r, HTTP_INTERNAL_CLIENT_ERROR, n < 0 ? errno : ECONNRESET);
    }
    if (!r->answer_started) {
        r->answer_started = true;
        std::free(r->send_buffer);
        r->send_buffer = nullptr;
    }
    int used = http_feed(r, chunk, (int)n);
    if (used == (int)n) r->last_activity = now_seconds();
    else r->dropped_bytes = true;
    return r->state == HTTP_DONE || timeout_check(r);
}

// Does one state's work per call and returns true once the request is done; the caller repeats it
// until then. A new record starts at HTTP_RESOLVE, one with a kept connection at HTTP_READY, which
// skips the lookup and the connect.
bool http_step(HttpRequest* r) {
    switch (r->state) {
    case HTTP_RESOLVE:
        return step_resolve(r);
    case HTTP_RESOLVED:
        r->state = HTTP_CONNECTING;
        // Arms the connect timer only now, because the lookup in the step before may block for a
        // long time.
        r->last_activity = now_seconds();
        return false;
    case HTTP_CONNECTING:
        return step_connect(r);
    case HTTP_READY:
        return step_compose(r);
    case HTTP_SENDING:
        return step_send(r);
    case HTTP_RECEIVING:
        return step_receive(r);
    case HTTP_DONE:
        return true;
    }
    return true;
}

// total stays 0 while no Content-Length has been seen, which for a chunked answer can be until its
// end.
void http_progress(const HttpRequest* r, int* total, int* received) {
    if (total) *total = r ? r->content_length : 0;
    if (received) *received = r ? (int)r->body_length : 0;
}

// Waits briefly until the socket can make progress, so that a waiting caller does not spin.
static void wait_for_socket(const HttpRequest* r) {
    short events = 0;
    if (r->state == HTTP_CONNECTING || r->state == HTTP_SENDING) events = POLLOUT;
    else if (r->state == HTTP_RECEIVING) events = POLLIN;
    // The other states do not depend on the socket, so their next step can run at once.
    if (!events || r->socket < 0) return;
    pollfd p{r->socket, events, 0};
    // The result does not matter: the next step tries the socket anyway, and the short limit lets
    // it check the time-out.
    poll(&p, 1, COLLECT_POLL_MS);
}

// Leaves the body, socket and connected_host alone. The pointers are nulled because a kept record
// lives on: http_start allocates line_buffer anew, and http_close takes a non-null one as a sign
// of an uncollected request.
static void free_request_texts(HttpRequest* r) {
    std::free(r->host);
    std::free(r->path);
    std::free(r->post_body);
    std::free(r->line_buffer);
    std::free(r->extra_headers);
    std::free(r->send_buffer);
    r->host = r->path = r->post_body = r->line_buffer = r->extra_headers = r->send_buffer = nullptr;
    r->post_length = r->extra_headers_length = r->send_length = r->send_position = 0;
    r->line_capacity = r->line_length = 0;
}

char* http_collect(HttpRequest* r, int* status, int* length) {
    last_error_number = 0;
    if (!r) {
        if (status) *status = HTTP_INTERNAL_CLIENT_ERROR;
        if (length) *length = 0;
        return nullptr;
    }
    while (!http_step(r)) {
        if (r->limits.cancelled && r->limits.cancelled()) {
            finish(r, HTTP_CANCELLED);
            break;
        }
        wait_for_socket(r);
    }
    if (r->status >= HTTP_INTERNAL_CLIENT_ERROR) last_error_number = r->error_number;
    free_request_texts(r);
    char* body = r->body;
    if (body) body[r->body_length] = 0;
    if (status) *status = r->status;
    if (length) *length = body ? (int)r->body_length : 0;
    r->body = nullptr;
    r->body_capacity = r->body_length = 0;
    r->content_length = 0;
    // The socket can carry the next request only when this answer ended exactly where its framing said.
    bool reusable = r->response_complete && r->framed && !r->dropped_bytes && !r->connection_close;
    if (r->keep_connection && reusable) {
        r->state = HTTP_READY;
    } else if (r->keep_connection) {
        drop_connection(r);
        r->state = HTTP_RESOLVE;
    } else {
        drop_connection(r);
        std::free(r);
    }
    return body;
}

// Drops a request in any state without waiting for its answer; r is invalid afterwards.
void http_abort(HttpRequest* r) {
    if (!r) return;
    free_request_texts(r);
    std::free(r->body);
    drop_connection(r);
    std::free(r);
}

// Unlike http_abort, this first waits for a request still under way and discards its body.
void http_close(HttpRequest* r) {
    if (!r) return;
    if (r->line_buffer) {
        // Keeps http_collect from freeing r, which http_abort below still needs.
        r->keep_connection = true;
        std::free(http_collect(r, nullptr, nullptr));
    }
    http_abort(r);
}

char* http_get(const char* url, int* status, int* length, const HttpLimits* limits) {
    HttpRequest* r = http_start(nullptr, url, nullptr, 0, false);
    if (limits) http_set_limits(r, *limits);
    return http_collect(r, status, length);
}

const char* http_status_text(int code) {
    switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 306: return "Switch Proxy";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Unordered Collection";
    case 426: return "Upgrade Required";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 509: return "Bandwidth Limit Exceeded";
    case 510: return "Not Extended";
    case 600: return "Internal Client Error";
    case 601: return "Unsupported Protocol";
    case 602: return "Server Not Found";
    case 603: return "Malformed Response";
    case 604: return "Network Not Available";
    case 605: return "Request Timed Out";
    case 606: return "Answer Too Large";
    case 607: return "Cancelled";
    default: return "Unknown Status Code";
    }
}
