// Zubrik's own settings, kept in a small text file beside the preferences file: "key = value" lines. Keys it
// does not know (written by a later version) are kept as they were; a damaged file gives the defaults.
#pragma once
#include <string>
#include <utility>
#include <vector>

constexpr const char* SETTINGS_FILE = "zubrik.conf";
constexpr int SETTINGS_FILE_MAX = 64 * 1024;

struct Settings {
    int pace;      // frames a second, 0 for flat out
    bool hud;      // the H overlay is shown
    int threads;   // threads the frame runs on, 1..WORKER_POOL_MAX_THREADS, or 0 ("auto") for the machine's count
};

// The settings in force, and every line of the file as read (comments and unknown keys included).
struct SettingsFile {
    Settings values;
    std::vector<std::pair<std::string, std::string>> lines;   // key and value; an empty key keeps a raw line
    bool damaged = false;                                      // the file was there but could not be read
};

Settings settings_defaults();
// The threads the frame runs on under these settings.
int settings_frame_threads(const Settings& s);
// Reads the file: a missing file gives the defaults silently; a damaged one (a line that is not a comment or
// "key = value", a known key with a value it cannot take, NUL bytes, more than SETTINGS_FILE_MAX bytes) gives
// the defaults with a message on standard error naming the line.
SettingsFile settings_read(const char* path);
// Writes the values over the known keys, every other line as it was, to a temporary file renamed over the
// path. A damaged file is first kept as PATH.damaged. False when it cannot be written.
bool settings_write(SettingsFile& file, const char* path);
// The text of the file parsed from memory (for settings_read and tests); `error_line` gets the first damaged
// line's number (1-based) or 0.
SettingsFile settings_parse(const std::string& text, int* error_line);
