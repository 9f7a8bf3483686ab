// What moderation means above the two backends: who sees a hidden save (one condition both backends' SQL
// uses), the actions' words, and how the audit log names what an action was done to.
#include "store/store_backend.h"

namespace {

struct ActionRow {
    StoreModAction action;
    const char* word;
    bool on_user;
};

const ActionRow ACTIONS[STORE_MOD_ACTIONS] = {
    {STORE_MOD_HIDE, "hide", false},       {STORE_MOD_UNHIDE, "unhide", false}, {STORE_MOD_DELETE, "delete", false},
    {STORE_MOD_DISMISS, "dismiss", false}, {STORE_MOD_BAN, "ban", true},        {STORE_MOD_UNBAN, "unban", true},
    {STORE_MOD_DELETE_COMMENT, "delete-comment", false},
};

}  // namespace

// A hidden save is gone for everyone but its owner and the administrators: every list, page, picture,
// download and protocol answer reads saves through this condition, so it cannot be seen some other way.
std::string store_visible_condition(const StoreViewer& viewer, const char* owner_param) {
    return std::string("(NOT s.hidden OR s.owner = ") + owner_param + (viewer.is_admin ? " OR TRUE)" : ")");
}

std::string store_save_target(int64_t save_id, const std::string& name, const std::string& owner) {
    return "save " + std::to_string(save_id) + " \"" + name + "\" by " + owner;
}

std::string store_user_target(const std::string& name) { return "user " + name; }

std::string store_comment_target(int64_t comment_id, const std::string& author, const std::string& save_target) {
    return "comment " + std::to_string(comment_id) + " by " + author + " on " + save_target;
}

const char* store_mod_action_name(StoreModAction action) {
    for (const ActionRow& row : ACTIONS)
        if (row.action == action) return row.word;
    return "?";
}

bool store_mod_action_of(const std::string& word, StoreModAction* action) {
    for (const ActionRow& row : ACTIONS)
        if (word == row.word) {
            *action = row.action;
            return true;
        }
    return false;
}

bool store_mod_on_user(StoreModAction action) {
    for (const ActionRow& row : ACTIONS)
        if (row.action == action) return row.on_user;
    return false;
}
