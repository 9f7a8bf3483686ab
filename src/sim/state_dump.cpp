// Writing and reading the raw ZSTATE01 state dump.
#include "sim/state_dump.h"
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>
#include "gfx/display.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/walls.h"

// Saves the live simulation tables as one flat byte image and loads such an image back. A single
// list of memory sections drives both directions, so encoding and decoding walk the same tables in
// the same order. The file functions pass the whole image through a buffer. Loading checks size,
// magic and contents before the first byte reaches a live table, so a refused dump leaves the
// running state as it was.
static_assert(std::endian::native == std::endian::little, "the dump is the little-endian image of the tables");

namespace {

constexpr char MAGIC[8] = {'Z', 'S', 'T', 'A', 'T', 'E', '0', '1'};

// One section of the dump: where it lives and how many bytes it takes.
struct Section {
    void* data;
    size_t size;
};

// The sections after the magic, in file order.
constexpr int SECTION_COUNT = 14;
// The entries point at the live tables themselves, so one list serves as source when encoding and
// as destination when decoding. Its order must agree with the offsets below, which contents_valid
// reads by.
void sections(Section (&out)[SECTION_COUNT]) {
    int n = 0;
    out[n++] = {particles.p, sizeof particles.p};
    out[n++] = {&particles.free_head, sizeof particles.free_head};
    out[n++] = {position_map.e, sizeof position_map.e};
    out[n++] = {air.pressure, sizeof air.pressure};
    out[n++] = {air.vx, sizeof air.vx};
    out[n++] = {air.vy, sizeof air.vy};
    out[n++] = {air.fan_vx, sizeof air.fan_vx};
    out[n++] = {air.fan_vy, sizeof air.fan_vy};
    out[n++] = {wall_map.code, sizeof wall_map.code};
    out[n++] = {charge_map.charge, sizeof charge_map.charge};
    out[n++] = {fire_grid.fire_r, sizeof fire_grid.fire_r};
    out[n++] = {fire_grid.fire_g, sizeof fire_grid.fire_g};
    out[n++] = {fire_grid.fire_b, sizeof fire_grid.fire_b};
    // The null entry ends the copy loops, which test data and not SECTION_COUNT; it takes the
    // fourteenth slot after thirteen real sections.
    out[n++] = {nullptr, 0};
}

constexpr size_t PARTICLES_AT = 8;
constexpr size_t FREE_HEAD_AT = PARTICLES_AT + sizeof(Particle) * PARTICLE_CAPACITY;
constexpr size_t MAP_AT = FREE_HEAD_AT + 4;
constexpr size_t AIR_AT = MAP_AT + 4 * (size_t)PARTICLE_CAPACITY;
constexpr size_t WALLS_AT = AIR_AT + 5 * 4 * (size_t)GRID_CELLS;
// Pins the layout: 208896 records of 32 bytes after the 8-byte magic put free_head at 8 + 6684672
// = 6684680. A changed record or table size stops the build here.
static_assert(FREE_HEAD_AT == 6684680 && MAP_AT == 6684684 && AIR_AT == 7520268 && WALLS_AT == 7781388);
// Five one-byte planes of 13056 cells follow: walls, charges and three fire colours, 7781388 +
// 65280 = 7846668.
static_assert(WALLS_AT + 5 * (size_t)GRID_CELLS == STATE_DUMP_SIZE);

// Values the rest of the simulation indexes tables with; anything else in them would read out of bounds.
bool contents_valid(const uint8_t* in) {
    for (int k = 0; k < PARTICLE_CAPACITY; k++) {
        int32_t type, ctype;
        std::memcpy(&type, in + PARTICLES_AT + (size_t)k * sizeof(Particle) + offsetof(Particle, type), 4);
        std::memcpy(&ctype, in + PARTICLES_AT + (size_t)k * sizeof(Particle) + offsetof(Particle, ctype), 4);
        if (type < 0 || type >= ELEMENT_COUNT || ctype < 0 || ctype >= ELEMENT_COUNT) return false;
    }
    int32_t head;
    std::memcpy(&head, in + FREE_HEAD_AT, 4);
    // NO_FREE itself is accepted as a head.
    if (head < NO_FREE || head >= PARTICLE_CAPACITY) return false;
    for (int c = 0; c < GRID_CELLS; c++) {
        if (in[WALLS_AT + c] >= WALL_KIND_COUNT) return false;
    }
    return true;
}

}  // namespace

const char* state_result_text(StateResult r) {
    switch (r) {
    case STATE_OK: return "ok";
    case STATE_UNREADABLE: return "cannot be read";
    case STATE_BAD_SIZE: return "is not a state dump (wrong size)";
    case STATE_BAD_MAGIC: return "is not a state dump (wrong magic)";
    case STATE_BAD_CONTENTS: return "holds an element, wall code or free-list head out of range";
    case STATE_WRITE_FAILED: return "cannot be written";
    }
    return "unknown result";
}

void state_dump_encode(uint8_t* out) {
    materialise_free_links();   // the dump holds every free record's link
    Section s[SECTION_COUNT];
    sections(s);
    std::memcpy(out, MAGIC, sizeof MAGIC);
    size_t at = sizeof MAGIC;
    for (int k = 0; s[k].data; k++) {
        std::memcpy(out + at, s[k].data, s[k].size);
        at += s[k].size;
    }
}

StateResult state_dump_decode(const uint8_t* in, size_t size) {
    // Must come first: the later checks read at fixed offsets and rely on the full length.
    if (size != STATE_DUMP_SIZE) return STATE_BAD_SIZE;
    if (std::memcmp(in, MAGIC, sizeof MAGIC) != 0) return STATE_BAD_MAGIC;
    if (!contents_valid(in)) return STATE_BAD_CONTENTS;
    Section s[SECTION_COUNT];
    sections(s);
    size_t at = sizeof MAGIC;
    for (int k = 0; s[k].data; k++) {
        std::memcpy(s[k].data, in + at, s[k].size);
        at += s[k].size;
    }
    // The dump carries no live marks, and the ordinary update pass visits only marked records, so
    // marks from the previous state could miss loaded particles.
    mark_all_live();
    // The loaded records bring their links written out, as encoding stored them.
    forget_implicit_free_links();
    return STATE_OK;
}

StateResult state_dump_write(const char* path) {
    std::vector<uint8_t> bytes(STATE_DUMP_SIZE);
    state_dump_encode(bytes.data());
    FILE* f = std::fopen(path, "wb");
    if (!f) return STATE_WRITE_FAILED;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands on the left so that it runs even after a short write; it can also report
    // buffered data that failed to reach the file.
    ok = (std::fclose(f) == 0) && ok;
    return ok ? STATE_OK : STATE_WRITE_FAILED;
}

StateResult state_dump_read(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return STATE_UNREADABLE;
    // One byte more than a dump, so a longer file shows as the wrong size.
    std::vector<uint8_t> bytes(STATE_DUMP_SIZE + 1);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    // Asked before fclose, after which f may no longer be used.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return STATE_UNREADABLE;
    return state_dump_decode(bytes.data(), got);
}
