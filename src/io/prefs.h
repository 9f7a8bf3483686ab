// The preferences file "zubrik.def": login, window scale, display mode, proxy and the version mark of the
// executable that wrote it. The application copies these fields to and from its live variables.
#pragma once
#include "version.h"

constexpr const char* PREFS_FILE = "zubrik.def";
constexpr int PREFS_NAME_MAX = 63;
constexpr int PREFS_KEY_MAX = 63;
constexpr int PREFS_PROXY_MAX = 255;

struct Preferences {
    char user_name[PREFS_NAME_MAX + 1];
    char auth_key[PREFS_KEY_MAX + 1];
    bool logged_in;       // derived on reading: the user name is not empty; not stored
    int screen_scale;     // 1 or 2
    int display_mode;     // 0..3
    bool is_admin;
    char proxy_text[PREFS_PROXY_MAX + 1];
    int stored_major, stored_minor;  // version of the executable that wrote the file
    int update_flag;      // 1 = written just before an update was installed
};

// The values used when there is no file: scale 1, display mode 3, nobody signed in, no proxy, version 0.0.
void prefs_defaults(Preferences& prefs);
// Resets prefs to the defaults, then fills it from the file as far as the file is readable.
void prefs_read(Preferences& prefs, const char* path = PREFS_FILE);
// Replaces the file atomically (owner read and write only; a symbolic link there is refused) from prefs with
// this executable's version and update_flag; false when it could not be written.
bool prefs_write(const Preferences& prefs, int update_flag, const char* path = PREFS_FILE);
