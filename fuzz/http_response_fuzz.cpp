// Fuzz target for the HTTP response parser: the input is what a server sends back, received through a real
// socket by the engine's own receive step, and once more fed in single bytes, which must give the same result.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "net/http/http.h"

static constexpr size_t MAX_INPUT = 60000;   // stays below the socket buffer, so one write never blocks

struct Outcome {
    HttpState state;
    int status;
    uint32_t body_length;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (http_init(nullptr), true);
    (void)ready;
    if (size > MAX_INPUT) size = MAX_INPUT;
    bool keep = size > 0 && (data[0] & 1);

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL, 0) | O_NONBLOCK);
    if (size > 0 && write(pair[1], data, size) != (ssize_t)size) abort();
    close(pair[1]);

    // A request that has sent its text and waits for the answer on the socket.
    HttpRequest* r = http_start(nullptr, "http://127.0.0.1/", nullptr, 0, keep);
    r->socket = pair[0];
    r->connected_host = strdup(r->host);
    r->state = HTTP_RECEIVING;
    int steps = 0;
    while (!http_step(r)) {
        if (++steps > 100000) abort();   // the request must end once the peer has closed
    }
    Outcome via_socket{r->state, r->status, r->body_length};
    bool parser_ended = r->response_complete || r->status == HTTP_MALFORMED_RESPONSE;

    // The same bytes in single-byte pieces.
    HttpRequest* f = http_start(nullptr, "http://127.0.0.1/", nullptr, 0, false);
    f->state = HTTP_RECEIVING;
    for (size_t i = 0; i < size && f->state != HTTP_DONE; i++) http_feed(f, (const char*)data + i, 1);
    if (parser_ended) {
        if (f->state != HTTP_DONE || f->status != via_socket.status || f->body_length != via_socket.body_length ||
            (f->body_length && memcmp(f->body, r->body, f->body_length) != 0))
            abort();
    }
    http_abort(f);

    int status = 0, length = 0;
    char* body = http_collect(r, &status, &length);
    if (status != via_socket.status || length < 0 || (size_t)length > size) abort();
    if (body && body[length] != 0) abort();
    free(body);
    if (keep) http_close(r);
    return 0;
}
