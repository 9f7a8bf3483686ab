// Reports and moderation on the web: the report forms of a save and its comments, the notice on a hidden
// save's page, an administrator's forms there, and /moderation with the open reports, the actions and the
// audit log.
#pragma once
#include "httpd/server.h"
#include "store/store.h"
#include "web/session.h"
#include "web/web_forms.h"

#include <cstdint>
#include <string>

// Above a hidden save's page (which only its owner and administrators see): that it is hidden, and why.
std::string hidden_notice(const StoreSaveInfo& info);
// The form that reports the save (comment 0) or one of its comments, for a signed-in visitor who did not
// write it (author_id); empty for anyone else.
std::string report_form(const WebVisitor& visitor, int64_t save_id, int64_t comment_id, int64_t author_id);
// An administrator's forms on a save's page: hide or unhide, delete, ban its owner, each with a reason.
std::string moderator_forms(const WebVisitor& visitor, const StoreSaveInfo& info);

// POST /save/ID/report and /save/ID/comments/CID/report (field reason), by a visitor whose post is trusted.
Reply report_post(StoreDb* db, const Request& request, const WebVisitor& visitor, int64_t save_id,
                  int64_t comment_id, const WebForm& fields);
// GET /moderation (administrators only): the open reports with their actions, the forms for any save or user,
// and the latest actions of the audit log. POST /moderation: one action (fields action, save, comment, user,
// reason), with the form token and from this site.
Reply moderation_request(StoreDb* db, const Request& request, const WebVisitor& visitor);
