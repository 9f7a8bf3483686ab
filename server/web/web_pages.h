// The web gallery beside the protocol: server-rendered HTML pages of the community (the front page with search,
// a save, a user, a tag), their PNG pictures, the save download, and account creation from a form.
#pragma once
#include <string>

#include "httpd/server.h"

struct StoreDb;

// Answers a request for a path outside the protocol's folders: a page, a picture, the style sheet, or 404.
Reply web_request(StoreDb* db, const Request& request);

// Text for HTML: the five characters that mean something there as character references, and bytes that are
// not printable ASCII as U+FFFD, so that nothing a user wrote can become markup.
std::string html_escape(const std::string& text);
// The character reference of one of the five characters that mean something in HTML, else nullptr.
const char* html_reference(unsigned char c);
