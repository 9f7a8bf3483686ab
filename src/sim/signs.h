// The 16 sign slots: text labels pinned onto the simulation area, saved and loaded with it.
#pragma once

constexpr int SIGN_COUNT = 16;
constexpr int SIGN_TEXT_SIZE = 256;

struct Sign {
    int x, y;            // anchor in simulation pixels
    int justification;   // 0 box starts at the anchor, 1 centred on it, 2 ends at it
    char text[SIGN_TEXT_SIZE];   // NUL-terminated; empty = free slot
};

extern Sign signs[SIGN_COUNT];

void signs_clear();
