// Web sessions: the cookie, its stored hash, the form token made from it, and the sign-in and sign-out forms.
#include "web/session.h"

#include "protocol/check.h"
#include "protocol/handlers.h"
#include "web/page_frame.h"
#include "web/web_forms.h"

#include "net/http/md5.h"

#include <ctime>
#include <sodium.h>

namespace {

// Turns a session cookie into a visitor, and signs people in and out. web_visitor runs first for a
// page request; the WebVisitor it returns carries the user, the session's hash and its form token
// to the code that builds forms and to web_post_trusted, which tests the posts they send. Signing
// in has no session to lean on, so signin_reply puts one random token in both the form and a short
// cookie, and signin_request compares the two before it checks the password. start_session then
// stores the new session before handing out its cookie.
constexpr const char* SESSION_COOKIE = "zubrik_session";
constexpr const char* SIGNIN_COOKIE = "zubrik_form";  // the sign-in form's token before there is a session
constexpr size_t SESSION_BYTES = 32;
constexpr size_t PASSWORD_MAX = 255;  // the client's password field
constexpr const char* MSG_FOREIGN_FORM =
    "This form was not sent from this site's own page. Please open the page again and retry.";

// Two lowercase digits per byte, high half first: 0xA7 gives "a7". A 32-byte digest becomes 64
// characters.
std::string hex_of(const unsigned char* bytes, size_t n) {
    static const char hex[] = "0123456789abcdef";
    std::string t;
    for (size_t i = 0; i < n; ++i) {
        t += hex[bytes[i] >> 4];
        t += hex[bytes[i] & 15];
    }
    return t;
}

// The store keeps a session under the SHA-256 of its cookie, so that a copy of the database signs nobody in.
std::string session_hash_of(const std::string& cookie) {
    // The digest is taken over the cookie's hex text, not over the 32 bytes it spells. Changing
    // that would leave every stored session unfindable.
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, (const unsigned char*)cookie.data(), cookie.size());
    return hex_of(digest, sizeof digest);
}

// The form token of a session: a keyed hash of its cookie, which only this session's pages can know.
std::string form_token_of(const std::string& cookie) {
    // The fixed text is the message and the cookie is the key, so the token differs from the
    // stored hash of the same cookie and does not reveal the cookie to a page that shows it.
    static const char purpose[] = "zubrik web form token";
    unsigned char token[16];
    // The cookie is the key, and libsodium takes at most 64 bytes of key here. web_visitor lets
    // through exactly 64 hex digits, so the length fits; a larger SESSION_BYTES would break this
    // call.
    crypto_generichash(token, sizeof token, (const unsigned char*)purpose, sizeof purpose - 1,
                       (const unsigned char*)cookie.data(), cookie.size());
    return hex_of(token, sizeof token);
}

// Browsers do not send a Secure cookie back over plain http, so the attribute is set only when the
// public URL says https.
bool secure_site() { return g_server.public_url.starts_with("https://"); }

// A browser replaces or drops a cookie only when name and path match the one it holds, so clearing
// must repeat the path used when setting. A max_age of 0 makes it drop the cookie.
std::string cookie_header(const char* name, const std::string& value, const char* path, const char* same_site,
                          int64_t max_age) {
    return std::string(name) + "=" + value + "; Path=" + path + "; HttpOnly; SameSite=" + same_site +
           "; Max-Age=" + std::to_string(max_age) + (secure_site() ? "; Secure" : "");
}

// Where a sign-in leads: a path of this site only (never "//host"), else the front page.
std::string local_path(const std::string* next) {
    // A browser reads "//host/x" as another site, hence the second slash is refused. A null next
    // is allowed, as from a request without the argument.
    if (!next || next->empty() || (*next)[0] != '/' || next->starts_with("//") || next->size() > 512) return "/";
    // Spaces and control bytes would damage the Location header, and browsers treat a backslash as
    // a slash, so "/\host" would leave the site. "/save/12" passes unchanged.
    for (unsigned char c : *next)
        if (c <= ' ' || c >= 0x7F || c == '\\') return "/";
    return *next;
}

// The token is put in as it is because random_hex makes only hex digits; name and next come from
// the request and must be escaped.
std::string signin_form(const std::string& token, const std::string& name, const std::string& next) {
    return "<form class=\"stacked\" method=\"post\" action=\"/signin\">\n"
           "<input type=\"hidden\" name=\"token\" value=\"" + token + "\">\n"
           "<input type=\"hidden\" name=\"next\" value=\"" + html_escape_text(next) + "\">\n"
           "<label for=\"name\">User name</label>\n"
           "<input id=\"name\" name=\"name\" required maxlength=\"63\" autocomplete=\"username\" value=\"" +
           html_escape_text(name) + "\">\n"
           "<label for=\"password\">Password</label>\n"
           "<input id=\"password\" name=\"password\" type=\"password\" required maxlength=\"255\" "
           "autocomplete=\"current-password\">\n"
           "<button type=\"submit\">Sign in</button>\n</form>\n";
}

// The sign-in page with a fresh form token, in a cookie that only this form's posts get.
Reply signin_reply(const WebVisitor& visitor, int status, const std::string& name, const std::string& next,
                   const std::string& message) {
    // 16 bytes give the 32 digits signin_request asks for. Each reply makes a new token, so the
    // form shown after a refusal can be posted at once.
    std::string token = random_hex(16);
    std::string m = "<h1>Sign in</h1>\n";
    if (!message.empty()) m += "<p class=\"message\" role=\"alert\">" + html_escape_text(message) + "</p>\n";
    if (visitor.signed_in)
        m += "<p>You are signed in as <a href=\"/user/" + url_part(visitor.user.name) + "\">" +
             html_escape_text(visitor.user.name) + "</a>; signing in here changes the account.</p>\n";
    m += "<p>With the account you use in Zubrik's login dialog.";
    if (g_server.signup) m += " No account yet? <a href=\"/signup\">Create one</a>.";
    m += "</p>\n" + signin_form(token, name, next);
    Reply r = html(status, page(visitor, "Sign in", "", m));
    // The cookie holds the same token as the hidden field. Path "/signin" keeps it away from other
    // pages, and it lasts an hour, so a form left open longer is refused and shown anew.
    r.headers.push_back({"Set-Cookie", cookie_header(SIGNIN_COOKIE, token, "/signin", "Strict", 3600)});
    return r;
}

// A new session for the user: its cookie goes to the browser, its hash to the store.
Reply start_session(StoreDb* db, const StoreUser& user, const std::string& next) {
    std::string cookie = random_hex(SESSION_BYTES);
    int64_t now = (int64_t)time(nullptr);
    // The store's expiry and the cookie's Max-Age use the same 14 days, 1,209,600 seconds, counted
    // from sign-in; nothing here extends them later.
    StoreResult made = store_session_add(db, session_hash_of(cookie), user.id, now + WEB_SESSION_SECONDS, now);
    // Without a stored session the cookie would name nothing, so a failure returns before any
    // cookie is set.
    if (made != STORE_OK) return failure_page(WebVisitor{}, made);
    Reply r = redirect_to(next);
    r.headers.push_back({"Set-Cookie", cookie_header(SESSION_COOKIE, cookie, "/", "Lax", WEB_SESSION_SECONDS)});
    // The form token has done its work; an empty value with Max-Age 0 on the same path removes it.
    r.headers.push_back({"Set-Cookie", cookie_header(SIGNIN_COOKIE, "", "/signin", "Strict", 0)});
    r.user = user.name;
    return r;
}

}  // namespace

WebVisitor web_visitor(StoreDb* db, const Request& request) {
    WebVisitor visitor;
    std::string cookie = cookie_value(request, SESSION_COOKIE);
    // A malformed cookie costs no store query, and the fixed length is what form_token_of relies
    // on for its key.
    if (!is_lower_hex(cookie, SESSION_BYTES * 2)) return visitor;
    std::string hash = session_hash_of(cookie);
    // The lookup writes straight into visitor.user, so a refusal returns a new WebVisitor instead
    // of one half filled. A store failure also counts as nobody signed in.
    if (store_session_user(db, hash, (int64_t)time(nullptr), &visitor.user) != STORE_OK || visitor.user.banned)
        return WebVisitor{};
    visitor.signed_in = true;
    visitor.session_hash = hash;
    visitor.form_token = form_token_of(cookie);
    return visitor;
}

StoreViewer web_viewer(const WebVisitor& visitor) {
    if (!visitor.signed_in) return StoreViewer{};
    return StoreViewer{visitor.user.id, visitor.user.is_admin};
}

// The token is hex, so it needs no escaping. For nobody signed in it is empty, and
// web_post_trusted refuses such a post.
std::string form_token_field(const WebVisitor& visitor) {
    return "<input type=\"hidden\" name=\"token\" value=\"" + visitor.form_token + "\">";
}

// The order matters: token may be null when the field is absent, and is tested before it is read.
bool web_post_trusted(const Request& request, const WebVisitor& visitor, const std::string* token) {
    return visitor.signed_in && same_origin(request) && token && !visitor.form_token.empty() &&
           same_secret(*token, visitor.form_token);
}

// Checks run from cheap to costly: Origin and form token, then the fields, then the password's
// length, and only then check_sign_in. Each refusal shows the form again with the destination
// kept, and from the length check on with the typed name too.
Reply signin_request(StoreDb* db, const Request& request, const WebVisitor& visitor) {
    const std::string* next_arg = arg(request, "next");
    if (request.method != "POST") return signin_reply(visitor, 200, "", local_path(next_arg), "");
    WebForm fields;
    bool is_form = read_web_form(request, &fields);
    const std::string* token = form_value(fields, "token");
    std::string cookie = cookie_value(request, SIGNIN_COOKIE);
    std::string next = local_path(form_value(fields, "next"));
    // A body that is not a form leaves fields empty, so token is null and the post ends here with
    // 403.
    if (!same_origin(request) || !token || !is_lower_hex(*token, 32) || !same_secret(cookie, *token))
        return signin_reply(visitor, 403, "", next, MSG_FOREIGN_FORM);
    const std::string* name = form_value(fields, "name");
    const std::string* password = form_value(fields, "password");
    if (!is_form || !name || !password) return signin_reply(visitor, 400, "", next, "The form could not be read. Please try again.");
    // An overlong password gets the same words as a wrong one and is never hashed.
    if (password->size() > PASSWORD_MAX) return signin_reply(visitor, 200, *name, next, "Wrong user name or password.");
    // The key is what the client keeps and signs with: the MD5 hex of the password.
    char key[33];
    md5_hex(key, password->c_str(), (uint32_t)password->size());
    StoreUser user;
    Reply refusal;
    bool accepted = check_sign_in(db, *name, key, request.client_address, &user, &refusal);
    // The key is wiped before the result is looked at, so both outcomes leave no copy in this
    // buffer.
    sodium_memzero(key, sizeof key);
    if (!accepted) return signin_reply(visitor, refusal.status, *name, next, refusal.body);
    // Signing in again replaces the session the browser had.
    if (visitor.signed_in) store_session_delete(db, visitor.session_hash);
    // Reached only after the password was accepted, so a failed attempt leaves the browser's old
    // session in place.
    return start_session(db, user, next);
}

Reply signout_request(StoreDb* db, const Request& request, const WebVisitor& visitor) {
    WebForm fields;
    // The result can be ignored: a body that is not a form gives no token, and the next check
    // refuses it.
    read_web_form(request, &fields);
    if (!web_post_trusted(request, visitor, form_value(fields, "token"))) return forbidden_page(visitor);
    StoreResult ended = store_session_delete(db, visitor.session_hash);
    // A session already gone from the store is as good as ended, so the cookie is still cleared.
    // On other failures the cookie stays, and the visitor can try again.
    if (ended != STORE_OK && ended != STORE_NOT_FOUND) return failure_page(visitor, ended);
    Reply r = redirect_to("/");
    r.headers.push_back({"Set-Cookie", cookie_header(SESSION_COOKIE, "", "/", "Lax", 0)});
    return r;
}
