// The HTTP/1.1 client engine: one non-blocking request record stepped by its caller, optional kept
// connections, an optional proxy, and the texts of the status codes.
#pragma once
#include <cstdint>
#include <netinet/in.h>

enum HttpState : int {
    HTTP_RESOLVE = 0,     // the server address is to be looked up
    HTTP_RESOLVED = 1,    // the address is known; the next step arms the connect timer
    HTTP_CONNECTING = 2,  // a non-blocking connect is under way
    HTTP_READY = 3,       // connected, request not composed yet; also the idle state of a kept connection
    HTTP_SENDING = 4,     // the request text is being sent
    HTTP_RECEIVING = 5,   // the response is being read and parsed
    HTTP_DONE = 6,        // finished; `status` tells how
};

constexpr int HTTP_TIMEOUT_SECONDS = 15;
constexpr int HTTP_RECEIVE_CHUNK = 4096;
// What a request may take when its caller names no limits of its own: the body of its answer, and the seconds
// from its start to the end of its answer, however steadily bytes arrive.
constexpr uint32_t HTTP_ANSWER_MAX = 4u << 20;
constexpr int HTTP_DEADLINE_SECONDS = 60;
// The longest status or header line an answer may have.
constexpr uint32_t HTTP_LINE_MAX = 8192;

// Status codes set by the engine itself.
enum : int {
    HTTP_INTERNAL_CLIENT_ERROR = 600,
    HTTP_UNSUPPORTED_PROTOCOL = 601,
    HTTP_SERVER_NOT_FOUND = 602,
    HTTP_MALFORMED_RESPONSE = 603,
    HTTP_NETWORK_NOT_AVAILABLE = 604,
    HTTP_REQUEST_TIMED_OUT = 605,
    HTTP_ANSWER_TOO_LARGE = 606,  // larger than the request can legitimately carry
    HTTP_CANCELLED = 607,         // the person cancelled it while it waited
};

// The bounds of one request: the largest answer body it accepts, the seconds it may take in all, and a check
// polled while a caller waits for it (nullptr: it cannot be cancelled), true to give up.
struct HttpLimits {
    uint32_t answer_max = HTTP_ANSWER_MAX;
    int deadline_seconds = HTTP_DEADLINE_SECONDS;
    bool (*cancelled)() = nullptr;
};

// One request, or one kept connection between requests. Heap record made by http_start.
struct HttpRequest {
    HttpState state;
    int64_t last_activity;        // clock seconds of the last progress
    bool keep_connection;         // socket and record survive http_collect
    int32_t status;               // HTTP status, or 600..605
    int32_t error_number;         // the system's error (errno) behind an engine status, 0 when none
    char* host;                   // host part of the URL, with ":port" if given
    char* path;                   // request target (the whole URL through a proxy)
    char* extra_headers;          // "Name: value\n" lines added by the caller
    uint32_t extra_headers_length;
    char* post_body;              // body to POST; length 0 means GET
    uint32_t post_length;
    sockaddr_in server_address;
    char* send_buffer;            // the composed request text
    uint32_t send_length;
    uint32_t send_position;
    char* line_buffer;            // response line being assembled
    uint32_t line_capacity;
    uint32_t line_length;
    char* body;                   // response body so far
    uint32_t body_capacity;
    uint32_t body_length;
    bool chunked;                 // chunked coding and the last chunk not seen yet
    bool expect_chunk_size;       // the next complete line is a chunk-size line
    int32_t remaining;            // body bytes still to read (whole content or current chunk)
    int32_t content_length;       // last "Content-Length: " value, 0 if none
    bool connection_close;        // the server sent "Connection: close"
    int socket;                   // -1 when there is none
    char* connected_host;         // host the socket was opened for
    // Bookkeeping of the connection itself.
    bool response_complete;       // the parser ended the response cleanly
    bool framed;                  // the answer gave its length or chunked coding
    bool dropped_bytes;           // bytes behind the end of the answer were thrown away
    bool reused;                  // this request went out on a connection kept from an earlier one
    bool retried;                 // the one transparent reconnect of a reused connection has been spent
    bool answer_started;          // at least one byte of the answer has arrived
    HttpLimits limits;            // set by http_start to the defaults, by http_set_limits to the caller's
    int64_t started;              // clock seconds of http_start, for the deadline
};

// Seconds clock used for the time-out; tests install their own. nullptr restores time().
using HttpClock = int64_t (*)();
void http_set_clock(HttpClock clock);

// Ignores SIGPIPE, marks the engine ready and, with a proxy "host[:port]" (nullptr or "" for none), resolves
// it once; an unresolvable proxy leaves the engine unusable (every request ends with 604).
void http_init(const char* proxy);
void http_shutdown();

// Starts (request nullptr) or restarts a kept idle record. post_body nullptr means GET; post_length 0 with a
// body means its text length. No network activity happens here.
HttpRequest* http_start(HttpRequest* request, const char* url, const char* post_body, int post_length,
                        bool keep_connection);
// Replaces the defaults of a started request's limits; only before the first step.
void http_set_limits(HttpRequest* request, const HttpLimits& limits);
// Appends "name: value\n" to the extra headers; only before the first step. A name with a blank or control
// byte, or a value with a line break, is not added.
void http_add_header(HttpRequest* request, const char* name, const char* value);
// At most one state per call; true once the request is in HTTP_DONE. Never blocks except in name lookup.
bool http_step(HttpRequest* request);
// Content-Length (0 while unknown or for chunked answers) and body bytes received so far; either may be null.
void http_progress(const HttpRequest* request, int* total, int* received);
// Finishes the request, reports status and body length, and hands over the body (NUL-terminated; nullptr if
// no byte arrived). A record without keep_connection is destroyed; a kept one stays for the next http_start.
char* http_collect(HttpRequest* request, int* status, int* length);
// The system's error (errno) behind the engine status of the request collected last, 0 when there was none
// (or the status came from the server).
int http_last_error_number();
// Destroys a record, first collecting (and discarding) a response still under way.
void http_close(HttpRequest* request);
// Destroys a record at once, without waiting for a response still under way.
void http_abort(HttpRequest* request);

// Blocks until the answer is complete, within the limits (nullptr: the defaults).
char* http_get(const char* url, int* status, int* length, const HttpLimits* limits = nullptr);

const char* http_status_text(int code);

// Splits "[http://]host[:port][/path]" into newly allocated host and path ("/" when there is none); false
// when the host is empty or ends in ':', or the URL holds a blank or control byte.
bool http_split_url(const char* url, char** host, char** path);
// Looks up an IPv4 address (or returns the proxy's when one is in use).
bool http_resolve(const char* host, const char* port, sockaddr_in* address);

// Feeds received bytes to the response parser; returns how many were used (fewer when the response ended).
int http_feed(HttpRequest* request, const char* bytes, int count);
