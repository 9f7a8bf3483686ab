// Particle creation, removal and the per-frame rebuild of the free list and the position map.
#include "sim/particles.h"
#include <cmath>
#include <cstring>
#include "sim/random.h"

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
        note_element_change(s.type, EL_SPRK);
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
    note_element_change(p.type, t);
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
        float angle = (float)(r2 % 360) * 0.01745328f;
        p.vx = speed * cosf(angle);
        p.vy = speed * sinf(angle);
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

// The records of word w that may be live (its bits before the rebuild), in the sweep's order: the live ones
// write their map entries; the word's new bits, exactly the live ones, are returned. Free records are not
// read beyond their type and not written at all: their links become implicit. A word with every bit set
// (dense areas) is walked record by record instead of bit by bit, in the same order.
template <bool Ascending>
static inline uint64_t rebuild_word(int w, uint64_t maybe_live) {
    uint64_t live = maybe_live;
    if (maybe_live == ~0ull) {
        if (Ascending) {
            for (int b = 0; b < 64; b++) rebuild_live_one(w, b, live);
        } else {
            for (int b = 63; b >= 0; b--) rebuild_live_one(w, b, live);
        }
        return live;
    }
    while (maybe_live) {
        const int b = Ascending ? __builtin_ctzll(maybe_live) : 63 - __builtin_clzll(maybe_live);
        maybe_live = Ascending ? maybe_live & (maybe_live - 1) : maybe_live ^ (1ull << b);
        rebuild_live_one(w, b, live);
    }
    return live;
}

bool sim_plain_paths;

void mark_all_live() { std::memset(live_records, 0xFF, sizeof live_records); }

int particle_live_count() {
    int n = 0;
    for (int w = 0; w < LIVE_WORDS; w++)
        for (uint64_t bits = live_records[w]; bits; bits &= bits - 1) n += particles.p[w * 64 + __builtin_ctzll(bits)].type != EL_NONE;
    return n;
}

void rebuild_position_map() {
    std::memset(position_map.e, 0, sizeof position_map.e);
    bool ascending = (sim_rand() & 1) == 0;
    particles.free_head = NO_FREE;
    if (sim_plain_paths) {
        implicit_free_sweep = 0;
        std::memset(live_records, 0, sizeof live_records);
        rebuild_records_plain(ascending);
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
}

void particle_clear_all() {
    std::memset(particles.p, 0, sizeof particles.p);
    for (int k = 0; k < PARTICLE_CAPACITY; k++) particles.p[k].life = k + 1;
    particles.p[PARTICLE_CAPACITY - 1].life = NO_FREE;
    particles.free_head = 0;
    implicit_free_sweep = 0;
}
