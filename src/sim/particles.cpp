// Particle creation, removal and the per-frame rebuild of the free list and the position map.
#include "sim/particles.h"
#include <cmath>
#include <cstring>
#include "sim/random.h"

ParticleTable particles;
PositionMap position_map;
uint64_t live_records[PARTICLE_CAPACITY / 64];
uint64_t changed_this_pass[PARTICLE_CAPACITY / 64];
int changes_this_pass;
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
        particles.free_head = particles.p[i].life;
    }
    Particle& p = particles.p[i];
    p.x = (float)px;
    p.y = (float)py;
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

static inline void rebuild_one(int k) {
    Particle& p = particles.p[k];
    if (p.type == EL_NONE) {
        p.life = particles.free_head;
        particles.free_head = k;
        return;
    }
    mark_live(k);
    int px = pixel_of(p.x), py = pixel_of(p.y);
    if (in_area(px, py)) position_map.e[py * SIM_W + px] = ((uint32_t)k << 8) | (uint32_t)p.type;
}

// Four records k..k+3 in the sweep's order. When all four are free the sweep's four links are written at
// once: each free record links to the one visited before it, so the result is rebuild_one's, record for
// record. Otherwise each goes through rebuild_one.
template <bool Ascending>
static inline void rebuild_four(int k) {
    Particle* p = particles.p + k;
    if ((p[0].type | p[1].type | p[2].type | p[3].type) == EL_NONE) {
        if (Ascending) {
            p[0].life = particles.free_head;
            p[1].life = k;
            p[2].life = k + 1;
            p[3].life = k + 2;
            particles.free_head = k + 3;
        } else {
            p[3].life = particles.free_head;
            p[2].life = k + 3;
            p[1].life = k + 2;
            p[0].life = k + 1;
            particles.free_head = k;
        }
        return;
    }
    if (Ascending) {
        for (int j = 0; j < 4; j++) rebuild_one(k + j);
    } else {
        for (int j = 3; j >= 0; j--) rebuild_one(k + j);
    }
}

// The 64 records of word w in the sweep's order, given the word's live bits from before the rebuild. With
// none set every record is free (the bits are a superset of the live records), so the sweep's 64 links are
// written without reading a type: each free record links to the one visited before it, as in rebuild_one.
// Otherwise the records go four at a time.
template <bool Ascending>
static inline void rebuild_word(int w, uint64_t maybe_live) {
    const int k0 = w * 64;
    Particle* p = particles.p + k0;
    if (maybe_live == 0) {
        if (Ascending) {
            p[0].life = particles.free_head;
            for (int j = 1; j < 64; j++) p[j].life = k0 + j - 1;
            particles.free_head = k0 + 63;
        } else {
            p[63].life = particles.free_head;
            for (int j = 62; j >= 0; j--) p[j].life = k0 + j + 1;
            particles.free_head = k0;
        }
        return;
    }
    if (Ascending) {
        for (int j = 0; j < 64; j += 4) rebuild_four<true>(k0 + j);
    } else {
        for (int j = 60; j >= 0; j -= 4) rebuild_four<false>(k0 + j);
    }
}

// The plain sweep: every record on its own.
static void rebuild_records_plain(bool ascending) {
    if (ascending) {
        for (int k = 0; k < PARTICLE_CAPACITY; k++) rebuild_one(k);
    } else {
        for (int k = PARTICLE_CAPACITY - 1; k >= 0; k--) rebuild_one(k);
    }
}

bool sim_plain_paths;

void mark_all_live() { std::memset(live_records, 0xFF, sizeof live_records); }

void rebuild_position_map() {
    static_assert(PARTICLE_CAPACITY % 64 == 0);
    constexpr int WORDS = PARTICLE_CAPACITY / 64;
    std::memset(position_map.e, 0, sizeof position_map.e);
    bool ascending = (sim_rand() & 1) == 0;
    particles.free_head = NO_FREE;
    if (sim_plain_paths) {
        std::memset(live_records, 0, sizeof live_records);
        rebuild_records_plain(ascending);
        return;
    }
    // Each word's old bits are taken before the word is cleared for the bits this sweep sets.
    if (ascending) {
        for (int w = 0; w < WORDS; w++) {
            const uint64_t maybe_live = live_records[w];
            live_records[w] = 0;
            rebuild_word<true>(w, maybe_live);
        }
    } else {
        for (int w = WORDS - 1; w >= 0; w--) {
            const uint64_t maybe_live = live_records[w];
            live_records[w] = 0;
            rebuild_word<false>(w, maybe_live);
        }
    }
}

void particle_clear_all() {
    std::memset(particles.p, 0, sizeof particles.p);
    for (int k = 0; k < PARTICLE_CAPACITY; k++) particles.p[k].life = k + 1;
    particles.p[PARTICLE_CAPACITY - 1].life = NO_FREE;
    particles.free_head = 0;
}
