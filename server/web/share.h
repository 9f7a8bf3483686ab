// Sharing from the web: a signed-in visitor's simulation made in the browser's player becomes a new save.
// POST /share is a multipart form (fields name, tags, token, and the file save, written by the player with
// the desktop's own save writer) checked exactly as a desktop upload is (the upload limit per address, the
// name's rule, the save's size and reader); the server draws the save's thumbnail itself. The answer leads
// to the new save's page. The form for it on the sandbox and remix pages, and its script file.
#pragma once
#include "httpd/server.h"
#include "store/store.h"
#include "web/session.h"

#include <string>

// The share form of the player's pages: for a signed-in visitor the name and tags with the session's token
// (sent by the script), else a way to sign in.
std::string share_form(const WebVisitor& visitor, const std::string& back_path);
// POST /share: 303 to the new save's page, or a refusal (403 without the session's token and this site's
// Origin; 400 for a form that is not one, 429 beyond the uploads of the address; 422 with the sentence the
// desktop would be told for a bad name, tags or save) that changes nothing.
Reply share_request(StoreDb* db, const Request& request, const WebVisitor& visitor);

// The thumbnail of the save as the desktop uploads it, drawn from the save's bytes; false when the reader
// refuses them.
bool thumbnail_of_save(const std::string& save, std::string* thumb);

constexpr const char* SHARE_SCRIPT_PATH = "/share.js";
extern const char* const SHARE_SCRIPT;
