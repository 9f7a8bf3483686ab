// Reading and writing the preferences file. Reading stops at the first field that is missing or too long;
// the fields not reached keep their defaults.
#include "io/prefs.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include "io/files.h"

namespace {

// The longest file: the magic, three strings at their longest with their lengths, six single bytes.
constexpr size_t PREFS_FILE_MAX = 4 + 3 + 3 + 3 * 2 + PREFS_NAME_MAX + PREFS_KEY_MAX + PREFS_PROXY_MAX;

const uint8_t PREFS_MAGIC[4] = {0x4D, 0x6F, 0x46, 0x6F};

// A 16-bit length and that many bytes; false (with the field emptied when the length is over max) when the
// reading must stop.
bool read_string(FILE* f, char* out, int max) {
    unsigned char len[2];
    if (std::fread(len, 1, 2, f) != 2) return false;
    int n = len[0] | (len[1] << 8);
    if (n > max) {
        out[0] = 0;
        return false;
    }
    char tmp[PREFS_PROXY_MAX + 1];
    if (std::fread(tmp, 1, (size_t)n, f) != (size_t)n) return false;
    std::memcpy(out, tmp, (size_t)n);
    out[n] = 0;
    return true;
}

bool read_byte(FILE* f, int* out) {
    int c = std::fgetc(f);
    if (c == EOF) return false;
    *out = c;
    return true;
}

// A 16-bit length and the text, appended at out + *n.
void put_string(uint8_t* out, size_t* n, const char* s, int max) {
    size_t len = strnlen(s, (size_t)max);
    out[(*n)++] = (uint8_t)(len & 0xFF);
    out[(*n)++] = (uint8_t)(len >> 8);
    std::memcpy(out + *n, s, len);
    *n += len;
}

void read_fields(FILE* f, Preferences& p) {
    unsigned char magic[4];
    if (std::fread(magic, 1, 4, f) != 4 || std::memcmp(magic, PREFS_MAGIC, 4) != 0) return;
    if (!read_string(f, p.user_name, PREFS_NAME_MAX)) return;
    if (!read_string(f, p.auth_key, PREFS_KEY_MAX)) return;
    p.logged_in = p.user_name[0] != 0;
    int b;
    if (!read_byte(f, &b)) return;
    p.screen_scale = b == 2 ? 2 : 1;
    if (!read_byte(f, &b)) return;
    p.display_mode = b & 3;
    if (!read_byte(f, &b)) return;
    p.is_admin = b != 0;
    if (!read_string(f, p.proxy_text, PREFS_PROXY_MAX)) return;
    unsigned char tail[3];
    if (std::fread(tail, 1, 3, f) != 3) return;
    p.stored_major = tail[0];
    p.stored_minor = tail[1];
    p.update_flag = tail[2];
}

}  // namespace

void prefs_defaults(Preferences& p) {
    p = Preferences{};
    p.screen_scale = 1;
    p.display_mode = 3;
}

void prefs_read(Preferences& p, const char* path) {
    prefs_defaults(p);
    FILE* f = std::fopen(path, "rb");
    if (!f) return;
    read_fields(f, p);
    std::fclose(f);
}

bool prefs_write(const Preferences& p, int update_flag, const char* path) {
    uint8_t out[PREFS_FILE_MAX];
    size_t n = 0;
    std::memcpy(out, PREFS_MAGIC, 4);
    n = 4;
    put_string(out, &n, p.user_name, PREFS_NAME_MAX);
    put_string(out, &n, p.auth_key, PREFS_KEY_MAX);
    out[n++] = (uint8_t)p.screen_scale;
    out[n++] = (uint8_t)p.display_mode;
    out[n++] = p.is_admin ? 1 : 0;
    put_string(out, &n, p.proxy_text, PREFS_PROXY_MAX);
    out[n++] = VERSION_MAJOR;
    out[n++] = VERSION_MINOR;
    out[n++] = (uint8_t)update_flag;
    // The file holds the login key: readable and writable by its owner only.
    return atomic_write_file(path, out, n, FileAccess::PRIVATE);
}
