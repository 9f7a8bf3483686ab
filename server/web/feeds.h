// Atom feeds (RFC 4287) of the newest saves (/feed.atom), of a user's (/user/NAME/feed.atom) and of a tag's
// (/tag/TAG/feed.atom), each entry with its author, dates, page and preview picture; and the <link> by which
// the matching page names its feed.
#pragma once
#include "httpd/server.h"
#include "store/store.h"
#include "web/session.h"

#include <string>

// A GET of a path ending in ".atom": the feed, or the 404 page.
Reply feed_request(StoreDb* db, const Request& request, const WebVisitor& visitor);
// The <link rel="alternate"> line of a page's head for the feed at path.
std::string feed_link(const std::string& path, const std::string& title);
