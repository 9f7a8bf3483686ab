// The air model: edge damping, divergence, pressure gradient, mirrored 3 x 3 blur, semi-Lagrangian
// advection of velocity and fans. Single-precision formulas in the written order, so that the SSE2 path
// and the plain loops give the same bits.
#include "sim/air.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include "sim/walls.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

AirGrid air;

// Per-cell masks (all bits set or zero) derived from the wall and charge maps at the start of each call.
alignas(16) static int32_t cell_blocked[GRID_CELLS];   // air_blocked
alignas(16) static int32_t sample_ok[GRID_CELLS];      // the blur may sample this cell: interior and not blocked
alignas(16) static int32_t fan_cell[GRID_CELLS];       // WALL_FAN
static int fan_count;

bool air_blocked(int cx, int cy) {
    int c = cy * GRID_W + cx;
    uint8_t w = wall_map.code[c];
    return w == WALL_SOLID || w == WALL_CONDUCTOR || (w == WALL_EWALL && charge_map.charge[c] == 0);
}

static void build_masks() {
    fan_count = 0;
    for (int c = 0; c < GRID_CELLS; c++) {
        uint8_t w = wall_map.code[c];
        bool b = w == WALL_SOLID || w == WALL_CONDUCTOR || (w == WALL_EWALL && charge_map.charge[c] == 0);
        cell_blocked[c] = b ? -1 : 0;
        sample_ok[c] = b ? 0 : -1;
        fan_cell[c] = w == WALL_FAN ? -1 : 0;
        fan_count += w == WALL_FAN;
    }
    // The outer ring is never sampled by a neighbour.
    for (int cx = 0; cx < GRID_W; cx++) {
        sample_ok[cx] = 0;
        sample_ok[(GRID_H - 1) * GRID_W + cx] = 0;
    }
    for (int cy = 0; cy < GRID_H; cy++) {
        sample_ok[cy * GRID_W] = 0;
        sample_ok[cy * GRID_W + GRID_W - 1] = 0;
    }
}

void air_init_kernel() {
    float sum = 0.0f;
    for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
            float w = expf(-2.0f * (float)(dx * dx + dy * dy));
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

void air_prepare() {
    build_masks();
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
    for (int cy = 1; cy < GRID_H; cy++) {
        for (int cx = 1; cx < GRID_W; cx++) {
            int c = cy * GRID_W + cx;
            if (!cell_blocked[c]) continue;
            air.vx[c] = 0.0f;
            air.vx[c - 1] = 0.0f;
            air.vy[c] = 0.0f;
            air.vy[c - GRID_W] = 0.0f;
        }
    }
}

// Phase 1: pressure from the divergence of the staggered velocity (rows and columns 1..).
static void divergence_phase() {
    for (int cy = 1; cy < GRID_H; cy++) {
        int row = cy * GRID_W;
        for (int cx = 1; cx < GRID_W; cx++) {
            int c = row + cx;
            air.pressure[c] =
                0.9999f * air.pressure[c] + 0.3f * ((air.vx[c - 1] - air.vx[c]) + (air.vy[c - GRID_W] - air.vy[c]));
        }
    }
}

// Phase 2: velocity from the pressure gradient; faces touching a blocked cell carry nothing.
static void gradient_phase() {
    for (int cy = 0; cy < GRID_H - 1; cy++) {
        int row = cy * GRID_W;
        for (int cx = 0; cx < GRID_W - 1; cx++) {
            int c = row + cx;
            float nvx = 0.999f * air.vx[c] + 0.4f * (air.pressure[c] - air.pressure[c + 1]);
            float nvy = 0.999f * air.vy[c] + 0.4f * (air.pressure[c] - air.pressure[c + GRID_W]);
            air.vx[c] = (cell_blocked[c] | cell_blocked[c + 1]) ? 0.0f : nvx;
            air.vy[c] = (cell_blocked[c] | cell_blocked[c + GRID_W]) ? 0.0f : nvy;
        }
    }
}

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

#if defined(__SSE2__)
static inline __m128 select_ps(__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
static inline __m128 load_mask(const int32_t* p) { return _mm_castsi128_ps(_mm_loadu_si128((const __m128i*)p)); }

// Phase 3 for the four cells cx..cx+3 of an interior row (1 <= cy <= 94, 1 <= cx, cx + 3 <= 134): every
// neighbour index then lies inside the grid, and the lanes compute exactly what blur_advect_cell does.
static inline void blur_advect4(int cx, int cy) {
    int c = cy * GRID_W + cx;
    const __m128 cvx = _mm_loadu_ps(air.vx + c), cvy = _mm_loadu_ps(air.vy + c), cp = _mm_loadu_ps(air.pressure + c);
    __m128 bvx = _mm_setzero_ps(), bvy = _mm_setzero_ps(), bp = _mm_setzero_ps();
    for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
            const __m128 w = _mm_set1_ps(air.blur_kernel[dy + 1][dx + 1]);
            __m128 svx = cvx, svy = cvy, sp = cp;
            if (dx != 0 || dy != 0) {
                int n = c + dy * GRID_W + dx;
                __m128 m = load_mask(sample_ok + n);
                svx = select_ps(m, _mm_loadu_ps(air.vx + n), cvx);
                svy = select_ps(m, _mm_loadu_ps(air.vy + n), cvy);
                sp = select_ps(m, _mm_loadu_ps(air.pressure + n), cp);
            }
            bvx = _mm_add_ps(bvx, _mm_mul_ps(w, svx));
            bvy = _mm_add_ps(bvy, _mm_mul_ps(w, svy));
            bp = _mm_add_ps(bp, _mm_mul_ps(w, sp));
        }
    }
    const __m128 k07 = _mm_set1_ps(0.7f), k03 = _mm_set1_ps(0.3f);
    const __m128 cxf = _mm_setr_ps((float)cx, (float)(cx + 1), (float)(cx + 2), (float)(cx + 3));
    const __m128 cyf = _mm_set1_ps((float)cy);
    __m128 sx = _mm_sub_ps(cxf, _mm_mul_ps(k07, bvx));
    __m128 sy = _mm_sub_ps(cyf, _mm_mul_ps(k07, bvy));
    __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(sx, _mm_set1_ps(2.0f)), _mm_cmplt_ps(sx, _mm_set1_ps(133.0f))),
                           _mm_and_ps(_mm_cmpge_ps(sy, _mm_set1_ps(2.0f)), _mm_cmplt_ps(sy, _mm_set1_ps(93.0f))));
    int lanes = _mm_movemask_ps(in);
    if (lanes) {
        __m128i iv = _mm_cvttps_epi32(sx), jv = _mm_cvttps_epi32(sy);
        __m128 fx = _mm_sub_ps(sx, _mm_cvtepi32_ps(iv)), fy = _mm_sub_ps(sy, _mm_cvtepi32_ps(jv));
        alignas(16) int32_t ii[4], jj[4];
        _mm_store_si128((__m128i*)ii, iv);
        _mm_store_si128((__m128i*)jj, jv);
        alignas(16) float x00[4], x01[4], x10[4], x11[4], y00[4], y01[4], y10[4], y11[4];
        for (int l = 0; l < 4; l++) {
            int a = (lanes >> l & 1) ? jj[l] * GRID_W + ii[l] : c + l;
            x00[l] = air.vx[a];
            x01[l] = air.vx[a + 1];
            x10[l] = air.vx[a + GRID_W];
            x11[l] = air.vx[a + GRID_W + 1];
            y00[l] = air.vy[a];
            y01[l] = air.vy[a + 1];
            y10[l] = air.vy[a + GRID_W];
            y11[l] = air.vy[a + GRID_W + 1];
        }
        const __m128 one = _mm_set1_ps(1.0f);
        __m128 ofx = _mm_sub_ps(one, fx), ofy = _mm_sub_ps(one, fy);
        __m128 w00 = _mm_mul_ps(ofx, ofy), w01 = _mm_mul_ps(fx, ofy), w10 = _mm_mul_ps(ofx, fy), w11 = _mm_mul_ps(fx, fy);
        __m128 lx = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, _mm_load_ps(x00)), _mm_mul_ps(w01, _mm_load_ps(x01))),
                                          _mm_mul_ps(w10, _mm_load_ps(x10))),
                               _mm_mul_ps(w11, _mm_load_ps(x11)));
        __m128 ly = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(w00, _mm_load_ps(y00)), _mm_mul_ps(w01, _mm_load_ps(y01))),
                                          _mm_mul_ps(w10, _mm_load_ps(y10))),
                               _mm_mul_ps(w11, _mm_load_ps(y11)));
        bvx = select_ps(in, _mm_add_ps(_mm_mul_ps(k07, bvx), _mm_mul_ps(k03, lx)), bvx);
        bvy = select_ps(in, _mm_add_ps(_mm_mul_ps(k07, bvy), _mm_mul_ps(k03, ly)), bvy);
    }
    if (fan_count) {
        __m128 fm = load_mask(fan_cell + c);
        bvx = select_ps(fm, _mm_add_ps(bvx, _mm_loadu_ps(air.fan_vx + c)), bvx);
        bvy = select_ps(fm, _mm_add_ps(bvy, _mm_loadu_ps(air.fan_vy + c)), bvy);
    }
    const __m128 hi = _mm_set1_ps(AIR_LIMIT), lo = _mm_set1_ps(-AIR_LIMIT);
    // min(v, hi) is v < hi ? v : hi and max(v, lo) is v > lo ? v : lo, as in clamp_air.
    _mm_storeu_ps(air.next_vx + c, _mm_max_ps(_mm_min_ps(bvx, hi), lo));
    _mm_storeu_ps(air.next_vy + c, _mm_max_ps(_mm_min_ps(bvy, hi), lo));
    _mm_storeu_ps(air.next_pressure + c, _mm_max_ps(_mm_min_ps(bp, hi), lo));
}

static void blur_advect_vector() {
    for (int cx = 0; cx < GRID_W; cx++) {
        blur_advect_cell(cx, 0);
        blur_advect_cell(cx, GRID_H - 1);
    }
    for (int cy = 1; cy < GRID_H - 1; cy++) {
        blur_advect_cell(0, cy);
        blur_advect_cell(GRID_W - 1, cy);
        // Columns 1..134 as 33 groups of four plus one group at 131 that repeats cells 131 and 132 (same result).
        for (int cx = 1; cx + 3 <= GRID_W - 2; cx += 4) blur_advect4(cx, cy);
        blur_advect4(GRID_W - 5, cy);
    }
}
#endif

void air_step() {
    build_masks();
    divergence_phase();
    gradient_phase();
#if defined(__SSE2__)
    blur_advect_vector();
#else
    blur_advect_scalar();
#endif
    copy_back();
}

void air_step_partial(int phases) {
    build_masks();
    if (phases >= 1) divergence_phase();
    if (phases >= 2) gradient_phase();
    if (phases >= 3) blur_advect_scalar();
    if (phases >= 4) copy_back();
}

void air_step_scalar() {
    build_masks();
    divergence_phase();
    gradient_phase();
    blur_advect_scalar();
    copy_back();
}
