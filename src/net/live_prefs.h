// The preferences as the running program holds them: the window scale, the display mode, the signed-in user
// and the proxy, gathered into a Preferences record to write and spread back out after reading.
#pragma once
#include "io/prefs.h"

extern char proxy_text[PREFS_PROXY_MAX + 1];   // "host[:port]" of the HTTP proxy, empty for none

// Reads the preferences file into the live variables; returns the record read (for its version mark).
Preferences load_live_preferences(const char* path = PREFS_FILE);
// Writes the live variables with the given update flag (1 just before installing an update, else 0).
bool save_live_preferences(int update_flag, const char* path = PREFS_FILE);
