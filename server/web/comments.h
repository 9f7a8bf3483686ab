// Comments on a save: shown on its page oldest first, a page of them at a time, each with its author and
// date and as text; written by signed-in visitors within the limits per user and per address, and deleted by
// their author or an administrator.
#pragma once
#include "httpd/server.h"
#include "store/store.h"
#include "web/session.h"
#include "web/web_forms.h"

#include <cstddef>
#include <string>

constexpr size_t COMMENT_MAX = 1000;  // characters of one comment

// The comments section of the save's page (the "c" argument picks the page of comments).
StoreResult comments_part(StoreDb* db, const Request& request, const WebVisitor& visitor, int64_t save_id,
                          std::string* html_part);
// POST /save/ID/comments (field text).
Reply comment_post(StoreDb* db, const Request& request, const WebVisitor& visitor, int64_t save_id,
                   const WebForm& fields);
// POST /save/ID/comments/CID/delete.
Reply comment_delete(StoreDb* db, const WebVisitor& visitor, int64_t save_id, const std::string& comment_id);
