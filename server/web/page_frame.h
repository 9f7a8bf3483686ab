// The frame of every web page: the HTML around a page's main part (head, the header with the search and who is
// signed in, the footer), the answer and its headers, and the links, dates and texts pages are made of.
#pragma once
#include "httpd/server.h"
#include "store/store.h"
#include "web/free_text.h"
#include "web/session.h"

#include <cstdint>
#include <string>

// An HTML answer with the headers every page carries (no script but our own files, no frames, no sniffing).
Reply html(int status, std::string body);
// The whole page around its main part; query is the search box's text, head goes into <head> (metadata,
// feed links, our own script files).
std::string page(const WebVisitor& visitor, const std::string& title, const std::string& query,
                 const std::string& main_part, const std::string& head = "");
Reply not_found_page(const WebVisitor& visitor, const std::string& what);
Reply failure_page(const WebVisitor& visitor, StoreResult result);
// A refused form (403): nothing was changed.
Reply forbidden_page(const WebVisitor& visitor);
// 303 See Other to a path of this site: where a form's answer leads.
Reply redirect_to(const std::string& path);

// A path segment or query value for a link: letters, digits and "-._~" as they are, the rest as %XX.
std::string url_part(const std::string& text);
// A time in UTC for people ("2027-01-03 16:40 UTC") and for machines (RFC 3339, "2027-01-03T16:40:00Z").
std::string date_text(int64_t seconds);
std::string date_attribute(int64_t seconds);
// The absolute URL of a path of this site (the public URL, else the Host of the request).
std::string site_url(const Request& request, const std::string& path);
