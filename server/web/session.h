// Who is signed in on the web: session cookies (random, kept by the store only as a hash, expiring), the
// sign-in and sign-out forms, and the checks every state-changing form of a signed-in visitor passes: sent
// from this site's own page (Origin) and carrying the session's own form token.
#pragma once
#include "httpd/server.h"
#include "store/store.h"

#include <string>

struct WebVisitor {
    bool signed_in = false;
    StoreUser user;            // the signed-in user (is_admin included)
    std::string session_hash;  // the store's name of the session; empty when nobody is signed in
    std::string form_token;    // the token every form of this session carries in its "token" field
};

// How long a session lasts from sign-in.
constexpr int64_t WEB_SESSION_SECONDS = 14 * 24 * 3600;

// The visitor of the request: the user of a live session cookie, else nobody (also when the user is banned: a
// ban ends every session at once, and signing in again tells why).
WebVisitor web_visitor(StoreDb* db, const Request& request);
// Whose hidden saves the visitor sees: their own, or all of them for an administrator.
StoreViewer web_viewer(const WebVisitor& visitor);
// The hidden field that carries the visitor's form token; every form of a signed-in visitor holds it.
std::string form_token_field(const WebVisitor& visitor);
// A post a signed-in visitor may act on: from this site's own page, with the session's token in "token".
bool web_post_trusted(const Request& request, const WebVisitor& visitor, const std::string* token);

// GET and POST /signin: the form, and signing in with the protocol login's checks and limits.
Reply signin_request(StoreDb* db, const Request& request, const WebVisitor& visitor);
// POST /signout: ends the session.
Reply signout_request(StoreDb* db, const Request& request, const WebVisitor& visitor);
