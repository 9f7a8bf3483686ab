// The web gallery's pages: HTML5 and one style sheet, no script but our own files (the copy control, the save
// page's player), every user text escaped; thumbnails and previews as kept PNG pictures with validators; the
// signup form guarded by its Origin and a form token; and the routes of every path of the web.
#include "web/web_pages.h"
#include "gfx/font.h"

#include "protocol/check.h"
#include "protocol/handlers.h"
#include "store/store.h"
#include "web/comments.h"
#include "web/feeds.h"
#include "web/free_text.h"
#include "web/link_preview.h"
#include "web/moderation_pages.h"
#include "web/page_frame.h"
#include "web/player_page.h"
#include "web/png_cache.h"
#include "web/save_actions.h"
#include "web/session.h"
#include "web/share.h"
#include "web/web_forms.h"

#include "io/local_library.h"
#include "net/http/md5.h"

#include <sodium.h>

namespace {

// Answers the web's requests and builds the gallery's pages. web_request picks the handler by path
// and method after web_visitor has found who is asking; each handler validates the name or id in
// the path, reads the store through web_viewer so that hidden saves follow the visitor's rights,
// and builds its HTML as strings. Lists share search_page, save_tiles and paging, which depend on
// one extra row being fetched. Text from users goes through an escaping function on its way into
// the markup, and signup has its own token pair because there is no session yet.
constexpr int PAGE_SAVES = 20;     // saves per page of a list
constexpr int NEWEST_SAVES = 10;   // the newest saves on the front page
constexpr int PAGE_TAGS = 30;      // popular tags on the front page
// Keeps the row offset small: 10000 * 20 = 200,000 fits an int easily.
constexpr int PAGE_MAX = 10000;    // the last page number a link may ask for
constexpr size_t QUERY_MAX = 255;  // the client's search field
constexpr size_t PASSWORD_MAX = 255;  // the client's password field
// The sign-in form's cookie has the same name. They stay apart only through their paths, "/signup"
// here and "/signin" there.
constexpr const char* FORM_COOKIE = "zubrik_form";

// The class names are used by the page builders in this and other web files, so renaming one means
// changing both sides. Browsers keep the sheet for an hour, so new markup can meet the old sheet
// for that long.
const char* const STYLE_SHEET = R"css(
:root { color-scheme: dark; --bg: #101014; --panel: #1c1c24; --text: #ececf1; --dim: #b8b8c8; --link: #9cc4ff;
        --accent: #ffc040; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--text); font: 16px/1.5 system-ui, sans-serif; }
a { color: var(--link); }
a:focus, button:focus, input:focus { outline: 3px solid var(--accent); outline-offset: 2px; }
header { display: flex; flex-wrap: wrap; gap: 0.75rem 1.5rem; align-items: center; padding: 0.75rem 1rem;
         background: var(--panel); }
header .home { font-size: 1.4rem; font-weight: bold; color: var(--accent); text-decoration: none; }
header form.search { display: flex; gap: 0.5rem; flex: 1 1 14rem; align-items: center; min-width: 0; }
header form.search input { flex: 1 1 6rem; min-width: 0; width: 6rem; }
header .account { display: flex; flex-wrap: wrap; gap: 0.5rem 0.75rem; align-items: center; }
header .account form { margin: 0; }
input, button, textarea { font: inherit; padding: 0.35rem 0.6rem; border-radius: 4px; border: 1px solid #6a6a80;
                background: #0c0c10; color: var(--text); }
button { background: #2c4a80; border-color: #5b7fc0; cursor: pointer; }
main { max-width: 72rem; margin: 0 auto; padding: 1rem; }
h1 { font-size: 1.6rem; margin: 0.5rem 0 1rem; overflow-wrap: anywhere; }
h2 { font-size: 1.25rem; margin: 1.5rem 0 0.75rem; }
.grid { list-style: none; padding: 0; margin: 0; display: grid; gap: 1rem;
        grid-template-columns: repeat(auto-fill, minmax(13rem, 1fr)); }
.grid li { background: var(--panel); border-radius: 6px; padding: 0.5rem; overflow-wrap: anywhere; }
.grid img { display: block; width: 100%; height: auto; background: #000; border-radius: 3px; }
.grid .name { display: block; font-weight: bold; margin-top: 0.35rem; }
.meta { color: var(--dim); font-size: 0.9rem; }
.tags { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 0.4rem 0.9rem; }
.tags li { min-width: 0; max-width: 100%; overflow-wrap: anywhere; }
dl.facts dd a { overflow-wrap: anywhere; }
.preview { display: block; max-width: 100%; height: auto; background: #000; border-radius: 4px;
           image-rendering: pixelated; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 0.25rem 1rem; }
dl.facts dt { color: var(--dim); }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
.paging { display: flex; gap: 1.5rem; margin: 1.5rem 0; }
form.signup { display: grid; gap: 0.4rem; max-width: 22rem; }
form.signup button { margin-top: 0.75rem; justify-self: start; }
.message { padding: 0.6rem 0.8rem; border-radius: 4px; background: #402020; border: 1px solid #c06060; }
.done { background: #1e3a24; border-color: #5fae6e; }
form.stacked { display: grid; gap: 0.4rem; max-width: 36rem; margin: 0 0 1rem; }
form.stacked button { justify-self: start; }
form.inline { display: flex; flex-wrap: wrap; gap: 0.5rem; align-items: center; margin: 0.5rem 0 1rem; }
form.inline input { flex: 1 1 8rem; min-width: 0; max-width: 16rem; }
textarea { width: 100%; resize: vertical; }
button.danger { background: #803030; border-color: #c06060; }
ol.reports, ol.audit { padding-left: 1.5rem; }
ol.reports li, ol.audit li { overflow-wrap: anywhere; margin-bottom: 0.75rem; }
details.report { margin: 0.5rem 0; }
ul.votes { list-style: none; padding: 0; margin: 0; display: grid; gap: 0.4rem; }
ul.votes .tag { display: inline-block; min-width: 6rem; overflow-wrap: anywhere; }
.copy-link { display: flex; flex-wrap: wrap; gap: 0.5rem; align-items: center; margin: 0.5rem 0 1rem; }
.copy-link input { flex: 1 1 12rem; min-width: 0; }
.description, .comment-text { white-space: pre-wrap; overflow-wrap: anywhere; }
ol.comments { list-style: none; padding: 0; margin: 0 0 1rem; display: grid; gap: 0.75rem; }
ol.comments li { background: var(--panel); border-radius: 6px; padding: 0.5rem 0.75rem; }
ol.comments p { margin: 0.2rem 0; }
code { overflow-wrap: anywhere; }
code { background: #000; padding: 0.1rem 0.3rem; border-radius: 3px; }
footer { color: var(--dim); text-align: center; padding: 2rem 1rem; font-size: 0.85rem; }
)css";

// The page number of the "p" argument: 0 when absent or malformed.
int page_of(const Request& request) {
    const std::string* p = arg(request, "p");
    // At most five digits are read, so n stays below 100,000 and cannot overflow. A longer number
    // counts as malformed and gives page 0, not the last page.
    if (!p || p->empty() || p->size() > 5) return 0;
    int n = 0;
    for (char c : *p) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    // A well-formed number beyond the limit is cut to it: "99999" gives 10000.
    return n > PAGE_MAX ? PAGE_MAX : n;
}

// The file name a download is saved under: the save's name with only letters, digits, "-" and "_" kept (others
// become "_"), its id, and the extension of the local library's save files, so that it opens in Zubrik.
std::string download_name(const std::string& name, int64_t id) {
    // The result goes inside quotes in a header and in HTML, and shows up in a command line on the
    // page, so no quote, space or slash may survive. Bytes are replaced one by one: "My save!"
    // with id 7 becomes "My_save_-7" plus the extension, and a two-byte letter becomes "__".
    std::string out;
    for (char c : name)
        out += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ? c : '_';
    return out + "-" + std::to_string(id) + LOCAL_SAVE_EXTENSION;
}

std::string save_tiles(const std::vector<StoreSaveRow>& rows, size_t count) {
    std::string out = "<ul class=\"grid\">\n";
    // count leaves out the extra row that search_page fetches only to learn whether there is a
    // next page.
    for (size_t i = 0; i < rows.size() && i < count; ++i) {
        const StoreSaveRow& r = rows[i];
        std::string id = std::to_string(r.id);
        // The escaped name is used twice, as the picture's alt text and as the link's text; the
        // author needs url_part in the address and html_escape in the text.
        std::string name = html_escape(r.name);
        out += "<li><a href=\"/save/" + id + "\"><img src=\"/thumb/" + id + ".png\" width=\"" +
               std::to_string(PNG_THUMB_W) + "\" height=\"" + std::to_string(PNG_THUMB_H) + "\" alt=\"Thumbnail of " +
               name + "\"></a>\n<a class=\"name\" href=\"/save/" + id + "\">" + name + "</a>\n<span class=\"meta\">by <a href=\"/user/" +
               url_part(r.author) + "\">" + html_escape(r.author) + "</a>, " + std::to_string(r.votes) +
               (r.votes == 1 ? " vote" : " votes") + (r.hidden ? ", hidden by the moderators" : "") + "</span></li>\n";
    }
    return out + "</ul>\n";
}

// Previous and next links around a list; base ends with "?" or "&".
std::string paging(const std::string& base, int page_number, bool more) {
    // A list that fits on one page gets no navigation at all.
    if (page_number == 0 && !more) return "";
    std::string out = "<nav class=\"paging\" aria-label=\"Pages\">";
    // Page numbers start at 0, so page 3 links to p=2 and p=4. The whole address is escaped
    // because base may hold an "&", as in "/?q=fire&".
    if (page_number > 0)
        out += "<a rel=\"prev\" href=\"" + html_escape(base + "p=" + std::to_string(page_number - 1)) + "\">Previous page</a>";
    if (more) out += "<a rel=\"next\" href=\"" + html_escape(base + "p=" + std::to_string(page_number + 1)) + "\">Next page</a>";
    return out + "</nav>\n";
}

// One page of a search: the listed saves (one more asked to tell whether a next page exists).
StoreResult search_page(StoreDb* db, StoreSearch search, int page_number, std::vector<StoreSaveRow>* rows) {
    // Page 2 starts at row 40 and asks for 21 rows. Callers show 20 and take the 21st as the sign
    // that a next page exists, so they must compare with PAGE_SAVES and pass it to save_tiles.
    search.start = page_number * PAGE_SAVES;
    search.count = PAGE_SAVES + 1;
    return store_search(db, search, rows);
}

// One handler serves three views: the front page with tags and newest saves, the further pages of
// the most voted list, and search results. Which one it is depends on the query and the page
// number alone.
Reply front_page(StoreDb* db, const Request& request, const WebVisitor& v) {
    const std::string* q = arg(request, "q");
    // An overlong query is cut, not refused; the cut text is also what the title and the paging
    // links carry on.
    std::string query = q ? q->substr(0, QUERY_MAX) : "";
    int page_number = page_of(request);
    StoreSearch search = search_of_query(query);
    // Set after search_of_query, which builds a whole new StoreSearch and knows nothing of the
    // visitor.
    search.viewer = web_viewer(v);
    std::vector<StoreSaveRow> rows;
    StoreResult result = search_page(db, search, page_number, &rows);
    if (result != STORE_OK) return failure_page(v, result);
    // Must be read from the rows as fetched, where the extra row is still counted.
    bool more = rows.size() > (size_t)PAGE_SAVES;
    std::string main_part;
    // Only the first page without a query gets the introduction, the tags and the newest saves;
    // "/?p=1" shows just the list.
    bool front = query.empty() && page_number == 0;
    if (front) {
        main_part += "<h1>Shared simulations</h1>\n<p>Every simulation here plays in your browser: open one to watch "
                     "it run, pause it, step it frame by frame and paint into it, or start from an <a href=\"/play\">empty "
                     "sandbox</a>.</p>\n";
        std::vector<StoreTagCount> tags;
        // A failed query for the tags fails the page as a whole; no partial front page is sent.
        result = store_popular_tags(db, PAGE_TAGS, &tags);
        if (result != STORE_OK) return failure_page(v, result);
        if (!tags.empty()) {
            main_part += "<h2>Popular tags</h2>\n<ul class=\"tags\">\n";
            for (const StoreTagCount& t : tags)
                main_part += "<li><a href=\"/tag/" + url_part(t.tag) + "\">" + html_escape(t.tag) + "</a> <span class=\"meta\">" +
                             std::to_string(t.count) + "</span></li>\n";
            main_part += "</ul>\n";
        }
        main_part += "<h2>Most voted</h2>\n";
    } else {
        main_part += "<h1>" + (query.empty() ? std::string("Most voted") : "Search: " + html_escape(query)) + "</h1>\n";
    }
    if (rows.empty()) main_part += "<p>No simulations found.</p>\n";
    else main_part += save_tiles(rows, PAGE_SAVES);
    // The base must end in "?" or "&", since paging appends "p=N" directly: "/?p=1" or
    // "/?q=fire&p=1".
    main_part += paging(query.empty() ? "/?" : "/?q=" + url_part(query) + "&", page_number, more);
    if (front) {
        // A second search with its own order and size. The viewer has to be copied over, or the
        // list would be made for nobody signed in and not for this visitor.
        StoreSearch newest;
        newest.by_date = true;
        newest.count = NEWEST_SAVES;
        newest.viewer = search.viewer;
        std::vector<StoreSaveRow> recent;
        result = store_search(db, newest, &recent);
        if (result != STORE_OK) return failure_page(v, result);
        // With no saves the heading is left out too; the list above has already said that nothing
        // was found.
        if (!recent.empty()) main_part += "<h2>Newest</h2>\n" + save_tiles(recent, NEWEST_SAVES);
    }
    return html(200, page(v, front ? "Shared simulations" : query.empty() ? "Most voted" : "Search: " + query, query,
                          main_part, feed_link("/feed.atom", "The newest simulations")));
}

// Author, date, votes and tags of a save.
std::string save_facts(const StoreSaveInfo& info, const std::vector<std::string>& tags) {
    // A tag or author appears twice in its link, once through url_part for the path and once
    // through html_escape for the text; swapping them would break names with special characters.
    std::string m = "<dl class=\"facts\">\n<dt>Author</dt><dd><a href=\"/user/" + url_part(info.author) + "\">" +
                    html_escape(info.author) + "</a></dd>\n<dt>Saved</dt><dd><time datetime=\"" +
                    date_attribute(info.updated) + "\">" + date_text(info.updated) + "</time></dd>\n<dt>Votes</dt><dd>" +
                    std::to_string(info.votes) + "</dd>\n<dt>Tags</dt><dd>";
    if (tags.empty()) m += "none";
    for (size_t i = 0; i < tags.size(); ++i) {
        // The space goes before every tag but the first, so none trails.
        if (i) m += ' ';
        m += "<a href=\"/tag/" + url_part(tags[i]) + "\">" + html_escape(tags[i]) + "</a>";
    }
    m += "</dd>\n</dl>\n";
    return m;
}

// The ways into the desktop program: its own link, the download, and the page's link to pass on.
std::string open_part(const Request& request, const StoreSaveInfo& info, size_t save_size) {
    std::string n = std::to_string(info.id);
    // The same file name serves the download attribute and the command shown, so what the page
    // tells the visitor to type matches the file saved.
    std::string file = html_escape(download_name(info.name, info.id));
    std::string m = "<h2>Open it in Zubrik</h2>\n";
    std::string link = open_in_zubrik_link(request, info.id);
    // When no link can be made the paragraph is left out, and the download below remains the way
    // in.
    if (!link.empty())
        m += "<p><a class=\"open\" href=\"" + html_escape(link) + "\">Open in Zubrik</a> (with Zubrik installed)</p>\n";
    m += "<p><a href=\"/download/" + n + "\" download=\"" + file + "\">Download the simulation</a> (" +
         std::to_string(save_size) + " bytes), then start Zubrik with the file: <code>zubrik " + file + "</code>.</p>\n";
    m += copy_link_control(request, info.id);
    m += "<p><a href=\"/user/" + url_part(info.author) + "\">More simulations by " + html_escape(info.author) +
         "</a></p>\n";
    return m;
}

// The save a page's path names as the visitor may see it; false with the page to answer instead.
bool visible_save(StoreDb* db, const WebVisitor& v, const std::string& id_text, int64_t* id, StoreSaveInfo* info,
                  Reply* refusal) {
    // On false, refusal is filled and id and info must not be used; on true, refusal is untouched.
    // Callers return refusal as it is.
    if (!parse_save_id(id_text, id)) {
        *refusal = not_found_page(v, "There is no such simulation.");
        return false;
    }
    // The visitor's rights are applied here by the viewer, so a page that starts with this call
    // need not look at the hidden mark to decide who may see the save.
    StoreResult result = store_save_info(db, *id, info, web_viewer(v));
    if (result != STORE_OK) *refusal = failure_page(v, result);
    return result == STORE_OK;
}

Reply save_page(StoreDb* db, const Request& request, const WebVisitor& v, const std::string& id_text) {
    int64_t id;
    StoreSaveInfo info;
    Reply refusal;
    // This has to come first: the description below is fetched by id alone, without a viewer, so
    // only this check keeps it from visitors who may not see the save.
    if (!visible_save(db, v, id_text, &id, &info, &refusal)) return refusal;
    StoreViewer viewer = web_viewer(v);
    StoreResult result = STORE_OK;
    std::vector<std::string> tags;
    result = store_tags(db, id, &tags, viewer);
    if (result != STORE_OK) return failure_page(v, result);
    std::string save_bytes;
    // The page needs only the size of these bytes, for the download line; the player gets no copy
    // from here.
    result = store_blob(db, id, STORE_BLOB_SAVE, &save_bytes, viewer);
    if (result != STORE_OK) return failure_page(v, result);
    std::string description;
    // Takes no viewer, and relies on visible_save having let the visitor through.
    result = store_save_description(db, id, &description);
    if (result != STORE_OK) return failure_page(v, result);
    std::string comments;
    // The comments are built before any HTML is put together, so a failure can still be answered
    // with a clean error page.
    result = comments_part(db, request, v, id, &comments);
    if (result != STORE_OK) return failure_page(v, result);
    std::string name = html_escape(info.name);
    // The player block gets the name already escaped, while download_name works on the raw one,
    // since it would turn the "&" and ";" of an escaped name into underscores.
    std::string m = "<h1>" + name + "</h1>\n" + hidden_notice(info) +
                    player_block({id, name, download_name(info.name, id), true, share_form(v, "/save/" + std::to_string(id))});
    // An empty description leaves no empty paragraph behind.
    if (!description.empty()) m += "<p class=\"description\">" + html_escape_text(description) + "</p>\n";
    m += save_facts(info, tags);
    m += save_action_forms(v, info, tags, description);
    m += open_part(request, info, save_bytes.size());
    m += comments;
    // The 0 stands where a comment's id would go: this form reports the save itself.
    m += report_form(v, info.id, 0, info.owner) + moderator_forms(v, info);
    Reply r = html(200, page(v, info.name, "", m, link_preview_head(request, info, description)));
    // The player needs a different content policy from other pages, so the header html() has set
    // is rewritten in place. The loop takes references; with copies the change would be lost.
    for (auto& [header, value] : r.headers)
        if (header == "Content-Security-Policy") value = player_content_policy(value);
    return r;
}

Reply user_page(StoreDb* db, const Request& request, const WebVisitor& v, const std::string& name) {
    // A name that could not belong to anyone is answered without asking the store, with the same
    // words as an unknown one.
    if (!valid_user_name(name)) return not_found_page(v, "There is no such user.");
    StoreUser user;
    StoreResult result = store_user_find(db, name, &user);
    if (result == STORE_NOT_FOUND) return not_found_page(v, "There is no such user.");
    if (result != STORE_OK) return failure_page(v, result);
    StoreSearch search;
    // From here on the name comes from the store's record and not from the path, so the heading,
    // the links and the feed use the spelling kept there.
    search.user = user.name;
    search.by_date = true;
    search.viewer = web_viewer(v);
    int page_number = page_of(request);
    std::vector<StoreSaveRow> rows;
    result = search_page(db, search, page_number, &rows);
    if (result != STORE_OK) return failure_page(v, result);
    std::string m = "<h1>Simulations by " + html_escape(user.name) + "</h1>\n";
    m += rows.empty() ? "<p>No simulations yet.</p>\n" : save_tiles(rows, PAGE_SAVES);
    // Two conditions share the extra row: save_tiles hides it, and this comparison turns it into
    // the link to the next page.
    m += paging("/user/" + url_part(user.name) + "?", page_number, rows.size() > (size_t)PAGE_SAVES);
    return html(200, page(v, "Simulations by " + user.name, "user:" + user.name, m,
                          feed_link("/user/" + url_part(user.name) + "/feed.atom", "Simulations by " + user.name)));
}

Reply tag_page(StoreDb* db, const Request& request, const WebVisitor& v, const std::string& tag) {
    if (!valid_tag(tag)) return not_found_page(v, "There is no such tag.");
    // The saves the client's tag cloud finds for the tag: those carrying it, and those whose name holds it.
    StoreSearch search;
    // The tag is the only search word, taken whole and not sent through search_of_query, so
    // nothing in it is read as search syntax.
    search.words = {tag};
    search.viewer = web_viewer(v);
    int page_number = page_of(request);
    std::vector<StoreSaveRow> rows;
    StoreResult result = search_page(db, search, page_number, &rows);
    if (result != STORE_OK) return failure_page(v, result);
    std::string m = "<h1>Tag " + html_escape(tag) + "</h1>\n";
    m += rows.empty() ? "<p>No simulations carry this tag.</p>\n" : save_tiles(rows, PAGE_SAVES);
    m += paging("/tag/" + url_part(tag) + "?", page_number, rows.size() > (size_t)PAGE_SAVES);
    return html(200, page(v, "Tag " + tag, tag, m, feed_link("/tag/" + url_part(tag) + "/feed.atom", "Tag " + tag)));
}

// "/thumb/ID.png" and "/preview/ID.png".
Reply picture(StoreDb* db, const Request& request, const WebVisitor& v, PngKind kind, const std::string& file) {
    // Five characters are the least that leave something before ".png". "12.png" passes "12" on to
    // parse_save_id.
    if (file.size() < 5 || file.compare(file.size() - 4, 4, ".png") != 0) return not_found_page(v, "No such picture.");
    int64_t id;
    if (!parse_save_id(file.substr(0, file.size() - 4), &id)) return not_found_page(v, "No such picture.");
    StoreViewer viewer = web_viewer(v);
    StoreSaveInfo info;
    // Asked for on every request, even one that ends in 304: it gives the stamp for the validator
    // and applies the visitor's rights before anything is answered.
    StoreResult result = store_save_info(db, id, &info, viewer);
    if (result != STORE_OK) return failure_page(v, result);
    // Kind, id and stamp together name one picture, so a thumbnail and a preview of the same save
    // never share a validator, and a new stamp gives a new one.
    std::string etag = png_etag(kind, id, info.stamp);
    Reply r;
    r.content_type = "image/png";
    // Saving in place makes new pictures under a new validator, so caches ask again after a minute. A hidden
    // save's pictures are for the browser of its owner or an administrator only.
    r.headers = {{"ETag", etag},
                 {"Cache-Control", info.hidden ? "private, no-store" : "public, max-age=60"},
                 {"X-Content-Type-Options", "nosniff"}};
    // The comparison is of the exact text, so a header listing several validators gets the full
    // picture, which is still a correct answer. A match returns before the picture is fetched or
    // drawn.
    if (request.if_none_match.present && request.if_none_match.text == etag) {
        r.status = 304;
        return r;
    }
    // Keeps the store's result outside the callback, so that a failed read can be told from a
    // picture that cannot be drawn. It starts as STORE_OK because the callback need not run when
    // the picture is already kept.
    StoreResult fetched = STORE_OK;
    auto pic = png_picture(kind, id, info.stamp, [&](std::string* bytes) {
        // A thumbnail is made from the stored thumbnail, a preview from the save itself.
        fetched = store_blob(db, id, kind == PNG_THUMB ? STORE_BLOB_THUMB : STORE_BLOB_SAVE, bytes, viewer);
        return fetched == STORE_OK;
    });
    // Must be tested before pic: a failed read may leave no picture either, and it deserves the
    // store's own error, not "cannot be drawn".
    if (fetched != STORE_OK) return failure_page(v, fetched);
    if (!pic) return html(500, page(v, "Server error", "", "<h1>Server error</h1>\n<p>The picture cannot be drawn.</p>\n"));
    r.body = pic->bytes;
    return r;
}

Reply download(StoreDb* db, const WebVisitor& v, const std::string& id_text) {
    int64_t id;
    StoreSaveInfo info;
    // One Reply serves both ends: visible_save fills it with the refusal, or it is still empty and
    // takes the file.
    Reply r;
    if (!visible_save(db, v, id_text, &id, &info, &r)) return r;
    // The bytes are read straight into the body. On failure r is dropped and a new page returned,
    // so no partial file is sent.
    StoreResult result = store_blob(db, id, STORE_BLOB_SAVE, &r.body, web_viewer(v));
    if (result != STORE_OK) return failure_page(v, result);
    r.content_type = "application/x-zubrik-save";
    // The name can stand between the quotes without escaping because download_name leaves only
    // letters, digits, "-" and "_" of the save's name.
    r.headers = {{"Content-Disposition", "attachment; filename=\"" + download_name(info.name, id) + "\""},
                 {"Cache-Control", "no-cache"},
                 {"X-Content-Type-Options", "nosniff"}};
    return r;
}

// Signup. The form carries a random token that must come back both in the form and in a cookie that only
// this site's pages get (SameSite=Strict); and the post must name this site as its Origin.

// Only printable ASCII: what the desktop program's font draws.
bool name_in_font(const std::string& name) {
    // Read as unsigned so that bytes from 0x80 up count as above "~" and are refused; as signed
    // characters they would depend on the platform. An empty name passes here.
    for (unsigned char c : name)
        if (c < ' ' || c > '~') return false;
    return true;
}

// The name typed comes back in the form as it was, escaped, when it is well-formed text; otherwise the field
// is empty (a broken byte is never shown as something else).
std::string signup_form(const std::string& token, const std::string& typed, const std::string& message) {
    std::string cleaned;
    // free_text_ok serves only as a test; its cleaned text is not used, and what comes back in the
    // field is exactly what was typed.
    const std::string name = name_in_font(typed) || free_text_ok(typed, 63, true, &cleaned) ? typed : "";
    std::string m = "<h1>Create an account</h1>\n";
    if (!message.empty()) m += "<p class=\"message\" role=\"alert\">" + html_escape(message) + "</p>\n";
    // Only the name is put back into the form. The passwords are not passed in at all, so they
    // have to be typed again after each refusal.
    m += std::string("<p>An account lets you save, tag and vote on simulations from Zubrik. User names are 1 to 63 "
                     "characters without spaces. ") + NAMES_RULE + "</p>\n"
         "<form class=\"signup\" method=\"post\" action=\"/signup\">\n"
         "<input type=\"hidden\" name=\"token\" value=\"" + token + "\">\n"
         "<label for=\"name\">User name</label>\n"
         "<input id=\"name\" name=\"name\" required maxlength=\"63\" autocomplete=\"username\" value=\"" +
         html_escape_text(name) + "\">\n"
         "<label for=\"password\">Password</label>\n"
         "<input id=\"password\" name=\"password\" type=\"password\" required maxlength=\"255\" "
         "autocomplete=\"new-password\">\n"
         "<label for=\"password2\">Password again</label>\n"
         "<input id=\"password2\" name=\"password2\" type=\"password\" required maxlength=\"255\" "
         "autocomplete=\"new-password\">\n"
         "<button type=\"submit\">Create account</button>\n</form>\n";
    return m;
}

Reply signup_reply(const WebVisitor& v, int status, const std::string& name, const std::string& message) {
    // Each answer, a refusal included, carries a new token in the form and the cookie together, so
    // the form can be sent again without reloading the page.
    std::string token = random_hex(16);
    Reply r = html(status, page(v, "Create an account", "", signup_form(token, name, message)));
    // The value has to be the same token the form just received, as signup compares the two. It
    // lives an hour, and Strict keeps it off posts that start on other sites.
    r.headers.push_back({"Set-Cookie", std::string(FORM_COOKIE) + "=" + token +
                                           "; Path=/signup; HttpOnly; SameSite=Strict; Max-Age=3600"});
    return r;
}

// The order of the checks is deliberate: Origin, kind of body, token, number of fields, then name
// and passwords, and the account last. Refusals before the token check return an empty form; later
// ones keep the typed name, so a foreign page cannot fill it in.
Reply signup(StoreDb* db, const Request& request, const WebVisitor& v) {
    if (request.method != "POST") return signup_reply(v, 200, "", "");
    const char* const REFUSED = "This form was not sent from this site's own page. Please open the page again and retry.";
    if (!same_origin(request)) return signup_reply(v, 403, "", REFUSED);
    if (!request.content_type.present || !request.content_type.text.starts_with("application/x-www-form-urlencoded"))
        return signup_reply(v, 400, "", "The form could not be read. Please try again.");
    std::string token, name, password, again;
    // Counts the known fields that arrived, repeated ones included; unknown fields are passed
    // over. A form without password2 reaches 3 and is refused below.
    int seen = 0;
    for (const auto& [key, value] : parse_urlencoded(request.body)) {
        std::string* target = key == "token" ? &token : key == "name" ? &name : key == "password" ? &password
                              : key == "password2" ? &again : nullptr;
        if (!target) continue;
        *target = value;
        ++seen;
    }
    // The shape is checked before the comparison, so an empty token and a missing cookie cannot
    // pass as equal.
    if (!is_lower_hex(token, 32) || !same_secret(cookie_value(request, FORM_COOKIE), token))
        return signup_reply(v, 403, "", REFUSED);
    // Comes after the token check, so a form of the wrong shape from elsewhere is refused as
    // foreign, not explained.
    if (seen != 4) return signup_reply(v, 400, name, "The form could not be read. Please try again.");
    // Names keep to the letters Zubrik's font draws.
    if (!name_in_font(name)) return signup_reply(v, 200, name, NAMES_RULE);
    // The upper limit matches the form's maxlength, which a browser keeps but another sender need
    // not.
    if (password.empty() || password.size() > PASSWORD_MAX)
        return signup_reply(v, 200, name, "A password is 1 to 255 characters.");
    if (password != again) return signup_reply(v, 200, name, "The two passwords differ. Please type the same one twice.");
    // The key is what the client's account request sends: the MD5 hex of the password.
    char key[33];
    md5_hex(key, password.c_str(), (uint32_t)password.size());
    // The plain passwords are wiped once the key is made. This must stay below the comparison and
    // md5_hex, which still need them.
    sodium_memzero(password.data(), password.size());
    sodium_memzero(again.data(), again.size());
    Reply made = create_account(db, name, key, request.client_address);
    // create_account answers as it does to the desktop program, where a refusal can also come with
    // status 200. Only 200 together with the body "OK" means the account exists; any other body is
    // the message to show.
    if (made.status != 200 || made.body != "OK") {
        int status = made.status == 200 ? 200 : made.status;
        return signup_reply(v, status, name, made.body);
    }
    std::string m = "<h1>Welcome, " + html_escape(name) + "</h1>\n<p class=\"message done\" role=\"status\">Your account "
                    "is ready. <a href=\"/signin\">Sign in</a> here or from Zubrik's login dialog with this name and "
                    "password.</p>\n"
                    "<p><a href=\"/user/" + url_part(name) + "\">Your simulations</a> will be listed on your page.</p>\n";
    Reply r = html(200, page(v, "Account created", "", m));
    // The new account does not sign the browser in; the name goes on the reply only, and the page
    // links to the sign-in form.
    r.user = name;
    return r;
}

// A file of the site itself (the style sheet, our script), cached by browsers for an hour.
Reply plain_file(const char* text, const char* type) {
    // Takes no visitor: the files are the same for everybody, which is why shared caches may keep
    // them.
    Reply r;
    r.body = text;
    r.content_type = type;
    r.headers = {{"Cache-Control", "public, max-age=3600"}, {"X-Content-Type-Options", "nosniff"}};
    return r;
}

}  // namespace

// Returns nullptr for a character that needs no reference, so callers can use it as a test. Both
// kinds of quote are covered, so the result fits attributes in either.
const char* html_reference(unsigned char c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
    }
}

std::string html_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Read as unsigned so that bytes from 0x80 up are seen as such and not as negative numbers
    // below the space.
    for (unsigned char c : text) {
        if (const char* reference = html_reference(c)) out += reference;
        else if (c < ' ' || c >= 0x7F) out += "&#xFFFD;";
        else out += (char)c;
    }
    return out;
}

Reply web_request(StoreDb* db, const Request& request) {
    const std::string& p = request.path;
    // The style sheet and scripts are answered before web_visitor runs, so they cost no session
    // lookup and do not depend on who asks.
    if (p == "/style.css") return plain_file(STYLE_SHEET, "text/css; charset=utf-8");
    if (p == COPY_LINK_SCRIPT_PATH) return plain_file(COPY_LINK_SCRIPT, "text/javascript; charset=utf-8");
    if (p.starts_with("/player/")) return player_file(request);
    WebVisitor v = web_visitor(db, request);
    // HEAD takes the same way as GET, so handlers that ask for the method compare with POST only.
    bool get = request.method == "GET" || request.method == "HEAD";
    bool post = request.method == "POST";
    // Built once ahead of the routes, so every line below can return it in either branch.
    Reply not_allowed = html(405, page(v, "Not allowed", "", "<h1>Not allowed</h1>\n"));
    if (p == "/signup") return get || post ? signup(db, request, v) : not_allowed;
    if (p == "/signin") return get || post ? signin_request(db, request, v) : not_allowed;
    if (p == "/signout") return post ? signout_request(db, request, v) : not_allowed;
    if (p == "/share") return post ? share_request(db, request, v) : not_allowed;
    if (p == "/moderation") return get || post ? moderation_request(db, request, v) : not_allowed;
    // The search starts after "/save/": "/save/12" has no further slash and is the page, while
    // "/save/12/tag" is an action and passes "12/tag" on. This must stay above the GET-only test,
    // which would turn its posts away.
    if (p.starts_with("/save/") && p.find('/', 6) != std::string::npos)
        return post ? save_action_request(db, request, v, p.substr(6)) : not_allowed;
    // All routes below only read, so one test covers them; a route that accepts posts has to be
    // placed above it.
    if (!get) return not_allowed;
    if (p == "/") return front_page(db, request, v);
    // Must come before the user and tag routes: "/user/ann/feed.atom" would otherwise be looked up
    // as a user called "ann/feed.atom".
    if (p.ends_with(".atom")) return feed_request(db, request, v);
    if (p == "/play") return sandbox_page(db, request, v);
    // Each number is the length of the prefix, so the handler gets just the rest: "/thumb/12.png"
    // without its 7 characters is "12.png". Change the two together.
    if (p.starts_with("/save/")) return save_page(db, request, v, p.substr(6));
    if (p.starts_with("/user/")) return user_page(db, request, v, p.substr(6));
    if (p.starts_with("/tag/")) return tag_page(db, request, v, p.substr(5));
    if (p.starts_with("/thumb/")) return picture(db, request, v, PNG_THUMB, p.substr(7));
    if (p.starts_with("/preview/")) return picture(db, request, v, PNG_PREVIEW, p.substr(9));
    if (p.starts_with("/download/")) return download(db, v, p.substr(10));
    return not_found_page(v, "There is no such page.");
}
