// The particle store: one 32-byte record per pixel with a free list threaded through `life`, and the position map.
#pragma once
#include <cstddef>
#include <cstdint>
#include "gfx/frame_buffer.h"
#include "sim/elements.h"
#include "sim/random.h"

struct Particle {
    int32_t type;     // ElementId; 0 = free record
    int32_t life;     // element timer; in a free record the next free index (NO_FREE at the end)
    int32_t ctype;    // remembered element (SPRK: what it was made from, CLNE: what it copies)
    float x, y;       // position in pixels
    float vx, vy;     // velocity in pixels per frame
    uint32_t flags;   // bit 0: the last move was blocked
};
static_assert(sizeof(Particle) == 32);
static_assert(offsetof(Particle, type) == 0 && offsetof(Particle, life) == 4 && offsetof(Particle, ctype) == 8);
static_assert(offsetof(Particle, x) == 12 && offsetof(Particle, y) == 16 && offsetof(Particle, vx) == 20);
static_assert(offsetof(Particle, vy) == 24 && offsetof(Particle, flags) == 28);

constexpr int PARTICLE_CAPACITY = SIM_W * SIM_H;  // 208896 = 0x33000
constexpr int NO_FREE = -1;
constexpr uint32_t WALL_PIXEL = 0x7FFFFFFF;
constexpr uint32_t PARTICLE_BLOCKED = 1;

struct ParticleTable {
    Particle p[PARTICLE_CAPACITY];
    int32_t free_head;
};

// One entry per simulation pixel: 0 empty, (index << 8) | element, or WALL_PIXEL.
struct PositionMap {
    uint32_t e[SIM_W * SIM_H];
};

extern ParticleTable particles;
extern PositionMap position_map;
// One bit per record that was live at the last rebuild or has been given an element or removed since: always
// a superset of the live records (exactly them right after a rebuild), so the update pass and the next
// rebuild pass over free stretches of the table unread. Whatever gives a record an element or frees it marks
// it (mark_live); code that fills the table wholesale (a state dump, a test's crafted state) calls
// mark_all_live, which makes the next rebuild read every record.
extern uint64_t live_records[PARTICLE_CAPACITY / 64];
inline void mark_live(int k) { live_records[k >> 6] |= 1ull << (k & 63); }
inline bool marked_live(int k) { return (live_records[k >> 6] >> (k & 63)) & 1; }
void mark_all_live();
// The number of live records. Kept as it goes: whatever gives a free record an element or frees a live one
// adds or takes one in live_count_kept (particle_create, particle_remove, set_element), from the count of the
// last rebuild, which is read off free_at_rebuild when first asked for. Code that fills the table wholesale
// calls forget_live_count (mark_all_live does), and the next call counts through the live bits (a superset
// of the live records) instead.
int particle_live_count();
enum class LiveCount : uint8_t {
    UNKNOWN,         // count through the live bits
    KEPT,            // live_count_kept is the count
    SINCE_REBUILD,   // live_count_kept is the change since the last rebuild (fast sweep)
};
extern int live_count_kept;
extern LiveCount live_count_base;
inline void forget_live_count() { live_count_base = LiveCount::UNKNOWN; }

// The free list's links after a rebuild are implicit: the rebuild chains every record free at that moment in
// its sweep's order (an upward sweep links each to the next lower free record, a downward one to the next
// higher) and leaves their `life` fields as they were. While implicit_free_sweep is +1 (upward) or -1
// (downward), a record whose live bit is still 0 has not been touched since that rebuild, and its link is
// worked out from free_at_rebuild instead of read; every other record's `life` holds what it says. Taking a
// record or freeing one marks it live, so from then on its `life` is read as written. 0: every link is in
// `life`, as the plain rebuild, particle_clear_all and the loaders leave it.
extern int implicit_free_sweep;
// The complement of the live bits the last rebuild left: one bit per record free at that rebuild.
extern uint64_t free_at_rebuild[PARTICLE_CAPACITY / 64];
// The implicit link of record k: the next record free at the rebuild in the sweep's order, or NO_FREE.
int implicit_free_link(int k);
inline bool link_is_implicit(int k) { return implicit_free_sweep != 0 && !marked_live(k); }
// The free-list link of free record k, whether in its `life` or implicit.
inline int free_link(int k) { return link_is_implicit(k) ? implicit_free_link(k) : particles.p[k].life; }
// Writes every implicit link into its record's `life` and ends the implicit list; for readers of whole
// records (the state dump). Draws nothing and changes no value any reader sees.
void materialise_free_links();
// For code that has just written every free record's link itself.
inline void forget_implicit_free_links() { implicit_free_sweep = 0; }

// Not 0 and pointing into the table: one unsigned compare (0 wraps past the bound).
inline bool map_is_particle(uint32_t entry) { return entry - 1u < ((uint32_t)PARTICLE_CAPACITY << 8) - 1u; }
static_assert(((uint64_t)PARTICLE_CAPACITY << 8) <= 0xFFFFFFFFull);
inline bool in_area(int px, int py) { return px >= 0 && px < SIM_W && py >= 0 && py < SIM_H; }
// Pixel position of a float coordinate: int(v + 0.5) truncated toward zero.
inline int pixel_of(float v) { return (int)(v + 0.5f); }

// The timers drawn for a particle set on fire (an ignition or a burst) and for fresh lava (painted or melted).
inline int ignited_fire_life() { return sim_rand() % 80 + 180; }
inline int lava_life() { return sim_rand() % 120 + 240; }

// Makes particle t at pixel (px, py) in record i (-1: the free list's head), or turns the water or metal
// there into a spark; the record index, or -1 when nothing was made.
int particle_create(int i, int px, int py, int t);
// Frees record i and empties its pixel.
void particle_remove(int i);
void particle_remove_at(int px, int py);
// Rebuilds the position map, the live bits and the free list from the records' types, sweeping the table
// up or down as one random draw says.
void rebuild_position_map();

// Whether the rebuild works out eight records at a time in AVX2 lanes: set at start where the processor
// has them; tests clear it to run the one-by-one version.
extern bool rebuild_with_avx2;

// While set, the rebuild and the update pass take the plain version of every fast path (for tests that
// compare the two).
extern bool sim_plain_paths;
void particle_clear_all();

// Records whose element changed during the current pass. Every map entry pointing at any other record still
// carries that record's element in its low byte, so the pass reads the element from the map and touches the
// record only for marked ones. Every change of element goes through set_element, particle_create or
// particle_remove, which mark the record (marks made between passes are harmless: they only make the pass
// read the record, and the pass clears them all when it starts).
extern uint64_t changed_this_pass[PARTICLE_CAPACITY / 64];
// 0 while no record has taken a new element this pass. A removal alone does not count: a stale entry of a
// removed record refuses a liquid just as its old element would (except record 0, whose entry then reads 0).
extern int changes_this_pass;

// The same marks a byte a record, which a scalar test reads in one load (the bits serve the vector screens
// and the walks that look at many records at once). Both are set together, and clear_change_marks clears
// both: the bytes the bits name, then the bits.
extern uint8_t changed_byte[PARTICLE_CAPACITY];
void clear_change_marks();

inline void note_changed(int k) {
    changed_this_pass[k >> 6] |= 1ull << (k & 63);
    changed_byte[k] = 1;
    changes_this_pass = 1;
}
inline void note_removed(int k) {
    changed_this_pass[k >> 6] |= 1ull << (k & 63);
    changed_byte[k] = 1;
    if (k == 0) changes_this_pass = 1;
}
inline bool changed(int k) { return changed_byte[k] != 0; }

// A set of elements screened by the map entries' low bytes alone, without the change marks (fire's heat
// targets, defined by the heat rule), whether a record has taken an element of the set from one outside it
// since the pass began, and which records did (a bit each). An entry whose low byte is outside the set points
// at a record whose element is outside it too, unless that record is marked here: every low byte in the map
// is an element its record has had since the rebuild (the rebuild writes each record's element, and whatever
// writes an entry later writes its record's element of that moment), and every change of element passes
// through note_element_change but a removal, which leaves no element (never in the set).
extern const uint32_t low_byte_screened;
extern bool low_byte_screened_entered;
extern uint64_t entered_low_byte_screened[PARTICLE_CAPACITY / 64];
inline void note_element_change(int k, int from, int to) {
    const bool was_in = (unsigned)from < 32 && (low_byte_screened >> from & 1);
    const bool now_in = (unsigned)to >= 32 || (low_byte_screened >> to & 1);   // no element: counts as in
    if (!was_in && now_in) {
        low_byte_screened_entered = true;
        entered_low_byte_screened[k >> 6] |= 1ull << (k & 63);
    }
}
// At the start of a pass, when every low byte in the map is its record's element: no record has entered.
void forget_entered_records();

// The current element of the particle a map entry points at.
inline int element_of(uint32_t entry) {
    const int k = (int)(entry >> 8);
    return changed(k) ? particles.p[k].type : (int)(entry & 0xFF);
}

// Also marks the record live: a stale map entry can point at a free record, which then comes back to life.
inline void set_element(int k, int t) {
    live_count_kept += (int)(particles.p[k].type == EL_NONE) - (int)(t == EL_NONE);
    note_element_change(k, particles.p[k].type, t);
    particles.p[k].type = t;
    note_changed(k);
    mark_live(k);
}
