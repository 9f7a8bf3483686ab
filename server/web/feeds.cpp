// The Atom feeds: a search by date, each save's dates from the store, and the XML written with escaped texts.
#include "web/feeds.h"

#include "protocol/check.h"
#include "web/page_frame.h"

#include <algorithm>
#include <ctime>

namespace {

// Turns a feed path into a search, runs it, and looks up each save found for the names, votes and
// dates its entry shows. feed_of_path fills the FeedKind that the rest of feed_request reads, so
// an unknown path or user is refused before the search runs. Texts are escaped on their way into
// the XML, and the HTML inside an entry once more as a whole. The visitor is used for the error
// pages alone, so the feed itself is the same for whoever asks.
constexpr int FEED_ENTRIES = 20;
constexpr const char* ATOM_TYPE = "application/atom+xml; charset=utf-8";

// What a feed lists: its title, the page it follows, and the search that finds its saves.
struct FeedKind {
    std::string title;
    std::string page_path;
    StoreSearch search;
};

// The feed of the path, or false when the path names none.
bool feed_of_path(const std::string& path, FeedKind* feed) {
    static const std::string tail = "/feed.atom";
    // Order and count are set before the path is judged, so they hold for each of the three kinds
    // below.
    feed->search.by_date = true;
    feed->search.count = FEED_ENTRIES;
    if (!path.ends_with(tail)) return false;
    // "/tag/water/feed.atom" leaves "/tag/water", and "/feed.atom" leaves the empty text, which is
    // the feed of the whole site.
    std::string middle = path.substr(0, path.size() - tail.size());
    if (middle.empty()) {
        feed->title = std::string("Zubrik: the newest simulations");
        feed->page_path = std::string(1, '/');
        return true;
    }
    // "/user/" is 6 characters, so "/user/ann" gives "ann". A name that fails the check falls
    // through to the false at the end and becomes a 404.
    if (middle.starts_with("/user/") && valid_user_name(middle.substr(6))) {
        feed->search.user = middle.substr(6);
        feed->title = "Zubrik: simulations by " + feed->search.user;
        feed->page_path = "/user/" + url_part(feed->search.user);
        return true;
    }
    if (middle.starts_with("/tag/") && valid_tag(middle.substr(5))) {
        feed->search.words = {middle.substr(5)};
        feed->title = "Zubrik: simulations tagged " + middle.substr(5);
        feed->page_path = "/tag/" + url_part(middle.substr(5));
        return true;
    }
    return false;
}

std::string entry(const Request& request, const StoreSaveInfo& info) {
    // These four are escaped once here because they go both straight into the XML and into the
    // HTML of the content.
    std::string page_url = html_escape_text(site_url(request, "/save/" + std::to_string(info.id)));
    std::string picture = html_escape_text(site_url(request, "/preview/" + std::to_string(info.id) + ".png"));
    std::string user_url = html_escape_text(site_url(request, "/user/" + url_part(info.author)));
    std::string name = html_escape_text(info.name);
    // The entry's content is HTML carried as escaped text: the picture and a line on the author.
    std::string content = "<p><a href=\"" + page_url + "\"><img src=\"" + picture + "\" alt=\"Preview of " + name +
                          "\"></a></p><p>A simulation by " + html_escape_text(info.author) + ", " +
                          std::to_string(info.votes) + (info.votes == 1 ? " vote" : " votes") + ".</p>";
    // The content is escaped a second time although its parts already are: reading the XML undoes
    // one layer, and showing the HTML undoes the other. With one layer, a "<" in a save's name
    // would act as markup in the reader.
    return "<entry>\n<id>" + page_url + "</id>\n<title type=\"text\">" + name + "</title>\n<updated>" +
           date_attribute(info.updated) + "</updated>\n<published>" + date_attribute(info.created) +
           "</published>\n<author><name>" + html_escape_text(info.author) + "</name><uri>" + user_url +
           "</uri></author>\n<link rel=\"alternate\" type=\"text/html\" href=\"" + page_url +
           "\"/>\n<link rel=\"enclosure\" type=\"image/png\" href=\"" + picture + "\"/>\n<content type=\"html\">" +
           html_escape_text(content) + "</content>\n</entry>\n";
}

}  // namespace

Reply feed_request(StoreDb* db, const Request& request, const WebVisitor& visitor) {
    FeedKind feed;
    if (!feed_of_path(request.path, &feed)) return not_found_page(visitor, "There is no such feed.");
    // A user's name is looked up first so that an unknown one gives a 404; a tag goes straight to
    // the search. The null pointer is passed because only the result matters here.
    if (!feed.search.user.empty()) {
        StoreResult known = store_user_find(db, feed.search.user, nullptr);
        if (known != STORE_OK) return known == STORE_NOT_FOUND ? not_found_page(visitor, "There is no such user.")
                                                               : failure_page(visitor, known);
    }
    std::vector<StoreSaveRow> rows;
    StoreResult result = store_search(db, feed.search, &rows);
    if (result != STORE_OK) return failure_page(visitor, result);
    std::string entries;
    // Zero stands for no entry so far; rows skipped as deleted leave it unchanged.
    int64_t newest = 0;
    for (const StoreSaveRow& row : rows) {
        StoreSaveInfo info;
        result = store_save_info(db, row.id, &info);
        if (result == STORE_NOT_FOUND) continue;  // deleted since the search
        if (result != STORE_OK) return failure_page(visitor, result);
        // Taking the maximum keeps the feed's date right whatever the order of the rows.
        newest = std::max(newest, info.updated);
        entries += entry(request, info);
    }
    // An empty feed has changed last when it was asked for.
    if (newest == 0) newest = (int64_t)time(nullptr);
    std::string self = html_escape_text(site_url(request, request.path));
    Reply r;
    r.content_type = ATOM_TYPE;
    // Shared caches may keep the answer for a minute, so nothing of the visitor may go into the
    // body, and a new save can show up to a minute late.
    r.headers = {{"Cache-Control", "public, max-age=60"}, {"X-Content-Type-Options", "nosniff"}};
    r.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<id>" + self +
             "</id>\n<title type=\"text\">" + html_escape_text(feed.title) + "</title>\n<updated>" +
             date_attribute(newest) + "</updated>\n<link rel=\"self\" type=\"application/atom+xml\" href=\"" + self +
             "\"/>\n<link rel=\"alternate\" type=\"text/html\" href=\"" +
             html_escape_text(site_url(request, feed.page_path)) + "\"/>\n<generator>zubrik-server</generator>\n" +
             entries + "</feed>\n";
    return r;
}

std::string feed_link(const std::string& path, const std::string& title) {
    return "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"" + html_escape_text(title) + "\" href=\"" +
           html_escape_text(path) + "\">\n";
}
