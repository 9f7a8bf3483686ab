// Tags and votes of the simulation on screen: one authenticated request per action, whose answer is the save's
// new complete tag list.
#pragma once
#include "protocol/requests.h"

struct ServerProblem;

// Actions of tag_request, each a request of its own.
inline constexpr RequestId TAG_ADD = RequestId::TAG_ADD;
inline constexpr RequestId TAG_DELETE = RequestId::TAG_DELETE;
inline constexpr RequestId TAG_VOTE_UP = RequestId::TAG_VOTE_UP;
inline constexpr RequestId TAG_VOTE_DOWN = RequestId::TAG_VOTE_DOWN;

// Sends "id" (save_id) and "tag" to the action's path for the signed-in user. True on success, with save_tags
// replaced by the list the server sent back (unchanged when it sent none); false with *problem set and
// save_tags unchanged.
bool tag_request(RequestId action, const char* tag, ServerProblem* problem);
