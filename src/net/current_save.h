// The server identity of the simulation on screen: which server save it came from or was last saved as.
#pragma once

constexpr int SAVE_ID_SIZE = 16;     // at most 15 characters
constexpr int SAVE_NAME_SIZE = 64;   // at most 63
constexpr int SAVE_TAGS_SIZE = 256;  // space-separated tags, at most 255

struct CurrentSave {
    char save_id[SAVE_ID_SIZE];
    char save_name[SAVE_NAME_SIZE];
    char save_tags[SAVE_TAGS_SIZE];
    bool is_online;                  // the simulation has a server identity
    bool is_own;                     // the signed-in user may overwrite the server save in place
    unsigned char* last_save;        // malloc-ed bytes of the save last opened or uploaded (owned), or null
    int last_save_size;
};

extern CurrentSave current_save;

// Drops the identity (flags off, id, name and tags empty) and keeps last_save.
void current_save_clear_identity();
// Drops the identity and frees last_save.
void current_save_reset();
