// The one CurrentSave of the program.
#include "net/current_save.h"
#include <cstdlib>
#include <cstring>

// Holds the identity and the save bytes of the simulation on screen; identity changes go through
// current_save_restore_identity, which leaves the bytes alone, and current_save_reset drops both.
CurrentSave current_save;

void current_save_clear_identity() { current_save_restore_identity(SaveIdentity{}); }

void current_save_reset() {
    current_save_clear_identity();
    std::free(current_save.last_save);
    // Nulled so that a second reset frees nothing twice.
    current_save.last_save = nullptr;
    current_save.last_save_size = 0;
}

SaveIdentity current_save_identity() { return current_save; }

void current_save_restore_identity(const SaveIdentity& identity) {
    // Assigns the base part only, so last_save and its size survive.
    static_cast<SaveIdentity&>(current_save) = identity;
}

bool same_identity(const SaveIdentity& a, const SaveIdentity& b) {
    return std::strcmp(a.save_id, b.save_id) == 0 && std::strcmp(a.save_name, b.save_name) == 0 &&
           std::strcmp(a.save_tags, b.save_tags) == 0 && std::strcmp(a.save_author, b.save_author) == 0 &&
           a.is_online == b.is_online && a.is_own == b.is_own;
}

bool current_save_owned_by(const char* user_name) {
    // An empty author or user name matches nobody, not even another empty one.
    return current_save.is_online && current_save.save_author[0] && user_name && user_name[0] &&
           std::strcmp(current_save.save_author, user_name) == 0;
}
