// The requests of the Simulation Server protocol (/zubrik/ and /update/): one handler each, and the account
// and search rules the web pages share with them.
#pragma once
#include <string>

#include "httpd/server.h"
#include "protocol/requests.h"
#include "store/store.h"

// Whether the path belongs to the protocol rather than to the web pages.
bool is_protocol_path(const std::string& path);

// Answers one request of the protocol; 404 for a path it does not know.
Reply protocol_request(StoreDb* db, const Request& request);

// The search a query text asks for, in the client's words: user:NAME keeps one author's saves, sort:date orders
// by date, every other word (at most 8) must match a save's name or one of its tags.
StoreSearch search_of_query(const std::string& text);

// What a banned user is told when signing in or acting, with the moderators' reason; empty for a user who is
// not banned.
std::string banned_sentence(const StoreUser& user);

// Deletes the save for the user: their own, or any for an administrator, whose deletion of another's save is
// an action of the audit log (with the place it was made, "in Zubrik" or "on the simulation's page"). As
// store_save_delete answers; STORE_NOT_FOUND also for a save the user may not see.
StoreResult delete_save_as(StoreDb* db, int64_t save_id, const StoreUser& user, const char* place);

// A new account with the key (32 lowercase hex digits), with the checks, limits and answers of the client's
// account request: "OK", or a refusal sentence (status 200, or 429 beyond the address's signups).
Reply create_account(StoreDb* db, const std::string& name, const std::string& key, const std::string& client_address);

// The account checks and limits of the protocol's login for a name and key (the MD5 hex of the password): true
// with the user; otherwise false with the refusal (a sentence with status 200, 429 beyond the address's wrong
// sign-ins, or a storage failure), a wrong attempt counted against the address.
bool check_sign_in(StoreDb* db, const std::string& name, const std::string& key, const std::string& client_address,
                   StoreUser* user, Reply* refusal);

// A tag action of the user on the save (TAG_ADD, TAG_DELETE, TAG_VOTE_UP, TAG_VOTE_DOWN) with the protocol's
// checks and answers: "OK " and the new tag list, or a refusal sentence (status 200), or a storage failure.
Reply tag_action(StoreDb* db, int64_t save_id, const std::string& tag, RequestId action, const StoreUser& user);
