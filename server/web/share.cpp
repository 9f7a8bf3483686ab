// The share form's markup and the post it sends: the same checks and limits as an upload from the client
// (name, save and thumbnail as the readers take them, the address's uploads), under the web's own checks of
// a post (this site's Origin and the session's form token).
#include "web/share.h"

#include "httpd/multipart.h"
#include "protocol/check.h"
#include "web/page_frame.h"
#include "web/web_pages.h"

namespace {

// Builds the share form and turns its multipart post into a new save with tags. share_request
// first settles that the post comes from a signed-in visitor's page, then counts it against the
// address's limit, then checks name, tags, save and thumbnail, and writes to the store only when
// all of them pass. Its answers are short plain texts, not pages.
constexpr const char* MSG_SHARE_FOREIGN = "This was not sent from this site's own page. Please reload the page and retry.";
constexpr const char* MSG_SHARE_UNREADABLE = "The shared simulation could not be read. Please try again.";
constexpr const char* MSG_SHARE_TOO_MANY = "Too many simulations shared from here. Please try again later.";
constexpr const char* MSG_SHARE_NAME = "A shared simulation needs a name of 1 to 63 printable characters, not only spaces.";
constexpr const char* MSG_SHARE_SAVE = "That is not a simulation the player can share.";
constexpr const char* MSG_SHARE_TAG = "A tag is one word of 1 to 32 printable characters.";
constexpr const char* MSG_SHARE_TAGS = "This simulation has too many tags.";

// The text is sent as plain text, never as HTML, and no-store keeps an old answer from being
// reused for a later post.
Reply sentence(int status, const char* text) {
    Reply r;
    r.status = status;
    r.body = text;
    r.content_type = "text/plain; charset=utf-8";
    r.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    return r;
}

// When a name occurs twice the first part counts. The pointer points into parts, so it lasts only
// as long as that vector stays unchanged.
const FormPart* part(const std::vector<FormPart>& parts, const char* name) {
    for (const FormPart& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

// The tags typed, words separated by spaces; the sentence of the protocol's refusal when one is not a tag or
// they do not fit one save's list, else nullptr.
const char* tags_of(const std::string& text, std::vector<std::string>* tags) {
    // joined is the length the tags would have in one list with a single space between them: "ab
    // cd" counts 2 + 1 + 2 = 5. The spaces typed do not count, only the ones the list needs.
    size_t joined = 0, at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string tag = text.substr(at, end - at);
        // Moves past the space; after the last word this goes beyond the end and stops the loop.
        at = end + 1;
        // Doubled, leading or trailing spaces make empty words, which are skipped and not refused
        // as bad tags.
        if (tag.empty()) continue;
        if (!valid_tag(tag)) return MSG_SHARE_TAG;
        joined += (joined ? 1 : 0) + tag.size();
        tags->push_back(tag);
    }
    // The length is judged once all words are read, so a word that is not a tag is reported first.
    // On any refusal tags may already be partly filled, and the caller must not use it.
    return joined > TAG_LIST_MAX ? MSG_SHARE_TAGS : nullptr;
}

}  // namespace

std::string share_form(const WebVisitor& visitor, const std::string& next) {
    // Without a session there is no form token to put in a form, so nobody gets the link; next
    // goes through url_part because it sits inside a query string.
    if (!visitor.signed_in)
        return "<p class=\"player-share\"><a href=\"/signin?next=" + url_part(next) +
               "\">Sign in</a> to share what you make here.</p>\n";
    // The form starts hidden and names no action: it is useless until the page's script shows it
    // and sends the canvas's bytes along.
    return "<form class=\"player-share\" id=\"player-share\" hidden>\n" + form_token_field(visitor) +
           "<label for=\"player-share-name\">Share it as</label>\n"
           "<input id=\"player-share-name\" name=\"name\" required maxlength=\"63\" autocomplete=\"off\">\n"
           "<label for=\"player-share-tags\">with the tags</label>\n"
           "<input id=\"player-share-tags\" name=\"tags\" maxlength=\"255\" autocomplete=\"off\" "
           "placeholder=\"words separated by spaces\">\n"
           "<button type=\"submit\">Share</button>\n</form>\n";
}

Reply share_request(StoreDb* db, const Request& request, const WebVisitor& visitor) {
    std::string boundary;
    std::vector<FormPart> parts;
    // The order is needed: the content type must be present before its text is read, and the
    // boundary must be found before the body can be split.
    bool is_form = request.content_type.present &&
                   multipart_boundary_of(request.content_type.text.c_str(), &boundary) &&
                   multipart_parse(request.body, boundary, &parts);
    const FormPart* token = is_form ? part(parts, "token") : nullptr;
    // Passing this also proves that someone is signed in, so visitor.user.id below is a real
    // owner. An unreadable body has no token and is answered 403 here too.
    if (!web_post_trusted(request, visitor, token ? &token->data : nullptr)) return sentence(403, MSG_SHARE_FOREIGN);
    const FormPart* name = part(parts, "name");
    const FormPart* data = part(parts, "save");
    const FormPart* thumb = part(parts, "thumb");
    const FormPart* tags_field = part(parts, "tags");
    // The tags field may be missing, and the save then simply gets none; the other three parts are
    // required.
    if (!name || !data || !thumb) return sentence(400, MSG_SHARE_UNREADABLE);
    // The limit is tried before the content is judged, so posts later refused for a bad name or
    // save pass through it as well.
    if (!store_event_try(db, STORE_EVENT_UPLOAD, request.client_address, g_server.limits.uploads))
        return sentence(429, MSG_SHARE_TOO_MANY);
    if (!valid_save_name(name->data)) return sentence(400, MSG_SHARE_NAME);
    std::vector<std::string> tags;
    const char* bad_tags = tags_field ? tags_of(tags_field->data, &tags) : nullptr;
    if (bad_tags) return sentence(400, bad_tags);
    // Everything that can be refused for its content has been checked by now, so nothing is stored
    // for a bad post.
    if (!save_bytes_ok(data->data) || !thumb_bytes_ok(thumb->data)) return sentence(400, MSG_SHARE_SAVE);
    int64_t id = 0;
    StoreResult result = store_save_create(db, visitor.user.id, name->data, data->data, thumb->data, &id);
    std::vector<std::string> list;
    // Tags need the new save's id, so they are added afterwards, one by one. The loop stops at the
    // first failure and keeps its result for the check below.
    for (size_t i = 0; result == STORE_OK && i < tags.size(); ++i)
        result = store_tag_add(db, id, tags[i], TAG_LIST_MAX, &list);
    if (result != STORE_OK) return sentence(result == STORE_UNAVAILABLE ? 503 : 500, "The database failed. Please try again.");
    Reply r = sentence(200, "");
    // The script gets the id in the text, such as "OK 41", and can build the link to the new page
    // from it.
    r.body = "OK " + std::to_string(id);
    r.user = visitor.user.name;
    return r;
}
