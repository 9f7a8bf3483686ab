// Element reactions, run in a fixed order between the neighbour survey and the move of each particle.
#include "sim/behaviours.h"
#include "gfx/processor.h"
#include <algorithm>
#include <array>
#include <utility>
#if ZUBRIK_SSE2
#include <emmintrin.h>
#endif
#if ZUBRIK_AVX2
#define HEAT_HAVE_AVX2 1
#include <immintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/random.h"
#include "sim/update.h"
#include "sim/vector_lanes.h"
#include "sim/walls.h"

namespace {

constexpr uint32_t bit(int e) { return 1u << e; }
inline bool low_byte_in(uint32_t e, uint32_t set) { return (e & 0xFF) < 32 && (set >> (e & 0xFF)) & 1; }

// Cell index of a pixel inside the area.
inline int cell_of(int px, int py) { return (py >> 2) * GRID_W + (px >> 2); }

// Bit (dx + R) * (2R + 1) + (dy + R), in visiting order, for every particle entry of the box 'maybe' passes.
template <int R, typename Maybe>
inline uint32_t screen_box(const uint32_t* centre, Maybe&& maybe) {
    constexpr int SIDE = 2 * R + 1;
    static_assert(SIDE * SIDE <= 32);
    uint32_t candidates = 0;
    for (int dx = -R; dx <= R; dx++) {
        for (int dy = -R; dy <= R; dy++) {
            const uint32_t e = centre[dy * SIM_W + dx];
            const bool particle = (e != 0) & ((e >> 8) < (uint32_t)PARTICLE_CAPACITY);  // map_is_particle
            const bool pass = particle & maybe(e);
            candidates |= (uint32_t)pass << ((dx + R) * SIDE + (dy + R));
        }
    }
    return candidates;
}

}  // namespace

// The same for the 5 x 5 box and entries whose low byte is element t (only particle entries have one), four
// pixels of a row at a time.
uint32_t element_screen_plain(const uint32_t* centre, uint32_t t) {
#if ZUBRIK_SSE2
    // spread[b]: bit j of b moved to bit 5j, a row's bits by dx into their column-major places
    static constexpr auto spread = [] {
        std::array<uint32_t, 32> s{};
        for (int b = 0; b < 32; b++)
            for (int j = 0; j < 5; j++)
                if (b >> j & 1) s[b] |= 1u << (5 * j);
        return s;
    }();
    const __m128i low = _mm_set1_epi32(0xFF), want = _mm_set1_epi32((int)t);
    uint32_t candidates = 0;
    for (int dy = -2; dy <= 2; dy++) {
        const uint32_t* row = centre + dy * SIM_W - 2;
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        int bits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(four, low), want)));
        bits |= (int)((row[4] & 0xFF) == t) << 4;
        candidates |= spread[bits] << (dy + 2);
    }
    return candidates;
#else
    return screen_box<2>(centre, [t](uint32_t e) { return (e & 0xFF) == t; });
#endif
}

// What acid acts on, and its plain screen.
static inline bool dissolvable(uint32_t e) { return map_is_particle(e) && !low_byte_in(e, bit(EL_ACID) | bit(EL_CLNE)); }
uint32_t dissolvable_screen_plain(const uint32_t* centre) { return screen_box<2>(centre, dissolvable); }

// The plain 3 x 3 screens of the neutron and the clone.
uint32_t low_byte_screen3_plain(const uint32_t* centre, uint32_t set) {
    return screen_box<1>(centre, [set](uint32_t e) { return low_byte_in(e, set); });
}
uint32_t learnable_screen3_plain(const uint32_t* centre) {
    uint32_t learnable = 0;
    for (int b = 0; b < 9; b++) {
        const uint32_t e = centre[(b % 3 - 1) * SIM_W + b / 3 - 1];
        learnable |= (uint32_t)(e != 0 && (e & 0xFF) != EL_CLNE && (e & 0xFF) != 0xFF) << b;
    }
    return learnable;
}

namespace {

// Bit b of a (2R+1) x (2R+1) box screen (see screen_box): its offsets in the box and in the map.
struct BoxOffset {
    int dx, dy, entry;
};
template <int R>
constexpr std::array<BoxOffset, (2 * R + 1) * (2 * R + 1)> box_offsets = [] {
    constexpr int SIDE = 2 * R + 1;
    std::array<BoxOffset, SIDE * SIDE> o{};
    for (int b = 0; b < SIDE * SIDE; b++) o[b] = {b / SIDE - R, b % SIDE - R, (b % SIDE - R) * SIM_W + b / SIDE - R};
    return o;
}();

// box_cells_open for the 5 x 5 box around pixel (px, py), the box inside the area: its columns px - 2 and
// px + 2 always fall in neighbouring cells, and so do its rows, so its cells are two pairs of adjacent bytes
// of the wall map. When all four are WALL_NONE, which is open, two loads tell.
inline bool box5_cells_open(int px, int py) {
    static_assert(wall_open_by_code[WALL_NONE]);
    if (!walls_may_stand<WallsKnown::ASK>()) return true;
    const uint8_t* top = &wall_map.code[((py - 2) >> 2) * GRID_W + ((px - 2) >> 2)];
    uint16_t upper, lower;
    std::memcpy(&upper, top, 2);
    std::memcpy(&lower, top + GRID_W, 2);
    return (upper | lower) == 0 || box_cells_open(px - 2, py - 2, px + 2, py + 2);
}

// Whether the box lies inside the area below row 0 (and with OpenOnly in open cells), so that it can be
// screened. MaybePlain: the caller may run in the plain paths, which take the plain open test.
template <int R, bool OpenOnly, bool MaybePlain = true>
inline bool box_screenable(const ParticleStep& s) {
    const int px = s.px, py = s.py;
    if (!(px >= R && px < SIM_W - R && py >= R + 1 && py < SIM_H - R)) return false;
    if constexpr (!OpenOnly) return true;
    else if constexpr (R == 2) {
        return MaybePlain && sim_plain_paths ? box_cells_open(px - 2, py - 2, px + 2, py + 2) : box5_cells_open(px, py);
    } else {
        return box_cells_open(px - R, py - R, px + R, py + R);
    }
}
// The screened walk, over the candidate bits of the box (the centre's left out).
template <int R, typename Wanted, typename Visit>
inline void walk_candidates(const ParticleStep& s, uint32_t candidates, Wanted&& wanted, Visit&& visit) {
    const int px = s.px, py = s.py;
    const uint32_t* centre = &position_map.e[py * SIM_W + px];
    while (candidates != 0) {
        const BoxOffset& o = box_offsets<R>[__builtin_ctz(candidates)];
        candidates &= candidates - 1;
        const int dx = o.dx, dy = o.dy;
        const uint32_t e = centre[o.entry];
        if (!map_is_particle(e) || !wanted(e)) continue;
        if (!visit(px + dx, py + dy, dx, dy, e)) return;
    }
}
// The walk entry by entry, near the edges of the area or of the open cells.
template <int R, bool OpenOnly, typename Wanted, typename Visit>
inline void walk_box_entries(const ParticleStep& s, Wanted&& wanted, Visit&& visit) {
    const int px = s.px, py = s.py;
    for (int dx = -R; dx <= R; dx++) {
        const int x = px + dx;
        if (x < 0 || x >= SIM_W) continue;
        for (int dy = -R; dy <= R; dy++) {
            const int y = py + dy;
            if ((dx == 0 && dy == 0) || y < 1 || y >= SIM_H) continue;
            const uint32_t e = position_map.e[y * SIM_W + x];
            if (!map_is_particle(e) || !wanted(e)) continue;
            if (OpenOnly && !pixel_cell_open(x, y)) continue;
            if (!visit(x, y, dx, dy, e)) return;
        }
    }
}
template <int R>
constexpr uint32_t box_centre_bit = 1u << (R * (2 * R + 1) + R);

// Visits the particle pixels of the (2R+1) x (2R+1) box around the start pixel, without the centre and
// without row 0, column by column from the left and top to bottom within a column; with OpenOnly only
// those in open cells. 'wanted' picks by map entry the neighbours the rule can act on (it must be free of
// side effects); 'visit' gets the pixel, its offsets and the entry, and returns false to stop the walk.
//
// Inside the area the box is first screened in one branch-free sweep ('screen', from the centre entry, free
// of side effects and safe for any entry, walls and empty pixels included; screen_box makes one from a test
// of each entry). It must pass every entry 'wanted' can accept at any point of the walk; only the
// entries it passes are read again and checked in full. A visit can clear a later entry of the box or change
// the element of a record it acts on, but it only acts on wanted records, so an entry screened out is never
// wanted later.
template <int R, bool OpenOnly, typename Screen, typename Wanted, typename Visit>
inline void walk_box(const ParticleStep& s, Screen&& screen, Wanted&& wanted, Visit&& visit) {
    if (box_screenable<R, OpenOnly>(s)) {
        const uint32_t candidates = screen(&position_map.e[s.py * SIM_W + s.px]) & ~box_centre_bit<R>;
        walk_candidates<R>(s, candidates, wanted, visit);
    } else {
        walk_box_entries<R, OpenOnly>(s, wanted, visit);
    }
}

inline void become(ParticleStep& s, int t) {
    set_element(s.i, t);
    s.t = t;
}

enum class Heat { GOES_ON, ENDED, REMOVED };

// The neighbour elements the heat rule can act on: flammable ones, and for a spark metal and water, for
// fire, lava and neutrons meltable ones and snow, ice and water. Any other neighbour is passed over.
struct HeatTargets {
    uint32_t spark, hot, fire;
    uint32_t fire_enclosed;   // what fire acts on when no neighbour is empty (see heat_walk)
};
constexpr HeatTargets make_heat_targets() {
    HeatTargets h{0, 0, 0, 0};
    for (int n = 0; n < ELEMENT_COUNT; n++) {
        const bool burns = elements.flammability[n] > 0;
        if (burns || n == EL_METL || n == EL_WATR) h.spark |= 1u << n;
        if (burns || elements.meltability[n] > 0 || n == EL_SNOW || n == EL_ICE || n == EL_WATR) h.hot |= 1u << n;
    }
    // Fire alone, written for itself: metal does not burn and fire does not melt it, so fire's visit of a
    // metal neighbour draws nothing and changes nothing (the neighbour survey it may make reads the map as
    // it stood at step 8 whenever it is made). The plain paths keep metal, which tests the narrower set.
    static_assert(elements.flammability[EL_METL] == 0 && elements.explosive[EL_METL] == 0);
    h.fire = h.hot & ~(1u << EL_METL);
    // Without an empty neighbour only explosives ignite; what melts and snow, ice and water are acted on
    // anyway.
    for (int n = 0; n < ELEMENT_COUNT; n++) {
        const bool ignites = elements.flammability[n] > 0 && elements.explosive[n] != 0;
        const bool melts = elements.meltability[n] > 0 && n != EL_METL;
        if ((h.fire >> n & 1) && (ignites || melts || n == EL_SNOW || n == EL_ICE || n == EL_WATR)) h.fire_enclosed |= 1u << n;
    }
    return h;
}
constexpr HeatTargets heat_targets = make_heat_targets();

// What a neutron acts on in its 3 x 3 box (rule 8).
constexpr uint32_t neutron_acted_on = 1u << EL_WATR | 1u << EL_ICE | 1u << EL_SNOW | 1u << EL_PLUT | 1u << EL_GUN |
                                      1u << EL_C4 | 1u << EL_NITR | 1u << EL_OIL;
// So that the vector screen lets empty and wall entries through only rarely: see box_lanes. (Also: a
// removal, which leaves no element, never makes a record enter fire's set.)
static_assert(((heat_targets.spark | heat_targets.hot) & (1u | 1u << 31)) == 0);

}  // namespace

const uint32_t low_byte_screened = heat_targets.fire;
const uint32_t neutron_targets = neutron_acted_on;

// The element of an unchanged record is its entry's low byte, so heat need look again only at entries whose
// low byte is a target or whose record changed this pass.
// (The record index is clamped so that a wall entry reads a valid word; its result is not used.)
static inline bool heat_maybe(uint32_t e, uint32_t relevant) {
    const uint32_t k = std::min(e >> 8, (uint32_t)PARTICLE_CAPACITY - 1);
    return (bool)(((relevant >> (e & 31)) & 1) | (uint32_t)changed((int)k));
}
// The same for fire's set after some record entered it: the record's mark of entering instead of its change
// mark (see low_byte_screened).
static inline bool fire_target_maybe(uint32_t e, uint32_t relevant) {
    const uint32_t k = std::min(e >> 8, (uint32_t)PARTICLE_CAPACITY - 1);
    return (bool)(((relevant >> (e & 31)) & 1) | (uint32_t)(entered_low_byte_screened[k >> 6] >> (k & 63) & 1));
}

[[gnu::noinline]] uint32_t heat_screen_plain(const uint32_t* centre, uint32_t relevant) {
    return screen_box<2>(centre, [relevant](uint32_t e) { return heat_maybe(e, relevant); });
}
uint32_t heat_screen_entered_plain(const uint32_t* centre, uint32_t relevant) {
    return screen_box<2>(centre, [relevant](uint32_t e) { return fire_target_maybe(e, relevant); });
}
uint32_t heat_screen_low_bytes_plain(const uint32_t* centre, uint32_t relevant) {
    return screen_box<2>(centre, [relevant](uint32_t e) { return (bool)((relevant >> (e & 31)) & 1); });
}

#ifdef HEAT_HAVE_AVX2

// The vector screens of the 5 x 5 box. Its 25 entries go in three vectors of eight lanes: rows -2 and -1
// (columns -2..1), rows 0 and 1, and row 2 with column 2 of rows -2..1; the corner (2, 2) is tested alone.
// Each lane computes the plain screen's test of the entry with the same integer operations: for heat,
// heat_maybe (the bit of `relevant` at the low five bits, the bit of the clamped record index in its word of
// the change bits, fetched by a gather), each moved to the sign bit by one left shift.
//
// Unlike the plain screens the heat and element tests leave out map_is_particle, so they pass a superset:
// the same bits for every particle entry, and maybe some entries that are no particle. The walk reads every
// candidate again and drops those, and the test costs four operations a vector. An empty entry (low byte 0)
// and a wall entry (low byte 0xFF) pass the element test never (no rule screens for either), and the heat
// test only through the change bit of record 0 or of the last record, as the heat rule's sets never hold
// bit 0 or bit 31.

// What a lane of a 5 x 5 screen tests: heat_maybe (HEAT), its low-byte half alone (HEAT_LOW_BYTES), a low
// byte equal to an element (ELEMENT, as element_screen_plain; `arg` is the set or the element), or what acid
// can act on (DISSOLVABLE: a particle entry whose low byte is neither acid nor a clone; exact, with
// map_is_particle in the lanes, as empty pixels are many beside acid).
enum class LaneTest { HEAT, HEAT_ENTERED, HEAT_LOW_BYTES, ELEMENT, DISSOLVABLE };

template <LaneTest K>
__attribute__((target("avx2"))) static inline uint32_t box_lanes(__m256i e, __m256i arg) {
    if constexpr (K == LaneTest::ELEMENT) {
        const __m256i low = _mm256_and_si256(e, equal_lanes<0xFF>());
        return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(low, arg)));
    } else if constexpr (K == LaneTest::DISSOLVABLE) {
        const __m256i low = _mm256_and_si256(e, equal_lanes<0xFF>());
        const __m256i particle = _mm256_cmpgt_epi32(equal_lanes<PARTICLE_CAPACITY>(), _mm256_srli_epi32(e, 8));
        const __m256i refused = _mm256_or_si256(_mm256_cmpeq_epi32(e, _mm256_setzero_si256()),
                                                _mm256_or_si256(_mm256_cmpeq_epi32(low, equal_lanes<EL_ACID>()),
                                                                _mm256_cmpeq_epi32(low, equal_lanes<EL_CLNE>())));
        return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(refused, particle)));
    } else {
        const __m256i low5 = equal_lanes<31>();
        // shifting left by 31 - (v & 31) moves bit (v & 31) of a word to its sign
        __m256i maybe = _mm256_sllv_epi32(arg, _mm256_andnot_si256(e, low5));
        if constexpr (K == LaneTest::HEAT || K == LaneTest::HEAT_ENTERED) {
            const uint64_t* marks = K == LaneTest::HEAT ? changed_this_pass : entered_low_byte_screened;
            const __m256i k = _mm256_min_epu32(_mm256_srli_epi32(e, 8), equal_lanes<PARTICLE_CAPACITY - 1>());
            const __m256i words = _mm256_i32gather_epi32((const int*)marks, _mm256_srli_epi32(k, 5), 4);
            maybe = _mm256_or_si256(maybe, _mm256_sllv_epi32(words, _mm256_andnot_si256(k, low5)));
        }
        return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(maybe));
    }
}

template <LaneTest K>
static inline uint32_t box_lane_one(uint32_t e, uint32_t arg) {
    if constexpr (K == LaneTest::ELEMENT) return (e & 0xFF) == arg;
    else if constexpr (K == LaneTest::DISSOLVABLE) return dissolvable(e);
    else if constexpr (K == LaneTest::HEAT) return heat_maybe(e, arg);
    else if constexpr (K == LaneTest::HEAT_ENTERED) return fire_target_maybe(e, arg);
    else return (arg >> (e & 31)) & 1;
}

// Columns -2..1 of rows dy and dy + 1.
__attribute__((target("avx2"))) static inline __m256i two_rows(const uint32_t* centre, int dy) {
    const __m128i a = _mm_loadu_si128((const __m128i*)(centre + dy * SIM_W - 2));
    const __m128i b = _mm_loadu_si128((const __m128i*)(centre + (dy + 1) * SIM_W - 2));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// A lane mask of two_rows(centre, -2) as box bits: lane j (column j - 2 of row -2) to bit 5j, lane 4 + j
// (of row -1) to bit 5j + 1. Shifted left by 2 it places rows 0 and 1.
static constexpr auto two_rows_bits = [] {
    std::array<uint32_t, 256> t{};
    for (int m = 0; m < 256; m++)
        for (int j = 0; j < 4; j++) t[m] |= (uint32_t)(m >> j & 1) << 5 * j | (uint32_t)(m >> (4 + j) & 1) << (5 * j + 1);
    return t;
}();
// The same for the last vector: lane j (column j - 2 of row 2) to bit 5j + 4, lane 4 + j (column 2 of
// row j - 2) to bit 20 + j.
static constexpr auto last_row_bits = [] {
    std::array<uint32_t, 256> t{};
    for (int m = 0; m < 256; m++)
        for (int j = 0; j < 4; j++) t[m] |= (uint32_t)(m >> j & 1) << (5 * j + 4) | (uint32_t)(m >> (4 + j) & 1) << (20 + j);
    return t;
}();

template <LaneTest K>
__attribute__((target("avx2"))) static inline uint32_t box5_screen(const uint32_t* centre, uint32_t arg) {
    const __m256i a = _mm256_set1_epi32((int)arg);
    const __m128i last = _mm_loadu_si128((const __m128i*)(centre + 2 * SIM_W - 2));
    const __m128i column = _mm_i32gather_epi32((const int*)(centre + 2),
                                               _mm_setr_epi32(-2 * SIM_W, -SIM_W, 0, SIM_W), 4);
    const uint32_t top = box_lanes<K>(two_rows(centre, -2), a);
    const uint32_t middle = box_lanes<K>(two_rows(centre, 0), a);
    const uint32_t bottom = box_lanes<K>(_mm256_inserti128_si256(_mm256_castsi128_si256(last), column, 1), a);
    const uint32_t corner = box_lane_one<K>(centre[2 * SIM_W + 2], arg);
    return two_rows_bits[top] | two_rows_bits[middle] << 2 | last_row_bits[bottom] | corner << 24;
}

// Whether some entry of the 5 x 5 box but the centre passes lane test K (HEAT_LOW_BYTES or ELEMENT): that is,
// whether box5_screen<K> & ~centre is not zero, the usual answer being no. Each row is one vector of columns
// -5..2, the box's in lanes 3..7 (a load that stays inside the map, as the box lies below row 0), and the
// five are OR'd and tested at once.
template <LaneTest K, uint32_t ARG>
struct Box5Rows {
    __m256i row[5];   // rows -2..2
};
template <LaneTest K, uint32_t ARG>
__attribute__((target("avx2"))) static inline Box5Rows<K, ARG> box5_rows(const uint32_t* centre) {
    static_assert(K == LaneTest::HEAT_LOW_BYTES || K == LaneTest::ELEMENT);
    const __m256i a = equal_lanes<ARG>();
    const __m256i mask = equal_lanes<K == LaneTest::ELEMENT ? 0xFF : 31>();
    Box5Rows<K, ARG> rows;
    for (int j = 0; j < 5; j++) {
        const __m256i low = _mm256_and_si256(_mm256_loadu_si256((const __m256i*)(centre + (j - 2) * SIM_W - 5)), mask);
        // HEAT_LOW_BYTES: bit 0 is the set's bit at the low five bits; ELEMENT: all bits where the low byte is
        // the element
        if constexpr (K == LaneTest::ELEMENT) rows.row[j] = _mm256_cmpeq_epi32(low, a);
        else rows.row[j] = _mm256_srlv_epi32(a, low);
    }
    return rows;
}
template <LaneTest K, uint32_t ARG>
__attribute__((target("avx2"))) static inline bool box5_any(const Box5Rows<K, ARG>& rows) {
    const __m256i box = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 1, 1);
    const __m256i beside_centre = _mm256_setr_epi32(0, 0, 0, 1, 1, 0, 1, 1);
    const __m256i others = _mm256_or_si256(_mm256_or_si256(rows.row[0], rows.row[1]), _mm256_or_si256(rows.row[3], rows.row[4]));
    const __m256i all = _mm256_or_si256(others, _mm256_and_si256(rows.row[2], beside_centre));
    return !_mm256_testz_si256(all, box);
}
template <LaneTest K, uint32_t ARG>
__attribute__((target("avx2"))) static inline bool box5_any(const uint32_t* centre) {
    return box5_any(box5_rows<K, ARG>(centre));
}
// The screen's bits from the rows, the centre's left out: the box's lanes 3..7 of row j (columns -2..2) to
// bits 5 (lane - 3) + j.
static constexpr auto box5_row_bits = [] {
    std::array<uint32_t, 256> t{};
    for (int m = 0; m < 256; m++)
        for (int lane = 3; lane < 8; lane++) t[m] |= (uint32_t)(m >> lane & 1) << 5 * (lane - 3);
    return t;
}();
template <LaneTest K, uint32_t ARG>
__attribute__((target("avx2"))) static inline uint32_t box5_bits(const Box5Rows<K, ARG>& rows) {
    uint32_t bits = 0;
    for (int j = 0; j < 5; j++) {
        const __m256i r = K == LaneTest::ELEMENT ? rows.row[j] : _mm256_slli_epi32(rows.row[j], 31);
        bits |= box5_row_bits[_mm256_movemask_ps(_mm256_castsi256_ps(r))] << j;
    }
    return bits & ~(1u << 12);
}
__attribute__((target("avx2"))) static inline uint32_t fire_targets_in_box(const uint32_t* centre) {
    const auto rows = box5_rows<LaneTest::HEAT_LOW_BYTES, heat_targets.fire>(centre);
    return box5_any(rows) ? box5_bits(rows) : 0;
}
__attribute__((target("avx2"))) uint32_t fire_targets_near_avx2(const uint32_t* centre) { return fire_targets_in_box(centre); }
__attribute__((target("avx2"))) bool water_near_avx2(const uint32_t* centre) {
    return box5_any<LaneTest::ELEMENT, EL_WATR>(centre);
}

__attribute__((target("avx2"))) uint32_t heat_screen_avx2(const uint32_t* centre, uint32_t relevant) {
    return box5_screen<LaneTest::HEAT>(centre, relevant);
}
__attribute__((target("avx2"))) uint32_t heat_screen_entered_avx2(const uint32_t* centre, uint32_t relevant) {
    return box5_screen<LaneTest::HEAT_ENTERED>(centre, relevant);
}
__attribute__((target("avx2"))) uint32_t heat_screen_low_bytes_avx2(const uint32_t* centre, uint32_t relevant) {
    return box5_screen<LaneTest::HEAT_LOW_BYTES>(centre, relevant);
}
__attribute__((target("avx2"))) uint32_t element_screen_avx2(const uint32_t* centre, uint32_t t) {
    return box5_screen<LaneTest::ELEMENT>(centre, t);
}
__attribute__((target("avx2"))) uint32_t dissolvable_screen_avx2(const uint32_t* centre) {
    return box5_screen<LaneTest::DISSOLVABLE>(centre, 0);
}

// The 3 x 3 box in two vectors: rows -1 and 0 (columns -1..2) and row 1 (columns -1..2); column 2 is not
// in the box and its lanes are dropped. Lane masks to box bits (dx + 1) * 3 + (dy + 1):
static constexpr auto box3_upper_bits = [] {   // lane j: row -1, column j - 1; lane 4 + j: row 0
    std::array<uint16_t, 256> t{};
    for (int m = 0; m < 256; m++)
        for (int j = 0; j < 3; j++) t[m] |= (uint16_t)((m >> j & 1) << 3 * j | (m >> (4 + j) & 1) << (3 * j + 1));
    return t;
}();
static constexpr auto box3_lower_bits = [] {   // lane j: row 1, column j - 1
    std::array<uint16_t, 16> t{};
    for (int m = 0; m < 16; m++)
        for (int j = 0; j < 3; j++) t[m] |= (uint16_t)((m >> j & 1) << (3 * j + 2));
    return t;
}();

// The neutron's screen: entries whose low five bits name an element of `set`, which holds neither bit 0
// nor bit 31. It passes every particle entry whose low byte is in the set, and maybe some entries that are
// no particle or whose low byte is 32 or more (none of which the neutron's test accepts; its walk reads
// every candidate again).
__attribute__((target("avx2"))) uint32_t low_byte_screen3_avx2(const uint32_t* centre, uint32_t set) {
    const __m256i low5 = equal_lanes<31>();
    const __m256i upper = two_rows(centre + 1, -1);
    const __m128i lower = _mm_loadu_si128((const __m128i*)(centre + SIM_W - 1));
    const __m256i a = _mm256_sllv_epi32(_mm256_set1_epi32((int)set), _mm256_andnot_si256(upper, low5));
    const __m128i b = _mm_sllv_epi32(_mm_set1_epi32((int)set), _mm_andnot_si128(lower, _mm256_castsi256_si128(low5)));
    return box3_upper_bits[_mm256_movemask_ps(_mm256_castsi256_ps(a))] |
           box3_lower_bits[_mm_movemask_ps(_mm_castsi128_ps(b))];
}

// Whether the neutron's screen passes any entry but the centre: bit 0 of the set shifted right by the low five
// bits, in lanes 0-2, 4 and 6 of the upper vector (lane 5 is the centre) and lanes 0-2 of the lower.
template <uint32_t SET>
__attribute__((target("avx2"))) static inline bool low_byte_near3(const uint32_t* centre) {
    const __m256i set = equal_lanes<SET>(), low5 = equal_lanes<31>();
    const __m256i upper = _mm256_srlv_epi32(set, _mm256_and_si256(two_rows(centre + 1, -1), low5));
    const __m128i lower = _mm_srlv_epi32(_mm256_castsi256_si128(set),
                                         _mm_and_si128(_mm_loadu_si128((const __m128i*)(centre + SIM_W - 1)),
                                                       _mm256_castsi256_si128(low5)));
    return !_mm256_testz_si256(upper, _mm256_setr_epi32(1, 1, 1, 0, 1, 0, 1, 0)) ||
           !_mm_testz_si128(lower, _mm_setr_epi32(1, 1, 1, 0));
}
__attribute__((target("avx2"))) bool neutron_target_near_avx2(const uint32_t* centre) {
    return low_byte_near3<neutron_acted_on>(centre);
}

// The clone's screen: entries that are neither empty nor a wall and whose low byte is not a clone's. Exact.
__attribute__((target("avx2"))) static inline uint32_t unlearnable_lanes(__m256i e) {
    const __m256i low = _mm256_and_si256(e, equal_lanes<0xFF>());
    const __m256i refused = _mm256_or_si256(_mm256_cmpeq_epi32(e, _mm256_setzero_si256()),
                                            _mm256_or_si256(_mm256_cmpeq_epi32(low, equal_lanes<EL_CLNE>()),
                                                            _mm256_cmpeq_epi32(low, equal_lanes<0xFF>())));
    return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(refused));
}
__attribute__((target("avx2"))) uint32_t learnable_screen3_avx2(const uint32_t* centre) {
    const __m256i upper = two_rows(centre + 1, -1);
    const __m128i lower = _mm_loadu_si128((const __m128i*)(centre + SIM_W - 1));
    const uint32_t up = ~unlearnable_lanes(upper) & 0xFF;
    const uint32_t down = ~unlearnable_lanes(_mm256_castsi128_si256(lower)) & 0xF;
    return box3_upper_bits[up] | box3_lower_bits[down];
}

// Whether the clone's screen passes any entry but the centre: lanes 0-2, 4 and 6 of the upper vector (lane 5
// is the centre), lanes 0-2 of the lower.
__attribute__((target("avx2"))) static inline bool learnable_near3(const uint32_t* centre) {
    const __m128i lower = _mm_loadu_si128((const __m128i*)(centre + SIM_W - 1));
    const uint32_t up = ~unlearnable_lanes(two_rows(centre + 1, -1)) & 0x57;
    const uint32_t down = ~unlearnable_lanes(_mm256_castsi128_si256(lower)) & 0x7;
    return (up | down) != 0;
}
__attribute__((target("avx2"))) bool learnable_near_avx2(const uint32_t* centre) { return learnable_near3(centre); }

static const bool cpu_has_avx2 = processor_has_avx2();
bool heat_screen_has_avx2() { return cpu_has_avx2; }
const bool box_screens_have_avx2 = processor_has_avx2();
#else
uint32_t heat_screen_avx2(const uint32_t* centre, uint32_t relevant) { return heat_screen_plain(centre, relevant); }
uint32_t heat_screen_low_bytes_avx2(const uint32_t* centre, uint32_t relevant) {
    return heat_screen_low_bytes_plain(centre, relevant);
}
uint32_t heat_screen_entered_avx2(const uint32_t* centre, uint32_t relevant) { return heat_screen_entered_plain(centre, relevant); }
uint32_t element_screen_avx2(const uint32_t* centre, uint32_t t) { return element_screen_plain(centre, t); }
uint32_t fire_targets_near_avx2(const uint32_t* centre) { return heat_screen_plain(centre, heat_targets.fire) & ~(1u << 12); }
bool water_near_avx2(const uint32_t* centre) { return (element_screen_plain(centre, EL_WATR) & ~(1u << 12)) != 0; }
uint32_t dissolvable_screen_avx2(const uint32_t* centre) { return dissolvable_screen_plain(centre); }
uint32_t low_byte_screen3_avx2(const uint32_t* centre, uint32_t set) { return low_byte_screen3_plain(centre, set); }
bool neutron_target_near_avx2(const uint32_t* centre) {
    return (low_byte_screen3_plain(centre, neutron_acted_on) & ~(1u << 4)) != 0;
}
uint32_t learnable_screen3_avx2(const uint32_t* centre) { return learnable_screen3_plain(centre); }
bool learnable_near_avx2(const uint32_t* centre) { return (learnable_screen3_plain(centre) & ~(1u << 4)) != 0; }
bool heat_screen_has_avx2() { return false; }
const bool box_screens_have_avx2 = false;
#endif

namespace {

// Whether one of the eight neighbours of map entry c is empty, c two pixels inside the area: rows -1, 0 and 1
// in three vectors of columns -1..2 (column 2 and the centre dropped).
inline bool eight_have_empty(const uint32_t* c) {
#if ZUBRIK_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i up = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i*)(c - SIM_W - 1)), zero);
    const __m128i down = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i*)(c + SIM_W - 1)), zero);
    const __m128i middle = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i*)(c - 1)), zero);
    return ((_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(up, down))) & 7) |
            (_mm_movemask_ps(_mm_castsi128_ps(middle)) & 5)) != 0;
#else
    return c[-SIM_W - 1] == 0 || c[-SIM_W] == 0 || c[-SIM_W + 1] == 0 || c[-1] == 0 || c[1] == 0 || c[SIM_W - 1] == 0 ||
           c[SIM_W] == 0 || c[SIM_W + 1] == 0;
#endif
}

// The neighbours the heat rule of hot element t acts on (T: written for that element).
template <int T>
constexpr uint32_t heat_relevant(int t) {
    return t == EL_SPRK ? heat_targets.spark : T == EL_FIRE ? heat_targets.fire : heat_targets.hot;
}
static_assert(heat_relevant<EL_FIRE>(EL_FIRE) == heat_targets.fire);   // the set screened by low bytes

// How the heat rule walks its box: entry by entry, over the screen's candidates in a box of open cells, or
// over the candidates left in the open cells of a box with some closed ones (see open_cells_of_box5).
enum class HeatWalk { ENTRIES, OPEN_BOX, OPEN_CELLS };

// The bits of the 5 x 5 box screen (see screen_box) whose pixels lie in open cells, for the box around pixel
// (px, py) inside the area. Its columns px - 2 and px + 2 lie in neighbouring cells, the first 4 - (px - 2) % 4
// columns in the left one; the same for its rows. The bits of a cell are those of its columns and of its rows.
inline uint32_t open_cells_of_box5(int px, int py) {
    // columns[n]: the bits of box columns 0..n - 1 (each column five bits); rows[n]: of box rows 0..n - 1
    static constexpr auto columns = [] {
        std::array<uint32_t, 6> c{};
        for (int n = 0; n <= 5; n++) c[n] = n == 5 ? 0x1FFFFFFu : (1u << 5 * n) - 1;
        return c;
    }();
    static constexpr auto rows = [] {
        std::array<uint32_t, 6> r{};
        for (int n = 0; n <= 5; n++)
            for (int j = 0; j < 5; j++) r[n] |= ((1u << n) - 1) << 5 * j;
        return r;
    }();
    const int left = 4 - ((px - 2) & 3), top = 4 - ((py - 2) & 3);
    const uint32_t west = columns[left], east = columns[5] & ~west, north = rows[top], south = rows[5] & ~north;
    const uint8_t* upper = &wall_map.code[((py - 2) >> 2) * GRID_W + ((px - 2) >> 2)];
    const uint8_t* lower = upper + GRID_W;
    auto open = [](uint8_t code) { return 0u - (uint32_t)wall_code_open(code); };   // all bits when open
    return (open(upper[0]) & west & north) | (open(upper[1]) & east & north) | (open(lower[0]) & west & south) |
           (open(lower[1]) & east & south);
}

// b. A spark (the step's particle p) conducts into metal and water (element n in record k, particle q) at
// (dx, dy) in its box.
[[gnu::always_inline]] inline void spark_conducts(const ParticleStep& s, const Particle& p, Particle& q, int n, int k,
                                                  int dx, int dy) {
    const int reach = std::abs(dx) + std::abs(dy);
    if (n == EL_METL && q.life == 0 && reach != 4 && (p.life < 3 || (p.life == 3 && k < s.i))) {
        set_element(k, EL_SPRK);
        q.life = 4;
        q.ctype = EL_METL;
    } else if (n == EL_WATR && q.life == 0 && reach != 4 && (p.life < 2 || (p.life == 2 && k < s.i))) {
        set_element(k, EL_SPRK);
        q.life = 6;
        q.ctype = EL_WATR;
    }
}

// Fire, lava and a splitting neutron (element t, the step's particle p) by a neighbour of element n in record k
// (particle q) under `pressure`: melting, then snow, ice and water by the element read before. False when the
// walk ends here, with `result` saying how.
[[gnu::always_inline]] inline bool melt_and_quench(ParticleStep& s, Particle& p, Particle& q, int t, int n, int k,
                                                   float pressure, Heat& result) {
    int m = (int)pressure;
    if (m < 1) m = 1;
    if (elements.meltability[n] > 0 && !(t == EL_FIRE && n == EL_METL)) {
        if ((long long)(sim_rand() % 1000) < (long long)elements.meltability[n] * m) {
            if (t == EL_LAVA && p.life <= 0) {
                become(s, n);
                p.life = 0;
                result = Heat::ENDED;
                return false;
            }
            set_element(k, EL_LAVA);
            q.life = lava_life();
        }
    }
    if (n == EL_SNOW || n == EL_ICE || n == EL_WATR) {
        ensure_survey(s);   // before the map changes
        if (n == EL_WATR) particle_remove(k);
        else set_element(k, EL_WATR);
        if (t == EL_FIRE) {
            p.x = s.x0;
            p.y = s.y0;
            particle_remove(s.i);
            result = Heat::REMOVED;
            return false;
        }
        if (t == EL_LAVA) {
            become(s, EL_STNE);
            p.life = 0;
            result = Heat::ENDED;
            return false;
        }
    }
    return true;
}

// Heat: ignition, conduction, melting and quenching by a hot particle, over the open cells of the 5 x 5 box.
// Written for the hot element T (ANY_ELEMENT: the step's), which is the step's element when it is called;
// no visit changes the step's element without ending the walk. Visits the screen's candidates (those in
// open cells), or walks the box entry by entry, as HOW says.
template <int T, HeatWalk HOW>
[[gnu::flatten, gnu::noinline]] Heat heat_walk(ParticleStep& s, uint32_t candidates) {
    constexpr bool screened = HOW == HeatWalk::OPEN_BOX;
    Particle& p = particles.p[s.i];
    const int own = s.cy() * GRID_W + s.cx();
    Heat result = Heat::GOES_ON;
    const int t = T == ANY_ELEMENT ? s.t : T;
    uint32_t relevant = heat_relevant<T>(t);
    // Whether a neighbour is empty: the survey's answer, or in the screened box, before the survey is made,
    // the same answer from the map (nothing has changed an entry of it since step 8: every change of the map
    // in a walk comes after ensure_survey). It is the same for the whole walk.
    int empty_nb = -1;
    // Fire in a screened box without an empty neighbour passes over every neighbour that is neither an
    // explosive, nor melts, nor is snow, ice or water (its visit would draw nothing and change nothing): the
    // candidates are screened again for that narrower set (by low bytes and change marks, as heat screens
    // any hot element), and when none is left there is no walk.
    if (T == EL_FIRE && screened && !s.surveyed) {
        const uint32_t* centre = &position_map.e[s.py * SIM_W + s.px];
        empty_nb = eight_have_empty(centre);
        if (!empty_nb) {
            relevant = heat_targets.fire_enclosed;
            candidates &= heat_screen_has_avx2() ? heat_screen_avx2(centre, relevant) : heat_screen_plain(centre, relevant);
            if (candidates == 0) return Heat::GOES_ON;
        }
    }
    auto wanted = [relevant](uint32_t e) { return (relevant >> element_of(e)) & 1; };
    auto empty_neighbour_here = [&]() __attribute__((always_inline)) {
        if (s.surveyed || !screened) return empty_neighbour(s);
        if (empty_nb < 0) empty_nb = eight_have_empty(&position_map.e[s.py * SIM_W + s.px]);
        return empty_nb != 0;
    };
    auto visit = [&](int x, int y, int dx, int dy, uint32_t e) __attribute__((always_inline)) {
        const int n = element_of(e);
        const int k = (int)(e >> 8);
        Particle& q = particles.p[k];
        // (read where it is used: nothing in a visit writes it before)
        auto pressure = [&] { return air.pressure[cell_of(x, y)]; };

        // a. Ignition. (The tests before the draw read and change nothing, the survey aside, which gives the
        // same answer whenever it is made: the cheapest, whether the neighbour burns at all, comes first.)
        if (elements.flammability[n] > 0 && (elements.explosive[n] != 0 || empty_neighbour_here()) &&
            !(t == EL_LAVA && p.life <= 0 && (n == EL_METL || n == EL_STNE)) &&
            sim_rand() % 1000 < (int)(pressure() * 10.0f) + elements.flammability[n]) {
            set_element(k, EL_FIRE);
            q.life = ignited_fire_life();
            if (elements.explosive[n] != 0) air.pressure[own] += 0.25f;
            return true;
        }

        if (t == EL_SPRK) {
            spark_conducts(s, p, q, n, k, dx, dy);
            return true;
        }
        return melt_and_quench(s, p, q, t, n, k, pressure(), result);
    };
    if constexpr (HOW == HeatWalk::ENTRIES) walk_box_entries<2, true>(s, wanted, visit);
    else walk_candidates<2>(s, candidates, wanted, visit);
    return result;
}

// The heat rule: the box screened inline, the walk called only when some neighbour may be acted on (most
// hot particles have none). A box with closed cells is screened too and its candidates in closed cells
// dropped (for fire: see below): the walk entry by entry visits the same entries in the same order (column by
// column, top to bottom, as the bits run), each read again when its turn comes, and passes over every one in
// a closed cell; the plain paths walk such a box entry by entry.
// Only the plain chain (ANY_ELEMENT) and the neutron's rules, which it shares, run in the plain paths: the
// chains written for one element run only outside them.
template <int T = ANY_ELEMENT>
inline Heat heat(ParticleStep& s) {
    constexpr bool maybe_plain = T == ANY_ELEMENT || T == EL_NEUT;
    const bool plain = maybe_plain && sim_plain_paths;
    // (fire's chain alone screens a box with closed cells)
    if (!box_screenable<2, T != EL_FIRE, maybe_plain>(s)) return heat_walk<T, HeatWalk::ENTRIES>(s, 0);
    const bool open = T != EL_FIRE || box5_cells_open(s.px, s.py);
    const uint32_t relevant = heat_relevant<T>(T == ANY_ELEMENT ? s.t : T);
    const uint32_t* centre = &position_map.e[s.py * SIM_W + s.px];
    // The vector screen where the processor has it (and the plain paths are not asked for); for fire the
    // one that reads no change marks while no record has become one of its targets this pass, and after that
    // the one that reads the marks of those records alone (their plain twins without AVX2).
    uint32_t candidates;
    if (plain) candidates = heat_screen_plain(centre, relevant);
    else if (T == EL_FIRE && !low_byte_screened_entered)
        candidates = heat_screen_has_avx2() ? heat_screen_low_bytes_avx2(centre, relevant)
                                            : heat_screen_low_bytes_plain(centre, relevant);
    else if (T == EL_FIRE)
        candidates = heat_screen_has_avx2() ? heat_screen_entered_avx2(centre, relevant)
                                            : heat_screen_entered_plain(centre, relevant);
    else if (heat_screen_has_avx2()) candidates = heat_screen_avx2(centre, relevant);
    else candidates = heat_screen_plain(centre, relevant);
    candidates &= ~box_centre_bit<2>;
    if (open) return candidates == 0 ? Heat::GOES_ON : heat_walk<T, HeatWalk::OPEN_BOX>(s, candidates);
    candidates &= open_cells_of_box5(s.px, s.py);
    return candidates == 0 ? Heat::GOES_ON : heat_walk<T, HeatWalk::OPEN_CELLS>(s, candidates);
}

// The same as a call, for the chains that heat only now and then (a spark among water and metal, acid set
// on fire, a neutron after a fission), so that theirs stay small.
template <int T>
[[gnu::noinline]] Heat heat_now_and_then(ParticleStep& s) {
    return heat<T>(s);
}

// ---- The rules, in their order ----

// Pressures of the phase changes: gas condenses into oil above one, oil evaporates below the other, ice is
// crushed into snow above the third.
constexpr float GAS_CONDENSES = 4.0f;
constexpr float OIL_EVAPORATES = -4.0f;
// Plutonium tries to decay with this chance per hundred, and succeeds with 5 per thousand per unit of pressure.
constexpr int PLUTONIUM_DECAY_PER_CENT = 1;
constexpr float PLUTONIUM_DECAY_PER_PRESSURE = 5.0f;
// Ice or snow beside water freezes both with this chance per thousand; snow otherwise melts with the other.
constexpr int FREEZE_PER_MILLE = 1;
constexpr int SNOW_MELT_PER_MILLE = 15;
// A plant grows into each water around it with a chance of one in this many.
constexpr int PLANT_GROWTH_ODDS = 250;
// A neutron: its speed kept per moderating neighbour, the fission chance per thousand above the pressure,
// the share per hundred of fissions that leave fire or lava instead of a neutron, the pressure a fission
// adds, and the chances per thousand of transmuting gunpowder, C-4, nitro and oil.
constexpr float NEUTRON_MODERATION = 0.995f;
constexpr int FISSION_BASE_PER_MILLE = 3;
constexpr int FISSION_HEAT_PER_CENT = 33;
constexpr float FISSION_PRESSURE_ADD = 2.0f;
constexpr int TRANSMUTE_PER_MILLE = 15;
constexpr int OIL_TO_GAS_PER_MILLE = 5;

// Rule 1: phase changes under the pressure of the particle's cell. Written for T, the step's element on
// entry (ANY_ELEMENT: any), it tests only the changes T and what it turns into can make (gas into oil, not
// back in the same frame; snow none).
template <int T = ANY_ELEMENT>
void phase_changes(ParticleStep& s, int own) {
    constexpr bool any = T == ANY_ELEMENT;
    if constexpr (any || T == EL_GAS || T == EL_OIL || T == EL_ICE) {
        const float pr = air.pressure[own];
        if ((any || T == EL_GAS) && s.t == EL_GAS && pr > GAS_CONDENSES) become(s, EL_OIL);
        if ((any || T == EL_GAS || T == EL_OIL) && s.t == EL_OIL && pr < OIL_EVAPORATES) become(s, EL_GAS);
        if ((any || T == EL_ICE) && s.t == EL_ICE && pr > ICE_CRUSHES) become(s, EL_SNOW);
    }
}

// Rule 2: plutonium decays into a neutron, more often under pressure.
void decay_plutonium(ParticleStep& s, int own) {
    if (s.t != EL_PLUT || sim_rand() % 100 >= PLUTONIUM_DECAY_PER_CENT) return;
    if (sim_rand() % 1000 < (int)(air.pressure[own] * PLUTONIUM_DECAY_PER_PRESSURE)) {
        particle_create(s.i, s.px, s.py, EL_NEUT);
        s.t = EL_NEUT;
    }
}

// Rule 3: electricity through the wall cell across the nearest border of the particle's own cell: a spark
// charges a conductive wall there; water or metal at rest is sparked by a wall whose charge has decayed to
// CHARGE_SPARK.
[[gnu::always_inline]] inline void conduct(ParticleStep& s, Particle& p) {
    if (s.t != EL_WATR && s.t != EL_METL && s.t != EL_SPRK) return;
    if (!pass_may_spark) return;   // nothing to charge or be sparked by
    const ConductCell cell = conduct_cell(s);
    if (!cell.inside) return;
    const int wc = cell.index();
    if (s.t == EL_SPRK) {
        if (wall_conductive(wall_map.code[wc])) charge_flood(cell.x, cell.y);
    } else if (charge_map.charge[wc] == CHARGE_SPARK && p.life == 0) {
        p.ctype = s.t;
        p.life = 4;
        become(s, EL_SPRK);
    }
}

// The vector screen where the processor has it (and the plain paths are not asked for).
inline uint32_t screen_water(const uint32_t* centre) {
    return heat_screen_has_avx2() && !sim_plain_paths ? element_screen_avx2(centre, EL_WATR)
                                                      : element_screen_plain(centre, EL_WATR);
}
inline bool is_water(uint32_t e) { return (e & 0xFF) == EL_WATR; }

// Rule 5: ice and snow freeze the water around them; snow melts in it.
void freeze_water(ParticleStep& s) {
    walk_box<2, false>(s, screen_water, is_water, [&](int, int, int, int, uint32_t e) {
        if (sim_rand() % 1000 < FREEZE_PER_MILLE) {
            become(s, EL_ICE);
            set_element((int)(e >> 8), EL_ICE);
        } else if (s.t == EL_SNOW && sim_rand() % 1000 < SNOW_MELT_PER_MILLE) {
            become(s, EL_WATR);
        }
        return true;
    });
}

// Rule 6: a plant drinks the water around it and grows into it.
void grow_plant(const ParticleStep& s) {
    walk_box<2, false>(s, screen_water, is_water, [&](int, int, int, int, uint32_t e) {
        if (sim_rand() % PLANT_GROWTH_ODDS < 1) set_element((int)(e >> 8), EL_PLNT);
        return true;
    });
}

// Rule 7: acid sets explosives on fire and converts what it dissolves into more acid.
void dissolve(ParticleStep& s) {
    auto not_acid_or_clone = [](uint32_t e) { return !low_byte_in(e, bit(EL_ACID) | bit(EL_CLNE)); };
    // The vector screen where the processor has it (and the plain paths are not asked for).
    auto screen = [](const uint32_t* centre) {
        return heat_screen_has_avx2() && !sim_plain_paths ? dissolvable_screen_avx2(centre) : dissolvable_screen_plain(centre);
    };
    walk_box<2, false>(s, screen, not_acid_or_clone, [&](int, int, int, int, uint32_t e) {
        const int n = (int)(e & 0xFF);
        const int k = (int)(e >> 8);
        if (n == EL_GUN || n == EL_NITR || n == EL_C4) {
            become(s, EL_FIRE);
            set_element(k, EL_FIRE);
        } else if (sim_rand() % 1000 < elements.dissolve_chance[element_of(e)]) {
            become(s, EL_ACID);
            set_element(k, EL_ACID);
        }
        return true;
    });
}

// One neutron neighbour of rule 8 (element n in record k at (x, y)); counts the fissions.
void neutron_meets(ParticleStep& s, Particle& p, int own, int q, int x, int y, int n, int k, int& fissions) {
    switch (n) {
    case EL_WATR:
    case EL_ICE:
    case EL_SNOW:
        p.vx = p.vx * NEUTRON_MODERATION;
        p.vy = p.vy * NEUTRON_MODERATION;
        break;
    case EL_PLUT:
        if (sim_rand() % 1000 < q) {
            ensure_survey(s);   // before the map changes
            if (sim_rand() % 100 < FISSION_HEAT_PER_CENT) {
                particle_create(k, x, y, sim_rand() % 2 == 0 ? EL_FIRE : EL_LAVA);
            } else {
                particle_create(k, x, y, EL_NEUT);
                Particle& o = particles.p[k];
                o.vx = 0.25f * o.vx + p.vx;
                o.vy = 0.25f * o.vy + p.vy;
            }
            fissions++;
            air.pressure[own] += FISSION_PRESSURE_ADD;
        }
        break;
    case EL_GUN:
        if (sim_rand() % 1000 < TRANSMUTE_PER_MILLE) set_element(k, EL_DUST);
        break;
    case EL_C4:
        if (sim_rand() % 1000 < TRANSMUTE_PER_MILLE) set_element(k, EL_GOO);
        break;
    case EL_NITR:
        if (sim_rand() % 1000 < TRANSMUTE_PER_MILLE) set_element(k, EL_OIL);
        break;
    case EL_OIL:
        if (sim_rand() % 1000 < OIL_TO_GAS_PER_MILLE) set_element(k, EL_GAS);
        break;
    default:
        break;
    }
}

// Rule 8: neutrons slow down in water, ice and snow, split plutonium and transmute explosives and oil over
// the 3 x 3 box; a neutron that caused a fission heats its 5 x 5 box. Returns false when it was removed.
// (Out of line: see neutron_rules_after_detect_avx2.)
[[gnu::noinline]] bool neutron_rules(ParticleStep& s, Particle& p, int own) {
    const int q = (int)air.pressure[own] + FISSION_BASE_PER_MILLE;
    int fissions = 0;
    constexpr uint32_t acted_on = neutron_acted_on;
    auto neutron_target = [](uint32_t e) { return low_byte_in(e, acted_on); };
    // The vector screen where the processor has it (and the plain paths are not asked for).
    auto screen = [](const uint32_t* centre) {
        return heat_screen_has_avx2() && !sim_plain_paths ? low_byte_screen3_avx2(centre, acted_on)
                                                          : low_byte_screen3_plain(centre, acted_on);
    };
    static_assert((acted_on & (1u | 1u << 31)) == 0);
    walk_box<1, false>(s, screen, neutron_target, [&](int x, int y, int, int, uint32_t e) {
        neutron_meets(s, p, own, q, x, y, (int)(e & 0xFF), (int)(e >> 8), fissions);
        return true;
    });
    return !(fissions > 0 && heat_now_and_then<EL_NEUT>(s) == Heat::REMOVED);
}

// Rule 10: a clone learns the element beside it (the last one found in its 3 x 3 box), then emits one copy
// per frame at a random pixel of that box.
void clone(const ParticleStep& s, Particle& p) {
    if (p.ctype == EL_NONE && s.px >= 1 && s.px < SIM_W - 1 && s.py >= 2 && s.py < SIM_H - 1 && heat_screen_has_avx2() &&
        !sim_plain_paths) {
        // Where the whole box lies inside the area below row 0 it is screened at once: the last entry the
        // loop below would find is the screen's highest bit, the centre left out.
        const uint32_t* centre = &position_map.e[s.py * SIM_W + s.px];
        const uint32_t learnable = learnable_screen3_avx2(centre) & ~box_centre_bit<1>;
        if (learnable != 0) p.ctype = (int)(centre[box_offsets<1>[31 - __builtin_clz(learnable)].entry] & 0xFF);
    } else if (p.ctype == EL_NONE) {
        for (int dx = -1; dx <= 1; dx++) {
            const int x = s.px + dx;
            if (x < 0 || x >= SIM_W) continue;
            for (int dy = -1; dy <= 1; dy++) {
                const int y = s.py + dy;
                if ((dx == 0 && dy == 0) || y < 1 || y >= SIM_H) continue;
                const uint32_t e = position_map.e[y * SIM_W + x];
                const uint32_t low = e & 0xFF;
                if (e != 0 && low != EL_CLNE && low != 0xFF) p.ctype = (int)low;
            }
        }
    }
    if (p.ctype != EL_NONE) {
        const int r1 = sim_rand();
        const int r2 = sim_rand();
        particle_create(-1, s.px - 1 + r2 % 3, s.py - 1 + r1 % 3, p.ctype);
    }
}

// Every rule in its order, each behind the guard of the elements it acts for (the rows that list it): the
// plain chain. The first three rules test their elements themselves.
bool all_rules(ParticleStep& s, Particle& p, int own) {
    phase_changes(s, own);
    decay_plutonium(s, own);
    conduct(s, p);
    detect(s);
    if (rule_acts_for(RULE_FREEZE, s.t)) freeze_water(s);
    if (rule_acts_for(RULE_GROW, s.t)) {
        grow_plant(s);
        return true;   // nothing else acts on a plant
    }
    if (rule_acts_for(RULE_DISSOLVE, s.t)) dissolve(s);
    if (rule_acts_for(RULE_NEUTRON, s.t) && !neutron_rules(s, p, own)) return false;
    // Rule 9: heat.
    if (rule_acts_for(RULE_HEAT, s.t) && heat(s) == Heat::REMOVED) return false;
    if (rule_acts_for(RULE_CLONE, s.t)) clone(s, p);
    return true;
}
// The rules that test their elements themselves, written for these.
static_assert(elements_ruled_by(RULE_PHASE_CHANGES) == element_set({EL_GAS, EL_OIL, EL_ICE}));
static_assert(elements_ruled_by(RULE_DECAY) == element_set({EL_PLUT}));
static_assert(elements_ruled_by(RULE_CONDUCT) == element_set({EL_WATR, EL_METL, EL_SPRK}));

// The chains of fire, neutrons, ice, snow, plants and clones where the processor has AVX2, with the test
// whether their screen passes anything inline (compiled for AVX2 where the vector screens are built): most of
// these particles have nothing around them for their rule to act on, and then the rule draws nothing and
// changes nothing, so the test skips it. Otherwise the rule runs as in element_rules_of, its screen included.
// Each is what is left of its chain after detect (and the phase changes), which element_rules_of makes
// first; the rare paths are calls at the end (fire_heats, fire_walks, neutron_rules, freezes, grows, clones),
// so that the common path keeps no registers and no frame.
#ifdef HEAT_HAVE_AVX2
#define AVX2_CHAIN __attribute__((target("avx2")))
AVX2_CHAIN inline uint32_t fire_targets_near(const uint32_t* centre) { return fire_targets_in_box(centre); }
AVX2_CHAIN inline bool neutron_target_near(const uint32_t* centre) { return low_byte_near3<neutron_acted_on>(centre); }
AVX2_CHAIN inline bool learnable_near(const uint32_t* centre) { return learnable_near3(centre); }
AVX2_CHAIN inline bool water_near(const uint32_t* centre) { return box5_any<LaneTest::ELEMENT, EL_WATR>(centre); }
AVX2_CHAIN inline uint32_t hot_targets_near(const uint32_t* centre) {
    return box5_screen<LaneTest::HEAT>(centre, heat_targets.hot) & ~box_centre_bit<2>;
}
#else
#define AVX2_CHAIN
inline uint32_t fire_targets_near(const uint32_t* centre) { return fire_targets_near_avx2(centre); }
inline bool water_near(const uint32_t* centre) { return water_near_avx2(centre); }
inline bool learnable_near(const uint32_t* centre) { return learnable_near_avx2(centre); }
inline bool neutron_target_near(const uint32_t* centre) { return neutron_target_near_avx2(centre); }
inline uint32_t hot_targets_near(const uint32_t* centre) { return heat_screen_avx2(centre, heat_targets.hot) & ~box_centre_bit<2>; }
#endif

// Fire: its screen reads the low bytes alone while no record has entered fire's set this pass, and then also
// the marks of the records that did (see heat); the test gives the screen's bits for the walk, which in a box
// with closed cells visits those in open cells (as heat does). Its box is screened first and its cells looked
// at only when something is near.
// (Every call at the end, so that the common path keeps no frame.)
[[gnu::noinline]] bool fire_heats(ParticleStep& s) { return heat<EL_FIRE>(s) != Heat::REMOVED; }
[[gnu::noinline]] bool fire_walks(ParticleStep& s, uint32_t candidates) {
    if (box5_cells_open(s.px, s.py)) return heat_walk<EL_FIRE, HeatWalk::OPEN_BOX>(s, candidates) != Heat::REMOVED;
    candidates &= open_cells_of_box5(s.px, s.py);
    return candidates == 0 || heat_walk<EL_FIRE, HeatWalk::OPEN_CELLS>(s, candidates) != Heat::REMOVED;
}
[[gnu::noinline]] bool fire_rules_after_entering(ParticleStep& s) {
    const uint32_t* centre = &position_map.e[s.py * SIM_W + s.px];
    const uint32_t candidates = heat_screen_entered_avx2(centre, heat_targets.fire) & ~box_centre_bit<2>;
    return candidates == 0 || fire_walks(s, candidates);
}
AVX2_CHAIN bool fire_rules_after_detect_avx2(ParticleStep& s) {
    if (!box_screenable<2, false>(s)) return fire_heats(s);   // (near the edges of the area)
    if (low_byte_screened_entered) return fire_rules_after_entering(s);
    const uint32_t candidates = fire_targets_near(&position_map.e[s.py * SIM_W + s.px]);
    return candidates == 0 || fire_walks(s, candidates);
}

// Lava: the screen heat<EL_LAVA> makes (its targets by the low bytes, and every record marked changed), inline,
// and the walk over what it passes.
[[gnu::noinline]] bool lava_heats(ParticleStep& s) { return heat<EL_LAVA>(s) != Heat::REMOVED; }
[[gnu::noinline]] bool lava_walks(ParticleStep& s, uint32_t candidates) {
    return heat_walk<EL_LAVA, HeatWalk::OPEN_BOX>(s, candidates) != Heat::REMOVED;
}
static_assert(heat_relevant<EL_LAVA>(EL_LAVA) == heat_targets.hot);
AVX2_CHAIN bool lava_rules_after_detect_avx2(ParticleStep& s) {
    if (!box_screenable<2, true, false>(s)) return lava_heats(s);
    const uint32_t candidates = hot_targets_near(&position_map.e[s.py * SIM_W + s.px]);
    return candidates == 0 || lava_walks(s, candidates);
}

// A neutron with nothing it acts on in its 3 x 3 box splits nothing, so it heats nothing either.
AVX2_CHAIN bool neutron_rules_after_detect_avx2(ParticleStep& s) {
    if (box_screenable<1, false>(s) && !neutron_target_near(&position_map.e[s.py * SIM_W + s.px])) return true;
    return neutron_rules(s, particles.p[s.i], s.cy() * GRID_W + s.cx());
}

// Ice, snow and plants act on water alone (screen_water).
AVX2_CHAIN inline bool water_may_be_near(const ParticleStep& s) {
    return !box_screenable<2, false>(s) || water_near(&position_map.e[s.py * SIM_W + s.px]);
}
[[gnu::noinline]] bool freezes(ParticleStep& s) {
    freeze_water(s);
    return true;
}
[[gnu::noinline]] bool grows(const ParticleStep& s) {
    grow_plant(s);
    return true;
}
// A clone that has learnt nothing and has nothing to learn in its 3 x 3 box emits nothing either.
[[gnu::noinline]] bool clones(const ParticleStep& s) {
    clone(s, particles.p[s.i]);
    return true;
}
AVX2_CHAIN bool clone_rules_after_detect_avx2(ParticleStep& s) {
    if (particles.p[s.i].ctype == EL_NONE && s.px >= 1 && s.px < SIM_W - 1 && s.py >= 2 && s.py < SIM_H - 1 &&
        !learnable_near(&position_map.e[s.py * SIM_W + s.px]))
        return true;
    return clones(s);
}
AVX2_CHAIN bool ice_rules_after_detect_avx2(ParticleStep& s) { return !water_may_be_near(s) || freezes(s); }
AVX2_CHAIN bool plant_rules_after_detect_avx2(ParticleStep& s) { return !water_may_be_near(s) || grows(s); }
#undef AVX2_CHAIN

// The chain of water, metal and sparks (out of line, so that the return of water and metal in a pass where
// nothing may spark reads nothing else first).
[[gnu::noinline]] bool conductor_rules(ParticleStep& s) {
    conduct(s, particles.p[s.i]);
    detect(s);
    return !(s.t == EL_SPRK && heat_now_and_then<EL_SPRK>(s) == Heat::REMOVED);
}

}  // namespace

// Detect, then the AVX2 chain `after_detect` where the processor has it, else `plain_after_detect`. In a
// pass without walls, or in a cell whose kind does not detect (a cell without a wall among them: see the
// static_assert), detect has nothing to do, and the choice is a few tests and a jump (the rest out of line,
// so that nothing is saved before them).
template <bool (*after_detect)(ParticleStep&), typename Plain>
[[gnu::noinline]] bool detect_then_out_of_line(ParticleStep& s, Plain plain_after_detect) {
    detect(s);
    return heat_screen_has_avx2() ? after_detect(s) : plain_after_detect();
}
static_assert(!wall_kind(WALL_NONE).detects);
template <bool (*after_detect)(ParticleStep&), typename Plain>
[[gnu::always_inline]] inline bool detect_then(ParticleStep& s, Plain&& plain_after_detect) {
    if (heat_screen_has_avx2() && (!pass_has_walls || !wall_kind(wall_map.code[s.cy() * GRID_W + s.cx()]).detects))
        return after_detect(s);
    return detect_then_out_of_line<after_detect>(s, plain_after_detect);
}

// Each element's chain: the rules of all_rules whose guards can pass for it, in the same order, following
// what it turns into on the way (gas and oil into each other; ice into snow and both into ice or water;
// water and metal into a spark, which then heats; plutonium into a neutron; acid into fire, which heats).
// No rule turns an element into one that a rule further on in the order acts for, except those followed.
template <int T>
bool element_rules_of(ParticleStep& s) {
    Particle& p = particles.p[s.i];
    const int own = s.cy() * GRID_W + s.cx();
    if constexpr (T == EL_WATR || T == EL_METL || T == EL_SPRK) {
        if (rules_idle<T>()) return true;
        return conductor_rules(s);
    } else if constexpr (T == EL_FIRE) {
        return detect_then<fire_rules_after_detect_avx2>(s, [&] { return heat<T>(s) != Heat::REMOVED; });
    } else if constexpr (T == EL_LAVA) {
        return detect_then<lava_rules_after_detect_avx2>(s, [&] { return heat<T>(s) != Heat::REMOVED; });
    } else if constexpr (T == EL_GAS || T == EL_OIL) {
        phase_changes<T>(s, own);
        detect(s);
        return true;
    } else if constexpr (T == EL_ICE || T == EL_SNOW) {
        phase_changes<T>(s, own);
        return detect_then<ice_rules_after_detect_avx2>(s, [&] { return freezes(s); });
    } else if constexpr (T == EL_PLUT) {
        decay_plutonium(s, own);
        detect(s);
        return s.t != EL_NEUT || neutron_rules(s, p, own);
    } else if constexpr (T == EL_NEUT) {
        return detect_then<neutron_rules_after_detect_avx2>(
            s, [&s] { return neutron_rules(s, particles.p[s.i], s.cy() * GRID_W + s.cx()); });
    } else if constexpr (T == EL_ACID) {
        detect(s);
        dissolve(s);
        return !(s.t == EL_FIRE && heat_now_and_then<EL_FIRE>(s) == Heat::REMOVED);
    } else if constexpr (T == EL_PLNT) {
        return detect_then<plant_rules_after_detect_avx2>(s, [&] { return grows(s); });
    } else if constexpr (T == EL_CLNE) {
        return detect_then<clone_rules_after_detect_avx2>(s, [&] { return clones(s); });
    } else {
        static_assert(!(HAS_OWN_RULES >> T & 1), "an element whose row lists rules needs its chain here");
        detect(s);   // no rule of its own
        return true;
    }
}

template <size_t... T>
constexpr std::array<bool (*)(ParticleStep&), sizeof...(T)> rules_table(std::index_sequence<T...>) {
    return {&element_rules_of<(int)T>...};
}
constexpr auto rules_of_element = rules_table(std::make_index_sequence<ELEMENT_COUNT>());

bool element_rules(ParticleStep& s) {
    if (sim_plain_paths) return all_rules(s, particles.p[s.i], s.cy() * GRID_W + s.cx());
    if ((unsigned)s.t < (unsigned)ELEMENT_COUNT) return rules_of_element[s.t](s);
    detect(s);
    return true;
}
