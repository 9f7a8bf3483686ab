// The stamp library: slots, names, the index file and the stamp files under "stamps".
#include "io/stamps.h"
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "io/files.h"
#include "format/save_format.h"
#include "format/thumbnail.h"

// Keeps the recent stamps in memory and mirrors their order to disk. The slots are packed from
// index 0 and an empty name marks the end, which the counting and index writing rely on. Saving
// writes the stamp file first, then shifts the slots, builds the preview and rewrites the index;
// loading reads the file first, then moves its slot to the front. Each slot owns its preview
// pointer, so moving slots moves that ownership too. The name clock is shared by successive saves
// to keep their names distinct.
StampSlot stamp_slots[STAMP_COUNT];
StampClock stamp_clock;

namespace {

const char STAMP_DIR[] = "stamps";
const char STAMP_INDEX[] = "stamps/stamps.def";

void clear_slots() {
    for (StampSlot& s : stamp_slots) {
        std::free(s.preview);
        s = StampSlot{};
    }
}

// "stamps/<name>.stm"; false for a name this program would not have written.
bool stamp_path(const char* name, char* out, size_t size) {
    // The check keeps separators and dots out of the path, and fixes its length at 21 characters,
    // which fits the callers' 64-byte buffers.
    if (!stamp_name_valid(name)) return false;
    std::snprintf(out, size, "%s/%s.stm", STAMP_DIR, name);
    return true;
}

}  // namespace

void stamps_reset() {
    clear_slots();
    stamp_clock = StampClock{};
}

int stamp_count() {
    int n = 0;
    while (n < STAMP_COUNT && stamp_slots[n].name[0] != 0) n++;
    return n;
}

bool stamp_name_valid(const char* s) {
    for (int i = 0; i < STAMP_NAME_LEN; i++) {
        char c = s[i];
        // A terminator fails this test too, so a shorter string is rejected without reading past
        // its end.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return s[STAMP_NAME_LEN] == 0;
}

// From a cleared clock, time 1000 gives "000003e800" and a second call gives "000003e801". The
// 257th call carries into the next second and gives "000003e900".
void stamp_make_name_at(char* buffer, time_t now) {
    int t = (int)now;
    // Names must stay unique and ten characters long: past 256 names in one second the count moves on to the
    // next second, and a clock that went back continues from the remembered second.
    if (t <= stamp_clock.time) {
        stamp_clock.counter++;
        if (stamp_clock.counter > 0xFF) {
            stamp_clock.time++;
            stamp_clock.counter = 0;
        }
    } else {
        stamp_clock.time = t;
        stamp_clock.counter = 0;
    }
    std::snprintf(buffer, STAMP_NAME_LEN + 1, "%08x%02x", (unsigned)stamp_clock.time, (unsigned)stamp_clock.counter);
}

void stamp_make_name(char* buffer) { stamp_make_name_at(buffer, std::time(nullptr)); }

void stamp_load_preview(int i) {
    if (i < 0 || i >= STAMP_COUNT) return;
    StampSlot& s = stamp_slots[i];
    std::free(s.preview);
    // Cleared before any early return, so a failed rebuild leaves a null preview, which stamp_load
    // refuses, and no dangling pointer.
    s.preview = nullptr;
    s.preview_w = s.preview_h = 0;
    char path[64];
    if (!stamp_path(s.name, path, sizeof path)) return;
    int len = 0;
    uint8_t* data = read_whole_file(path, &len);
    if (!data) return;
    int w = 0, h = 0;
    uint32_t* img = save_preview(data, len, &w, &h);
    std::free(data);
    if (!img) return;
    if (w > STAMP_PREVIEW_MAX_W || h > STAMP_PREVIEW_MAX_H) {
        // Both divisions round up, and the larger result serves both axes so that each limit is
        // met: 300 x 100 gives 3 and 2, so the factor is 3.
        int nx = (w + STAMP_PREVIEW_MAX_W - 1) / STAMP_PREVIEW_MAX_W;
        int ny = (h + STAMP_PREVIEW_MAX_H - 1) / STAMP_PREVIEW_MAX_H;
        int rw = 0, rh = 0;
        uint32_t* small = downscale_image(img, w, h, nx > ny ? nx : ny, &rw, &rh);
        std::free(img);
        if (!small) return;
        img = small;
        w = rw;
        h = rh;
    }
    s.preview = img;
    s.preview_w = w;
    s.preview_h = h;
}

void stamps_load_index() {
    clear_slots();
    FILE* f = std::fopen(STAMP_INDEX, "rb");
    if (!f) return;
    for (int i = 0; i < STAMP_COUNT; i++) {
        // One byte longer than a record and zeroed, so the name is terminated after fread fills
        // ten bytes.
        char name[STAMP_NAME_LEN + 1] = {};
        size_t got = std::fread(name, 1, STAMP_NAME_LEN, f);
        // The name becomes part of a file path: anything but the ten hex digits we write ends the index.
        if (got != (size_t)STAMP_NAME_LEN || !stamp_name_valid(name)) break;
        std::memcpy(stamp_slots[i].name, name, sizeof name);
        stamp_load_preview(i);
    }
    std::fclose(f);
}

void stamps_write_index() {
    // Records are joined with no separator or terminator, at most 16 * 10 = 160 bytes.
    char names[STAMP_COUNT * STAMP_NAME_LEN];
    size_t n = 0;
    for (int i = 0; i < STAMP_COUNT && stamp_slots[i].name[0] != 0; i++, n += STAMP_NAME_LEN)
        std::memcpy(names + n, stamp_slots[i].name, STAMP_NAME_LEN);
    atomic_write_file(STAMP_INDEX, names, n);
}

void stamp_save(int x, int y, int w, int h) {
    int len = 0;
    uint8_t* data = save_write(x, y, w, h, &len);
    if (!data) return;
    // The result is ignored because the directory usually exists already; if it cannot be made,
    // the file write below fails and ends the save.
    mkdir(STAMP_DIR, 0755);
    char name[STAMP_NAME_LEN + 1];
    stamp_make_name(name);
    char path[64];
    stamp_path(name, path, sizeof path);
    bool written = atomic_write_file(path, data, (size_t)len);
    std::free(data);
    if (!written) return;  // the library stays as it was
    // The shift overwrites the last slot, so its preview is freed first. Its stamp file stays on
    // disk.
    std::free(stamp_slots[STAMP_COUNT - 1].preview);
    std::memmove(&stamp_slots[1], &stamp_slots[0], sizeof(StampSlot) * (STAMP_COUNT - 1));
    // After the shift, slots 0 and 1 hold the same preview pointer. Emptying slot 0 stops
    // stamp_load_preview from freeing the picture that slot 1 now owns.
    stamp_slots[0] = StampSlot{};
    std::memcpy(stamp_slots[0].name, name, sizeof name);
    stamp_load_preview(0);
    stamps_write_index();
}

uint8_t* stamp_load(int i, int* length) {
    if (length) *length = 0;
    if (i < 0 || i >= STAMP_COUNT) return nullptr;
    StampSlot& s = stamp_slots[i];
    if (s.name[0] == 0 || !s.preview) return nullptr;
    char path[64];
    if (!stamp_path(s.name, path, sizeof path)) return nullptr;
    int len = 0;
    uint8_t* data = read_whole_file(path, &len);
    // Returning before the reorder keeps the library order unchanged when the file cannot be read.
    if (!data) return nullptr;
    if (i > 0) {
        // The copy carries the preview pointer across the shift: for i = 3, slots 0 to 2 move to 1
        // to 3 and the old slot 3 becomes slot 0. From then on s refers to a different stamp.
        StampSlot taken = s;
        std::memmove(&stamp_slots[1], &stamp_slots[0], sizeof(StampSlot) * (size_t)i);
        stamp_slots[0] = taken;
        stamps_write_index();
    }
    if (length) *length = len;
    return data;
}
