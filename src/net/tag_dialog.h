// Tags and votes of the simulation on screen: the tag dialog and the one authenticated request behind each of
// its actions, whose answer is the save's new complete tag list.
#pragma once
#include "gfx/frame_buffer.h"

// Actions of tag_request; each names its path "/zubrik/tag%s.php".
constexpr const char* TAG_ADD = "add";
constexpr const char* TAG_DELETE = "delete";
constexpr const char* TAG_VOTE_UP = "vote";
constexpr const char* TAG_VOTE_DOWN = "down";

// Sends "id" (save_id) and "tag" to the action's path for the signed-in user. Returns 0 on success, with
// save_tags replaced by the list the server sent back (unchanged when it sent none), or 1 after showing the
// failure over buf, with save_tags unchanged.
int tag_request(FrameBuffer& buf, const char* action, const char* tag);

// Runs the tag dialog over buf (darkened once) until it is closed: the tag rows with delete icons (own save
// or admin) and vote icons (somebody else's save or admin), the add row and Close.
void tag_dialog(FrameBuffer& buf);
