// The last session: the whole sandbox written to saves/last-session in the data folder on quit and every
// minute while it changes, and opened again at the next start.
#pragma once
#include <cstdint>
#include <string>

constexpr int64_t LAST_SESSION_PERIOD_NS = 60ll * 1000000000;
constexpr int LAST_SESSION_NOTICE_FRAMES = 300;   // the notice that it is back stays five seconds
constexpr const char LAST_SESSION_MAGIC[8] = {'Z', 'B', 'S', 'E', 'S', 'S', '0', '1'};

// saves/last-session under the user's data folder.
std::string last_session_path();
// Writes the live state and the display mode, safely (a crash leaves the old file or the new one). False
// when it cannot be written.
bool last_session_write(const std::string& path);

enum class SessionRead { Restored, Missing, Damaged };
// Opens the file into the live state; a damaged file changes nothing and says why in *why.
SessionRead last_session_read(const std::string& path, std::string* why);

// Something the file does not hold yet happened (an edit, an undo, a frame that moved particles).
void last_session_changed();
// Forgets the changes and restarts the minute (at start-up).
void last_session_start(int64_t now_ns);
// Writes the file when something changed and a minute has passed since the last write; true when it wrote.
bool last_session_tick(int64_t now_ns, const std::string& path);
// Writes the file at quit when something changed since the last write; false only when that write failed.
bool last_session_flush(const std::string& path);
