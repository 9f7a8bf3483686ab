// Element reactions run in the middle of each particle's update: phase changes, decay, electricity,
// detectors, freezing, growth, acid, neutrons, heat and cloning.
#pragma once
#include <cstdint>
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/walls.h"

// Code of the update written for one element T reads that element's columns of the element table as
// constants; ANY_ELEMENT stands for an element known only when the update runs, read from the step or the
// record. A version for one element is exactly the ANY_ELEMENT one with the element's values put in.
inline constexpr int ANY_ELEMENT = -1;

// The working values of the particle being updated, shared by the motion code and the reactions.
struct ParticleStep {
    int i;            // record index
    int t;            // current element; follows every change the rules make
    float x0, y0;     // position at the start of the frame
    int px, py;       // start pixel
    // Its cell. (A shift where the division would round a negative pixel the other way: such a particle is
    // outside the area, and its cell is never read.)
    int cx() const { return px >> 2; }
    int cy() const { return py >> 2; }
    // The survey of the 8 neighbours (step 8), made when first asked for: see survey_neighbours.
    int survey_t;     // the element it compares with: the particle's at step 8
    bool surveyed;    // made already
    bool empty_nb;    // an open neighbour pixel is empty
    bool foreign_nb;  // an open neighbour pixel holds another element (or nothing)
};

// Step 8, the survey of the 8 neighbours in open cells as the map stands at step 8 (update.cpp). Only the
// heat rule and a blocked liquid's move read it, so the update makes it where it is first read, and before
// anything that changes a map entry after step 8 (a rule removing or creating a particle, ensure_survey):
// either way it sees the map of step 8. The plain paths make it at step 8.
void survey_neighbours(ParticleStep& s);
inline void ensure_survey(ParticleStep& s) {
    if (!s.surveyed) survey_neighbours(s);
}
inline bool empty_neighbour(ParticleStep& s) {
    ensure_survey(s);
    return s.empty_nb;
}
inline bool foreign_neighbour(ParticleStep& s) {
    ensure_survey(s);
    return s.foreign_nb;
}

// Applies the reactions in their fixed order. Returns false when the particle itself was removed.
bool element_rules(ParticleStep& s);
// The same for a particle of element T: its own chain of rules, with no choice left to make at run time.
template <int T>
bool element_rules_of(ParticleStep& s);

// Elements with a rule of their own (their rows list one): every rule but the detector's is guarded by the
// elements it acts for, so for any other element element_rules comes down to detect.
inline constexpr uint32_t HAS_OWN_RULES = elements_where([](const ElementRow& r) { return r.rules != NO_RULES; });

// Whether the rules of element T surely do nothing this pass, so that the update may leave out their call:
// water and metal only conduct and detect, and where nothing may spark (a pass without walls, so without
// detectors, and with no spark anywhere) both return at once.
template <int T>
inline bool rules_idle() {
    return (T == EL_WATR || T == EL_METL) && !pass_may_spark;
}

// Rule 3's wall cell: the one across the nearest border of the particle's own cell (its own cell for a pixel
// inside it, the diagonal one for a corner pixel); `inside` false where that lies outside the grid. The start
// pixel is inside the area.
struct ConductCell {
    int x, y;
    bool inside;
    int index() const { return y * GRID_W + x; }
};
inline ConductCell conduct_cell(const ParticleStep& s) {
    static_assert(CELL_SIZE == 4);
    // by the pixel's place in its cell: across the border before it, none, none, across the one after it
    static constexpr int8_t across[CELL_SIZE] = {-1, 0, 0, 1};
    const int wx = s.cx() + across[s.px & (CELL_SIZE - 1)];
    const int wy = s.cy() + across[s.py & (CELL_SIZE - 1)];
    return {wx, wy, (unsigned)wx < (unsigned)GRID_W && (unsigned)wy < (unsigned)GRID_H};
}

// Whether metal's rules can do anything for it this frame: only its wall cell holding CHARGE_SPARK while its
// own life is 0 sparks it. (The detector's rule never acts for metal: no wall kind that detects keeps metal,
// so metal in a detector is removed before its rules.) The update leaves the rules' call out otherwise.
inline bool metal_may_be_sparked(const ParticleStep& s, int life) {
    if (life != 0 || !pass_may_spark) return false;
    const ConductCell c = conduct_cell(s);
    return c.inside && charge_map.charge[c.index()] == CHARGE_SPARK;
}
constexpr bool detectors_keep_no_metal() {
    for (const WallKindRow& k : wall_kind_rows)
        if (k.detects && k.keeps != Admits::ALL_BUT_METAL && k.keeps != Admits::NONE) return false;
    return true;
}
static_assert(detectors_keep_no_metal(), "metal's rules leave out the detector's");

// Rule 4: a particle inside a detector charges its circuit.
template <WallsKnown W = WallsKnown::ASK>
inline void detect(const ParticleStep& s) {
    const int own = s.cy() * GRID_W + s.cx();
    if (walls_may_stand<W>() && wall_kind(wall_map.code[own]).detects && charge_map.charge[own] < CHARGE_REFRACTORY) charge_flood(s.cx(), s.cy());
}

// The heat rule's screen of the 5 x 5 box around map entry `centre` (inside the area, two pixels from every
// edge): bit (dx + 2) * 5 + (dy + 2) is set for every particle entry whose low byte is in the set `relevant`
// or whose record changed this pass. The plain version, and the same answer from AVX2 lanes (plain on
// processors without it), which may also pass some entries that are no particle.
uint32_t heat_screen_plain(const uint32_t* centre, uint32_t relevant);
uint32_t heat_screen_avx2(const uint32_t* centre, uint32_t relevant);
// The same by the low bytes alone, as if no record had changed this pass: for fire's set while no record has
// entered it (see low_byte_screened).
uint32_t heat_screen_low_bytes_avx2(const uint32_t* centre, uint32_t relevant);
// Its plain twin, for processors and builds without the AVX2 screens: exact, particle entries only.
uint32_t heat_screen_low_bytes_plain(const uint32_t* centre, uint32_t relevant);
// The same once some record has entered fire's set: entries whose low byte is in `relevant` or whose record
// is marked in entered_low_byte_screened. The AVX2 version may also pass some entries that are no particle.
uint32_t heat_screen_entered_avx2(const uint32_t* centre, uint32_t relevant);
uint32_t heat_screen_entered_plain(const uint32_t* centre, uint32_t relevant);
// The screen of freezing and growth: bit (dx + 2) * 5 + (dy + 2) for every entry whose low byte is element t;
// its AVX2 version may also pass entries that are no particle.
uint32_t element_screen_plain(const uint32_t* centre, uint32_t t);
uint32_t element_screen_avx2(const uint32_t* centre, uint32_t t);
// The same two AVX2 screens with the centre left out, for fire's set by low bytes and for water, made for the
// common answer "nothing": fire's gives the bits, water's whether there are any.
uint32_t fire_targets_near_avx2(const uint32_t* centre);
bool water_near_avx2(const uint32_t* centre);
// The same for the neutron's 3 x 3 screen and its set (neutron_targets).
extern const uint32_t neutron_targets;
bool neutron_target_near_avx2(const uint32_t* centre);
// The same for the clone's 3 x 3 screen.
bool learnable_near_avx2(const uint32_t* centre);
// Acid's screen: every particle entry whose low byte is neither acid nor a clone.
uint32_t dissolvable_screen_plain(const uint32_t* centre);
uint32_t dissolvable_screen_avx2(const uint32_t* centre);
// The 3 x 3 screens, bit (dx + 1) * 3 + (dy + 1): of the neutron, every particle entry whose low byte is in
// `set` (its AVX2 version may also pass entries that are no particle or whose low byte is 32 or more); of the
// clone, every entry that is neither empty nor a wall and whose low byte is not a clone's.
uint32_t low_byte_screen3_plain(const uint32_t* centre, uint32_t set);
uint32_t low_byte_screen3_avx2(const uint32_t* centre, uint32_t set);
uint32_t learnable_screen3_plain(const uint32_t* centre);
uint32_t learnable_screen3_avx2(const uint32_t* centre);
// Whether the processor runs the AVX2 screens (without, they are the plain ones).
bool heat_screen_has_avx2();
// The same as a flag, for the update's inline tests.
extern const bool box_screens_have_avx2;

// Ice is crushed into snow above this pressure (rule 1).
constexpr float ICE_CRUSHES = 0.8f;

// Whether the rules of ice, snow, a plant, a clone or a neutron (T) surely do nothing for the particle this
// frame, told inline where the AVX2 screens run (false elsewhere): its cell does not detect and the screen its
// chain asks first passes nothing, its box lying inside the area below row 0. Ice and snow freeze, and a
// plant grows, only where water is in the 5 x 5 box (water_near_avx2), and ice is crushed into snow above
// ICE_CRUSHES; a clone that has learnt nothing learns only from its 3 x 3 box (learnable_near_avx2), and
// emits nothing before; a neutron acts only on what neutron_targets holds in its 3 x 3 box
// (neutron_target_near_avx2), and heats only after a fission. (`ctype`: the record's.)
template <int T>
inline bool rules_surely_idle(const ParticleStep& s, int ctype) {
    static_assert(T == EL_ICE || T == EL_SNOW || T == EL_PLNT || T == EL_CLNE || T == EL_NEUT);
    if (!box_screens_have_avx2) return false;
    const int own = s.cy() * GRID_W + s.cx();
    if (pass_has_walls && wall_kind(wall_map.code[own]).detects) return false;
    const uint32_t* centre = &position_map.e[s.py * SIM_W + s.px];
    if constexpr (T == EL_CLNE || T == EL_NEUT) {
        if (T == EL_CLNE && ctype != EL_NONE) return false;
        if (!(s.px >= 1 && s.px < SIM_W - 1 && s.py >= 2 && s.py < SIM_H - 1)) return false;
        return T == EL_CLNE ? !learnable_near_avx2(centre) : !neutron_target_near_avx2(centre);
    } else {
        if (T == EL_ICE && air.pressure[own] > ICE_CRUSHES) return false;
        if (!(s.px >= 2 && s.px < SIM_W - 2 && s.py >= 3 && s.py < SIM_H - 2)) return false;
        return !water_near_avx2(centre);
    }
}
