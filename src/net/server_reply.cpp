// Problems of server requests in words for the person at the screen, and the reading of "OK ..." answers.
#include "net/server_reply.h"
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "net/http/http.h"
#include "net/server_config.h"

namespace {

constexpr int HOST_TEXT_SIZE = SERVER_URL_MAX + 1;

// A server's address as a person would type it: the URL without "http://" and without its path.
void host_of(const char* url, char* out) {
    if (std::strncmp(url, "http://", 7) == 0) url += 7;
    std::snprintf(out, HOST_TEXT_SIZE, "%.*s", (int)std::strcspn(url, "/?#"), url);
}

// The system's words for an error number, beginning in lower case so that they can stand in brackets.
void reason_text(char* out, int size, int error_number) {
    std::snprintf(out, (size_t)size, "%s", std::strerror(error_number));
    out[0] = (char)std::tolower((unsigned char)out[0]);
}

// Errors of the connect itself: the server could not be reached at all.
bool unreachable(int error_number) {
    return error_number == ECONNREFUSED || error_number == EHOSTUNREACH || error_number == ENETUNREACH ||
           error_number == ETIMEDOUT || error_number == EADDRNOTAVAIL;
}

// Whether the host (with its port) is this machine, where a refused connection means no local server runs.
bool on_this_machine(const char* host) {
    return std::strncmp(host, "127.", 4) == 0 || std::strncmp(host, "localhost", 9) == 0;
}

// How to get a local server, on a line of its own: the launcher and the source tree's script start one.
constexpr const char LOCAL_SERVER_HINT[] = "\nTo have one here, start Zubrik with zubrik-desktop or scripts/run.sh.";

// The sentence of an engine status (600..607), with the system error behind it when there is one.
void engine_sentence(char* out, int status, int error_number, const char* url) {
    char host[HOST_TEXT_SIZE], reason[128];
    host_of(url, host);
    if (error_number) reason_text(reason, sizeof reason, error_number);
    switch (status) {
    case HTTP_UNSUPPORTED_PROTOCOL:
        std::snprintf(out, PROBLEM_TEXT_SIZE,
                      "The server address %.*s cannot be used (only http:// addresses can). Check the server: "
                      "setting.", SERVER_URL_MAX, url);
        return;
    case HTTP_SERVER_NOT_FOUND:
        std::snprintf(out, PROBLEM_TEXT_SIZE, "Cannot find the server %s. Check its name and the network.", host);
        return;
    case HTTP_MALFORMED_RESPONSE:
        std::snprintf(out, PROBLEM_TEXT_SIZE, "The server at %s sent an answer that cannot be read. Try again later.",
                      host);
        return;
    case HTTP_NETWORK_NOT_AVAILABLE:
        std::snprintf(out, PROBLEM_TEXT_SIZE, "The network is not available. Check the proxy: setting.");
        return;
    case HTTP_REQUEST_TIMED_OUT:
        std::snprintf(out, PROBLEM_TEXT_SIZE, "The server took too long to answer. Try again later.");
        return;
    case HTTP_ANSWER_TOO_LARGE:
        std::snprintf(out, PROBLEM_TEXT_SIZE,
                      "The server at %s sent more than this request can carry, so Zubrik stopped reading it.", host);
        return;
    case HTTP_CANCELLED:
        std::snprintf(out, PROBLEM_TEXT_SIZE, "Cancelled.");
        return;
    default:
        break;
    }
    if (error_number && unreachable(error_number))
        std::snprintf(out, PROBLEM_TEXT_SIZE, "Cannot reach the server at %s (%s).%s", host, reason,
                      error_number == ECONNREFUSED && on_this_machine(host) ? LOCAL_SERVER_HINT : "");
    else if (error_number)
        std::snprintf(out, PROBLEM_TEXT_SIZE, "The connection to the server at %s broke (%s). Try again.", host,
                      reason);
    else
        std::snprintf(out, PROBLEM_TEXT_SIZE, "Zubrik could not send the request to %s. Try again.", host);
}

// The sentence of a status the server sent, its own status text and code behind it.
void server_sentence(char* out, int status) {
    const char* text = http_status_text(status);
    if (status == 401 || status == 403)
        std::snprintf(out, PROBLEM_TEXT_SIZE, "The server refused: %s (%d). Sign in again.", text, status);
    else if (status == 404 || status == 410)
        std::snprintf(out, PROBLEM_TEXT_SIZE, "The server does not have it: %s (%d). It may have been deleted.",
                      text, status);
    else if (status >= 500)
        std::snprintf(out, PROBLEM_TEXT_SIZE, "The server failed: %s (%d). Try again later.", text, status);
    else
        std::snprintf(out, PROBLEM_TEXT_SIZE, "The server did not accept the request: %s (%d).", text, status);
}

}  // namespace

void problem_set(ServerProblem* problem, int code, const char* text) {
    problem->code = code;
    size_t n = text ? strnlen(text, PROBLEM_TEXT_SIZE - 1) : 0;
    if (n) std::memcpy(problem->text, text, n);
    problem->text[n] = '\0';
}

void problem_for_url(ServerProblem* problem, int status, const char* url) {
    problem->code = status;
    if (status >= HTTP_INTERNAL_CLIENT_ERROR)
        engine_sentence(problem->text, status, http_last_error_number(), url ? url : "");
    else server_sentence(problem->text, status);
}

void problem_from_status(ServerProblem* problem, int status) { problem_for_url(problem, status, server_base_url()); }

// Printable text with a space in it that ends with a full stop (a line feed after it allowed).
static bool is_sentence(const char* body, int length) {
    if (!body || length < 2) return false;
    if (body[length - 1] == '\n') --length;
    bool space = false;
    for (int i = 0; i < length; i++) {
        if (body[i] < ' ' || body[i] > '~') return false;
        space = space || body[i] == ' ';
    }
    return space && body[length - 1] == '.';
}

void problem_from_answer(ServerProblem* problem, int status, const char* body, int length) {
    if ((status == 429 || status == 503) && is_sentence(body, length)) {
        problem_set(problem, status, body);
        size_t n = std::strlen(problem->text);
        if (n && problem->text[n - 1] == '\n') problem->text[n - 1] = '\0';
        return;
    }
    problem_from_status(problem, status);
}

bool server_answer_accepted(int status, const char* body, int length, const char** rest, ServerProblem* problem) {
    *rest = nullptr;
    if (status != 200) {
        problem_from_answer(problem, status, body, length);
        return false;
    }
    if (!body || length <= 0) return true;
    if (length < 2 || body[0] != 'O' || body[1] != 'K') {
        problem_set(problem, 0, body);
        return false;
    }
    if (length > 2) *rest = body + 3;
    return true;
}
