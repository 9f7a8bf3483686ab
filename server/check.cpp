// Checks of names, tags, ids and uploaded bytes before anything reaches the storage.
#include "check.h"

#include "io/save_format.h"
#include "io/thumbnail.h"

#include <memory>
#include <mutex>

namespace {

// Accepts the ASCII characters from '!' to '~', plus the space on request. Reading each byte as
// unsigned char puts values from 0x80 up above '~', so UTF-8 letters are refused along with
// control characters. Empty text passes, which is why the callers test for it themselves.
bool printable(const std::string& text, bool allow_space) {
    for (unsigned char c : text) {
        if (c == ' ' && allow_space) continue;
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

}  // namespace

bool valid_user_name(const std::string& name) {
    return !name.empty() && name.size() <= USER_NAME_MAX && printable(name, false);
}

bool valid_save_name(const std::string& name) {
    return !name.empty() && name.size() <= SAVE_NAME_MAX && printable(name, true);
}

bool valid_tag(const std::string& tag) { return !tag.empty() && tag.size() <= TAG_MAX && printable(tag, false); }

bool valid_key(const std::string& key) {
    if (key.size() != 32) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Fifteen digits at most keep the sum far below the int64_t limit, so the loop cannot overflow.
// "42" goes 4, then 4 * 10 + 2 = 42; "007" gives 7, and "0" is refused. On failure *id keeps its
// old value.
bool parse_save_id(const std::string& text, int64_t* id) {
    if (text.empty() || text.size() > SAVE_ID_MAX) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value <= 0) return false;
    *id = value;
    return true;
}

bool save_bytes_ok(const std::string& bytes) {
    if (bytes.size() < 16 || bytes.size() > SAVE_BYTES_MAX) return false;
    // The client's own reader decides, loading into this process's (otherwise unused) simulation tables;
    // they are global, so one check at a time.
    static std::mutex reader_mutex;
    std::lock_guard<std::mutex> lock(reader_mutex);
    return save_read((const uint8_t*)bytes.data(), (int)bytes.size(), true, 0, 0) == LOAD_OK;
}

bool thumb_bytes_ok(const std::string& bytes) {
    if (bytes.size() < 16 || bytes.size() > THUMB_BYTES_MAX) return false;
    // Drawn at a quarter, every pixel of the map is read, so an invalid byte anywhere is found.
    thread_local std::unique_ptr<FrameBuffer> canvas(new FrameBuffer);
    return thumb_draw((const uint8_t*)bytes.data(), (int)bytes.size(), true, *canvas, 0, 0, 4) == 0;
}
