// Particle creation, removal and the per-frame rebuild of the free list and the position map.
#include "sim/particles.h"
#include "gfx/clear_words.h"
#include "gfx/processor.h"
#include <cstring>
#include "sim/maths_tables.h"
#include "sim/random.h"
#if ZUBRIK_AVX2
#define PARTICLES_HAVE_AVX2 1
#include <immintrin.h>
#endif

ParticleTable particles;
PositionMap position_map;
uint64_t live_records[PARTICLE_CAPACITY / 64];
uint64_t free_at_rebuild[PARTICLE_CAPACITY / 64];
int implicit_free_sweep;
uint64_t changed_this_pass[PARTICLE_CAPACITY / 64];
uint8_t changed_byte[PARTICLE_CAPACITY];

void clear_change_marks() {
    for (int w = 0; w < PARTICLE_CAPACITY / 64; w++) {
        for (uint64_t bits = changed_this_pass[w]; bits; bits &= bits - 1) changed_byte[w * 64 + __builtin_ctzll(bits)] = 0;
        changed_this_pass[w] = 0;
    }
}
int changes_this_pass;
bool low_byte_screened_entered;
uint64_t entered_low_byte_screened[PARTICLE_CAPACITY / 64];
void forget_entered_records() {
    if (low_byte_screened_entered) std::memset(entered_low_byte_screened, 0, sizeof entered_low_byte_screened);
    low_byte_screened_entered = false;
}
// Chained in index order with the head at record 0 before anything runs, as at program start.
static const bool particles_linked = (particle_clear_all(), true);

int particle_create(int i, int px, int py, int t) {
    if (!in_area(px, py)) return -1;
    uint32_t& entry = position_map.e[py * SIM_W + px];
    if (t == EL_SPRK) {
        int under = (int)(entry & 0xFF);
        if (!map_is_particle(entry) || (under != EL_WATR && under != EL_METL)) return -1;
        int k = (int)(entry >> 8);
        Particle& s = particles.p[k];
        s.ctype = under;
        live_count_kept += (int)(s.type == EL_NONE);
        note_element_change(k, s.type, EL_SPRK);
        s.type = EL_SPRK;
        s.life = 4;
        entry = (entry & ~0xFFu) | EL_SPRK;
        note_changed(k);
        mark_live(k);
        return k;
    }
    if (i == -1) {
        if (entry != 0 || particles.free_head == NO_FREE) return -1;
        i = particles.free_head;
        particles.free_head = free_link(i);
    }
    Particle& p = particles.p[i];
    p.x = (float)px;
    p.y = (float)py;
    live_count_kept += (int)(p.type == EL_NONE) - (int)(t == EL_NONE);
    note_element_change(i, p.type, t);
    p.type = t;
    p.vx = p.vy = 0.0f;
    p.life = 0;
    p.ctype = 0;
    if (t == EL_FIRE) {
        p.life = sim_rand() % 50 + 120;
    } else if (t == EL_LAVA) {
        p.life = lava_life();
    } else if (t == EL_NEUT) {
        int r1 = sim_rand();
        int r2 = sim_rand();
        int r3 = sim_rand();
        p.life = r3 % 480 + 480;
        float speed = (float)(r1 % 128 + 128) * 0.007874016f;
        const int degrees = r2 % ANGLE_STEPS;
        p.vx = speed * ANGLE_COS[degrees];
        p.vy = speed * ANGLE_SIN[degrees];
    }
    entry = ((uint32_t)i << 8) | (uint32_t)t;
    mark_live(i);
    note_changed(i);
    return i;
}

void particle_remove(int i) {
    note_removed(i);
    mark_live(i);   // its link is written here, so it must be read from the record from now on
    Particle& p = particles.p[i];
    live_count_kept -= (int)(p.type != EL_NONE);
    p.type = EL_NONE;
    int px = pixel_of(p.x), py = pixel_of(p.y);
    if (in_area(px, py)) position_map.e[py * SIM_W + px] = 0;
    p.life = particles.free_head;
    particles.free_head = i;
}

void particle_remove_at(int px, int py) {
    if (!in_area(px, py)) return;
    uint32_t& entry = position_map.e[py * SIM_W + px];
    if (!map_is_particle(entry)) return;
    particle_remove((int)(entry >> 8));
    entry = 0;
}

constexpr int LIVE_WORDS = PARTICLE_CAPACITY / 64;
static_assert(PARTICLE_CAPACITY % 64 == 0);

int implicit_free_link(int k) {
    int w = k >> 6;
    const int b = k & 63;
    if (implicit_free_sweep > 0) {
        // An upward sweep pushed the lower free records first: the link is the next lower one.
        uint64_t below = free_at_rebuild[w] & ((1ull << b) - 1);
        while (below == 0) {
            if (--w < 0) return NO_FREE;
            below = free_at_rebuild[w];
        }
        return w * 64 + 63 - __builtin_clzll(below);
    }
    uint64_t above = b == 63 ? 0 : free_at_rebuild[w] & ~((2ull << b) - 1);
    while (above == 0) {
        if (++w == LIVE_WORDS) return NO_FREE;
        above = free_at_rebuild[w];
    }
    return w * 64 + __builtin_ctzll(above);
}

void materialise_free_links() {
    if (implicit_free_sweep == 0) return;
    // Each free record links to the one the sweep visited before it; only untouched ones are written.
    int before = NO_FREE;
    auto visit = [&before](int w, uint64_t free) {
        const uint64_t untouched = ~live_records[w];
        while (free) {
            const int b = implicit_free_sweep > 0 ? __builtin_ctzll(free) : 63 - __builtin_clzll(free);
            free &= ~(1ull << b);
            const int k = w * 64 + b;
            if ((untouched >> b) & 1) particles.p[k].life = before;
            before = k;
        }
    };
    if (implicit_free_sweep > 0) {
        for (int w = 0; w < LIVE_WORDS; w++) visit(w, free_at_rebuild[w]);
    } else {
        for (int w = LIVE_WORDS - 1; w >= 0; w--) visit(w, free_at_rebuild[w]);
    }
    implicit_free_sweep = 0;
}

// The plain sweep: every record on its own, each free one pushed on the list with its link written.
static void rebuild_records_plain(bool ascending) {
    auto one = [](int k) {
        Particle& p = particles.p[k];
        if (p.type == EL_NONE) {
            p.life = particles.free_head;
            particles.free_head = k;
            return;
        }
        mark_live(k);
        int px = pixel_of(p.x), py = pixel_of(p.y);
        if (in_area(px, py)) position_map.e[py * SIM_W + px] = ((uint32_t)k << 8) | (uint32_t)p.type;
    };
    if (ascending) {
        for (int k = 0; k < PARTICLE_CAPACITY; k++) one(k);
    } else {
        for (int k = PARTICLE_CAPACITY - 1; k >= 0; k--) one(k);
    }
}

// Record k = w * 64 + b in the rebuild's sweep: a live one writes its map entry; a free one clears its bit
// in `live` (which starts as the word's marks, mostly live ones).
static inline void rebuild_live_one(int w, int b, uint64_t& live) {
    const int k = w * 64 + b;
    const Particle& p = particles.p[k];
    if (p.type == EL_NONE) {
        live &= ~(1ull << b);
        return;
    }
    const unsigned px = (unsigned)pixel_of(p.x), py = (unsigned)pixel_of(p.y);
    if (px < (unsigned)SIM_W && py < (unsigned)SIM_H)   // in_area, negatives wrapping past the bounds
        position_map.e[py * SIM_W + px] = ((uint32_t)k << 8) | (uint32_t)p.type;
}

#ifdef PARTICLES_HAVE_AVX2
// rebuild_full_word eight records at a time: the lanes work out the pixels of the
// eight records (pixel_of of x and y), whether they lie in the area and their map indices, and the records'
// entries are then stored one by one in the sweep's order, so a later record still wins a shared pixel. The
// same per-record arithmetic as rebuild_live_one (an add of 0.5 and a truncation per coordinate, the
// unsigned bounds test, y * SIM_W + x), so the map and the bits are the same.
template <bool Ascending>
__attribute__((target("avx2"))) static uint64_t rebuild_full_word_avx2(int w) {
    uint64_t live = ~0ull;
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i last = _mm256_setr_epi32(SIM_W - 1, SIM_H - 1, SIM_W - 1, SIM_H - 1, SIM_W - 1, SIM_H - 1, SIM_W - 1,
                                           SIM_H - 1);
    const __m256i width = _mm256_set1_epi64x(SIM_W);
    alignas(32) uint32_t index[16];
    for (int g = 0; g < 8; g++) {
        const int first = Ascending ? g * 8 : 56 - g * 8;   // the group's first record in the word
        const Particle* q = &particles.p[w * 64 + first];
        const uint64_t first_bit = 1ull << first;
        auto xy = [q](int j) { return _mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)&q[j].x)); };
        auto two = [q, &xy](int j) { return _mm_loadh_pi(xy(j), (const __m64*)&q[j + 1].x); };
        // lanes (x, y) of records 0, 1, 4, 5 of the group in a, of 2, 3, 6, 7 in b
        const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(two(0)), two(4), 1);
        const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(two(2)), two(6), 1);
        const __m256i pa = _mm256_cvttps_epi32(_mm256_add_ps(a, half));
        const __m256i pb = _mm256_cvttps_epi32(_mm256_add_ps(b, half));
        // in the area: both coordinates, read unsigned, at most the last pixel
        const __m256i ia = _mm256_cmpeq_epi32(_mm256_min_epu32(pa, last), pa);
        const __m256i ib = _mm256_cmpeq_epi32(_mm256_min_epu32(pb, last), pb);
        const uint32_t in_a = (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(ia));
        const uint32_t in_b = (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(ib));
        const uint32_t in = in_a | in_b << 8;   // two bits per record, at twice its slot in `index`
        // y * SIM_W + x in the even lanes
        _mm256_store_si256((__m256i*)index, _mm256_add_epi32(pa, _mm256_mul_epu32(_mm256_srli_epi64(pa, 32), width)));
        _mm256_store_si256((__m256i*)(index + 8), _mm256_add_epi32(pb, _mm256_mul_epu32(_mm256_srli_epi64(pb, 32), width)));
        // Record j of the group in the sweep's order; `all_in`: the whole group lies in the area.
        auto one = [&](int j, bool all_in) __attribute__((always_inline)) {
            constexpr int slot_of[8] = {0, 2, 8, 10, 4, 6, 12, 14};
            const int t = q[j].type;
            if (t == EL_NONE) {
                live &= ~(first_bit << j);
                return;
            }
            const int slot = slot_of[j];
            if (all_in || (in >> slot & 3) == 3)
                position_map.e[index[slot]] = (uint32_t)(w * 64 + first + j) << 8 | (uint32_t)t;
        };
        auto group = [&](bool all_in) __attribute__((always_inline)) {
            if (Ascending) {
                for (int j = 0; j < 8; j++) one(j, all_in);
            } else {
                for (int j = 7; j >= 0; j--) one(j, all_in);
            }
        };
        if (in == 0xFFFF) group(true);
        else group(false);
    }
    return live;
}

bool rebuild_with_avx2 = processor_has_avx2();
#else
bool rebuild_with_avx2 = false;
#endif

// Every record of word w in the sweep's order, as if all its live bits were set; the bits of those found
// live. Eight at a time where the processor has the lanes for it, else one by one.
template <bool Ascending>
static inline uint64_t rebuild_full_word(int w) {
#ifdef PARTICLES_HAVE_AVX2
    if (rebuild_with_avx2) return rebuild_full_word_avx2<Ascending>(w);
#endif
    uint64_t live = ~0ull;
    if (Ascending) {
        for (int b = 0; b < 64; b++) rebuild_live_one(w, b, live);
    } else {
        for (int b = 63; b >= 0; b--) rebuild_live_one(w, b, live);
    }
    return live;
}

// From this many bits set in a word on, the rebuild reads all 64 records of the word rather than the marked
// ones alone (measured: the cost of a word read whole against that of each marked record).
constexpr int WHOLE_WORD_FROM = 24;

// The records of word w that may be live (its bits before the rebuild), in the sweep's order: the live ones
// write their map entries; the word's new bits, exactly the live ones, are returned. Free records are not
// read beyond their type and not written at all: their links become implicit. A word with many bits set
// (dense areas) is walked record by record instead of bit by bit, in the same order: a record whose bit is
// clear is free (the bits are a superset of the live records), so reading it adds nothing to the map and
// leaves its bit clear.
template <bool Ascending>
static inline uint64_t rebuild_word(int w, uint64_t maybe_live) {
    if (maybe_live == ~0ull || __builtin_popcountll(maybe_live) >= WHOLE_WORD_FROM)
        return rebuild_full_word<Ascending>(w) & maybe_live;
    uint64_t live = maybe_live;
    while (maybe_live) {
        const int b = Ascending ? __builtin_ctzll(maybe_live) : 63 - __builtin_clzll(maybe_live);
        maybe_live = Ascending ? maybe_live & (maybe_live - 1) : maybe_live ^ (1ull << b);
        rebuild_live_one(w, b, live);
    }
    return live;
}

bool sim_plain_paths;

int live_count_kept;
LiveCount live_count_base;

void mark_all_live() {
    std::memset(live_records, 0xFF, sizeof live_records);
    forget_live_count();
}

int particle_live_count() {
    if (live_count_base == LiveCount::SINCE_REBUILD) {
        int free = 0;
        for (int w = 0; w < LIVE_WORDS; w++) free += __builtin_popcountll(free_at_rebuild[w]);
        live_count_kept += PARTICLE_CAPACITY - free;
        live_count_base = LiveCount::KEPT;
    }
    if (live_count_base == LiveCount::KEPT) return live_count_kept;
    int n = 0;
    for (int w = 0; w < LIVE_WORDS; w++)
        for (uint64_t bits = live_records[w]; bits; bits &= bits - 1) n += particles.p[w * 64 + __builtin_ctzll(bits)].type != EL_NONE;
    live_count_kept = n;
    live_count_base = LiveCount::KEPT;
    return n;
}

void rebuild_position_map() {
    clear_words(position_map.e, PARTICLE_CAPACITY);
    bool ascending = (sim_rand() & 1) == 0;
    particles.free_head = NO_FREE;
    if (sim_plain_paths) {
        implicit_free_sweep = 0;
        std::memset(live_records, 0, sizeof live_records);
        rebuild_records_plain(ascending);
        live_count_kept = 0;
        for (int w = 0; w < LIVE_WORDS; w++) live_count_kept += __builtin_popcountll(live_records[w]);
        live_count_base = LiveCount::KEPT;
        return;
    }
    // The head is the free record the sweep pushes last: the highest after an upward sweep, the lowest
    // after a downward one.
    if (ascending) {
        for (int w = 0; w < LIVE_WORDS; w++) {
            const uint64_t live = live_records[w] ? rebuild_word<true>(w, live_records[w]) : 0;
            live_records[w] = live;
            free_at_rebuild[w] = ~live;
            if (~live) particles.free_head = w * 64 + 63 - __builtin_clzll(~live);
        }
        implicit_free_sweep = 1;
    } else {
        for (int w = LIVE_WORDS - 1; w >= 0; w--) {
            const uint64_t live = live_records[w] ? rebuild_word<false>(w, live_records[w]) : 0;
            live_records[w] = live;
            free_at_rebuild[w] = ~live;
            if (~live) particles.free_head = w * 64 + __builtin_ctzll(~live);
        }
        implicit_free_sweep = -1;
    }
    live_count_kept = 0;   // counted from free_at_rebuild when asked
    live_count_base = LiveCount::SINCE_REBUILD;
}

void particle_clear_all() {
    std::memset(particles.p, 0, sizeof particles.p);
    for (int k = 0; k < PARTICLE_CAPACITY; k++) particles.p[k].life = k + 1;
    particles.p[PARTICLE_CAPACITY - 1].life = NO_FREE;
    particles.free_head = 0;
    implicit_free_sweep = 0;
    live_count_kept = 0;
    live_count_base = LiveCount::KEPT;
}
