// The page frame: head, header, footer, the answer's headers, and the small text helpers of every page.
#include "web/page_frame.h"

#include "web/web_forms.h"
#include "web/web_pages.h"

#include <ctime>

namespace {

// Puts the site's pages together: page writes the document around a finished main part, html turns
// a document into a Reply with the common headers, and the error pages join the two. Title and
// query are escaped inside page, while main_part and head go in as they are, so their builders
// must escape the texts in them. The visitor decides what the header offers. Redirects carry no
// page and skip html and its headers.
const char* const HTML_TYPE = "text/html; charset=utf-8";

// Pages and pictures may come from this server only, no page runs a script but our own files, and none sits
// in a frame.
const char* const CONTENT_POLICY =
    "default-src 'none'; img-src 'self'; style-src 'self'; script-src 'self'; connect-src 'none'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// A time in UTC, written by strftime's format.
std::string utc_time(int64_t seconds, const char* format) {
    const time_t t = (time_t)seconds;
    // gmtime_r fills this local struct, where gmtime would share one between threads.
    struct tm utc;
    gmtime_r(&t, &utc);
    // Both formats in use give 20 characters for a four-digit year; a longer one must stay within
    // 39 and the closing zero, or strftime leaves the text undefined.
    char text[40];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

// Who is signed in, with the way out; or the ways in.
std::string visitor_part(const WebVisitor& visitor) {
    if (!visitor.signed_in) {
        std::string out = "<nav class=\"account\"><a href=\"/signin\">Sign in</a>";
        if (g_server.signup) out += " <a href=\"/signup\">Create account</a>";
        return out + "</nav>\n";
    }
    // Signing out is a POST with the form token because it changes something; a plain link could
    // be followed from another site. The moderation link is only a convenience, as
    // moderation_request checks the administrator again.
    return "<nav class=\"account\"><span>Signed in as <a class=\"me\" href=\"/user/" + url_part(visitor.user.name) +
           "\">" + html_escape(visitor.user.name) + "</a></span>\n" +
           (visitor.user.is_admin ? "<a href=\"/moderation\">Moderation</a>\n" : "") +
           "<form method=\"post\" action=\"/signout\">" +
           form_token_field(visitor) + "<button type=\"submit\">Sign out</button></form></nav>\n";
}

}  // namespace

Reply html(int status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = HTML_TYPE;
    // The policy blocks inline scripts and styles, so whatever a page needs must be a file of this
    // server, like the copy link's script. With no-cache a browser asks again before it reuses a
    // page, which matters as the header shows who is signed in.
    r.headers = {{"Content-Security-Policy", CONTENT_POLICY},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Referrer-Policy", "same-origin"},
                 {"Cache-Control", "no-cache"}};
    return r;
}

std::string page(const WebVisitor& visitor, const std::string& title, const std::string& query,
                 const std::string& main_part, const std::string& head) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    out += html_escape(title);
    out += " - Zubrik</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n";
    // Finished HTML such as the feed link or the preview metadata, or empty.
    out += head;
    out += "</head>\n<body>\n<header>\n<a class=\"home\" href=\"/\">Zubrik</a>\n"
           "<form class=\"search\" role=\"search\" action=\"/\" method=\"get\">\n"
           "<label for=\"q\">Search</label>\n<input id=\"q\" name=\"q\" type=\"search\" maxlength=\"255\" value=\"";
    // Puts the visitor's search back into the box; pages that are no search pass an empty text.
    out += html_escape(query);
    out += "\" placeholder=\"name, tag, user:NAME, sort:date\">\n<button type=\"submit\">Search</button>\n</form>\n";
    out += visitor_part(visitor);
    out += "</header>\n<main>\n";
    out += main_part;
    out += "</main>\n<footer>Shared simulations of Zubrik, the physics sandbox. Open a downloaded simulation with "
           "<code>zubrik FILE</code>.</footer>\n</body>\n</html>\n";
    return out;
}

Reply not_found_page(const WebVisitor& visitor, const std::string& what) {
    return html(404, page(visitor, "Not found", "", "<h1>Not found</h1>\n<p>" + html_escape(what) + "</p>\n"));
}

Reply failure_page(const WebVisitor& visitor, StoreResult result) {
    // The sentence speaks of a simulation, so callers that miss something else must answer
    // STORE_NOT_FOUND themselves before they come here.
    if (result == STORE_NOT_FOUND) return not_found_page(visitor, "There is no such simulation.");
    // 503 tells clients that the store is unavailable for now; other failures are 500.
    return html(result == STORE_UNAVAILABLE ? 503 : 500,
                page(visitor, "Server error", "", "<h1>Server error</h1>\n<p>The database failed. Please try again.</p>\n"));
}

Reply forbidden_page(const WebVisitor& visitor) {
    return html(403, page(visitor, "Refused", "",
                          "<h1>Refused</h1>\n<p class=\"message\" role=\"alert\">This form was not sent from this "
                          "site's own page, or you are not signed in. Nothing was changed. Please open the page "
                          "again and retry.</p>\n"));
}

Reply redirect_to(const std::string& path) {
    Reply r;
    // 303 makes the browser fetch the new path with GET, even after a POST.
    r.status = 303;
    // The path goes into the header unchanged, so names in it must have gone through url_part.
    r.headers = {{"Location", path}, {"Cache-Control", "no-cache"}};
    return r;
}

// Encodes one part of a path, not a whole one, since "/" becomes "%2F" too. It works byte by byte:
// a space gives "%20", and a two-byte UTF-8 character gives two groups.
std::string url_part(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 on; a signed char could
    // index before the table.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string date_text(int64_t seconds) { return utc_time(seconds, "%Y-%m-%d %H:%M UTC"); }
std::string date_attribute(int64_t seconds) { return utc_time(seconds, "%Y-%m-%dT%H:%M:%SZ"); }

// Nothing is put between the two, so the path must begin with "/".
std::string site_url(const Request& request, const std::string& path) { return site_origin(request) + path; }
