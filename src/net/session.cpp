// The one ServerSession of the program and the signed login request.
#include "net/session.h"
#include "net/request_limits.h"
#include "protocol/requests.h"
#include <cstdlib>
#include <cstring>
#include "net/current_save.h"
#include "net/http/form.h"
#include "net/http/http.h"
#include "net/http/md5.h"
#include "net/server_config.h"
#include "net/server_reply.h"

ServerSession server_session;

void session_reset() { std::memset(&server_session, 0, sizeof server_session); }

void session_sign_out() {
    session_reset();
    current_save.is_own = false;
}

namespace {

// The name and the key of the password into the session, not yet signed in.
void take_credentials(const char* user, const char* password) {
    std::memset(server_session.user_name, 0, sizeof server_session.user_name);
    std::memcpy(server_session.user_name, user, strnlen(user, SESSION_TEXT_SIZE - 1));
    std::memset(server_session.auth_key, 0, sizeof server_session.auth_key);
    md5_hex(server_session.auth_key, password, (uint32_t)std::strlen(password));
}

// The session before a request changed it, put back when the request fails: a mistyped password does not
// sign out whoever was signed in.
struct SessionBefore {
    ServerSession session;
    bool own;
};

SessionBefore session_before() { return {server_session, current_save.is_own}; }

// Signed in after an "OK" answer (admin exactly for "OK ADMIN"); otherwise the problem of the answer, and
// whoever was signed in before stays signed in (else the session is signed out). True when signed in.
bool take_answer(int status, const char* body, int length, ServerProblem* problem, const SessionBefore& before) {
    bool ok = status == 200 && body && length >= 2 && body[0] == 'O' && body[1] == 'K';
    if (ok) {
        server_session.logged_in = true;
        server_session.is_admin = length == 8 && std::memcmp(body, "OK ADMIN", 8) == 0;
        current_save.is_own = current_save_owned_by(server_session.user_name);
    } else {
        if (status == 200) problem_set(problem, 0, body && length > 0 ? body : "The server refused the sign-in without a reason. Check the name and password.");
        else problem_from_answer(problem, status, body, length);
        if (before.session.logged_in) {
            server_session = before.session;
            current_save.is_own = before.own;
        } else {
            session_sign_out();
        }
    }
    return ok;
}

}  // namespace

bool session_sign_in(const char* user, const char* password, ServerProblem* problem) {
    const SessionBefore before = session_before();
    take_credentials(user, password);
    char url[SERVER_URL_MAX + 32];
    int status = 0, length = 0;
    char* body = nullptr;
    HttpLimits limits = request_limits(RequestId::LOGIN);
    if (server_url(url, (int)sizeof url, request_path(RequestId::LOGIN)))
        body = http_form_request(url, nullptr, nullptr, nullptr, server_session.user_name, server_session.auth_key,
                                 &status, &length, &limits);
    else
        status = HTTP_UNSUPPORTED_PROTOCOL;
    bool ok = take_answer(status, body, length, problem, before);
    std::free(body);
    return ok;
}

bool session_sign_up(const char* user, const char* password, ServerProblem* problem) {
    const SessionBefore before = session_before();
    take_credentials(user, password);
    char url[SERVER_URL_MAX + 32];
    int status = 0, length = 0;
    char* body = nullptr;
    // The account's key goes to the server once, in the form; nothing is signed yet.
    const char* names[] = {"name", "key", nullptr};
    const char* data[] = {server_session.user_name, server_session.auth_key};
    HttpLimits limits = request_limits(RequestId::SIGNUP);
    if (server_url(url, (int)sizeof url, request_path(RequestId::SIGNUP)))
        body = http_form_request(url, names, data, nullptr, nullptr, nullptr, &status, &length, &limits);
    else
        status = HTTP_UNSUPPORTED_PROTOCOL;
    bool ok = take_answer(status, body, length, problem, before);
    std::free(body);
    return ok;
}
