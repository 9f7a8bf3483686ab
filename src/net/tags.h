// Tags and votes of the simulation on screen: one authenticated request per action, whose answer is the save's
// new complete tag list.
#pragma once

struct ServerProblem;

// Actions of tag_request; each names its path "/zubrik/tag%s.php".
constexpr const char* TAG_ADD = "add";
constexpr const char* TAG_DELETE = "delete";
constexpr const char* TAG_VOTE_UP = "vote";
constexpr const char* TAG_VOTE_DOWN = "down";

// Sends "id" (save_id) and "tag" to the action's path for the signed-in user. True on success, with save_tags
// replaced by the list the server sent back (unchanged when it sent none); false with *problem set and
// save_tags unchanged.
bool tag_request(const char* action, const char* tag, ServerProblem* problem);
