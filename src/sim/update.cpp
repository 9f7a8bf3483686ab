// The update pass: timers, air coupling, velocity, displacement and collisions of every particle, then its
// drawing. The element reactions run in the middle of each update (behaviours.cpp).
#include "sim/update.h"
#include "gfx/processor.h"
#include <cmath>
#include <cstring>
#include <array>
#include <initializer_list>
#include <utility>
#include "gfx/display.h"
#include "sim/air.h"
#include "sim/behaviours.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/random.h"
#include "sim/vector_lanes.h"
#include "sim/walls.h"
#if ZUBRIK_SSE2
#include <emmintrin.h>
#endif
#if ZUBRIK_AVX2
#include <immintrin.h>
#endif


namespace {

// Whether this pass takes the plain paths, for code written for element T: the plain paths only ever run the
// ANY_ELEMENT update, so code written for one element knows without looking.
template <int T>
inline bool plain_paths() {
    return T == ANY_ELEMENT && sim_plain_paths;
}

// Cell index of a pixel inside the area.
inline int cell_of(int px, int py) { return (py >> 2) * GRID_W + (px >> 2); }

// Who may push whom out of a pixel: bit n of row m is set when mover m may displace element n (the rows'
// displacement sets, sim/elements.h). OCCUPANT_WALL stands for a map entry that is not a particle (a wall pixel).
constexpr uint32_t OCCUPANT_WALL = WALL_IN_MASK;
struct DisplaceTable {
    uint32_t may[ELEMENT_COUNT];
};
constexpr DisplaceTable make_displace_table() {
    DisplaceTable d{};
    for (int m = 0; m < ELEMENT_COUNT; m++) d.may[m] = elements.displaces[m];
    return d;
}
constexpr DisplaceTable displace = make_displace_table();

// Plain blend of one pixel; a = 255 writes the colour.
inline void blend(FrameBuffer& buf, int x, int y, int r, int g, int b, int a) {
    uint32_t& px = buf.pixels[y * FB_W + x];
    if (a == 255) {
        px = ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b;
        return;
    }
    int R = (int)(px >> 16), G = (int)((px >> 8) & 0xFF), B = (int)(px & 0xFF);
    int na = 255 - a;
    px = ((uint32_t)((r * a + R * na) >> 8) << 16) | ((uint32_t)((g * a + G * na) >> 8) << 8) |
         (uint32_t)((b * a + B * na) >> 8);
}

inline void blend_cross(FrameBuffer& buf, int x, int y, int r, int g, int b, int a) {
    blend(buf, x - 1, y, r, g, b, a);
    blend(buf, x + 1, y, r, g, b, a);
    blend(buf, x, y - 1, r, g, b, a);
    blend(buf, x, y + 1, r, g, b, a);
}

inline void blend_corners(FrameBuffer& buf, int x, int y, int r, int g, int b, int a) {
    blend(buf, x - 1, y - 1, r, g, b, a);
    blend(buf, x + 1, y - 1, r, g, b, a);
    blend(buf, x - 1, y + 1, r, g, b, a);
    blend(buf, x + 1, y + 1, r, g, b, a);
}

// The glow of a particle: blend() of its colour over the 3 x 3 block around (x, y) with alpha CENTRE in the
// middle, CROSS on the four sides and CORNER on the four corners, an alpha of 255 writing the colour and 0
// leaving the pixel as it is. The plain version goes pixel by pixel.
template <int CENTRE, int CROSS, int CORNER>
inline void glow_block_plain(FrameBuffer& buf, int x, int y, int r, int g, int b) {
    if (CENTRE) blend(buf, x, y, r, g, b, CENTRE);
    if (CROSS) blend_cross(buf, x, y, r, g, b, CROSS);
    if (CORNER) blend_corners(buf, x, y, r, g, b, CORNER);
}

// The same a row of four pixels (x - 1 .. x + 2) at a time, the last one left as it is, in 16-bit lanes: each
// channel is (c * a + C * (255 - a)) >> 8 as in blend() (at most 255 * 255, so no lane overflows), with a
// written colour as (c * 256) >> 8 and a pixel left alone as (C * 256) >> 8. The top byte of a blended pixel
// becomes 0, as blend() leaves it. Without corners, the rows above and below are one pixel each.
template <int CENTRE, int CROSS, int CORNER, int T>
inline void glow_block(FrameBuffer& buf, int x, int y, int r, int g, int b) {
#if ZUBRIK_SSE2
    if (plain_paths<T>()) return glow_block_plain<CENTRE, CROSS, CORNER>(buf, x, y, r, g, b);
    // The colour's weight and the old pixel's for an alpha a, per channel lane (B, G, R, top byte).
    constexpr auto own = [](int a) { return (short)(a == 255 ? 256 : a); };
    constexpr auto old = [](int a) { return (short)(a == 255 ? 0 : (a == 0 ? 256 : 255 - a)); };
    const __m128i colour = _mm_setr_epi16((short)b, (short)g, (short)r, 0, (short)b, (short)g, (short)r, 0);
    const __m128i zero = _mm_setzero_si128();
    auto row = [&](uint32_t* px, int left, int middle, int right, __m128i own_lo, __m128i own_hi) {
        const __m128i keep_lo = _mm_setr_epi16(old(left), old(left), old(left), 0, old(middle), old(middle), old(middle), 0);
        const __m128i keep_hi = _mm_setr_epi16(old(right), old(right), old(right), 0, 256, 256, 256, 256);
        const __m128i v = _mm_loadu_si128((const __m128i*)px);
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), keep_lo), own_lo);
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), keep_hi), own_hi);
        _mm_storeu_si128((__m128i*)px, _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
    };
    const __m128i mid_lo = _mm_mullo_epi16(colour, _mm_setr_epi16(own(CROSS), own(CROSS), own(CROSS), 0,
                                                                   own(CENTRE), own(CENTRE), own(CENTRE), 0));
    const __m128i mid_hi = _mm_mullo_epi16(colour, _mm_setr_epi16(own(CROSS), own(CROSS), own(CROSS), 0, 0, 0, 0, 0));
    uint32_t* centre = buf.pixels + y * FB_W + x;
    if constexpr (CORNER == 0) {
        // Without corners the rows above and below change their middle pixel alone, blended in the same lanes
        // by itself (the pixels beside it keep their colour, as they do in a row of four: no pixel of the area
        // has a top byte).
        auto one = [&](uint32_t* px) {
            const __m128i keep = _mm_setr_epi16(old(CROSS), old(CROSS), old(CROSS), 0, 0, 0, 0, 0);
            const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)*px), zero);
            const __m128i mixed = _mm_add_epi16(_mm_mullo_epi16(v, keep), mid_hi);   // (lanes 0..3: CROSS)
            *px = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(_mm_srli_epi16(mixed, 8), zero));
        };
        one(centre - FB_W);
        row(centre - 1, CROSS, CENTRE, CROSS, mid_lo, mid_hi);
        one(centre + FB_W);
    } else {
        const __m128i edge_lo = _mm_mullo_epi16(colour, _mm_setr_epi16(own(CORNER), own(CORNER), own(CORNER), 0,
                                                                        own(CROSS), own(CROSS), own(CROSS), 0));
        const __m128i edge_hi = _mm_mullo_epi16(colour, _mm_setr_epi16(own(CORNER), own(CORNER), own(CORNER), 0, 0, 0, 0, 0));
        row(centre - FB_W - 1, CORNER, CROSS, CORNER, edge_lo, edge_hi);
        row(centre - 1, CROSS, CENTRE, CROSS, mid_lo, mid_hi);
        row(centre + FB_W - 1, CORNER, CROSS, CORNER, edge_lo, edge_hi);
    }
#else
    glow_block_plain<CENTRE, CROSS, CORNER>(buf, x, y, r, g, b);
#endif
}

inline bool outside_margin(int x, int y) { return x < 4 || x > SIM_W - 5 || y < 4 || y > SIM_H - 5; }

inline int draw_side() { return (sim_rand() % 2) * 2 - 1; }

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// What the move test needs to know about the mover, fetched once for a series of tries.
struct Mover {
    int i;
    int t;
    uint32_t may;  // displacement row of its element
};

template <int T = ANY_ELEMENT>
inline Mover mover_of(int i) {
    const int t = T == ANY_ELEMENT ? particles.p[i].type : T;
    return Mover{i, t, displace.may[t]};
}

// The move test (see try_move). Every refusal is free of side effects, so the checks run in any order: the
// cheapest and the most often failing first.
// Inside the pass the occupant's element comes from the map unless it changed this pass; called from
// outside (Fresh), it is always read from the record.
template <bool Fresh = false, WallsKnown W = WallsKnown::ASK>
[[gnu::always_inline]] inline bool move_test(const Mover& m, int sx, int sy, int nx, int ny) {
    if (!in_area(nx, ny)) return false;
    if (nx == sx && ny == sy) return true;
    uint32_t& target = position_map.e[ny * SIM_W + nx];
    uint32_t e = target;
    const bool occupant = map_is_particle(e);
    // May displace nothing there. (An entry of record 0 is left to the full test: when that record is free
    // the entry reads as empty.)
    // (A wall entry that passes this test may be pushed: nothing later refuses it for what it is.)
    if (e > 0xFFu && !(m.may & (occupant ? ~0u >> 1 : OCCUPANT_WALL))) return false;
    if (occupant) {
        e = (e & ~0xFFu) | (uint32_t)(Fresh ? particles.p[e >> 8].type : element_of(e));
        // An occupant the mover may not push refuses at once. (An entry of freed record 0 has just become
        // 0: empty, so nothing is pushed anywhere.)
        if (e != 0 && !(m.may & (1u << (e & 0xFF)))) return false;
    }
    if (walls_may_stand<W>()) {
        const int wc = cell_of(nx, ny);
        const uint8_t w = wall_map.code[wc];
        if (w != WALL_NONE && !wall_admits(wall_kind(w).enters, m.t, wc)) return false;
        if (occupant && e != 0) {
            const int sc = cell_of(sx, sy);
            const uint8_t sw = wall_map.code[sc];
            if (sw != WALL_NONE && !wall_admits(wall_kind(sw).takes_back, (int)(e & 0xFF), sc)) return false;
        }
    }

    uint32_t& source = position_map.e[sy * SIM_W + sx];
    if (e == 0) {
        target = ((uint32_t)m.i << 8) | (uint32_t)m.t;
        source = 0;
        return true;
    }
    target = ((uint32_t)m.i << 8) | (uint32_t)m.t;
    source = e;
    if (occupant) {
        Particle& o = particles.p[e >> 8];
        o.x += (float)(sx - nx);
        o.y += (float)(sy - ny);
    }
    return true;
}

// Elements drawn as one pixel of their colour in every display mode, with no glow.
constexpr uint32_t PLAIN_LOOK = ~elements_where([](const ElementRow& r) { return r.glows.value; });

// Draws a neutron, fire, lava or a spark at pixel (qx, qy) inside the margin, written for element T.
template <int T>
inline void draw_glowing(FrameBuffer& buf, int i, const Particle& p, int qx, int qy) {
    const int t = T == ANY_ELEMENT ? p.type : T;
    const bool fire_mode = display_mode == DisplayMode::Fire;
    const int cell = cell_of(qx, qy);
    const uint32_t colour = elements.colour[t];
    uint32_t& dst = buf.pixels[qy * FB_W + qx];
    switch (t) {
    case EL_NEUT:
        if (fire_mode) {
            dst = colour;
            fire_add(cell, 0, 8, 12);
        } else {
            glow_block<192, 96, 32, T>(buf, qx, qy, (int)(colour >> 16), (int)((colour >> 8) & 0xFF), (int)(colour & 0xFF));
        }
        break;
    case EL_FIRE: {
        const int L = p.life;
        if (L <= 0) {
            dst = colour;
        } else if (fire_mode) {
            fire_add(cell, L / 4 < 255 ? L / 4 : 255, L / 16, L / 32);
        } else {
            int r = L > 31 ? 255 : 8 * L;
            int g = L <= 96 ? 2 * L : 212;
            int b = L <= 128 ? L : 192;
            glow_block<255, 96, 32, T>(buf, qx, qy, r, g, b);
        }
        break;
    }
    case EL_LAVA: {
        const int L = p.life;
        if (L <= 0) {
            dst = colour;
            if (fire_mode) fire_add(cell, 3, i % 2, 0);
        } else {
            int r = L > 15 ? 255 : 2 * L + 224;
            int g = L > 112 ? 192 : L + 80;
            int b = L / 2 > 112 ? 128 : L / 2 + 16;
            glow_block<255, 64, 0, T>(buf, qx, qy, r, g, b);
            if (fire_mode) fire_add(cell, r / 32, g / 32, b / 32);
        }
        break;
    }
    case EL_SPRK:
        dst = colour;
        if (fire_mode) fire_add(cell, 8, 12, 16);
        break;
    default:
        dst = colour;
        break;
    }
}

[[gnu::noinline]] void draw_glowing_particle(FrameBuffer& buf, int i, const Particle& p, int qx, int qy) {
    draw_glowing<ANY_ELEMENT>(buf, i, p, qx, qy);
}

// Draws the particle standing at pixel (qx, qy), inside the margin. Plain-looking elements are written here;
// the others go to draw_glowing, which draws them the same in its default case. (A version for one element T
// is only called for a particle of that element, and not on the plain paths.)
template <int T>
inline void draw_particle_at(FrameBuffer& buf, int i, Particle& p, int qx, int qy) {
    const int t = T == ANY_ELEMENT ? p.type : T;
    if ((PLAIN_LOOK >> t & 1) && !plain_paths<T>()) {
        buf.pixels[qy * FB_W + qx] = elements.colour[t];
        return;
    }
    if constexpr (T == ANY_ELEMENT) draw_glowing_particle(buf, i, p, qx, qy);
    else draw_glowing<T>(buf, i, p, qx, qy);
}

// Draws the particle where it now stands, or removes it when it stands in the margin.
template <int T = ANY_ELEMENT>
inline void draw_particle(FrameBuffer& buf, int i, Particle& p) {
    const int qx = pixel_of(p.x), qy = pixel_of(p.y);
    if (outside_margin(qx, qy)) {
        particle_remove(i);
        return;
    }
    draw_particle_at<T>(buf, i, p, qx, qy);
}

// ---- Resolving the move ----

// A free mover that is blocked: a neutron is absorbed with this chance per thousand, the rest rebound,
// looking at most this many pixels along each axis for the mirrored target.
constexpr int NEUTRON_ABSORB_PER_MILLE = 100;
constexpr int REBOUND_REACH = 2;
// How far a falling liquid looks sideways for room: a short way when it was blocked last frame with only
// its own kind around it (inside a pool), else a long way. The fall from there looks as far.
constexpr int POOL_SPREAD_REACH = 10;
constexpr int OPEN_SPREAD_REACH = 50;

// The test whether the move test surely refuses mover m a pixel of the area whose map entry is e, read from
// the entry alone: it holds a particle whose record kept its element this pass (so the low byte is that
// element) and the mover may not displace that element. False when unsure; the try then decides. (Record 0 is
// left to the try, as in the move test.)
inline auto refusal_at_once(const Mover& m) {
    return [&m](uint32_t e) {
        const uint32_t k = e >> 8, element = e & 0xFF;
        return k - 1 < (uint32_t)PARTICLE_CAPACITY - 1 && element < 32 && !((m.may >> element) & 1) &&
               !changed((int)k);
    };
}

// The elements each mover may not displace, a byte for every low byte of a map entry (32 and more: no element
// it could be sure of), from the displacement table.
struct RefusedElements {
    uint8_t by[ELEMENT_COUNT][256];
};
constexpr RefusedElements make_refused_elements() {
    RefusedElements r{};
    for (int m = 0; m < ELEMENT_COUNT; m++)
        for (int e = 0; e < 32; e++) r.by[m][e] = !((displace.may[m] >> e) & 1);
    return r;
}
constexpr RefusedElements refused_elements = make_refused_elements();

// The same test with the element looked up in the mover's row of refused_elements: one load where the
// mover's element is known when compiling (the shifts and tests of the bits stay for a mover read at run
// time, where the row's address would cost as much).
inline auto refusal_at_once_by_row(const Mover& m) {
    return [&m](uint32_t e) {
        const uint32_t k = e >> 8;
        return k - 1 < (uint32_t)PARTICLE_CAPACITY - 1 && refused_elements.by[m.t][e & 0xFF] && !changed((int)k);
    };
}

// The move test of one mover, for a series of tries.
struct MoveTries {
    Mover mv;
    [[gnu::always_inline]] bool operator()(int sx, int sy, int x, int y) const { return move_test(mv, sx, sy, x, y); }
    // The same where the pass's walls are known as W tells.
    template <WallsKnown W>
    [[gnu::always_inline]] bool at(int sx, int sy, int x, int y) const { return move_test<false, W>(mv, sx, sy, x, y); }
};

inline bool slowed(Particle& p, float cf) {
    p.vx = p.vx * cf;
    p.vy = p.vy * cf;
    return true;
}

// A blocked free mover: a neutron may be absorbed, anything else rebounds off the axis it hit (mirrored
// target on x, then on y), keeping the other axis' motion. Returns false when the particle was removed.
[[gnu::noinline]] bool rebound(const ParticleStep& s, Particle& p, const MoveTries& attempt, int nx, int ny, float tx, float ty) {
    const int px = s.px, py = s.py;
    const float cf = elements.collision_factor[s.t];
    p.flags |= PARTICLE_BLOCKED;
    if (s.t == EL_NEUT && sim_rand() % 1000 < NEUTRON_ABSORB_PER_MILLE) {
        particle_remove(s.i);
        return false;
    }
    const int kx = clamp_int(nx, px - REBOUND_REACH, px + REBOUND_REACH);
    const int ky = clamp_int(ny, py - REBOUND_REACH, py + REBOUND_REACH);
    if (attempt(px, py, 2 * px - kx, ky)) {
        p.x = (float)(2 * px - kx);
        p.y = ty;
        p.vx = p.vx * cf;
    } else if (attempt(px, py, kx, 2 * py - ky)) {
        p.x = tx;
        p.y = (float)(2 * py - ky);
        p.vy = p.vy * cf;
    } else {
        slowed(p, cf);
    }
    return true;
}

// The fallbacks of a blocked granular or liquid mover, the first that works ends the search: the horizontal
// part alone, the vertical part alone, the vertical part with a step to a random side r (then the other),
// the horizontal part with a step of r up or down. Returns true when one worked; r is the side drawn.
bool slide(const ParticleStep& s, Particle& p, const MoveTries& attempt, int nx, int ny, float tx, float ty,
           int& r) {
    const int px = s.px, py = s.py;
    const float x0 = s.x0, y0 = s.y0;
    // A try of the first target (nx, ny) again is refused again (refusals change nothing), so the
    // fallback that would repeat it is passed over: the horizontal part when ny == py, the vertical part
    // when nx == px. The plain paths make every try.
    const bool plain = sim_plain_paths;
    if (nx != px && (ny != py || plain) && attempt(px, py, nx, py)) {
        p.x = tx;
        return true;
    }
    if (ny == py) {
        r = draw_side();
    } else {
        if ((nx != px || plain) && attempt(px, py, px, ny)) {
            p.y = ty;
            return true;
        }
        r = draw_side();
        for (int side : {r, -r}) {
            if (attempt(px, py, px + side, ny)) {
                p.x = x0 + (float)side;
                p.y = ty;
                return true;
            }
        }
    }
    if (nx != px) {
        for (int side : {r, -r}) {
            if (attempt(px, py, nx, py + side)) {
                p.x = tx;
                p.y = y0 + (float)side;
                return true;
            }
        }
    }
    return false;
}

// Whether a map entry holds a particle of liquid t. No liquid may displace its own kind, so such a pixel
// refuses every try and the walks pass over it without the full test. Until some element changes in this
// pass the map's low bytes are all current.
struct OwnKind {
    int t;
    bool any_changed;
    bool operator()(uint32_t e) const {
        return (int)(e & 0xFF) == t && (e >> 8) < (uint32_t)PARTICLE_CAPACITY &&
               (!any_changed || !changed((int)(e >> 8)) || particles.p[e >> 8].type == t);
    }
};

#if ZUBRIK_SSE2
// OwnKind's test of four map entries at once while no element has changed this pass: bit n set when entry n
// has low byte t and a record index inside the table.
inline int own_kind_bits4(__m128i v, int t) {
    const __m128i same = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFF)), _mm_set1_epi32(t));
    const __m128i end = _mm_set1_epi32((int)(((uint32_t)PARTICLE_CAPACITY << 8) ^ 0x80000000u));
    // (e >> 8) < capacity, compared as signed after flipping the top bit
    const __m128i inside = _mm_cmpgt_epi32(end, _mm_xor_si128(v, _mm_set1_epi32(INT32_MIN)));
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(same, inside)));
}
#endif

#if ZUBRIK_AVX2
#define OWN_KIND_AVX2 __attribute__((target("avx2")))
// Whether the liquids' walks take eight map entries at a time in AVX2 lanes (where the processor has them).
const bool walks_with_avx2 = processor_has_avx2();

// OwnKind's test of eight map entries at once once some element has changed this pass, bit n for lane n: the
// entry's low byte is t (in every lane of `own`), its record index lies inside the table, and a record marked
// in the change bits has element t. The change bits are fetched only for the lanes that pass the first test and
// the records' elements only for the marked ones, so no lane reads outside the tables.
OWN_KIND_AVX2 inline uint32_t own_kind_bits8(__m256i v, __m256i own) {
    const __m256i k = _mm256_srli_epi32(v, 8);
    const __m256i inside = _mm256_cmpgt_epi32(equal_lanes<PARTICLE_CAPACITY>(), k);   // (k < 2^24)
    const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(v, equal_lanes<0xFF>()), own), inside);
    // the bit of record k in the 32-bit words of the change bits, shifted up to the lane's sign
    const __m256i words = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), (const int*)changed_this_pass,
                                                      _mm256_srli_epi32(k, 5), same, 4);
    const __m256i marked = _mm256_srai_epi32(_mm256_sllv_epi32(words, _mm256_andnot_si256(k, equal_lanes<31>())), 31);
    if (_mm256_testz_si256(marked, marked)) return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(same));
    static_assert(sizeof(Particle) == 8 * sizeof(int32_t) && offsetof(Particle, type) == 0);
    const __m256i types = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), (const int*)&particles.p[0].type,
                                                      _mm256_slli_epi32(k, 3), marked, 4);
    const __m256i left = _mm256_andnot_si256(_mm256_cmpeq_epi32(types, own), marked);
    return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(left, same)));
}

// The first lane that fails in a walk over N lanes whose bits `pass` gives, from lane `from` (0..N - 1) on in
// steps of R (1: upwards, -1: downwards), or -1 when none does.
template <int R, int N>
inline int first_failing_lane(uint32_t pass, int from) {
    const uint32_t ahead = R > 0 ? (~0u << from) & ((1u << N) - 1) : (2u << from) - 1;   // the lanes from `from` on
    const uint32_t stop = ~pass & ahead;
    if (stop == 0) return -1;
    return R > 0 ? __builtin_ctz(stop) : 31 - __builtin_clz(stop);
}

// The window of N places (columns or rows) a walk from place x (inside [lo, hi]) in steps of R tests next:
// its first place, and the lane of x in it. At the range's end it reaches back over places the walk has
// passed (whose lanes are not looked at), so that none is left to a walk one at a time. Empty (first < lo)
// where the range is narrower than N.
struct Window {
    int first, lane;
};
template <int N, int R>
inline Window window_of(int x, int lo, int hi) {
    if (hi - lo < N - 1) return {lo - 1, 0};
    int a = R > 0 ? x : x - (N - 1);
    if (a + N - 1 > hi) a = hi - (N - 1);
    if (a < lo) a = lo;
    return {a, x - a};
}
#endif

// A liquid falling faster than it drifts walks sideways from its start towards side r, over pixels of its
// own kind, to the first column where it can go down to row ny (or failing that stay in its row). True with
// (ux, uy) where it got to.
// The walk's stretch of its own kind: from column xx on, in steps of r (1 or -1) within [lo, hi], the first
// column whose pixels on the level row and the row below are not both of the walker's kind in an open cell
// (such a column refuses both tries). Returns that column, or the first one outside the range.
struct OwnRun {
    const uint32_t* below;
    const uint32_t* level;
    const uint8_t* walls;   // the level row's cells
    int lo, hi;
    bool any_walls;         // pass_has_walls

    // Whether column x, or the four columns from a, lie in open cells of the level row (always, in a pass
    // without walls).
    bool open_at(int x) const { return !any_walls || wall_code_open(walls[x >> 2]); }
    bool window_open(int a) const {
        return !any_walls || (wall_code_open(walls[a >> 2]) && wall_code_open(walls[(a + 3) >> 2]));
    }

    int skip_plain(int xx, int r, const OwnKind& own_kind) const {
        while (xx >= lo && xx <= hi && own_kind(below[xx]) && own_kind(level[xx]) && open_at(xx))
            xx += r;
        return xx;
    }

    // Four columns at a time while they lie in the range and in open cells. Only before any element changed
    // this pass, when own_kind reads the entry alone: its low byte is t and its record index inside the table.
    // (A pass known to have no walls is never on the plain paths.)
    template <WallsKnown W>
    int skip(int xx, int r, const OwnKind& own_kind) const {
#if ZUBRIK_SSE2
        if (W == WallsKnown::NONE || !sim_plain_paths) {
            // (a column out of the range, or whose entries' low bytes are not both t, ends the walk at once)
            if (xx < lo || xx > hi || ((below[xx] ^ (uint32_t)own_kind.t) | (level[xx] ^ (uint32_t)own_kind.t)) & 0xFF)
                return xx;
#if ZUBRIK_AVX2
            if (own_kind.any_changed && walks_with_avx2) return skip_avx2(xx, r, own_kind.t);
#endif
            if (own_kind.any_changed) return skip_after_changes(xx, r, own_kind.t);
            auto own4 = [&](const uint32_t* e) {
                return own_kind_bits4(_mm_loadu_si128((const __m128i*)e), own_kind.t);
            };
            for (;;) {
                const int a = r > 0 ? xx : xx - 3;   // the four columns' first
                if (a < lo || a + 3 > hi || !window_open(a))
                    break;
                const int stop = ~(own4(below + a) & own4(level + a)) & 0xF;
                if (stop) return a + (r > 0 ? __builtin_ctz(stop) : 31 - __builtin_clz(stop));
                xx += 4 * r;
            }
        }
#endif
        return skip_plain(xx, r, own_kind);
    }

#if ZUBRIK_SSE2
    // The same once some element changed this pass, when own_kind also reads the record of an entry marked in
    // the change marks: the entries that passed the lanes are looked up in their bytes, and at the first mark
    // the plain walk takes over from xx. Written for each direction R. (The walker's element t comes by value:
    // an OwnKind handed by its address would be kept in memory for the whole walk.)
    [[gnu::noinline]] int skip_after_changes(int xx, int r, int t) const {
        return r > 0 ? skip_after_changes_towards<1>(xx, t) : skip_after_changes_towards<-1>(xx, t);
    }
    template <int R>
    [[gnu::always_inline]] int skip_after_changes_towards(int xx, int t) const {
        const uint32_t* const b = below;
        const uint32_t* const l = level;
        auto mark = [](uint32_t e) { return changed_byte[e >> 8]; };   // (an entry that passed: a record's)
        for (;;) {
            const int a = R > 0 ? xx : xx - 3;   // the four columns' first
            if (a < lo || a + 3 > hi || !window_open(a))
                break;
            const uint32_t pass = (uint32_t)(own_kind_bits4(_mm_loadu_si128((const __m128i*)(b + a)), t) &
                                             own_kind_bits4(_mm_loadu_si128((const __m128i*)(l + a)), t));
            // the columns passing from xx on, in steps of R
            const int n = R > 0 ? __builtin_ctz(~pass) : __builtin_clz((~pass << 28) | 0x08000000u);
            uint32_t marks = 0;
            if (n == 4) {   // the whole window passed: its eight entries, in the order they lie
                for (int j = 0; j < 4; j++) marks |= mark(b[a + j]) | mark(l[a + j]);
            } else {
                for (int j = 0, c = xx; j < n; j++, c += R) marks |= mark(b[c]) | mark(l[c]);
            }
            if (marks & 1) break;
            if (n < 4) return xx + R * n;
            xx += 4 * R;
        }
        return skip_plain(xx, R, OwnKind{t, true});
    }
#endif

#if ZUBRIK_AVX2
    bool window8_open(int a) const {
        return !any_walls || (wall_code_open(walls[a >> 2]) && wall_code_open(walls[(a + 4) >> 2]) &&
                              wall_code_open(walls[(a + 7) >> 2]));
    }
    // The same eight columns at a time in AVX2 lanes once some element has changed this pass, while the
    // windows lie in open cells, and the plain walk for what is left: own_kind_bits8 is OwnKind exactly.
    [[gnu::noinline]] int skip_avx2(int xx, int r, int t) const { return r > 0 ? skip8<1>(xx, t) : skip8<-1>(xx, t); }
    template <int R>
    OWN_KIND_AVX2 int skip8(int xx, int t) const {
        const __m256i own = _mm256_set1_epi32(t);
        for (;;) {
            const Window w = window_of<8, R>(xx, lo, hi);
            if (w.first < lo || !window8_open(w.first)) break;
            const uint32_t pass = own_kind_bits8(_mm256_loadu_si256((const __m256i*)(below + w.first)), own) &
                                  own_kind_bits8(_mm256_loadu_si256((const __m256i*)(level + w.first)), own);
            const int lane = first_failing_lane<R, 8>(pass, w.lane);
            if (lane >= 0) return w.first + lane;
            xx = R > 0 ? w.first + 8 : w.first - 1;
            if (xx < lo || xx > hi) return xx;   // the range's end
        }
        return skip_plain(xx, R, OwnKind{t, true});
    }
    // The same sixteen columns at a time, all of it or nothing: NOT_WALKED where a window lies in a closed cell
    // or the range is narrower than sixteen. (The range of the shorter reach takes one window.)
    static constexpr int NOT_WALKED = -1000;
    bool window16_open(int a) const {
        return window8_open(a) && window8_open(a + 8);
    }
    template <int R>
    OWN_KIND_AVX2 int skip16(int xx, int t) const {
        const __m256i own = _mm256_set1_epi32(t);
        auto bits = [own](const uint32_t* row) OWN_KIND_AVX2 {
            return own_kind_bits8(_mm256_loadu_si256((const __m256i*)row), own) |
                   own_kind_bits8(_mm256_loadu_si256((const __m256i*)(row + 8)), own) << 8;
        };
        for (;;) {
            const Window w = window_of<16, R>(xx, lo, hi);
            if (w.first < lo || !window16_open(w.first)) return NOT_WALKED;
            const int lane = first_failing_lane<R, 16>(bits(below + w.first) & bits(level + w.first), w.lane);
            if (lane >= 0) return w.first + lane;
            xx = R > 0 ? w.first + 16 : w.first - 1;
            if (xx < lo || xx > hi) return xx;   // the range's end
        }
    }
#endif
};

// The reach of a pour and the column its sideways walk over its own kind first stops at (the first skip's
// answer, outside the reach when it stops at none), when they are told before the pour (see pour_ahead): the
// pour then takes them instead of working them out again.
struct PourStart {
    bool told = false;
    int reach = 0, column = 0;
};

template <WallsKnown W, bool Told>
[[gnu::always_inline]] inline bool spread_sideways(const ParticleStep& s, Particle& p, const MoveTries& attempt, const OwnKind& own_kind,
                     int ny, int r, int reach, const PourStart& start, int& ux, int& uy) {
    const int px = s.px, py = s.py, t = s.t;
    const int lo = px - reach < 0 ? 0 : px - reach;
    const int hi = px + reach - 1 > SIM_W - 1 ? SIM_W - 1 : px + reach - 1;
    const uint32_t* below = &position_map.e[ny * SIM_W];
    const uint32_t* level = &position_map.e[py * SIM_W];
    const uint8_t* walls = walls_may_stand<W>() ? &wall_map.code[(py >> 2) * GRID_W] : nullptr;   // (unread without walls)
    const OwnRun run{below, level, walls, lo, hi, walls_may_stand<W>()};
    const auto refuses = refusal_at_once(attempt.mv);
    for (int xx = Told ? start.column : run.skip<W>(px + r, r, own_kind); xx >= lo && xx <= hi;
         xx = run.skip<W>(xx + r, r, own_kind)) {
        if (!refuses(below[xx]) && attempt.at<W>(px, py, xx, ny)) {
            p.x += (float)(xx - px);
            p.y += (float)(ny - py);
            ux = xx;
            uy = ny;
            return true;
        }
        // (when ny == py this is the try just refused)
        if (ny != py && !refuses(level[xx]) && attempt.at<W>(px, py, xx, py)) {
            p.x += (float)(xx - px);
            ux = xx;
            uy = py;
            return true;
        }
        if ((int)(level[xx] & 0xFF) != t || (walls_may_stand<W>() && !run.open_at(xx))) return false;
    }
    return false;
}

// From where the sideways walk got to, the liquid falls (or rises, with its velocity) over its own kind as
// far as it can; it is marked blocked when something else stops it.
// The fall's stretch of its own kind in column ux: from row yy on, in steps of d within [lo, hi], the first
// row whose pixel is not of the walker's kind in an open cell (such a pixel refuses the try). Returns that
// row, or the first one outside the range.
int skip_own_column_plain(int ux, int yy, int d, int lo, int hi, const OwnKind& own_kind) {
    while (yy >= lo && yy <= hi && own_kind(position_map.e[yy * SIM_W + ux]) && pixel_cell_open(ux, yy)) yy += d;
    return yy;
}

// Whether map entry e holds a particle of element t, by the entry alone: its low byte is t and its record
// index lies inside the table. One compare: rotated right by a byte, e ^ t is the record index when the low
// byte is t, and at least 1 << 24 (more than any index) when it is not.
inline bool own_entry(uint32_t e, uint32_t t) {
    static_assert(PARTICLE_CAPACITY < (1 << 24));
    const uint32_t x = e ^ t;
    return ((x >> 8) | (x << 24)) < (uint32_t)PARTICLE_CAPACITY;
}

// The entries of column ux from row yy on, in steps of d (1 down, -1 up) within rows [lo, hi]: how many
// rows are left, the step between two entries and the first entry (no rows when yy lies outside).
struct ColumnStretch {
    int rows;
    ptrdiff_t step;
    const uint32_t* e;
};
[[gnu::always_inline]] inline ColumnStretch column_stretch(int ux, int yy, int d, int lo, int hi) {
    if (yy < lo || yy > hi) return {0, 0, nullptr};
    return {d > 0 ? hi - yy + 1 : yy - lo + 1, d > 0 ? SIM_W : -SIM_W, position_map.e + yy * SIM_W + ux};
}

// The same in a pass without walls (every cell open), a row at a time down the column's entries, with the
// rows left in the range counted once; before any element changed this pass, own_entry alone tells.
[[gnu::always_inline]] inline int skip_own_column_open(int ux, int yy, int d, int lo, int hi, uint32_t t) {
    auto [rows, step, e] = column_stretch(ux, yy, d, lo, hi);
    int n = 0;
    for (; n + 4 <= rows; n += 4, e += 4 * step)
        if (!own_entry(e[0], t) || !own_entry(e[step], t) || !own_entry(e[2 * step], t) || !own_entry(e[3 * step], t))
            break;
    while (n < rows && own_entry(*e, t)) n++, e += step;
    return yy + n * d;
}

// The same once some element changed this pass: an entry of a marked record also needs that record's
// element to be t, as OwnKind reads it.
[[gnu::always_inline]] inline int skip_own_column_open_after_changes(int ux, int yy, int d, int lo, int hi, uint32_t t) {
    auto [rows, step, e] = column_stretch(ux, yy, d, lo, hi);
    int n = 0;
    while (n < rows && own_entry(*e, t) && (!changed_byte[*e >> 8] || particles.p[*e >> 8].type == (int)t))
        n++, e += step;
    return yy + n * d;
}

// The same four rows at a time while they lie in the range and in open cells, before any element changed
// this pass (as for OwnRun::skip).
int skip_own_column(int ux, int yy, int d, int lo, int hi, const OwnKind& own_kind) {
#if ZUBRIK_SSE2
    if (!own_kind.any_changed && !sim_plain_paths) {
        const uint32_t* column = position_map.e + ux;
        for (;;) {
            const int a = d > 0 ? yy : yy - 3;   // the four rows' first
            if (a < lo || a + 3 > hi || !pixel_cell_open(ux, a) || !pixel_cell_open(ux, a + 3)) break;
            const __m128i v = _mm_setr_epi32((int)column[a * SIM_W], (int)column[(a + 1) * SIM_W],
                                             (int)column[(a + 2) * SIM_W], (int)column[(a + 3) * SIM_W]);
            const int stop = ~own_kind_bits4(v, own_kind.t) & 0xF;
            if (stop) return a + (d > 0 ? __builtin_ctz(stop) : 31 - __builtin_clz(stop));
            yy += 4 * d;
        }
    }
#endif
    return skip_own_column_plain(ux, yy, d, lo, hi, own_kind);
}

#if ZUBRIK_AVX2
// The same eight rows at a time in AVX2 lanes gathered down (D = 1) or up (D = -1) the column once some element
// has changed this pass, while the windows lie in open cells, and the plain walk for what is left:
// own_kind_bits8 is OwnKind exactly.
template <WallsKnown W, int D>
OWN_KIND_AVX2 int skip_own_column8(int ux, int yy, int lo, int hi, int t) {
    const __m256i rows = _mm256_setr_epi32(0, SIM_W, 2 * SIM_W, 3 * SIM_W, 4 * SIM_W, 5 * SIM_W, 6 * SIM_W, 7 * SIM_W);
    const __m256i own = _mm256_set1_epi32(t);
    while (yy >= lo && yy <= hi) {
        const Window w = window_of<8, D>(yy, lo, hi);
        if (w.first < lo || !pixel_cell_open<W>(ux, w.first) || !pixel_cell_open<W>(ux, w.first + 4) ||
            !pixel_cell_open<W>(ux, w.first + 7))
            break;
        const __m256i v = _mm256_i32gather_epi32((const int*)(position_map.e + w.first * SIM_W + ux), rows, 4);
        const int lane = first_failing_lane<D, 8>(own_kind_bits8(v, own), w.lane);
        if (lane >= 0) return w.first + lane;
        yy = D > 0 ? w.first + 8 : w.first - 1;
    }
    return skip_own_column_plain(ux, yy, D, lo, hi, OwnKind{t, true});
}
template <WallsKnown W>
[[gnu::noinline]] int skip_own_column_avx2(int ux, int yy, int d, int lo, int hi, int t) {
    return d > 0 ? skip_own_column8<W, 1>(ux, yy, lo, hi, t) : skip_own_column8<W, -1>(ux, yy, lo, hi, t);
}
#endif

template <WallsKnown W>
[[gnu::always_inline]] inline void fall_from(const ParticleStep& s, Particle& p, const MoveTries& attempt,
                                             const OwnKind& own_kind, int ux, int uy, int reach) {
    const int d = p.vy > 0.0f ? 1 : -1;
    const int lo = uy - reach < 0 ? 0 : uy - reach;
    const int hi = uy + reach - 1 > SIM_H - 1 ? SIM_H - 1 : uy + reach - 1;
    // (in a pass without walls, the column skip for before or after the first change)
    const int open = walls_may_stand<W>() || (W != WallsKnown::NONE && sim_plain_paths) ? 0 : own_kind.any_changed ? 2 : 1;
    auto skip = [&](int yy) {
        if (open == 1) return skip_own_column_open(ux, yy, d, lo, hi, (uint32_t)own_kind.t);
#if ZUBRIK_AVX2
        // (a row out of the range, or whose entry's low byte is not t, ends the fall at once)
        if (own_kind.any_changed && walks_with_avx2 && (W == WallsKnown::NONE || !sim_plain_paths)) {
            if (yy < lo || yy > hi || (int)(position_map.e[yy * SIM_W + ux] & 0xFF) != own_kind.t) return yy;
            return skip_own_column_avx2<W>(ux, yy, d, lo, hi, own_kind.t);
        }
#endif
        if (open == 2) return skip_own_column_open_after_changes(ux, yy, d, lo, hi, (uint32_t)own_kind.t);
        return skip_own_column(ux, yy, d, lo, hi, own_kind);
    };
    for (int yy = skip(uy + d); yy >= lo && yy <= hi; yy = skip(yy + d)) {
        if (attempt.at<W>(ux, uy, ux, yy)) {
            p.y += (float)(yy - uy);
            return;
        }
        const uint32_t e = position_map.e[yy * SIM_W + ux];
        if ((int)(e & 0xFF) != s.t || !pixel_cell_open<W>(ux, yy)) {
            p.flags |= PARTICLE_BLOCKED;
            return;
        }
    }
}

// A liquid falling faster than it drifts, whose slide failed (r is the side it drew): it spreads sideways
// towards r and falls from where it got to, or else is marked blocked. Written for what is known of the pass's
// walls (W).
template <WallsKnown W, bool Told>
[[gnu::always_inline]] inline void pour_from(ParticleStep& s, Particle& p, bool old_blocked, const MoveTries& attempt,
                                             int ny, int r, const PourStart& start) {
    const int reach = Told ? start.reach : (old_blocked && !foreign_neighbour(s)) ? POOL_SPREAD_REACH : OPEN_SPREAD_REACH;
    const OwnKind own_kind{s.t, changes_this_pass != 0};
    int ux = -1, uy = -1;
    if (!spread_sideways<W, Told>(s, p, attempt, own_kind, ny, r, reach, start, ux, uy)) {
        p.flags |= PARTICLE_BLOCKED;
        return;
    }
    fall_from<W>(s, p, attempt, own_kind, ux, uy, reach);
}
template <WallsKnown W>
[[gnu::noinline]] void pour(ParticleStep& s, Particle& p, bool old_blocked, const MoveTries& attempt, int ny, int r) {
    pour_from<W, false>(s, p, old_blocked, attempt, ny, r, PourStart{});
}
// The same with its start told ahead.
template <WallsKnown W>
[[gnu::noinline]] void pour_told(ParticleStep& s, Particle& p, const MoveTries& attempt, int ny, int r, PourStart start) {
    pour_from<W, true>(s, p, true, attempt, ny, r, start);
}

#if ZUBRIK_AVX2
// The start of the pour of a liquid towards side r (see PourStart), told before the call: its reach, from the
// neighbour survey (which reads the map as at step 8; while it has not been made, the map still stands so,
// see ensure_survey, and where the survey would read the eight entries around the start pixel in a vector,
// their low bytes give its answer), and the first skip of its sideways walk over that reach, sixteen columns
// at a time. Not told where a window of the walk lies in a closed cell or the start pixel by the area's edge
// or by a wall. Reading no random number and changing nothing, it leaves the pour as it would be.
// When the walk stops at no column, the pour would only mark the liquid blocked (pour_blocked). Only once some
// element has changed this pass (before, the pour's own walks read no change marks and cost as little), and
// not on the plain paths.
template <WallsKnown W>
OWN_KIND_AVX2 [[gnu::noinline]] PourStart pour_ahead(const ParticleStep& s, bool old_blocked, int ny, int r) {
    const int px = s.px, py = s.py;
    bool foreign = true;
    if (old_blocked && s.surveyed) {
        foreign = s.foreign_nb;
    } else if (old_blocked) {
        if (px < 1 || px > SIM_W - 2 || py < 2 || py > SIM_H - 2 || !box_cells_open<W>(px - 1, py - 1, px + 1, py + 1))
            return {};
        // columns -2..1 of the rows around the start pixel, lane j for column j - 2: lanes 1..3 above and
        // below, 1 and 3 beside
        const uint32_t* c = &position_map.e[py * SIM_W + px];
        const __m128i low = _mm_set1_epi32(0xFF), own = _mm_set1_epi32(s.survey_t);
        auto other = [&](const uint32_t* row) {
            const __m128i e = _mm_loadu_si128((const __m128i*)(row - 2));
            return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(e, low), own))) ^ 0xF;
        };
        foreign = (((other(c - SIM_W) | other(c + SIM_W)) & 0xE) | (other(c) & 0xA)) != 0;
    }
    const int reach = foreign ? OPEN_SPREAD_REACH : POOL_SPREAD_REACH;
    const int lo = px - reach < 0 ? 0 : px - reach;
    const int hi = px + reach - 1 > SIM_W - 1 ? SIM_W - 1 : px + reach - 1;
    const int first = px + r;
    if (first < lo || first > hi) return {true, reach, first};
    const uint8_t* walls = walls_may_stand<W>() ? &wall_map.code[(py >> 2) * GRID_W] : nullptr;   // (unread without walls)
    const OwnRun run{&position_map.e[ny * SIM_W], &position_map.e[py * SIM_W], walls, lo, hi, walls_may_stand<W>()};
    const int c = r > 0 ? run.skip16<1>(first, s.t) : run.skip16<-1>(first, s.t);
    if (c == OwnRun::NOT_WALKED) return {};
    return {true, reach, c};
}

// Whether a pour told ahead stops at no column of its walk, and so only marks the liquid blocked.
inline bool pour_blocked(const ParticleStep& s, const PourStart& start) {
    const int lo = s.px - start.reach < 0 ? 0 : s.px - start.reach;
    const int hi = s.px + start.reach - 1 > SIM_W - 1 ? SIM_W - 1 : s.px + start.reach - 1;
    return start.column < lo || start.column > hi;
}
#endif

// The fallbacks of a move whose first try, into (nx, ny) from the start pixel, was refused.
// Returns false when the particle was removed.
[[gnu::noinline]] bool resolve_refused_move(ParticleStep& s, Particle& p, bool old_blocked, const MoveTries& attempt,
                                            int nx, int ny) {
    const float tx = p.x, ty = p.y;
    p.x = s.x0;
    p.y = s.y0;
    const float cf = elements.collision_factor[s.t];
    const int motion = elements.motion[s.t];
    if (motion == MOTION_REBOUND) return rebound(s, p, attempt, nx, ny, tx, ty);
    int r = 0;
    if (slide(s, p, attempt, nx, ny, tx, ty, r)) return slowed(p, cf);
    if (motion == MOTION_GRANULAR || p.vy <= std::fabs(p.vx)) {
        p.flags |= PARTICLE_BLOCKED;
        return slowed(p, cf);
    }
    pour<WallsKnown::ASK>(s, p, old_blocked, attempt, ny, r);
    return slowed(p, cf);
}

// Whether the move test surely refuses mover m both pixels beside (px, y), as refusal_at_once tells.
inline bool both_sides_refuse(const Mover& m, int px, int y) {
    if (px < 1 || px > SIM_W - 2 || y < 0 || y >= SIM_H) return false;
    const uint32_t* beside = &position_map.e[y * SIM_W + px];
    const auto refuses = refusal_at_once_by_row(m);
    return refuses(beside[-1]) && refuses(beside[1]);
}

// The same for a granular or liquid mover whose first try went straight down or up (nx == px, ny != py),
// inlined in the update and written for element T (ANY_ELEMENT: the step's): the slide passes over the
// horizontal and the vertical part alone (each would repeat the refused try), which leaves the steps to side r
// and then -r on row ny, made only when both_sides_refuse is unsure. Not on the plain paths. Returns false
// when the particle was left at its start (blocked), true when it may have moved.
template <int T, WallsKnown W>
[[gnu::always_inline]] inline bool resolve_refused_fall(ParticleStep& s, Particle& p, bool old_blocked,
                                                        const MoveTries& attempt, int ny) {
    const int t = T == ANY_ELEMENT ? s.t : T;
    const float ty = p.y;
    p.x = s.x0;
    p.y = s.y0;
    const float cf = elements.collision_factor[t];
    const int r = draw_side();
    if (!both_sides_refuse(attempt.mv, s.px, ny)) {
        for (int side = r, n = 0; n < 2; side = -side, n++) {   // (side r, then -r)
            if (attempt.at<W>(s.px, s.py, s.px + side, ny)) {
                p.x = s.x0 + (float)side;
                p.y = ty;
                return slowed(p, cf);
            }
        }
    }
    if (elements.motion[t] == MOTION_GRANULAR || p.vy <= std::fabs(p.vx)) {
        p.flags |= PARTICLE_BLOCKED;
        slowed(p, cf);
        return false;
    }
#if ZUBRIK_AVX2
    // For lava, once an element has changed this pass: lava lies in deep pools that change every pass (it turns
    // to stone where it meets water and where it cools), where most pours end blocked; other liquids' walks
    // mostly stop within a few columns, and before any change the walks read no change marks, and there the
    // pour as it is costs less.
    if (T == EL_LAVA && changes_this_pass != 0 && walks_with_avx2) {
        const PourStart start = pour_ahead<W>(s, old_blocked, ny, r);
        if (start.told) {
            if (pour_blocked(s, start)) {
                p.flags |= PARTICLE_BLOCKED;
            } else {
                const MoveTries tries = attempt;   // (copies: see resolve_move)
                ParticleStep step = s;
                pour_told<W>(step, p, tries, ny, r, start);
            }
            return slowed(p, cf);
        }
    }
#endif
    const MoveTries tries = attempt;   // (copies: see resolve_move)
    ParticleStep step = s;
    pour<W>(step, p, old_blocked, tries, ny, r);
    return slowed(p, cf);
}

// Resolves the move to the target position left in the record by the displacement, straight there when the
// move test lets it, else by the fallbacks, and draws the particle where it ends up (a particle that went
// straight to its target stands at that pixel, inside the margin). The record's element is T.
template <int T, WallsKnown W>
inline void resolve_move(FrameBuffer& buf, ParticleStep& s, Particle& p, bool old_blocked, int nx, int ny) {
    const MoveTries attempt{mover_of<T>(s.i)};
    if (move_test<false, W>(attempt.mv, s.px, s.py, nx, ny)) return draw_particle_at<T>(buf, s.i, p, nx, ny);
    if (nx == s.px && ny != s.py && !plain_paths<T>() && elements.motion[T == ANY_ELEMENT ? s.t : T] != MOTION_REBOUND) {
        if (resolve_refused_fall<T, W>(s, p, old_blocked, attempt, ny)) return draw_particle<T>(buf, s.i, p);
        // (blocked at its start, so at pixel (px, py))
        if (outside_margin(s.px, s.py)) return particle_remove(s.i);
        return draw_particle_at<T>(buf, s.i, p, s.px, s.py);
    }
    // The out-of-line fallbacks get copies of the tries and of the step: were the addresses of the update's own
    // handed to them, those would be kept in memory on every path of the update, the straight move too.
    const MoveTries tries = attempt;
    ParticleStep step = s;
    if (resolve_refused_move(step, p, old_blocked, tries, nx, ny)) draw_particle<T>(buf, s.i, p);
}

// ---- The steps of one particle's update ----

// The cool-down a spark leaves when it runs down: water's is longer.
constexpr int SPARK_COOLDOWN = 4;
constexpr int WATER_SPARK_COOLDOWN = 64;
// Gas pulls the pressure of its cell and the three beyond it towards this value.
constexpr float GAS_PRESSURE_TARGET = 3.5f;
// A pressure-sensitive explosive bursts into fire above this pressure, adding to it.
constexpr float BURST_PRESSURE = 2.5f;
constexpr float BURST_PRESSURE_ADD = 0.25f;
// Goo at rest is loosened by the air above this pressure, and then rests for a while again.
constexpr float GOO_LOOSEN_PRESSURE = 1.0f;
constexpr int GOO_REST_MIN = 300;
constexpr int GOO_REST_RANGE = 80;
// sim_rand() * RAND_HALF_UNIT - 1 lies in [-1, 1).
constexpr float RAND_HALF_UNIT = 0x1p-30f;
// The displacement probes its path in steps of this many pixels along the larger axis.
constexpr float PROBE_STEP = 2.0f;

// The working values of particle i at the start of its update.
inline ParticleStep step_of(int i, const Particle& p) {
    static_assert(CELL_SIZE == 4);
    ParticleStep s;
    s.i = i;
    s.t = p.type;
    s.x0 = p.x;
    s.y0 = p.y;
    s.px = pixel_of(s.x0);
    s.py = pixel_of(s.y0);
    s.surveyed = false;   // (the element it compares with is set at step 8)
    s.empty_nb = s.foreign_nb = false;
    return s;
}

// Step 1: the element timer. When it runs out a spark turns back into what it was made from (metal when
// nothing is recorded) with a cool-down; metal, water and lava only end a cool-down; anything else is
// removed. Returns false when the particle was removed.
[[gnu::always_inline]] inline bool run_timer(ParticleStep& s, Particle& p, int t) {
    if (p.life == 0) return true;
    p.life = (int32_t)((uint32_t)p.life - 1u);  // wraps instead of overflowing on a nonsense value
    if (p.life > 0) return true;
    if (t == EL_METL || t == EL_WATR || t == EL_LAVA) return true;
    if (t != EL_SPRK) {
        particle_remove(s.i);
        return false;
    }
    if (p.ctype == EL_NONE) {
        s.t = EL_METL;
        p.life = SPARK_COOLDOWN;
    } else if (p.ctype == EL_WATR) {
        s.t = EL_WATR;
        p.life = WATER_SPARK_COOLDOWN;
    } else {
        s.t = p.ctype;
        p.life = SPARK_COOLDOWN;
    }
    set_element(s.i, s.t);
    return true;
}

// Step 2: a particle outside the area, or in a cell whose wall kind does not keep it, is removed.
template <WallsKnown W>
[[gnu::always_inline]] inline bool stays_in_place(const ParticleStep& s, int t) {
    if (in_area(s.px, s.py)) {
        if (!walls_may_stand<W>()) return true;
        const int c = s.cy() * GRID_W + s.cx();
        const uint8_t w = wall_map.code[c];   // (no wall keeps everything)
        if (w == WALL_NONE || wall_admits(wall_kind(w).keeps, t, c)) return true;
    }
    particle_remove(s.i);
    return false;
}

// A velocity: the particle's or its air cell's, read once and handed from step to step (steps 3 to 5 write
// nothing else that could change them).
struct Velocity {
    float x, y;
};

// Step 3: the particle, moving at v, drags the air of its cell; the air's new velocity.
[[gnu::always_inline]] inline Velocity couple_air(int t, int c, Velocity v) {
    const Velocity a{air.vx[c] * elements.air_retain[t] + elements.air_push[t] * v.x,
                     air.vy[c] * elements.air_retain[t] + elements.air_push[t] * v.y};
    air.vx[c] = a.x;
    air.vy[c] = a.y;
    return a;
}

// Step 4: pressure on the particle's cell and its right, lower and lower-right neighbours (those inside the
// area): gas pulls it towards GAS_PRESSURE_TARGET (the right-hand cells even from above), the rest add.
template <int T>
[[gnu::always_inline]] inline void add_pressure(const ParticleStep& s, int t, int c) {
    float* pr = air.pressure;
    const bool down = s.py < SIM_H - 4, right = s.px < SIM_W - 4;
    if (t == EL_GAS) {
        const float k = elements.pressure_add[EL_GAS], g = GAS_PRESSURE_TARGET;
        if (pr[c] < g) pr[c] = pr[c] + (g - pr[c]) * k;
        if (down && pr[c + GRID_W] < g) pr[c + GRID_W] = pr[c + GRID_W] + (g - pr[c + GRID_W]) * k;
        if (right) pr[c + 1] = pr[c + 1] + (g - pr[c + 1]) * k;
        if (right && down) pr[c + GRID_W + 1] = pr[c + GRID_W + 1] + (g - pr[c + GRID_W + 1]) * k;
    } else {
        const float add = elements.pressure_add[t];
#if ZUBRIK_SSE2
        // A cell and its right-hand neighbour in two lanes: the same additions, two at a time.
        if (right && !plain_paths<T>()) {
            const __m128 a = _mm_set1_ps(add);
            auto add_pair = [a](float* two) {
                const __m128 v = _mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)two));
                _mm_storel_epi64((__m128i*)two, _mm_castps_si128(_mm_add_ps(v, a)));
            };
            add_pair(pr + c);
            if (down) add_pair(pr + c + GRID_W);
            return;
        }
#endif
        pr[c] += add;
        if (down) pr[c + GRID_W] += add;
        if (right) pr[c + 1] += add;
        if (right && down) pr[c + GRID_W + 1] += add;
    }
}

// The air's pull (the air of the cell moving at a) and gravity on a particle of element t.
[[gnu::always_inline]] inline void pick_up(int t, Particle& p, Velocity a) {
    p.vx += elements.air_pickup[t] * a.x;
    p.vy += elements.gravity[t] + elements.air_pickup[t] * a.y;
}

// Step 5: velocity, from the particle's v and its air cell's a. A pressure-sensitive explosive under pressure
// bursts into fire; every particle keeps its element's share of its velocity; goo at rest ignores the air
// until a pressure loosens it; then the air carries the particle and gravity pulls it.
[[gnu::always_inline]] inline void update_velocity(ParticleStep& s, Particle& p, int t, int c, Velocity v,
                                                   Velocity a) {
    const float pc = air.pressure[c];
    if ((elements.explosive[t] & 2) && pc > BURST_PRESSURE) {
        air.pressure[c] += BURST_PRESSURE_ADD;
        p.life = ignited_fire_life();
        s.t = EL_FIRE;
        set_element(s.i, EL_FIRE);
        p.vx = v.x * elements.velocity_retain[EL_FIRE];
        p.vy = v.y * elements.velocity_retain[EL_FIRE];
        pick_up(EL_FIRE, p, a);
        return;
    }
    p.vx = v.x * elements.velocity_retain[t];
    p.vy = v.y * elements.velocity_retain[t];
    if (t == EL_GOO && p.life == 0) {
        if (pc > GOO_LOOSEN_PRESSURE) {
            p.vx += elements.air_pickup[EL_GOO] * a.x;
            p.vy += elements.air_pickup[EL_GOO] * a.y;
            p.life = sim_rand() % GOO_REST_RANGE + GOO_REST_MIN;
        }
        return;
    }
    pick_up(t, p, a);
}

// Step 6: elements that diffuse get a random kick on each axis.
[[gnu::always_inline]] inline void jitter(int t, Particle& p) {
    if (elements.diffusion[t] == 0.0f) return;
    const float amp = elements.diffusion[t];
    p.vx += amp * ((float)sim_rand() * RAND_HALF_UNIT - 1.0f);
    p.vy += amp * ((float)sim_rand() * RAND_HALF_UNIT - 1.0f);
}

// Step 7: the target position. A fast particle probes its path every PROBE_STEP pixels along the larger axis
// and stops at the first probe that is outside the area, taken or in a closed cell.
template <WallsKnown W>
[[gnu::always_inline]] inline void find_target(const ParticleStep& s, Particle& p) {
    const float vx = p.vx, vy = p.vy;
    const float ax = std::fabs(vx), ay = std::fabs(vy);
    float m = ax > ay ? ax : ay;
    if (m < PROBE_STEP) {
        p.x += vx;
        p.y += vy;
        return;
    }
    const float dx = PROBE_STEP * vx / m, dy = PROBE_STEP * vy / m;
    float qx = s.x0, qy = s.y0;
    for (;;) {
        m = m - PROBE_STEP;
        if (m <= 0.0f) {
            p.x += vx;
            p.y += vy;
            return;
        }
        qx += dx;
        qy += dy;
        const int ix = pixel_of(qx), iy = pixel_of(qy);
        if (!in_area(ix, iy) || position_map.e[iy * SIM_W + ix] != 0 || !pixel_cell_open<W>(ix, iy)) {
            p.x = qx;
            p.y = qy;
            return;
        }
    }
}

// The survey's answer where all eight neighbours of map entry c are inside the area and in open cells: is
// one empty, does one hold another element than t (an empty entry has low byte 0, never t).
inline void survey_open_box_plain(const uint32_t* c, uint32_t t, bool& empty, bool& foreign) {
    const uint32_t n[8] = {c[-SIM_W - 1], c[-SIM_W], c[-SIM_W + 1], c[-1], c[1], c[SIM_W - 1], c[SIM_W], c[SIM_W + 1]};
    for (uint32_t e : n) {
        empty |= e == 0;
        foreign |= (e & 0xFF) != t;
    }
}

// The same in two vectors of four lanes: the same two comparisons per entry, gathered by a mask.
inline void survey_open_box(const uint32_t* c, uint32_t t, bool& empty, bool& foreign) {
#if ZUBRIK_SSE2
    const __m128i above = _mm_setr_epi32((int)c[-SIM_W - 1], (int)c[-SIM_W], (int)c[-SIM_W + 1], (int)c[-1]);
    const __m128i below = _mm_setr_epi32((int)c[1], (int)c[SIM_W - 1], (int)c[SIM_W], (int)c[SIM_W + 1]);
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi32(0xFF), own = _mm_set1_epi32((int)t);
    const __m128i none = _mm_or_si128(_mm_cmpeq_epi32(above, zero), _mm_cmpeq_epi32(below, zero));
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(above, low), own),
                                       _mm_cmpeq_epi32(_mm_and_si128(below, low), own));
    empty |= _mm_movemask_epi8(none) != 0;
    foreign |= _mm_movemask_epi8(same) != 0xFFFF;
#else
    survey_open_box_plain(c, t, empty, foreign);
#endif
}

}  // namespace

// Step 8: the survey of the 8 neighbours in open cells (row 0 is never looked at): is one empty, does one
// hold another element than survey_t (or nothing).
void survey_neighbours(ParticleStep& s) {
    const int px = s.px, py = s.py;
    const uint32_t t = (uint32_t)s.survey_t;
    bool empty = false, foreign = false;
    if (px >= 1 && px <= SIM_W - 2 && py >= 2 && py <= SIM_H - 2 && box_cells_open(px - 1, py - 1, px + 1, py + 1)) {
        const uint32_t* c = &position_map.e[py * SIM_W + px];
        if (sim_plain_paths) survey_open_box_plain(c, t, empty, foreign);
        else survey_open_box(c, t, empty, foreign);
    } else {
        for (int dy = -1; dy <= 1; dy++) {
            const int y = py + dy;
            if (y < 1 || y >= SIM_H) continue;
            for (int dx = -1; dx <= 1; dx++) {
                const int x = px + dx;
                if ((dx == 0 && dy == 0) || x < 0 || x >= SIM_W || !pixel_cell_open(x, y)) continue;
                const uint32_t e = position_map.e[y * SIM_W + x];
                empty |= e == 0;
                foreign |= e == 0 || (e & 0xFF) != t;
            }
        }
    }
    s.surveyed = true;
    s.empty_nb = empty;
    s.foreign_nb = foreign;
}

namespace {

// Step 10: a particle whose target lies in the margin is removed from where it started; any other moves, and
// is drawn.
template <int T, WallsKnown W>
inline void move(FrameBuffer& buf, ParticleStep& s, Particle& p) {
    const int nx = pixel_of(p.x), ny = pixel_of(p.y);
    if (outside_margin(nx, ny)) {
        p.x = s.x0;
        p.y = s.y0;
        particle_remove(s.i);
        return;
    }
    const bool old_blocked = (p.flags & PARTICLE_BLOCKED) != 0;
    p.flags &= ~PARTICLE_BLOCKED;
    resolve_move<T, W>(buf, s, p, old_blocked, nx, ny);
}

// The elements that come to rest: without gravity or jitter, keeping less than all of their velocity, most
// of them stand still most of the time, their velocity zero after step 6 (metal, wood, ice, plants, C-4,
// sparks and clones keep none of it and are not carried by the air, goo keeps half and is carried only once
// a pressure has loosened it). The update written for one of them tests for that (see stand) where the
// others' leave the test out.
constexpr uint32_t RESTING_SOLIDS = elements_where([](const ElementRow& r) {
    return r.id != EL_NONE && r.velocity_retain < 1.0f && r.gravity == 0.0f && r.diffusion == 0.0f;
});
template <int T>
constexpr bool resting_solid() {
    return T != ANY_ELEMENT && (RESTING_SOLIDS >> (T == ANY_ELEMENT ? 0 : T) & 1);
}

// Whether both components of the particle's velocity are 0 or -0 (== 0.0f, read from their bits at once).
inline bool zero_velocity(const Particle& p) {
    uint64_t v;
    static_assert(offsetof(Particle, vy) == offsetof(Particle, vx) + 4);
    std::memcpy(&v, &p.vx, sizeof v);
    return (v & 0x7FFFFFFF7FFFFFFFull) == 0;
}

// Steps 7 and 10 for a particle whose velocity is zero (either sign) after step 6: the target is its start
// position (x0 + 0, which lies on the start pixel), where the move test lets it stay at once. So it stays,
// unless that pixel lies in the margin, and is drawn there. Exactly what find_target and move do with such a
// velocity, as long as the rules in between neither move the particle nor change its element: no rule of a
// resting solid moves it but the clone's, whose copy takes a free record, which could, through a stale
// entry, be the clone's own (so a clone stands only where its record is still where the target put it), and
// a change of element goes on as the ANY_ELEMENT update. Not on the plain paths (which run that update only).
template <int T>
inline void stand(FrameBuffer& buf, ParticleStep& s, Particle& p) {
    if (outside_margin(s.px, s.py)) {
        p.x = s.x0;
        p.y = s.y0;
        particle_remove(s.i);
        return;
    }
    p.flags &= ~PARTICLE_BLOCKED;
    draw_particle_at<T>(buf, s.i, p, s.px, s.py);
}

// Where an update resumes when the particle's element changed on the way (see advance_from).
enum Resume { FROM_START, AFTER_TIMER, AFTER_VELOCITY, AFTER_RULES };

// The element an update written for T works with at this point: T, or for ANY_ELEMENT the step's own.
template <int T>
[[gnu::always_inline]] inline int current(const ParticleStep& s) {
    return T == ANY_ELEMENT ? s.t : T;
}

template <int T, Resume FROM, WallsKnown W>
void advance_from(FrameBuffer& buf, ParticleStep& s, Particle& p);

// The ANY_ELEMENT update from step FROM on, with a copy of the step: an update that handed its own step's
// address to a call would keep the step in memory on all its paths, the common ones too.
template <Resume FROM, WallsKnown W>
void continue_any(FrameBuffer& buf, const ParticleStep& s, Particle& p) {
    ParticleStep step = s;
    advance_from<ANY_ELEMENT, FROM, W>(buf, step, p);
}

// The update of an unpaused frame as a list of steps (step 9 is the element rules), from step FROM on, and the
// drawing. Written for element T, it goes on as the ANY_ELEMENT update from the next step as soon
// as a step gives the particle another element: a spark's timer, an explosive's burst, a rule. The move
// also reads the record's element, which a rule can change through a stale entry of the particle's own
// record, so that is checked too.
template <int T, Resume FROM, WallsKnown W>
void advance_from(FrameBuffer& buf, ParticleStep& s, Particle& p) {
    constexpr bool known = T != ANY_ELEMENT;
    if constexpr (FROM <= FROM_START) {
        if (!run_timer(s, p, current<T>(s))) return;
        if (known && T == EL_SPRK && s.t != T) return continue_any<AFTER_TIMER, W>(buf, s, p);
    }
    if constexpr (FROM <= AFTER_TIMER) {
        if (!stays_in_place<W>(s, current<T>(s))) return;
        const int c = s.cy() * GRID_W + s.cx();
        const Velocity v{p.vx, p.vy};
        const Velocity a = couple_air(current<T>(s), c, v);
        add_pressure<T>(s, current<T>(s), c);
        update_velocity(s, p, current<T>(s), c, v, a);
        if constexpr (known && (elements.explosive[known ? T : 0] & 2)) {
            if (s.t != T) return continue_any<AFTER_VELOCITY, W>(buf, s, p);
        }
    }
    // (a resting solid whose velocity is zero, and its target: see stand)
    bool stands = false;
    float tx = 0.0f, ty = 0.0f;
    if constexpr (FROM <= AFTER_VELOCITY) {
        jitter(current<T>(s), p);
        if constexpr (resting_solid<T>()) stands = zero_velocity(p);
        if (stands) {
            p.x = p.x + p.vx;
            p.y = p.y + p.vy;
            if (T == EL_CLNE) tx = p.x, ty = p.y;
        } else {
            find_target<W>(s, p);
        }
        s.survey_t = current<T>(s);
        if (!known && sim_plain_paths) survey_neighbours(s);
        if constexpr (!known) {
            if (!element_rules(s)) return;
        } else if constexpr (T == EL_WATR || T == EL_METL || T == EL_ICE || T == EL_PLNT || T == EL_CLNE || T == EL_NEUT) {
            // Rules that are mostly idle get a copy of the step (as continue_any does), so that the update
            // keeps its own in registers where they are left out. Of the step the rules change only the element
            // and the survey. (Metal's are called only where they can spark it, those of ice, plants, clones
            // and neutrons only where they may act.)
            bool idle;
            if constexpr (T == EL_WATR || T == EL_METL) idle = rules_idle<T>() || (T == EL_METL && !metal_may_be_sparked(s, p.life));
            else idle = rules_surely_idle<T>(s, p.ctype);
            if (!idle) {
                ParticleStep step = s;
                const bool on = element_rules_of<T>(step);
                s.t = step.t;
                s.surveyed = step.surveyed;
                s.empty_nb = step.empty_nb;
                s.foreign_nb = step.foreign_nb;
                if (!on) return;
                if (s.t != T || p.type != T) return continue_any<AFTER_RULES, W>(buf, s, p);
            }
        } else if constexpr (HAS_OWN_RULES >> T & 1) {
            if (!element_rules_of<T>(s)) return;
            if (s.t != T || p.type != T) return advance_from<ANY_ELEMENT, AFTER_RULES, W>(buf, s, p);
        } else {
            detect<W>(s);   // all element_rules does for this element
        }
    }
    if constexpr (resting_solid<T>()) {
        if (stands && (T != EL_CLNE || (p.x == tx && p.y == ty))) return stand<T>(buf, s, p);
    }
    move<T, W>(buf, s, p);
}

// Updates and draws particle i, written for its element T (ANY_ELEMENT: any element) and for a pass whose
// walls are known as W. Element 0 is a free record: nothing to do.
template <int T, WallsKnown W>
void update_one(FrameBuffer& buf, int i, Particle& p) {
    if constexpr (T != EL_NONE) {
        ParticleStep s = step_of(i, p);
        advance_from<T, FROM_START, W>(buf, s, p);
    }
}

// How the pass treats each live record: its element's own update, the ANY_ELEMENT one (the plain paths), or
// only drawn (paused).
enum class PassKind { BY_ELEMENT, PLAIN, PAUSED };

template <PassKind K, WallsKnown W>
inline void update_record(FrameBuffer& buf, int i, Particle& p) {
    const int t = p.type;
    if (t == EL_NONE) return;
    if (K == PassKind::PAUSED) draw_particle(buf, i, p);
    else update_one<ANY_ELEMENT, W>(buf, i, p);
}

// The first record marked live after record i, reading the live bits as they are now (an update can mark
// records further on), or PARTICLE_CAPACITY.
inline int next_live_after(int i) {
    int w = i >> 6;
    uint64_t bits = live_records[w] & (~1ull << (i & 63));   // the bits above i's (none above 63)
    while (bits == 0) {
        if (++w == PARTICLE_CAPACITY / 64) return PARTICLE_CAPACITY;
        bits = live_records[w];
    }
    return w * 64 + __builtin_ctzll(bits);
}

// The first record marked live from record `start` (0 or more) on, or PARTICLE_CAPACITY.
inline int first_live_from(int start) {
    if (start >= PARTICLE_CAPACITY) return PARTICLE_CAPACITY;
    return start == 0 ? (live_records[0] & 1 ? 0 : next_live_after(0)) : next_live_after(start - 1);
}

// Updates live record i, of element T, and then each next live record as long as it is of element T too, and
// returns the next live record that is not (or PARTICLE_CAPACITY). The same records in the same order as one
// call per record, each with its element's update, read when its turn comes; records of one element mostly lie
// in long runs (a paint stroke, a pool), so the call, the prologue and the look-up happen once a run.
template <int T, WallsKnown W>
int update_run(FrameBuffer& buf, int i) {
    const uint64_t* word = &live_records[i >> 6];
    // The last record of the word when every bit of it is set, else -1. A full word stays full until the next
    // rebuild (only the rebuild clears a bit), so up to that record the next record is the next one to visit,
    // without reading the bits again (a record removed since is free, of no element, and ends the run).
    int full_to = *word == ~0ull ? i | 63 : -1;
    Particle* p = &particles.p[i];
    for (;;) {
        update_one<T, W>(buf, i, *p);
        if (i < full_to) {
            i++;
            p++;
        } else if (const uint64_t later = (*word >> (i & 63)) >> 1; later != 0) {   // the bits above i's, now
            const int skip = __builtin_ctzll(later) + 1;
            i += skip;
            p += skip;
        } else {
            i = next_live_after(i);
            if (i == PARTICLE_CAPACITY) return i;
            word = &live_records[i >> 6];
            full_to = *word == ~0ull ? i | 63 : -1;
            p = &particles.p[i];
        }
        if (p->type != T) return i;
    }
}

using UpdateRun = int (*)(FrameBuffer&, int);
template <WallsKnown W, size_t... T>
constexpr std::array<UpdateRun, sizeof...(T)> run_table(std::index_sequence<T...>) {
    return {&update_run<(int)T, W>...};
}
// The runs of each element, by element, for a pass over an area with walls and for one without.
template <WallsKnown W>
constexpr std::array<UpdateRun, ELEMENT_COUNT> update_run_of = run_table<W>(std::make_index_sequence<ELEMENT_COUNT>());

// Every record marked live from `start` on, in index order, the live bits read again after each particle (a
// particle can create others further on). The unpaused fast pass hands each run of one element to that
// element's update_run.
template <PassKind K, WallsKnown W>
void update_live_records(FrameBuffer& buf, int start) {
    int i = first_live_from(start);
    while (i < PARTICLE_CAPACITY) {
        const int t = particles.p[i].type;
        if (K == PassKind::BY_ELEMENT && t != EL_NONE && (unsigned)t < (unsigned)ELEMENT_COUNT) {
            i = update_run_of<W>[t](buf, i);
        } else {
            update_record<K, W>(buf, i, particles.p[i]);   // (also an element outside the table)
            i = next_live_after(i);
        }
    }
}

template <PassKind K, WallsKnown W>
void update_every_stride(FrameBuffer& buf, int start, int end, int stride) {
    for (int i = start; i < end; i += stride) update_record<K, W>(buf, i, particles.p[i]);
}

}  // namespace

bool try_move(int i, int sx, int sy, int nx, int ny) {
    const Mover m = mover_of(i);
    return move_test<true>(m, sx, sy, nx, ny);
}

namespace {

// The records of a slice, in index order, by the pass's kind and what it knows of the walls.
template <PassKind K, WallsKnown W>
void update_records(FrameBuffer& buf, int start, int end, int stride) {
    // Only records marked live since the rebuild can be live.
    if (stride == 1) update_live_records<K, W>(buf, start);
    else update_every_stride<K, W>(buf, start, end, stride);
}

// Runs the pass (update_particles) with pass_has_walls and pass_may_spark set from the wall and charge maps,
// and sets them back to true after it. The plain paths keep them true: they read the maps at every test,
// which tests the shortcuts.
template <PassKind K>
void update_slice(FrameBuffer& buf, int start, int end, int stride) {
    struct WallsForThePass {
        WallsForThePass() {
            pass_has_walls = K == PassKind::PLAIN || wall_map_has_walls();
            pass_may_spark = pass_has_walls || charge_map_has_spark();
        }
        ~WallsForThePass() { pass_has_walls = pass_may_spark = true; }
    } walls;
    // The updates written for a pass without walls where there are none (the plain paths read the map).
    if (K == PassKind::BY_ELEMENT && !pass_has_walls) update_records<K, WallsKnown::NONE>(buf, start, end, stride);
    else update_records<K, WallsKnown::SOME>(buf, start, end, stride);
}

}  // namespace

void update_particles(FrameBuffer& buf, int start, int stride, bool paused) {
    if (stride < 1) stride = 1;
    if (start < 0) start = 0;
    // A pass begins with the slice at 0, right after the rebuild, when every map entry is current.
    if (start == 0) {
        clear_change_marks();
        changes_this_pass = 0;
        forget_entered_records();
    }
    long end = (long)start + PARTICLE_CAPACITY;
    if (end > PARTICLE_CAPACITY) end = PARTICLE_CAPACITY;
    const PassKind kind = paused ? PassKind::PAUSED : (sim_plain_paths ? PassKind::PLAIN : PassKind::BY_ELEMENT);
    switch (kind) {
    case PassKind::BY_ELEMENT: return update_slice<PassKind::BY_ELEMENT>(buf, start, (int)end, stride);
    case PassKind::PLAIN: return update_slice<PassKind::PLAIN>(buf, start, (int)end, stride);
    case PassKind::PAUSED: return update_slice<PassKind::PAUSED>(buf, start, (int)end, stride);
    }
}

void update_pass(FrameBuffer& buf, bool paused) {
    rebuild_position_map();
    mark_draw_and_decay_walls(buf, paused);
    update_particles(buf, 0, 1, paused);
    draw_streamlines(buf);
}
