// Element reactions run in the middle of each particle's update: phase changes, decay, electricity,
// detectors, freezing, growth, acid, neutrons, heat and cloning.
#pragma once

// The working values of the particle being updated, shared by the motion code and the reactions.
struct ParticleStep {
    int i;            // record index
    int t;            // current element; follows every change the rules make
    float x0, y0;     // position at the start of the frame
    int px, py;       // start pixel
    int cx, cy;       // its cell
    bool empty_nb;    // an open neighbour pixel is empty
    bool foreign_nb;  // an open neighbour pixel holds another element (or nothing)
};

// Applies the reactions in their fixed order. Returns false when the particle itself was removed.
bool element_rules(ParticleStep& s);

// Records whose element changed during the current pass. Every map entry pointing at any other record still
// carries that record's element in its low byte, so the pass reads the element from the map and touches the
// record only for marked ones. Every change of element inside the pass goes through the helpers below.
#include <cstdint>
#include "sim/particles.h"

extern uint64_t changed_this_pass[PARTICLE_CAPACITY / 64];
// 0 while no record has taken a new element this pass. A removal alone does not count: a stale entry of a
// removed record refuses a liquid just as its old element would (except record 0, whose entry then reads 0).
extern int changes_this_pass;

inline void note_changed(int k) {
    changed_this_pass[k >> 6] |= 1ull << (k & 63);
    changes_this_pass = 1;
}
inline void note_removed(int k) {
    changed_this_pass[k >> 6] |= 1ull << (k & 63);
    if (k == 0) changes_this_pass = 1;
}
inline bool changed(int k) { return (changed_this_pass[k >> 6] >> (k & 63)) & 1; }

// The current element of the particle a map entry points at.
inline int element_of(uint32_t entry) {
    const int k = (int)(entry >> 8);
    return changed(k) ? particles.p[k].type : (int)(entry & 0xFF);
}

// Also marks the record live: a stale map entry can point at a free record, which then comes back to life.
inline void set_element(int k, int t) {
    particles.p[k].type = t;
    note_changed(k);
    live_records[k >> 6] |= 1ull << (k & 63);
}
inline void remove_particle(int k) {
    note_removed(k);
    particle_remove(k);
}
inline int create_particle(int i, int px, int py, int t) {
    const int k = particle_create(i, px, py, t);
    if (k >= 0) note_changed(k);
    return k;
}
