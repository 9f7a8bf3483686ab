// Sharing from the player: a signed-in visitor posts what is on the canvas (the save and its thumbnail, made
// by the module) with a name to /share, and it becomes a new save of theirs, as an upload from Zubrik does.
#pragma once
#include "httpd/server.h"
#include "store/store.h"
#include "web/session.h"

#include <string>

// The share form under the player for this visitor: a name field and a button, or a sign-in link for
// nobody. The script sends it (it needs the module's bytes); next is where sign-in comes back to.
std::string share_form(const WebVisitor& visitor, const std::string& next);

// POST /share (multipart/form-data: token, name, tags (optional, words separated by spaces), the file save, and
// thumb): "OK ID" with 200, else a sentence saying why
// nothing was stored (403 for a post without this site's Origin or the session's token, 429 beyond the
// address's uploads, 400 for a bad name, save or thumbnail).
Reply share_request(StoreDb* db, const Request& request, const WebVisitor& visitor);
