// The last-session file: the magic, the display mode, then one zstd frame of the state snapshot.
#include "app/last_session.h"
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>
#include "app/snapshot.h"
#include "gfx/display.h"
#include "io/files.h"

namespace {

// Saves the sandbox to a file and restores it, with a changed flag and a last-write time deciding
// when a save is due. Edits set the flag through last_session_changed; last_session_tick writes at
// most once a period and last_session_flush writes what is still pending. last_session_start must
// run first to set the time that the tick measures from.
constexpr size_t HEADER_SIZE = sizeof LAST_SESSION_MAGIC + 1;
bool changed;
int64_t last_write_ns;

}  // namespace

std::string last_session_path() { return user_data_folder() + "/saves/last-session"; }

bool last_session_write(const std::string& path) {
    // Kept from write to write: the frame loop writes every minute, and a fresh state-sized buffer each time
    // would be allocated and cleared page by page.
    static std::vector<uint8_t> raw, packed;
    static std::string bytes;
    snapshot_take(raw);
    if (!snapshot_compress(raw, packed)) return false;
    bytes.assign(LAST_SESSION_MAGIC, sizeof LAST_SESSION_MAGIC);
    bytes.push_back((char)display_mode);
    bytes.append((const char*)packed.data(), packed.size());
    // A bare file name, or a file directly under the root, has no folder to create.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !make_folders(path.substr(0, slash))) return false;
    return atomic_write_file(path, bytes);
}

SessionRead last_session_read(const std::string& path, std::string* why) {
    int length = 0;
    uint8_t* data = read_whole_file(path.c_str(), &length);
    if (!data) {
        if (::access(path.c_str(), F_OK) != 0) return SessionRead::Missing;
        *why = "it cannot be read";
        return SessionRead::Damaged;
    }
    std::vector<uint8_t> raw;
    SessionRead result = SessionRead::Damaged;
    // The length test comes first, so the magic and the mode byte behind it can be read without
    // running past the data.
    if ((size_t)length < HEADER_SIZE || std::memcmp(data, LAST_SESSION_MAGIC, sizeof LAST_SESSION_MAGIC) != 0)
        *why = "it is not a Zubrik session";
    else if (data[sizeof LAST_SESSION_MAGIC] >= DISPLAY_MODE_COUNT)
        *why = "its display mode is unknown";
    else if (!snapshot_decompress(data + HEADER_SIZE, (size_t)length - HEADER_SIZE, snapshot_max_size(), raw))
        *why = "its contents are cut short or damaged";
    else if (!snapshot_restore(raw.data(), raw.size()))
        *why = "its contents are out of range";
    else {
        // The mode is set after the restore has succeeded, so a rejected file leaves the display
        // as it was.
        set_display_mode(display_mode_from_number(data[sizeof LAST_SESSION_MAGIC]));
        result = SessionRead::Restored;
    }
    std::free(data);
    return result;
}

void last_session_changed() { changed = true; }

void last_session_start(int64_t now_ns) {
    changed = false;
    last_write_ns = now_ns;
}

bool last_session_tick(int64_t now_ns, const std::string& path) {
    if (!changed || now_ns - last_write_ns < LAST_SESSION_PERIOD_NS) return false;
    // Set before the write, so a failed one is tried again after a full period rather than on the
    // next frame; changed stays true for that retry.
    last_write_ns = now_ns;
    if (!last_session_write(path)) return false;
    changed = false;
    return true;
}

bool last_session_flush(const std::string& path) {
    if (!changed) return true;
    changed = false;
    return last_session_write(path);
}
