// Comments on a save's page: the list with its paging, the form, and the posts that add and delete them.
#include "web/comments.h"

#include "protocol/check.h"
#include "web/free_text.h"
#include "web/moderation_pages.h"
#include "web/page_frame.h"

#include <algorithm>

namespace {

// Both the row offset and the page number in comment_post's redirect divide by this, so the two
// stay in step.
constexpr int COMMENTS_PER_PAGE = 20;
// Bounds the row offset: 10000 * 20 = 200000, well within an int.
constexpr int COMMENT_PAGE_MAX = 10000;

// The comment page of the "c" argument: 0 when absent or malformed.
int comment_page_of(const Request& request) {
    const std::string* c = arg(request, "c");
    // The limit of five digits comes before std::stoi, which would throw on a number too large for
    // int. Signs, spaces and letters also fall back to the first page.
    if (!c || c->empty() || c->size() > 5 || c->find_first_not_of("0123456789") != std::string::npos) return 0;
    // Five digits can still exceed the cap: "99999" becomes 10000.
    return std::min(std::stoi(*c), COMMENT_PAGE_MAX);
}

// Builds one list item. Author and text go through html_escape_text, and the author in the link
// through url_part, because both are put straight into markup. The element id "comment-<id>" is
// the target of comment_post's redirect, so the two must change together.
std::string comment_item(const WebVisitor& visitor, int64_t save_id, const StoreComment& c) {
    std::string id = std::to_string(c.id);
    std::string m = "<li id=\"comment-" + id + "\"><p class=\"meta\"><a href=\"/user/" + url_part(c.author) + "\">" +
                    html_escape_text(c.author) + "</a>, <time datetime=\"" + date_attribute(c.created) + "\">" +
                    date_text(c.created) + "</time></p>\n<p class=\"comment-text\">" + html_escape_text(c.text) +
                    "</p>\n";
    // This only decides whether the button is shown. The decision that counts is made in
    // comment_delete, where the store gets the same user id and admin flag.
    if (visitor.signed_in && (visitor.user.id == c.author_id || visitor.user.is_admin))
        m += "<form method=\"post\" action=\"/save/" + std::to_string(save_id) + "/comments/" + id + "/delete\">" +
             form_token_field(visitor) + "<button type=\"submit\" aria-label=\"Delete this comment\">Delete</button></form>\n";
    return m + report_form(visitor, save_id, c.id, c.author_id) + "</li>\n";
}

std::string comment_paging(int64_t save_id, int page_number, bool more) {
    // A single page needs no links. A page past the end still gets the link back, since its number
    // is above 0.
    if (page_number == 0 && !more) return "";
    std::string base = "/save/" + std::to_string(save_id) + "?c=";
    std::string out = "<nav class=\"paging\" aria-label=\"Pages of comments\">";
    if (page_number > 0)
        out += "<a rel=\"prev\" href=\"" + base + std::to_string(page_number - 1) + "#comments\">Earlier comments</a>";
    if (more) out += "<a rel=\"next\" href=\"" + base + std::to_string(page_number + 1) + "#comments\">Later comments</a>";
    return out + "</nav>\n";
}

// The label, the maxlength and the refusal in comment_post all spell out 1,000, so a change to
// COMMENT_MAX has to reach them too.
std::string comment_form(const WebVisitor& visitor, int64_t save_id) {
    if (!visitor.signed_in)
        return "<p><a href=\"/signin?next=/save/" + std::to_string(save_id) + "\">Sign in</a> to comment.</p>\n";
    return "<form class=\"stacked\" method=\"post\" action=\"/save/" + std::to_string(save_id) + "/comments\">" +
           form_token_field(visitor) +
           "\n<label for=\"comment\">Your comment (up to 1,000 characters)</label>\n"
           "<textarea id=\"comment\" name=\"text\" rows=\"4\" maxlength=\"1000\" required></textarea>\n"
           "<button type=\"submit\">Post the comment</button></form>\n";
}

Reply refused(const WebVisitor& visitor, int64_t save_id, int status, const std::string& sentence) {
    std::string m = "<h1>Not posted</h1>\n<p class=\"message\" role=\"alert\">" + html_escape_text(sentence) +
                    "</p>\n<p><a href=\"/save/" + std::to_string(save_id) + "#comments\">Back to the simulation</a></p>\n";
    return html(status, page(visitor, "Not posted", "", m));
}

}  // namespace

// Writes *html_part only on STORE_OK; on a failed read the caller's string is left as it was.
StoreResult comments_part(StoreDb* db, const Request& request, const WebVisitor& visitor, int64_t save_id,
                          std::string* html_part) {
    int page_number = comment_page_of(request);
    std::vector<StoreComment> comments;
    // One more than a page tells whether a later page exists.
    StoreResult result =
        store_comments(db, save_id, page_number * COMMENTS_PER_PAGE, COMMENTS_PER_PAGE + 1, &comments);
    if (result != STORE_OK) return result;
    bool more = comments.size() > (size_t)COMMENTS_PER_PAGE;
    // The extra row belongs to the next page: 21 rows read means 20 shown and a link onward.
    if (more) comments.pop_back();
    std::string m = "<section id=\"comments\" aria-labelledby=\"comments-heading\">\n<h2 id=\"comments-heading\">Comments</h2>\n";
    // The list is opened and closed under the same condition, so an empty page has no empty list.
    if (comments.empty()) m += page_number == 0 ? "<p>No comments yet.</p>\n" : "<p>No more comments.</p>\n";
    else m += "<ol class=\"comments\">\n";
    for (const StoreComment& c : comments) m += comment_item(visitor, save_id, c);
    if (!comments.empty()) m += "</ol>\n";
    m += comment_paging(save_id, page_number, more);
    m += comment_form(visitor, save_id);
    *html_part = m + "</section>\n";
    return STORE_OK;
}

// Uses visitor.user as author and as rate key without looking at signed_in, so callers must pass a
// signed-in visitor.
Reply comment_post(StoreDb* db, const Request& request, const WebVisitor& visitor, int64_t save_id,
                   const WebForm& fields) {
    const std::string* text = form_value(fields, "text");
    std::string cleaned;
    // From here on only the cleaned text is used, never the raw field.
    if (!text || !free_text_ok(*text, COMMENT_MAX, false, &cleaned))
        return refused(visitor, save_id, 200, "A comment is 1 to 1,000 characters of text.");
    // Limited like uploads: per address, and per user whatever address they write from.
    const RateWindow& window = g_server.limits.comments;
    std::string user_key = "user " + std::to_string(visitor.user.id);
    // The user's limit is tested first; when it is reached, the || stops before the address is
    // tried.
    if (store_event_limit_reached(db, STORE_EVENT_COMMENT, user_key, window) ||
        !store_event_try(db, STORE_EVENT_COMMENT, request.client_address, window)) {
        Reply r = refused(visitor, save_id, 429, "Too many comments. Please wait a few minutes and try again.");
        r.limit = "comments";
        return r;
    }
    // Added once both limits have let the post through, and before the comment is stored, so a
    // failed store_comment_add leaves the event in place.
    store_event_add(db, STORE_EVENT_COMMENT, user_key, window);
    int64_t comment_id = 0;
    StoreResult result = store_comment_add(db, save_id, visitor.user.id, cleaned, &comment_id);
    if (result != STORE_OK) return failure_page(visitor, result);
    // To the page of comments that shows the new one, the last.
    int place = 0;
    std::string at = "/save/" + std::to_string(save_id);
    // Place counts from 0: 19 is the last on the first page and needs no argument, 20 gives
    // "?c=1". If the lookup fails the comment is still posted, and the redirect goes to the first
    // page.
    if (store_comment_place(db, save_id, comment_id, &place) == STORE_OK && place >= COMMENTS_PER_PAGE)
        at += "?c=" + std::to_string(place / COMMENTS_PER_PAGE);
    Reply r = redirect_to(at + "#comment-" + std::to_string(comment_id));
    r.user = visitor.user.name;
    return r;
}

Reply comment_delete(StoreDb* db, const WebVisitor& visitor, int64_t save_id, const std::string& comment_id) {
    int64_t id;
    // The id comes as text from the request; id has no value until the parse succeeds.
    if (!parse_save_id(comment_id, &id)) return not_found_page(visitor, "There is no such comment.");
    // The store receives the save id as well as the comment id, and its result separates a missing
    // comment from one the visitor may not delete.
    StoreResult result = store_comment_delete(db, save_id, id, visitor.user.id, visitor.user.is_admin);
    if (result == STORE_NOT_FOUND) return not_found_page(visitor, "There is no such comment.");
    if (result == STORE_DENIED) return refused(visitor, save_id, 403, "You can only delete your own comments.");
    if (result != STORE_OK) return failure_page(visitor, result);
    Reply r = redirect_to("/save/" + std::to_string(save_id) + "#comments");
    r.user = visitor.user.name;
    return r;
}
