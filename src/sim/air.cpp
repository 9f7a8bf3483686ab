// The air model: edge damping, divergence, pressure gradient, mirrored 3 x 3 blur, semi-Lagrangian
// advection of velocity and fans. Single-precision formulas in the written order, so that the SSE2 and
// AVX2 paths and the plain loops give the same bits.
#include "sim/air.h"
#include "gfx/processor.h"
#include <cstdint>
#include <cstring>
#include "sim/byte_scan.h"
#include "sim/maths_tables.h"
#include "sim/walls.h"
#if ZUBRIK_SSE2
#include <emmintrin.h>
#endif

AirGrid air;

// Per-cell masks (all bits set or zero) derived from the wall and charge maps at the start of each call.
alignas(16) static int32_t cell_blocked[GRID_CELLS];   // air_blocked
alignas(16) static int32_t sample_ok[GRID_CELLS];      // the blur may sample this cell: interior and not blocked
alignas(16) static int32_t fan_cell[GRID_CELLS];       // WALL_FAN
static bool any_fan;   // some cell is a fan

static inline bool cell_stops_air(int c) {
    return barrier_up(wall_kind(wall_map.code[c]).blocks_air, charge_map.charge[c]);
}

bool air_blocked(int cx, int cy) { return cell_stops_air(cy * GRID_W + cx); }

// The outer ring is never sampled by a neighbour.
static void clear_ring_samples() {
    for (int cx = 0; cx < GRID_W; cx++) {
        sample_ok[cx] = 0;
        sample_ok[(GRID_H - 1) * GRID_W + cx] = 0;
    }
    for (int cy = 0; cy < GRID_H; cy++) {
        sample_ok[cy * GRID_W] = 0;
        sample_ok[cy * GRID_W + GRID_W - 1] = 0;
    }
}

static void build_masks_scalar() {
    any_fan = false;
    for (int c = 0; c < GRID_CELLS; c++) {
        uint8_t w = wall_map.code[c];
        bool b = cell_stops_air(c);
        cell_blocked[c] = b ? -1 : 0;
        sample_ok[c] = b ? 0 : -1;
        fan_cell[c] = w == WALL_FAN ? -1 : 0;
        any_fan = any_fan || w == WALL_FAN;
    }
    clear_ring_samples();
}

#if ZUBRIK_SSE2
// Byte masks of the 16 cells from c on that stop air, from the wall table's blocks_air column (the loop over
// the constant table folds into one compare per air-tight kind).
static inline __m128i air_blocked16(int c) {
    const __m128i code = _mm_loadu_si128((const __m128i*)(wall_map.code + c));
    const __m128i uncharged = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(charge_map.charge + c)), _mm_setzero_si128());
    __m128i blocked = _mm_setzero_si128();
    for (int k = 0; k < WALL_KIND_COUNT; k++) {
        const Barrier b = wall_kind_rows[k].blocks_air;
        if (b == Barrier::NEVER) continue;
        __m128i is = _mm_cmpeq_epi8(code, _mm_set1_epi8((char)k));
        if (b == Barrier::WHILE_UNCHARGED) is = _mm_and_si128(is, uncharged);
        blocked = _mm_or_si128(blocked, is);
    }
    return blocked;
}

// Widens 16 byte masks to four vectors of 32-bit masks and stores them at dst.
static inline void store_wide_masks(int32_t* dst, __m128i bytes, bool invert) {
    if (invert) bytes = _mm_xor_si128(bytes, _mm_set1_epi32(-1));
    __m128i lo = _mm_unpacklo_epi8(bytes, bytes), hi = _mm_unpackhi_epi8(bytes, bytes);
    _mm_store_si128((__m128i*)dst, _mm_unpacklo_epi16(lo, lo));
    _mm_store_si128((__m128i*)(dst + 4), _mm_unpackhi_epi16(lo, lo));
    _mm_store_si128((__m128i*)(dst + 8), _mm_unpacklo_epi16(hi, hi));
    _mm_store_si128((__m128i*)(dst + 12), _mm_unpackhi_epi16(hi, hi));
}

static void build_masks() {
    static_assert(GRID_CELLS % 16 == 0);
    bool fans = false;
    for (int c = 0; c < GRID_CELLS; c += 16) {
        __m128i code = _mm_loadu_si128((const __m128i*)(wall_map.code + c));
        __m128i blocked = air_blocked16(c);
        __m128i fan = _mm_cmpeq_epi8(code, _mm_set1_epi8(WALL_FAN));
        store_wide_masks(cell_blocked + c, blocked, false);
        store_wide_masks(sample_ok + c, blocked, true);
        int fan_bits = _mm_movemask_epi8(fan);
        if (fan_bits) {
            store_wide_masks(fan_cell + c, fan, false);
            fans = true;
        } else {
            std::memset(fan_cell + c, 0, 16 * sizeof(int32_t));
        }
    }
    any_fan = fans;
    clear_ring_samples();
}
#else
static void build_masks() { build_masks_scalar(); }
#endif

void air_init_kernel() {
    float sum = 0.0f;
    for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
            float w = AIR_BLUR_EXP[dx * dx + dy * dy];
            air.blur_kernel[dy + 1][dx + 1] = w;
            sum = sum + w;
        }
    }
    float inv = 1.0f / sum;
    for (int dy = 0; dy < 3; dy++)
        for (int dx = 0; dx < 3; dx++) air.blur_kernel[dy][dx] = air.blur_kernel[dy][dx] * inv;
}

void air_clear() {
    std::memset(air.pressure, 0, sizeof air.pressure);
    std::memset(air.vx, 0, sizeof air.vx);
    std::memset(air.vy, 0, sizeof air.vy);
    std::memset(air.fan_vx, 0, sizeof air.fan_vx);
    std::memset(air.fan_vy, 0, sizeof air.fan_vy);
}

// Whether the air is at rest: every pressure and velocity is +0 (all bits zero) and no fan cell blows (its
// fan velocities are zero). Then air_prepare and air_step leave every field as it is, bit for bit: they only
// scale, add and blur zeros, where x * +0, +0 + +0 and +0 - +0 are +0 and the fans add nothing, and the
// advection reads each cell's own, zero, neighbourhood. Read in blocks, so stirred air is told at once.
static bool air_at_rest() {
    static_assert(GRID_CELLS % 64 == 0);
    for (const float* plane : {air.pressure, air.vx, air.vy})
        if (any_byte_set(plane, GRID_CELLS * sizeof(float))) return false;
    for (int c0 = 0; c0 < GRID_CELLS; c0 += 8) {
        for (uint64_t fans = bytes_equal(wall_map.code + c0, WALL_FAN); fans; fans &= fans - 1) {
            const int c = c0 + __builtin_ctzll(fans) / 8;
            if (air.fan_vx[c] != 0.0f || air.fan_vy[c] != 0.0f) return false;
        }
    }
    return true;
}

// Left and right bands of one field row: v[0] = 0.9 v[1], v[1] = 0.9 v[2], v[134] = 0.9 v[133], v[135] = 0.9 v[134].
static inline void damp_row_ends(float* row) {
    row[0] = 0.9f * row[1];
    row[1] = 0.9f * row[2];
    row[GRID_W - 2] = 0.9f * row[GRID_W - 3];
    row[GRID_W - 1] = 0.9f * row[GRID_W - 2];
}

static inline void damp_rows(float* v) {
    constexpr int W = GRID_W;
    for (int cx = 0; cx < W; cx++) v[cx] = 0.9f * v[W + cx];
    for (int cx = 0; cx < W; cx++) v[W + cx] = 0.9f * v[2 * W + cx];
    for (int cx = 0; cx < W; cx++) v[(GRID_H - 2) * W + cx] = 0.9f * v[(GRID_H - 3) * W + cx];
    for (int cx = 0; cx < W; cx++) v[(GRID_H - 1) * W + cx] = 0.9f * v[(GRID_H - 2) * W + cx];
}

// Zeroes the four faces of a blocked cell (1 <= cx, 1 <= cy).
static inline void stop_faces(int c) {
    air.vx[c] = 0.0f;
    air.vx[c - 1] = 0.0f;
    air.vy[c] = 0.0f;
    air.vy[c - GRID_W] = 0.0f;
}

static void prepare_fields() {
    for (int cy = 0; cy < GRID_H; cy++) {
        float* p = air.pressure + cy * GRID_W;
        p[0] = p[0] * 0.8f;
        p[1] = p[1] * 0.8f;
        p[2] = p[2] * 0.8f;
        p[GRID_W - 2] = p[GRID_W - 2] * 0.8f;
        p[GRID_W - 1] = p[GRID_W - 1] * 0.8f;
        damp_row_ends(air.vx + cy * GRID_W);
        damp_row_ends(air.vy + cy * GRID_W);
    }
    static const int pressure_rows[5] = {0, 1, 2, GRID_H - 2, GRID_H - 1};
    for (int r : pressure_rows) {
        float* p = air.pressure + r * GRID_W;
        for (int cx = 0; cx < GRID_W; cx++) p[cx] = p[cx] * 0.8f;
    }
    damp_rows(air.vx);
    damp_rows(air.vy);
    // Air-tight walls, row 0 and column 0 excepted; the order of the zeroing does not matter.
#if ZUBRIK_SSE2
    for (int c0 = 0; c0 < GRID_CELLS; c0 += 16) {
        for (unsigned bits = (unsigned)_mm_movemask_epi8(air_blocked16(c0)); bits; bits &= bits - 1) {
            int c = c0 + __builtin_ctz(bits);
            if (c >= GRID_W && c % GRID_W != 0) stop_faces(c);
        }
    }
#else
    for (int cy = 1; cy < GRID_H; cy++)
        for (int cx = 1; cx < GRID_W; cx++)
            if (air_blocked(cx, cy)) stop_faces(cy * GRID_W + cx);
#endif
}

// Phase 1 for one cell: pressure from the divergence of the staggered velocity.
static inline void divergence_cell(int c) {
    air.pressure[c] =
        0.9999f * air.pressure[c] + 0.3f * ((air.vx[c - 1] - air.vx[c]) + (air.vy[c - GRID_W] - air.vy[c]));
}

// Phase 2 for one cell: velocity from the pressure gradient; faces touching a blocked cell carry nothing.
static inline void gradient_cell(int c) {
    float nvx = 0.999f * air.vx[c] + 0.4f * (air.pressure[c] - air.pressure[c + 1]);
    float nvy = 0.999f * air.vy[c] + 0.4f * (air.pressure[c] - air.pressure[c + GRID_W]);
    air.vx[c] = (cell_blocked[c] | cell_blocked[c + 1]) ? 0.0f : nvx;
    air.vy[c] = (cell_blocked[c] | cell_blocked[c + GRID_W]) ? 0.0f : nvy;
}

// Rows and columns 1.. (row 0 and column 0 keep their pressure in this phase).
static void divergence_phase_scalar() {
    for (int cy = 1; cy < GRID_H; cy++)
        for (int cx = 1; cx < GRID_W; cx++) divergence_cell(cy * GRID_W + cx);
}

// Rows and columns ..94 and ..134 (row 95 and column 135 keep their velocity in this phase).
static void gradient_phase_scalar() {
    for (int cy = 0; cy < GRID_H - 1; cy++)
        for (int cx = 0; cx < GRID_W - 1; cx++) gradient_cell(cy * GRID_W + cx);
}

#if ZUBRIK_SSE2
static void divergence_phase() {
    const __m128 keep = _mm_set1_ps(0.9999f), gain = _mm_set1_ps(0.3f);
    for (int cy = 1; cy < GRID_H; cy++) {
        int cx = 1;
        for (; cx + 3 < GRID_W; cx += 4) {
            int c = cy * GRID_W + cx;
            __m128 vx = _mm_loadu_ps(air.vx + c), vy = _mm_loadu_ps(air.vy + c);
            __m128 div = _mm_add_ps(_mm_sub_ps(_mm_loadu_ps(air.vx + c - 1), vx),
                                    _mm_sub_ps(_mm_loadu_ps(air.vy + c - GRID_W), vy));
            _mm_storeu_ps(air.pressure + c, _mm_add_ps(_mm_mul_ps(keep, _mm_loadu_ps(air.pressure + c)), _mm_mul_ps(gain, div)));
        }
        for (; cx < GRID_W; cx++) divergence_cell(cy * GRID_W + cx);
    }
}

static void gradient_phase() {
    const __m128 keep = _mm_set1_ps(0.999f), gain = _mm_set1_ps(0.4f);
    for (int cy = 0; cy < GRID_H - 1; cy++) {
        int cx = 0;
        for (; cx + 3 < GRID_W - 1; cx += 4) {
            int c = cy * GRID_W + cx;
            __m128 p = _mm_loadu_ps(air.pressure + c);
            __m128 nvx = _mm_add_ps(_mm_mul_ps(keep, _mm_loadu_ps(air.vx + c)),
                                    _mm_mul_ps(gain, _mm_sub_ps(p, _mm_loadu_ps(air.pressure + c + 1))));
            __m128 nvy = _mm_add_ps(_mm_mul_ps(keep, _mm_loadu_ps(air.vy + c)),
                                    _mm_mul_ps(gain, _mm_sub_ps(p, _mm_loadu_ps(air.pressure + c + GRID_W))));
            __m128i b = _mm_loadu_si128((const __m128i*)(cell_blocked + c));
            __m128 bx = _mm_castsi128_ps(_mm_or_si128(b, _mm_loadu_si128((const __m128i*)(cell_blocked + c + 1))));
            __m128 by = _mm_castsi128_ps(_mm_or_si128(b, _mm_loadu_si128((const __m128i*)(cell_blocked + c + GRID_W))));
            _mm_storeu_ps(air.vx + c, _mm_andnot_ps(bx, nvx));
            _mm_storeu_ps(air.vy + c, _mm_andnot_ps(by, nvy));
        }
        for (; cx < GRID_W - 1; cx++) gradient_cell(cy * GRID_W + cx);
    }
}
#else
static void divergence_phase() { divergence_phase_scalar(); }
static void gradient_phase() { gradient_phase_scalar(); }
#endif

static void copy_back() {
    std::memcpy(air.vx, air.next_vx, sizeof air.vx);
    std::memcpy(air.vy, air.next_vy, sizeof air.vy);
    std::memcpy(air.pressure, air.next_pressure, sizeof air.pressure);
}

static inline float clamp_air(float v) {
    v = v < AIR_LIMIT ? v : AIR_LIMIT;
    return v > -AIR_LIMIT ? v : -AIR_LIMIT;
}

// Phase 3 for one cell: blur with mirrored walls and ring, advection, fan, clamp, into the scratch grids.
static void blur_advect_cell(int cx, int cy) {
    int c = cy * GRID_W + cx;
    float bvx = 0.0f, bvy = 0.0f, bp = 0.0f;
    for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
            int nx = cx + dx, ny = cy + dy;
            int s = c;
            if (nx >= 1 && nx <= GRID_W - 2 && ny >= 1 && ny <= GRID_H - 2 && !cell_blocked[ny * GRID_W + nx])
                s = ny * GRID_W + nx;
            float w = air.blur_kernel[dy + 1][dx + 1];
            bvx = bvx + w * air.vx[s];
            bvy = bvy + w * air.vy[s];
            bp = bp + w * air.pressure[s];
        }
    }
    float sx = (float)cx - 0.7f * bvx;
    float sy = (float)cy - 0.7f * bvy;
    // Truncation of sx lies in 2..132 exactly when 2 <= sx < 133 (and likewise for sy); testing the floats
    // keeps a stray huge value from overflowing the conversion.
    if (sx >= 2.0f && sx < 133.0f && sy >= 2.0f && sy < 93.0f) {
        int i = (int)sx, j = (int)sy;
        float fx = sx - (float)i, fy = sy - (float)j;
        int a = j * GRID_W + i;
        float w00 = (1.0f - fx) * (1.0f - fy), w01 = fx * (1.0f - fy), w10 = (1.0f - fx) * fy, w11 = fx * fy;
        float lx = w00 * air.vx[a] + w01 * air.vx[a + 1] + w10 * air.vx[a + GRID_W] + w11 * air.vx[a + GRID_W + 1];
        float ly = w00 * air.vy[a] + w01 * air.vy[a + 1] + w10 * air.vy[a + GRID_W] + w11 * air.vy[a + GRID_W + 1];
        bvx = 0.7f * bvx + 0.3f * lx;
        bvy = 0.7f * bvy + 0.3f * ly;
    }
    if (fan_cell[c]) {
        bvx = bvx + air.fan_vx[c];
        bvy = bvy + air.fan_vy[c];
    }
    air.next_vx[c] = clamp_air(bvx);
    air.next_vy[c] = clamp_air(bvy);
    air.next_pressure[c] = clamp_air(bp);
}

static void blur_advect_scalar() {
    for (int cy = 0; cy < GRID_H; cy++)
        for (int cx = 0; cx < GRID_W; cx++) blur_advect_cell(cx, cy);
}

#if ZUBRIK_SSE2
static inline __m128 select_ps(__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
static inline __m128 load_mask(const int32_t* p) { return _mm_castsi128_ps(_mm_loadu_si128((const __m128i*)p)); }

// Offsets of the eight neighbours in the order of the blur sum (the centre sits between the fourth and fifth).
static constexpr int neighbour_offset[8] = {-GRID_W - 1, -GRID_W, -GRID_W + 1, -1, 1, GRID_W - 1, GRID_W, GRID_W + 1};

// The bilinear samples a[idx], a[idx + 1] of four lanes, as two vectors.
static inline void load_pairs(const float* a, int i0, int i1, int i2, int i3, __m128& left, __m128& right) {
    __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64*)(a + i0)), (const __m64*)(a + i1));
    __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64*)(a + i2)), (const __m64*)(a + i3));
    left = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    right = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
}

// Phase 3 for the four cells cx..cx+3 of an interior row (1 <= cy <= 94, 1 <= cx, cx + 3 <= 134): every
// neighbour index then lies inside the grid, and the lanes compute exactly what blur_advect_cell does.
static inline void blur_advect4(int cx, int cy) {
    const int c = cy * GRID_W + cx;
    const __m128 cvx = _mm_loadu_ps(air.vx + c), cvy = _mm_loadu_ps(air.vy + c), cp = _mm_loadu_ps(air.pressure + c);
    const float* k = &air.blur_kernel[0][0];
    __m128 m[8];
    __m128 all = load_mask(sample_ok + c + neighbour_offset[0]);
    m[0] = all;
    for (int n = 1; n < 8; n++) {
        m[n] = load_mask(sample_ok + c + neighbour_offset[n]);
        all = _mm_and_ps(all, m[n]);
    }
    const bool open = _mm_movemask_ps(all) == 0xF;
    __m128 bvx = _mm_setzero_ps(), bvy = _mm_setzero_ps(), bp = _mm_setzero_ps();
    for (int t = 0; t < 9; t++) {
        const __m128 w = _mm_set1_ps(k[t]);
        __m128 svx = cvx, svy = cvy, sp = cp;
        if (t != 4) {
            const int n = t < 4 ? t : t - 1;
            const int q = c + neighbour_offset[n];
            svx = _mm_loadu_ps(air.vx + q);
            svy = _mm_loadu_ps(air.vy + q);
            sp = _mm_loadu_ps(air.pressure + q);
            if (!open) {
                svx = select_ps(m[n], svx, cvx);
                svy = select_ps(m[n], svy, cvy);
                sp = select_ps(m[n], sp, cp);
            }
        }
        bvx = _mm_add_ps(bvx, _mm_mul_ps(w, svx));
        bvy = _mm_add_ps(bvy, _mm_mul_ps(w, svy));
        bp = _mm_add_ps(bp, _mm_mul_ps(w, sp));
    }
    const __m128 k07 = _mm_set1_ps(0.7f), k03 = _mm_set1_ps(0.3f);
    const __m128 cxf = _mm_setr_ps((float)cx, (float)(cx + 1), (float)(cx + 2), (float)(cx + 3));
    const __m128 cyf = _mm_set1_ps((float)cy);
    const __m128 sx = _mm_sub_ps(cxf, _mm_mul_ps(k07, bvx));
    const __m128 sy = _mm_sub_ps(cyf, _mm_mul_ps(k07, bvy));
    const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, _mm_set1_ps(2.0f)), _mm_cmplt_ps(sx, _mm_set1_ps(133.0f))),
                                 _mm_and_ps(_mm_cmpge_ps(sy, _mm_set1_ps(2.0f)), _mm_cmplt_ps(sy, _mm_set1_ps(93.0f))));
    if (_mm_movemask_ps(in)) {
        const __m128i iv = _mm_cvttps_epi32(sx), jv = _mm_cvttps_epi32(sy);
        const __m128 fx = _mm_sub_ps(sx, _mm_cvtepi32_ps(iv)), fy = _mm_sub_ps(sy, _mm_cvtepi32_ps(jv));
        // Lanes out of range read their own cell (always inside the grid) and are discarded below.
        __m128i idx = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(jv, 7), _mm_slli_epi32(jv, 3)), iv);
        const __m128i own = _mm_add_epi32(_mm_set1_epi32(c), _mm_setr_epi32(0, 1, 2, 3));
        const __m128i inm = _mm_castps_si128(in);
        idx = _mm_or_si128(_mm_and_si128(inm, idx), _mm_andnot_si128(inm, own));
        const int a0 = _mm_cvtsi128_si32(idx), a1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0x55));
        const int a2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0xAA)), a3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0xFF));
        __m128 x00, x01, x10, x11, y00, y01, y10, y11;
        load_pairs(air.vx, a0, a1, a2, a3, x00, x01);
        load_pairs(air.vx + GRID_W, a0, a1, a2, a3, x10, x11);
        load_pairs(air.vy, a0, a1, a2, a3, y00, y01);
        load_pairs(air.vy + GRID_W, a0, a1, a2, a3, y10, y11);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 ofx = _mm_sub_ps(one, fx), ofy = _mm_sub_ps(one, fy);
        const __m128 w00 = _mm_mul_ps(ofx, ofy), w01 = _mm_mul_ps(fx, ofy), w10 = _mm_mul_ps(ofx, fy), w11 = _mm_mul_ps(fx, fy);
        const __m128 lx = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, x00), _mm_mul_ps(w01, x01)), _mm_mul_ps(w10, x10)), _mm_mul_ps(w11, x11));
        const __m128 ly = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, y00), _mm_mul_ps(w01, y01)), _mm_mul_ps(w10, y10)), _mm_mul_ps(w11, y11));
        bvx = select_ps(in, _mm_add_ps(_mm_mul_ps(k07, bvx), _mm_mul_ps(k03, lx)), bvx);
        bvy = select_ps(in, _mm_add_ps(_mm_mul_ps(k07, bvy), _mm_mul_ps(k03, ly)), bvy);
    }
    if (any_fan) {
        const __m128 fm = load_mask(fan_cell + c);
        if (_mm_movemask_ps(fm)) {
            bvx = select_ps(fm, _mm_add_ps(bvx, _mm_loadu_ps(air.fan_vx + c)), bvx);
            bvy = select_ps(fm, _mm_add_ps(bvy, _mm_loadu_ps(air.fan_vy + c)), bvy);
        }
    }
    const __m128 hi = _mm_set1_ps(AIR_LIMIT), lo = _mm_set1_ps(-AIR_LIMIT);
    // min(v, hi) is v < hi ? v : hi and max(v, lo) is v > lo ? v : lo, as in clamp_air.
    _mm_storeu_ps(air.next_vx + c, _mm_max_ps(_mm_min_ps(bvx, hi), lo));
    _mm_storeu_ps(air.next_vy + c, _mm_max_ps(_mm_min_ps(bvy, hi), lo));
    _mm_storeu_ps(air.next_pressure + c, _mm_max_ps(_mm_min_ps(bp, hi), lo));
}

#if ZUBRIK_AVX2
#define AIR_HAVE_AVX2 1
#include <immintrin.h>

// The bilinear samples a[idx[n]], a[idx[n] + 1] of eight lanes, as two vectors.
__attribute__((target("avx2"))) static inline void load_pairs8(const float* a, const int32_t* idx, __m256& left,
                                                               __m256& right) {
    __m128 lo, hi, lo2, hi2;
    load_pairs(a, idx[0], idx[1], idx[2], idx[3], lo, hi);
    load_pairs(a, idx[4], idx[5], idx[6], idx[7], lo2, hi2);
    left = _mm256_insertf128_ps(_mm256_castps128_ps256(lo), lo2, 1);
    right = _mm256_insertf128_ps(_mm256_castps128_ps256(hi), hi2, 1);
}

// The same as blur_advect4 for the eight cells cx..cx+7 (1 <= cy <= 94, 1 <= cx, cx + 7 <= 134), for
// processors with AVX2; the lanes do the same single-precision operations in the same order.
__attribute__((target("avx2"))) static inline void blur_advect8(int cx, int cy) {
    const int c = cy * GRID_W + cx;
    const __m256 cvx = _mm256_loadu_ps(air.vx + c), cvy = _mm256_loadu_ps(air.vy + c);
    const __m256 cp = _mm256_loadu_ps(air.pressure + c);
    const float* k = &air.blur_kernel[0][0];
    __m256 m[8];
    __m256 all = _mm256_castsi256_ps(_mm256_loadu_si256((const __m256i*)(sample_ok + c + neighbour_offset[0])));
    m[0] = all;
    for (int n = 1; n < 8; n++) {
        m[n] = _mm256_castsi256_ps(_mm256_loadu_si256((const __m256i*)(sample_ok + c + neighbour_offset[n])));
        all = _mm256_and_ps(all, m[n]);
    }
    const bool open = _mm256_movemask_ps(all) == 0xFF;
    __m256 bvx = _mm256_setzero_ps(), bvy = _mm256_setzero_ps(), bp = _mm256_setzero_ps();
    for (int t = 0; t < 9; t++) {
        const __m256 w = _mm256_set1_ps(k[t]);
        __m256 svx = cvx, svy = cvy, sp = cp;
        if (t != 4) {
            const int n = t < 4 ? t : t - 1;
            const int q = c + neighbour_offset[n];
            svx = _mm256_loadu_ps(air.vx + q);
            svy = _mm256_loadu_ps(air.vy + q);
            sp = _mm256_loadu_ps(air.pressure + q);
            if (!open) {
                svx = _mm256_blendv_ps(cvx, svx, m[n]);
                svy = _mm256_blendv_ps(cvy, svy, m[n]);
                sp = _mm256_blendv_ps(cp, sp, m[n]);
            }
        }
        bvx = _mm256_add_ps(bvx, _mm256_mul_ps(w, svx));
        bvy = _mm256_add_ps(bvy, _mm256_mul_ps(w, svy));
        bp = _mm256_add_ps(bp, _mm256_mul_ps(w, sp));
    }
    const __m256 k07 = _mm256_set1_ps(0.7f), k03 = _mm256_set1_ps(0.3f);
    const __m256 cxf = _mm256_add_ps(_mm256_set1_ps((float)cx), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 cyf = _mm256_set1_ps((float)cy);
    const __m256 sx = _mm256_sub_ps(cxf, _mm256_mul_ps(k07, bvx));
    const __m256 sy = _mm256_sub_ps(cyf, _mm256_mul_ps(k07, bvy));
    const __m256 in = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(sx, _mm256_set1_ps(2.0f), _CMP_GE_OQ), _mm256_cmp_ps(sx, _mm256_set1_ps(133.0f), _CMP_LT_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(sy, _mm256_set1_ps(2.0f), _CMP_GE_OQ), _mm256_cmp_ps(sy, _mm256_set1_ps(93.0f), _CMP_LT_OQ)));
    if (_mm256_movemask_ps(in)) {
        const __m256i iv = _mm256_cvttps_epi32(sx), jv = _mm256_cvttps_epi32(sy);
        const __m256 fx = _mm256_sub_ps(sx, _mm256_cvtepi32_ps(iv)), fy = _mm256_sub_ps(sy, _mm256_cvtepi32_ps(jv));
        __m256i idx = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(jv, 7), _mm256_slli_epi32(jv, 3)), iv);
        const __m256i own = _mm256_add_epi32(_mm256_set1_epi32(c), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        idx = _mm256_blendv_epi8(own, idx, _mm256_castps_si256(in));
        alignas(32) int32_t a[8];
        _mm256_store_si256((__m256i*)a, idx);
        __m256 x00, x01, x10, x11, y00, y01, y10, y11;
        load_pairs8(air.vx, a, x00, x01);
        load_pairs8(air.vx + GRID_W, a, x10, x11);
        load_pairs8(air.vy, a, y00, y01);
        load_pairs8(air.vy + GRID_W, a, y10, y11);
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 ofx = _mm256_sub_ps(one, fx), ofy = _mm256_sub_ps(one, fy);
        const __m256 w00 = _mm256_mul_ps(ofx, ofy), w01 = _mm256_mul_ps(fx, ofy);
        const __m256 w10 = _mm256_mul_ps(ofx, fy), w11 = _mm256_mul_ps(fx, fy);
        const __m256 lx = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w00, x00), _mm256_mul_ps(w01, x01)),
                                                      _mm256_mul_ps(w10, x10)),
                                        _mm256_mul_ps(w11, x11));
        const __m256 ly = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w00, y00), _mm256_mul_ps(w01, y01)),
                                                      _mm256_mul_ps(w10, y10)),
                                        _mm256_mul_ps(w11, y11));
        bvx = _mm256_blendv_ps(bvx, _mm256_add_ps(_mm256_mul_ps(k07, bvx), _mm256_mul_ps(k03, lx)), in);
        bvy = _mm256_blendv_ps(bvy, _mm256_add_ps(_mm256_mul_ps(k07, bvy), _mm256_mul_ps(k03, ly)), in);
    }
    if (any_fan) {
        const __m256 fm = _mm256_castsi256_ps(_mm256_loadu_si256((const __m256i*)(fan_cell + c)));
        if (_mm256_movemask_ps(fm)) {
            bvx = _mm256_blendv_ps(bvx, _mm256_add_ps(bvx, _mm256_loadu_ps(air.fan_vx + c)), fm);
            bvy = _mm256_blendv_ps(bvy, _mm256_add_ps(bvy, _mm256_loadu_ps(air.fan_vy + c)), fm);
        }
    }
    const __m256 hi8 = _mm256_set1_ps(AIR_LIMIT), lo8 = _mm256_set1_ps(-AIR_LIMIT);
    _mm256_storeu_ps(air.next_vx + c, _mm256_max_ps(_mm256_min_ps(bvx, hi8), lo8));
    _mm256_storeu_ps(air.next_vy + c, _mm256_max_ps(_mm256_min_ps(bvy, hi8), lo8));
    _mm256_storeu_ps(air.next_pressure + c, _mm256_max_ps(_mm256_min_ps(bp, hi8), lo8));
}

// Phases 1 and 2 as divergence_phase and gradient_phase do them, eight cells at a time (the lanes do each
// cell's operations in the same order; no cell of a phase reads what another cell of it writes).
__attribute__((target("avx2"))) static void divergence_phase_avx2() {
    const __m256 keep = _mm256_set1_ps(0.9999f), gain = _mm256_set1_ps(0.3f);
    for (int cy = 1; cy < GRID_H; cy++) {
        int cx = 1;
        for (; cx + 7 < GRID_W; cx += 8) {
            const int c = cy * GRID_W + cx;
            const __m256 vx = _mm256_loadu_ps(air.vx + c), vy = _mm256_loadu_ps(air.vy + c);
            const __m256 div = _mm256_add_ps(_mm256_sub_ps(_mm256_loadu_ps(air.vx + c - 1), vx),
                                             _mm256_sub_ps(_mm256_loadu_ps(air.vy + c - GRID_W), vy));
            _mm256_storeu_ps(air.pressure + c,
                             _mm256_add_ps(_mm256_mul_ps(keep, _mm256_loadu_ps(air.pressure + c)), _mm256_mul_ps(gain, div)));
        }
        for (; cx < GRID_W; cx++) divergence_cell(cy * GRID_W + cx);
    }
}

__attribute__((target("avx2"))) static void gradient_phase_avx2() {
    const __m256 keep = _mm256_set1_ps(0.999f), gain = _mm256_set1_ps(0.4f);
    for (int cy = 0; cy < GRID_H - 1; cy++) {
        int cx = 0;
        for (; cx + 7 < GRID_W - 1; cx += 8) {
            const int c = cy * GRID_W + cx;
            const __m256 p = _mm256_loadu_ps(air.pressure + c);
            const __m256 nvx = _mm256_add_ps(_mm256_mul_ps(keep, _mm256_loadu_ps(air.vx + c)),
                                             _mm256_mul_ps(gain, _mm256_sub_ps(p, _mm256_loadu_ps(air.pressure + c + 1))));
            const __m256 nvy = _mm256_add_ps(_mm256_mul_ps(keep, _mm256_loadu_ps(air.vy + c)),
                                             _mm256_mul_ps(gain, _mm256_sub_ps(p, _mm256_loadu_ps(air.pressure + c + GRID_W))));
            const __m256i b = _mm256_loadu_si256((const __m256i*)(cell_blocked + c));
            const __m256 bx = _mm256_castsi256_ps(_mm256_or_si256(b, _mm256_loadu_si256((const __m256i*)(cell_blocked + c + 1))));
            const __m256 by =
                _mm256_castsi256_ps(_mm256_or_si256(b, _mm256_loadu_si256((const __m256i*)(cell_blocked + c + GRID_W))));
            _mm256_storeu_ps(air.vx + c, _mm256_andnot_ps(bx, nvx));
            _mm256_storeu_ps(air.vy + c, _mm256_andnot_ps(by, nvy));
        }
        for (; cx < GRID_W - 1; cx++) gradient_cell(cy * GRID_W + cx);
    }
}

__attribute__((target("avx2"))) static void blur_advect_rows_avx2() {
    for (int cy = 1; cy < GRID_H - 1; cy++) {
        // Columns 1..134 as 16 groups of eight plus one group at 127 that repeats cells 127 and 128.
        for (int cx = 1; cx + 7 <= GRID_W - 2; cx += 8) blur_advect8(cx, cy);
        blur_advect8(GRID_W - 9, cy);
    }
}
#endif

int air_vector_lanes = -1;

static int best_vector_lanes() {
#ifdef AIR_HAVE_AVX2
    if (processor_has_avx2()) return 8;
#endif
    return 4;
}

// Phases 1 and 2 with the lanes the blur uses.
static void divergence_and_gradient() {
    if (air_vector_lanes < 0) air_vector_lanes = best_vector_lanes();
#ifdef AIR_HAVE_AVX2
    if (air_vector_lanes == 8) {
        divergence_phase_avx2();
        gradient_phase_avx2();
        return;
    }
#endif
    divergence_phase();
    gradient_phase();
}

static void blur_advect_vector() {
    for (int cx = 0; cx < GRID_W; cx++) {
        blur_advect_cell(cx, 0);
        blur_advect_cell(cx, GRID_H - 1);
    }
    for (int cy = 1; cy < GRID_H - 1; cy++) {
        blur_advect_cell(0, cy);
        blur_advect_cell(GRID_W - 1, cy);
    }
    if (air_vector_lanes < 0) air_vector_lanes = best_vector_lanes();
#ifdef AIR_HAVE_AVX2
    if (air_vector_lanes == 8) {
        blur_advect_rows_avx2();
        return;
    }
#endif
    for (int cy = 1; cy < GRID_H - 1; cy++) {
        // Columns 1..134 as 33 groups of four plus one group at 131 that repeats cells 131 and 132 (same result).
        for (int cx = 1; cx + 3 <= GRID_W - 2; cx += 4) blur_advect4(cx, cy);
        blur_advect4(GRID_W - 5, cy);
    }
}
#else
// The portable twin of blur_advect4 and its rows: the same four lanes in the compiler's generic vectors,
// which every target compiles (to its own vector instructions where it has them), with the same operations in
// the same order.
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

static inline Floats4 load_floats4(const float* p) {
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
static inline Ints4 load_ints4(const int32_t* p) {
    Ints4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
static inline void store_floats4(float* p, Floats4 v) { std::memcpy(p, &v, sizeof v); }
static inline Floats4 select4(Ints4 m, Floats4 a, Floats4 b) { return (Floats4)(((Ints4)a & m) | ((Ints4)b & ~m)); }
static inline bool any_lane(Ints4 m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }
static inline bool all_lanes(Ints4 m) { return (m[0] & m[1] & m[2] & m[3]) != 0; }
// a[idx + offset] of each lane.
static inline Floats4 gather4(const float* a, Ints4 idx, int offset) {
    return Floats4{a[idx[0] + offset], a[idx[1] + offset], a[idx[2] + offset], a[idx[3] + offset]};
}
// min(v, hi) as v < hi ? v : hi, then max(v, lo) as v > lo ? v : lo: clamp_air's order, NaN to the limit.
static inline Floats4 clamp_air4(Floats4 v) {
    v = select4(v < AIR_LIMIT, v, Floats4{} + AIR_LIMIT);
    return select4(v > -AIR_LIMIT, v, Floats4{} - AIR_LIMIT);
}

static constexpr int neighbour_offset[8] = {-GRID_W - 1, -GRID_W, -GRID_W + 1, -1, 1, GRID_W - 1, GRID_W, GRID_W + 1};

// Phase 3 for the four cells cx..cx+3 of an interior row, as blur_advect4.
static inline void blur_advect4_portable(int cx, int cy) {
    const int c = cy * GRID_W + cx;
    const Floats4 cvx = load_floats4(air.vx + c), cvy = load_floats4(air.vy + c), cp = load_floats4(air.pressure + c);
    const float* k = &air.blur_kernel[0][0];
    Ints4 m[8];
    Ints4 all = m[0] = load_ints4(sample_ok + c + neighbour_offset[0]);
    for (int n = 1; n < 8; n++) {
        m[n] = load_ints4(sample_ok + c + neighbour_offset[n]);
        all &= m[n];
    }
    const bool open = all_lanes(all);
    Floats4 bvx = {}, bvy = {}, bp = {};
    for (int t = 0; t < 9; t++) {
        const float w = k[t];
        Floats4 svx = cvx, svy = cvy, sp = cp;
        if (t != 4) {
            const int n = t < 4 ? t : t - 1;
            const int q = c + neighbour_offset[n];
            svx = load_floats4(air.vx + q);
            svy = load_floats4(air.vy + q);
            sp = load_floats4(air.pressure + q);
            if (!open) {
                svx = select4(m[n], svx, cvx);
                svy = select4(m[n], svy, cvy);
                sp = select4(m[n], sp, cp);
            }
        }
        bvx = bvx + w * svx;
        bvy = bvy + w * svy;
        bp = bp + w * sp;
    }
    const Floats4 cxf = {(float)cx, (float)(cx + 1), (float)(cx + 2), (float)(cx + 3)};
    const Floats4 sx = cxf - 0.7f * bvx, sy = (float)cy - 0.7f * bvy;
    const Ints4 in = (sx >= 2.0f) & (sx < 133.0f) & (sy >= 2.0f) & (sy < 93.0f);
    if (any_lane(in)) {
        // Lanes out of range sample cell (2, 2) (inside the grid) and are discarded below.
        const Floats4 two = Floats4{} + 2.0f;
        const Floats4 ix = select4(in, sx, two), jy = select4(in, sy, two);
        const Ints4 iv = __builtin_convertvector(ix, Ints4), jv = __builtin_convertvector(jy, Ints4);
        const Floats4 fx = ix - __builtin_convertvector(iv, Floats4), fy = jy - __builtin_convertvector(jv, Floats4);
        const Ints4 idx = jv * GRID_W + iv;
        const Floats4 ofx = 1.0f - fx, ofy = 1.0f - fy;
        const Floats4 w00 = ofx * ofy, w01 = fx * ofy, w10 = ofx * fy, w11 = fx * fy;
        const Floats4 lx = w00 * gather4(air.vx, idx, 0) + w01 * gather4(air.vx, idx, 1) +
                           w10 * gather4(air.vx, idx, GRID_W) + w11 * gather4(air.vx, idx, GRID_W + 1);
        const Floats4 ly = w00 * gather4(air.vy, idx, 0) + w01 * gather4(air.vy, idx, 1) +
                           w10 * gather4(air.vy, idx, GRID_W) + w11 * gather4(air.vy, idx, GRID_W + 1);
        bvx = select4(in, 0.7f * bvx + 0.3f * lx, bvx);
        bvy = select4(in, 0.7f * bvy + 0.3f * ly, bvy);
    }
    if (any_fan) {
        const Ints4 fm = load_ints4(fan_cell + c);
        if (any_lane(fm)) {
            bvx = select4(fm, bvx + load_floats4(air.fan_vx + c), bvx);
            bvy = select4(fm, bvy + load_floats4(air.fan_vy + c), bvy);
        }
    }
    store_floats4(air.next_vx + c, clamp_air4(bvx));
    store_floats4(air.next_vy + c, clamp_air4(bvy));
    store_floats4(air.next_pressure + c, clamp_air4(bp));
}

static void blur_advect_vector() {
    for (int cx = 0; cx < GRID_W; cx++) {
        blur_advect_cell(cx, 0);
        blur_advect_cell(cx, GRID_H - 1);
    }
    for (int cy = 1; cy < GRID_H - 1; cy++) {
        blur_advect_cell(0, cy);
        blur_advect_cell(GRID_W - 1, cy);
    }
    for (int cy = 1; cy < GRID_H - 1; cy++) {
        // Columns 1..134 as 33 groups of four plus one group at 131 that repeats cells 131 and 132 (same result).
        for (int cx = 1; cx + 3 <= GRID_W - 2; cx += 4) blur_advect4_portable(cx, cy);
        blur_advect4_portable(GRID_W - 5, cy);
    }
}

int air_vector_lanes = 4;
static void divergence_and_gradient() {
    divergence_phase();
    gradient_phase();
}
#endif

void air_prepare() {
    if (!air_at_rest()) prepare_fields();
}

// The scratch grids are left as they were when the air is at rest: nothing reads them between steps.
static void step_fields() {
    build_masks();
    divergence_and_gradient();
    blur_advect_vector();
    copy_back();
}

void air_step() {
    if (!air_at_rest()) step_fields();
}

void air_frame(bool paused) {
    if (air_at_rest()) return;
    prepare_fields();
    if (!paused) step_fields();
}

void air_step_partial(int phases) {
    build_masks_scalar();
    if (phases >= 1) divergence_phase_scalar();
    if (phases >= 2) gradient_phase_scalar();
    if (phases >= 3) blur_advect_scalar();
    if (phases >= 4) copy_back();
}

void air_step_scalar() {
    build_masks_scalar();
    divergence_phase_scalar();
    gradient_phase_scalar();
    blur_advect_scalar();
    copy_back();
}
