// Checks of names, tags, ids and uploaded bytes before anything reaches the storage.
#include "protocol/check.h"
#include "format/container.h"

#include "format/save_format.h"
#include "format/thumbnail.h"
#include "sim/elements.h"
#include "sim/walls.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The bytes are compared as unsigned char, so those from 0x80 up count as above '~' and are
// refused instead of turning negative. Empty text passes; callers that need content test for it
// themselves.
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

bool blank_name(const std::string& name) { return name.find_first_not_of(' ') == std::string::npos; }

bool valid_save_name(const std::string& name) {
    // blank_name is true for an empty string as well, so this needs no empty check of its own.
    return !blank_name(name) && name.size() <= SAVE_NAME_MAX && printable(name, true);
}

bool valid_tag(const std::string& tag) { return !tag.empty() && tag.size() <= TAG_MAX && printable(tag, false); }

bool valid_reason(const std::string& reason) {
    return reason.size() <= REASON_MAX && reason.find_first_not_of(' ') != std::string::npos &&
           printable(reason, true);
}

bool valid_key(const std::string& key) {
    if (key.size() != 32) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool parse_save_id(const std::string& text, int64_t* id) {
    if (text.empty() || text.size() > SAVE_ID_MAX) return false;
    // The length cap keeps this sum from overflowing: 15 digits give at most 999999999999999, far
    // inside int64_t. Leading zeros are accepted, so "007" gives 7.
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // Refuses "0" and "000". *id is written only on success, so a caller's earlier value survives
    // a failure.
    if (value <= 0) return false;
    *id = value;
    return true;
}

bool save_bytes_ok(const std::string& bytes) {
    // The client's reader opening the save in replace mode, step by step, without a simulation to load into:
    // every check it makes, on the same bytes in the same order, so what passes here opens there.
    if (bytes.size() < 16 || bytes.size() > SAVE_BYTES_MAX) return false;
    const unsigned char* p = (const unsigned char*)bytes.data();
    if (std::memcmp(p, "fuCK", 4) != 0) return false;
    const int version = p[4];
    const int cw = p[6], ch = p[7];
    if (version > SAVE_VERSION || p[5] != CELL_SIZE || cw > GRID_W || ch > GRID_H) return false;
    // Little-endian: the bytes 0, 1, 0, 0 give 256. Each byte is widened before its shift, as a
    // high byte shifted by 24 would not fit an int.
    uint32_t declared = (uint32_t)p[8] | (uint32_t)p[9] << 8 | (uint32_t)p[10] << 16 | (uint32_t)p[11] << 24;
    // The buffer below is allocated from this number in the upload, so it must be bounded first.
    if (declared == 0 || declared > (uint32_t)SAVE_BODY_MAX) return false;
    std::vector<unsigned char> body(declared);
    unsigned int got = 0;
    if (container_unpack((const uint8_t*)bytes.data(), bytes.size(), SAVE_HEADER_SIZE, body.data(), declared, &got) !=
        ContainerRead::OK)
        return false;
    const size_t L = got;
    const size_t cells = (size_t)cw * ch;
    // From here on pos never passes L, so each L - pos is a true count of the bytes left and
    // cannot wrap around.
    if (L < cells) return false;
    size_t pos = cells;
    size_t fans = 0;
    for (size_t c = 0; c < cells; ++c) fans += body[c] == WALL_FAN;
    if (L - pos < 2 * fans) return false;
    pos += 2 * fans;
    const size_t pixels = cells * CELL_SIZE * CELL_SIZE;
    if (L - pos < pixels) return false;
    size_t particles = 0, remembered = 0;
    for (size_t i = 0; i < pixels; ++i) {
        unsigned char t = body[pos + i];
        if (t >= ELEMENT_COUNT) return false;
        particles += t != 0;
        remembered += t == EL_CLNE || (t == EL_SPRK && version > 20);
    }
    pos += pixels;
    // Three bytes follow for each non-empty pixel and one more for each remembered one: 10
    // particles, 2 of them EL_CLNE, need 32 bytes.
    if (L - pos < 3 * particles + remembered) return false;
    pos += 3 * particles + remembered;
    // A body may end here without a sign count. Returning now also keeps the next read inside the
    // body.
    if (pos == L) return true;
    int signs = body[pos++];
    for (int s = 0; s < signs; ++s) {
        // The first test must come first, since it makes body[pos + 5], the sign's text length,
        // readable. A length of 5 moves pos on by 11.
        if (L - pos < 6 || L - pos - 6 < body[pos + 5]) return false;
        pos += 6 + body[pos + 5];
    }
    return true;
}

bool thumb_bytes_ok(const std::string& bytes) {
    if (bytes.size() < 16 || bytes.size() > THUMB_BYTES_MAX) return false;
    // Drawn at a quarter, every pixel of the map is read, so an invalid byte anywhere is found.
    thread_local std::unique_ptr<FrameBuffer> canvas(new FrameBuffer);
    std::lock_guard<std::mutex> lock(thumb_reader_lock());
    // The result is computed before the lock is released, so the whole drawing runs under it.
    return thumb_draw((const uint8_t*)bytes.data(), (int)bytes.size(), true, *canvas, 0, 0, 4) == 0;
}

std::mutex& thumb_reader_lock() {
    static std::mutex lock;
    return lock;
}
