// What a signed-in visitor does on a save's page: add a tag, vote a tag up or down, comment, and for the owner
// (or an administrator) edit the description and delete the save. The forms on the page and the posts they
// send to /save/ID/ACTION, each refused (403, nothing changed) without the session's token and this site's
// Origin.
#pragma once
#include "httpd/server.h"
#include "store/store.h"
#include "web/session.h"

#include <string>
#include <vector>

// The forms of the save's page for this visitor (a sign-in link for nobody).
std::string save_action_forms(const WebVisitor& visitor, const StoreSaveInfo& info,
                              const std::vector<std::string>& tags, const std::string& description);
// A post to /save/ID/ACTION (rest is "ID/ACTION"): the action done and a way back to the page.
Reply save_action_request(StoreDb* db, const Request& request, const WebVisitor& visitor, const std::string& rest);
