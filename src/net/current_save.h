// The server identity of the simulation on screen: which server save it came from or was last saved as.
#pragma once

constexpr int SAVE_ID_SIZE = 16;       // at most 15 characters
constexpr int SAVE_NAME_SIZE = 64;     // at most 63
constexpr int SAVE_TAGS_SIZE = 256;    // space-separated tags, at most 255
constexpr int SAVE_AUTHOR_SIZE = 64;   // a user name: at most 63

// Who the simulation on screen is on the server; everything of CurrentSave but the bytes.
struct SaveIdentity {
    char save_id[SAVE_ID_SIZE];
    char save_name[SAVE_NAME_SIZE];
    char save_tags[SAVE_TAGS_SIZE];
    char save_author[SAVE_AUTHOR_SIZE];   // whose save it is on the server; empty when not known
    bool is_online;                       // the simulation has a server identity
    bool is_own;                          // the signed-in user may overwrite the server save in place
};

struct CurrentSave : SaveIdentity {
    unsigned char* last_save;        // malloc-ed bytes of the save last opened or uploaded (owned), or null
    int last_save_size;
};

extern CurrentSave current_save;

// Drops the identity (flags off, id, name, tags and author empty) and keeps last_save.
void current_save_clear_identity();
// Drops the identity and frees last_save.
void current_save_reset();

// A copy of the identity, and putting one back (last_save stays as it is).
SaveIdentity current_save_identity();
void current_save_restore_identity(const SaveIdentity& identity);
bool same_identity(const SaveIdentity& a, const SaveIdentity& b);

// Whether the simulation on screen is the given user's own server save (is_own recomputed for them).
bool current_save_owned_by(const char* user_name);
