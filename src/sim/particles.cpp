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
    live_records[i >> 6] |= 1ull << (i & 63);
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
    live_records[k >> 6] |= 1ull << (k & 63);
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

// The plain sweep: every record on its own.
static void rebuild_records_plain(bool ascending) {
    if (ascending) {
        for (int k = 0; k < PARTICLE_CAPACITY; k++) rebuild_one(k);
    } else {
        for (int k = PARTICLE_CAPACITY - 1; k >= 0; k--) rebuild_one(k);
    }
}

bool sim_plain_paths;

void rebuild_position_map() {
    static_assert(PARTICLE_CAPACITY % 4 == 0);
    std::memset(position_map.e, 0, sizeof position_map.e);
    std::memset(live_records, 0, sizeof live_records);
    bool ascending = (sim_rand() & 1) == 0;
    particles.free_head = NO_FREE;
    if (sim_plain_paths) {
        rebuild_records_plain(ascending);
    } else if (ascending) {
        for (int k = 0; k < PARTICLE_CAPACITY; k += 4) rebuild_four<true>(k);
    } else {
        for (int k = PARTICLE_CAPACITY - 4; k >= 0; k -= 4) rebuild_four<false>(k);
    }
}

void particle_clear_all() {
    std::memset(particles.p, 0, sizeof particles.p);
    for (int k = 0; k < PARTICLE_CAPACITY; k++) particles.p[k].life = k + 1;
    particles.p[PARTICLE_CAPACITY - 1].life = NO_FREE;
    particles.free_head = 0;
}
