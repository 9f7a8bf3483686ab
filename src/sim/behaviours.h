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
