// Display modes: the air view, the fading trail image, the fire glow with its in-place spread and decay, and
// the notice that names a newly chosen mode.
#include "gfx/display.h"
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "gfx/draw.h"
#include "gfx/font.h"
#include "gfx/glow_exp_table.h"
#include "gfx/processor.h"
#include "gfx/worker_pool.h"
#if ZUBRIK_SSE2
#include <immintrin.h>
#endif

FireGrid fire_grid;
DisplayMode display_mode = DisplayMode::Fire;
uint32_t persistence_buffer[SIM_W * SIM_H];
int persist_phase;
char notice_text[NOTICE_TEXT_SIZE] = "[?]";
int notice_timer;
int glow_kernel[10][10];

static const char* const MODE_NAMES[4] = {
    "Velocity Display", "Pressure Display", "Persistent Display", "Fire Display",
};
constexpr int NOTICE_FRAMES = NOTICE_FADE_FRAMES;
constexpr int NOTICE_Y = 182;

DisplayMode next_display_mode(DisplayMode mode, int step) {
    int n = ((int)mode + step) % DISPLAY_MODE_COUNT;
    return (DisplayMode)(n < 0 ? n + DISPLAY_MODE_COUNT : n);
}

DisplayMode display_mode_from_number(int n) {
    return n >= 0 && n < DISPLAY_MODE_COUNT ? (DisplayMode)n : DisplayMode::Fire;
}

void show_notice(const char* text, int frames) {
    notice_timer = frames > NOTICE_FRAMES ? frames : NOTICE_FRAMES;
    std::snprintf(notice_text, sizeof notice_text, "%s", text);
}

void set_display_mode(DisplayMode mode) {
    display_mode = mode;
    show_notice(MODE_NAMES[(int)mode % DISPLAY_MODE_COUNT]);
    if (mode == DisplayMode::Persistent) std::memset(persistence_buffer, 0, sizeof persistence_buffer);
    if (mode == DisplayMode::Fire) std::memset(&fire_grid, 0, sizeof fire_grid);
}

// Air value to a colour level: 0 at 0, 255 from 8 up. Values at or below 0 (and NaN) give 0.
static inline int air_level(float v) {
    if (v > 8.0f) return 255;
    if (v > 0.0f) return (int)(v * 31.875f);
    return 0;
}

void draw_air_view(FrameBuffer& buf, const float* pressure, const float* vx, const float* vy) {
    if (display_mode != DisplayMode::Velocity && display_mode != DisplayMode::Pressure) return;
    bool velocity = display_mode == DisplayMode::Velocity;
    for (int cy = 0; cy < GRID_H; cy++) {
        uint32_t* row = &buf.pixels[cy * CELL_SIZE * FB_W];
        for (int cx = 0; cx < GRID_W; cx++) {
            int c = cy * GRID_W + cx;
            float p = pressure[c];
            uint32_t colour;
            if (velocity) {
                colour = pack_rgb(air_level(std::fabs(vx[c])), p >= 0.0f ? air_level(p) : 0, air_level(std::fabs(vy[c])));
            } else {
                colour = p > 0.0f ? pack_rgb(air_level(p), 0, 0) : pack_rgb(0, 0, air_level(-p));
            }
            uint32_t* block = row + cx * CELL_SIZE;
            for (int j = 0; j < CELL_SIZE; j++, block += FB_W) {
                block[0] = colour;
                block[1] = colour;
                block[2] = colour;
                block[3] = colour;
            }
        }
    }
}

void draw_persist_background(FrameBuffer& buf) {
    std::memcpy(buf.pixels, persistence_buffer, sizeof persistence_buffer);
}

void store_persist(FrameBuffer& buf) {
    if (persist_phase == 0) {
        for (int i = 0; i < SIM_W * SIM_H; i++) {
            uint32_t v = buf.pixels[i];
            // Bit 7 of each colour byte set where that byte is not 0; subtracting one there cannot borrow.
            uint32_t nonzero = (v | ((v & 0x7F7F7Fu) + 0x7F7F7Fu)) & 0x808080u;
            persistence_buffer[i] = v - (nonzero >> 7);
        }
    } else {
        std::memcpy(persistence_buffer, buf.pixels, sizeof persistence_buffer);
    }
    persist_phase = (persist_phase + 1) % 3;
}

void init_glow_kernel() {
    for (int py = -3; py <= 6; py++) {
        for (int px = -3; px <= 6; px++) {
            float sum = 0.0f;
            for (int b = 0; b < CELL_SIZE; b++) {
                for (int a = 0; a < CELL_SIZE; a++) {
                    int dx = px - a, dy = py - b;
                    if (dx < -4 || dx > 3 || dy < -4 || dy > 3) continue;
                    sum += GLOW_EXP[dx * dx + dy * dy];
                }
            }
            glow_kernel[py + 3][px + 3] = (int)(15.9375f * sum);
        }
    }
}

// ---- Fire pass -------------------------------------------------------------------------------------------
//
// Every cell keeps its own value until its own decay step, so the glow of a cell is the glow of its value at
// the start of the pass; only the order in which overlapping glows reach a pixel matters (cell rows in order,
// and cells left to right within a row). The pass therefore works row by row: first the glow of the row's
// glowing cells, left to right, then the row's in-place decay.
//
// Glow arithmetic per channel: (old * 255 + C * w) >> 8 = old + q - (old > r ? 1 : 0) with q = (C * w) >> 8
// and r = (C * w) & 255, which stays within 16 bits. The pixels a cell touches, columns 4cx - 3 .. 4cx + 6,
// lie in the three aligned groups of four pixels starting at 4cx - 4, 4cx and 4cx + 4; the first pixel of
// the first group and the last of the third are not touched. In those two lanes the weight is 0 and r is
// forced to 255, which makes the step an identity; the top byte of every touched pixel is cleared, as
// packing the colour does.

namespace {

// Per aligned group (0, 1, 2) of a cell's glow span: the weights of one kernel row as 16-bit lanes
// (B, G, R, 0 per pixel), the lanes where r is forced to 255, and the mask kept of each result pixel.
struct GlowTables {
    alignas(32) uint16_t weight[10][3][16];
    alignas(32) uint16_t r_force[3][16];
    alignas(16) uint32_t keep[3][4];
    int kernel[10][10];      // the glow_kernel these tables were made from
    bool avx2;
    bool ready;
};
GlowTables glow_tables;
bool avx2_allowed = true;

void prepare_glow_tables() {
    GlowTables& t = glow_tables;
    for (int g = 0; g < 3; g++) {
        for (int j = 0; j < 4; j++) {
            int px = (g - 1) * CELL_SIZE + j;                 // pixel offset from the cell's left column
            bool touched = px >= -3 && px <= 6;
            for (int ky = 0; ky < 10; ky++) {
                uint16_t w = touched ? (uint16_t)glow_kernel[ky][px + 3] : 0;
                for (int ch = 0; ch < 3; ch++) t.weight[ky][g][j * 4 + ch] = w;
                t.weight[ky][g][j * 4 + 3] = 0;
            }
            for (int ch = 0; ch < 4; ch++) t.r_force[g][j * 4 + ch] = touched ? 0 : 0xFF;
            t.keep[g][j] = touched ? 0x00FFFFFFu : 0xFFFFFFFFu;
        }
    }
    std::memcpy(t.kernel, glow_kernel, sizeof t.kernel);
    t.avx2 = avx2_allowed && processor_has_avx2();
    t.ready = true;
}

// The rows ky (0..9) of the glow of the cell whose top pixel row is y0 that lie inside the area (pixel row
// y0 + ky - 3), and, Clipped, also inside pixel rows first..last.
template <bool Clipped>
inline void glow_ky_range(int y0, int first, int last, int& ky_lo, int& ky_hi) {
    ky_lo = y0 < 3 ? 3 - y0 : 0;
    ky_hi = y0 + 6 > SIM_H - 1 ? SIM_H - 1 - y0 + 3 : 9;
    if (Clipped) {
        if (first - (y0 - 3) > ky_lo) ky_lo = first - (y0 - 3);
        if (last - (y0 - 3) < ky_hi) ky_hi = last - (y0 - 3);
    }
}

#if ZUBRIK_SSE2
// One group of four pixels, SSE2: two halves of two pixels in 16-bit lanes.
inline void glow_group_sse2(uint32_t* p, __m128i colour, const uint16_t* weight, const uint16_t* r_force,
                            const uint32_t* keep) {
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xFF);
    __m128i old = _mm_loadu_si128((const __m128i*)p);
    __m128i half[2] = {_mm_unpacklo_epi8(old, zero), _mm_unpackhi_epi8(old, zero)};
    for (int h = 0; h < 2; h++) {
        __m128i prod = _mm_mullo_epi16(colour, _mm_load_si128((const __m128i*)(weight + 8 * h)));
        __m128i q = _mm_srli_epi16(prod, 8);
        __m128i r = _mm_or_si128(_mm_and_si128(prod, low), _mm_load_si128((const __m128i*)(r_force + 8 * h)));
        half[h] = _mm_add_epi16(_mm_add_epi16(half[h], q), _mm_cmpgt_epi16(half[h], r));
    }
    __m128i out = _mm_and_si128(_mm_packus_epi16(half[0], half[1]), _mm_load_si128((const __m128i*)keep));
    _mm_storeu_si128((__m128i*)p, out);
}

// The glow of one cell whose colour is not black, drawn with SSE2 (Clipped: only on pixel rows first..last).
template <bool Clipped>
void glow_cell_sse2(FrameBuffer& buf, int cx, int cy, int r, int g, int b, int first, int last) {
    const GlowTables& t = glow_tables;
    __m128i colour = _mm_set1_epi64x((long long)((uint64_t)b | (uint64_t)g << 16 | (uint64_t)r << 32));
    int g_lo = cx == 0 ? 1 : 0, g_hi = cx == GRID_W - 1 ? 1 : 2;
    int y0 = cy * CELL_SIZE, ky_lo, ky_hi;
    glow_ky_range<Clipped>(y0, first, last, ky_lo, ky_hi);
    for (int ky = ky_lo; ky <= ky_hi; ky++) {
        int row = (y0 + ky - 3) * FB_W + cx * CELL_SIZE;
        for (int gi = g_lo; gi <= g_hi; gi++)
            glow_group_sse2(&buf.pixels[row + (gi - 1) * CELL_SIZE], colour, t.weight[ky][gi], t.r_force[gi],
                            t.keep[gi]);
    }
}

// The same with AVX2: one group of four pixels in sixteen 16-bit lanes.
// Middle (all four pixels touched, nothing forced) is the group 1 of a cell's span.
template <bool Middle = false>
__attribute__((target("avx2"))) inline void glow_group_avx2(uint32_t* p, __m256i colour, const uint16_t* weight,
                                                            const uint16_t* r_force, const uint32_t* keep) {
    __m256i old = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)p));
    __m256i prod = _mm256_mullo_epi16(colour, _mm256_load_si256((const __m256i*)weight));
    __m256i q = _mm256_srli_epi16(prod, 8);
    __m256i r = _mm256_and_si256(prod, _mm256_set1_epi16(0xFF));
    if (!Middle) r = _mm256_or_si256(r, _mm256_load_si256((const __m256i*)r_force));
    __m256i v = _mm256_add_epi16(_mm256_add_epi16(old, q), _mm256_cmpgt_epi16(old, r));
    __m128i out = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128((__m128i*)p, _mm_and_si128(out, _mm_load_si128((const __m128i*)keep)));
}

template <bool Clipped>
__attribute__((target("avx2"))) void glow_cell_avx2(FrameBuffer& buf, int cx, int cy, int r, int g, int b, int first,
                                                    int last) {
    const GlowTables& t = glow_tables;
    __m256i colour = _mm256_set1_epi64x((long long)((uint64_t)b | (uint64_t)g << 16 | (uint64_t)r << 32));
    int y0 = cy * CELL_SIZE, ky_lo, ky_hi;
    glow_ky_range<Clipped>(y0, first, last, ky_lo, ky_hi);
    if (cx > 0 && cx < GRID_W - 1) {
        for (int ky = ky_lo; ky <= ky_hi; ky++) {
            uint32_t* row = &buf.pixels[(y0 + ky - 3) * FB_W + cx * CELL_SIZE - CELL_SIZE];
            glow_group_avx2(row, colour, t.weight[ky][0], t.r_force[0], t.keep[0]);
            glow_group_avx2<true>(row + 4, colour, t.weight[ky][1], t.r_force[1], t.keep[1]);
            glow_group_avx2(row + 8, colour, t.weight[ky][2], t.r_force[2], t.keep[2]);
        }
        return;
    }
    int g_lo = cx == 0 ? 1 : 0, g_hi = cx == GRID_W - 1 ? 1 : 2;
    for (int ky = ky_lo; ky <= ky_hi; ky++) {
        int row = (y0 + ky - 3) * FB_W + cx * CELL_SIZE;
        for (int gi = g_lo; gi <= g_hi; gi++)
            glow_group_avx2(&buf.pixels[row + (gi - 1) * CELL_SIZE], colour, t.weight[ky][gi], t.r_force[gi],
                            t.keep[gi]);
    }
}
#else
// The portable twins of the two above: the same sixteen 16-bit lanes of a group of four pixels (B, G, R, top
// byte each), in the compiler's generic vectors, which every target compiles (to its own vector
// instructions where it has them).
static_assert(std::endian::native == std::endian::little, "the lanes take a pixel's bytes in memory order");
typedef uint16_t Lanes8 __attribute__((vector_size(16)));
typedef int16_t Signed8 __attribute__((vector_size(16)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

// Two pixels of a group: eight lanes from byte `at` of the group's sixteen.
inline void glow_half_plain(uint32_t* p, int at, Lanes8 colour, const uint16_t* weight, const uint16_t* r_force,
                            const uint32_t* keep) {
    Bytes8 bytes, kept;
    Lanes8 w, force;
    std::memcpy(&bytes, (uint8_t*)p + at, sizeof bytes);
    std::memcpy(&kept, (const uint8_t*)keep + at, sizeof kept);
    std::memcpy(&w, weight + at, sizeof w);
    std::memcpy(&force, r_force + at, sizeof force);
    // The product needs all sixteen bits; everything after it lies within 0..509, where signed lanes compare
    // as every target's vector instructions do best.
    const Lanes8 prod = colour * w;
    const Signed8 old = (Signed8)__builtin_convertvector(bytes, Lanes8);
    const Signed8 r = (Signed8)((prod & 0xFF) | force);
    Signed8 v = old + (Signed8)(prod >> 8) + (old > r);     // a true comparison is all ones: minus one
    const Signed8 over = v > 255;
    v = (v & ~over) | (over & 255);
    const Bytes8 out = __builtin_convertvector(v, Bytes8) & kept;
    std::memcpy((uint8_t*)p + at, &out, sizeof out);
}

inline void glow_group_plain(uint32_t* p, Lanes8 colour, const uint16_t* weight, const uint16_t* r_force,
                             const uint32_t* keep) {
    glow_half_plain(p, 0, colour, weight, r_force, keep);
    glow_half_plain(p, 8, colour, weight, r_force, keep);
}

template <bool Clipped>
void glow_cell_plain(FrameBuffer& buf, int cx, int cy, int r, int g, int b, int first, int last) {
    const GlowTables& t = glow_tables;
    const uint16_t B = (uint16_t)b, G = (uint16_t)g, R = (uint16_t)r;
    const Lanes8 colour = {B, G, R, 0, B, G, R, 0};
    int g_lo = cx == 0 ? 1 : 0, g_hi = cx == GRID_W - 1 ? 1 : 2;
    int y0 = cy * CELL_SIZE, ky_lo, ky_hi;
    glow_ky_range<Clipped>(y0, first, last, ky_lo, ky_hi);
    for (int ky = ky_lo; ky <= ky_hi; ky++) {
        int row = (y0 + ky - 3) * FB_W + cx * CELL_SIZE;
        for (int gi = g_lo; gi <= g_hi; gi++)
            glow_group_plain(&buf.pixels[row + (gi - 1) * CELL_SIZE], colour, t.weight[ky][gi], t.r_force[gi],
                             t.keep[gi]);
    }
}
#endif

// Glow of every non-black cell of row cy of the grid, left to right (Clipped: only on pixel rows first..last).
template <bool AVX2, bool Clipped = false>
void glow_row(FrameBuffer& buf, const FireGrid& grid, int cy, int first = 0, int last = SIM_H - 1) {
    const uint8_t* pr = grid.fire_r + cy * GRID_W;
    const uint8_t* pg = grid.fire_g + cy * GRID_W;
    const uint8_t* pb = grid.fire_b + cy * GRID_W;
#if ZUBRIK_SSE2
    for (int cx0 = 0; cx0 < GRID_W; cx0 += 16) {
        unsigned bits = 0;
        if (cx0 + 16 <= GRID_W) {
            __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128((const __m128i*)(pr + cx0)),
                                                    _mm_loadu_si128((const __m128i*)(pg + cx0))),
                                       _mm_loadu_si128((const __m128i*)(pb + cx0)));
            bits = ~(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) & 0xFFFFu;
        } else {
            for (int k = 0; cx0 + k < GRID_W; k++) bits |= (pr[cx0 + k] | pg[cx0 + k] | pb[cx0 + k]) ? 1u << k : 0u;
        }
        while (bits) {
            int cx = cx0 + __builtin_ctz(bits);
            bits &= bits - 1;
            if (AVX2) glow_cell_avx2<Clipped>(buf, cx, cy, pr[cx], pg[cx], pb[cx], first, last);
            else glow_cell_sse2<Clipped>(buf, cx, cy, pr[cx], pg[cx], pb[cx], first, last);
        }
    }
#else
    // Eight cells a word: bit 7 of each byte of `lit` is set where that cell glows.
    static_assert(GRID_W % 8 == 0);
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, HIGH = 0x8080808080808080ull;
    for (int cx0 = 0; cx0 < GRID_W; cx0 += 8) {
        uint64_t r8, g8, b8;
        std::memcpy(&r8, pr + cx0, 8);
        std::memcpy(&g8, pg + cx0, 8);
        std::memcpy(&b8, pb + cx0, 8);
        const uint64_t any = r8 | g8 | b8;
        for (uint64_t lit = (any | ((any & LOW7) + LOW7)) & HIGH; lit; lit &= lit - 1) {
            const int cx = cx0 + (__builtin_ctzll(lit) >> 3);
            glow_cell_plain<Clipped>(buf, cx, cy, pr[cx], pg[cx], pb[cx], first, last);
        }
    }
#endif
}

// Fire rows copied with a zero column on each side (cell cx at index cx + 1), so every neighbour can be
// read without a bounds test; wide enough for whole 16-byte loads.
constexpr int PAD_W = 160;
constexpr int SUM_W = 144;      // GRID_W rounded up to whole vectors

void pad_row(const uint8_t* plane, int y, uint8_t* out) {
    std::memset(out, 0, PAD_W);
    if (y >= 0 && y < GRID_H) std::memcpy(out + 1, plane + y * GRID_W, GRID_W);
}

// Everything of a cell's sum except its left neighbour (not known until that neighbour is done): its own
// value, its right neighbour and the three above (already new) and below, each neighbour divided by 8.
// The seven eighths add up to at most 7 * 31, so they are summed in bytes.
void row_partial_sums(const uint8_t* plane, int cy, uint16_t* sums) {
    alignas(16) uint8_t up[PAD_W], own[PAD_W], down[PAD_W];
    pad_row(plane, cy - 1, up);
    pad_row(plane, cy, own);
    pad_row(plane, cy + 1, down);
#if ZUBRIK_SSE2
    const __m128i low5 = _mm_set1_epi8(0x1F), zero = _mm_setzero_si128();
    auto eighth = [low5](const uint8_t* p) {
        return _mm_and_si128(_mm_srli_epi16(_mm_loadu_si128((const __m128i*)p), 3), low5);
    };
    for (int x = 0; x < SUM_W; x += 16) {
        __m128i s = _mm_add_epi8(_mm_add_epi8(eighth(up + x), eighth(up + x + 1)), eighth(up + x + 2));
        s = _mm_add_epi8(s, _mm_add_epi8(_mm_add_epi8(eighth(down + x), eighth(down + x + 1)), eighth(down + x + 2)));
        s = _mm_add_epi8(s, eighth(own + x + 2));
        __m128i self = _mm_loadu_si128((const __m128i*)(own + x + 1));
        _mm_store_si128((__m128i*)(sums + x), _mm_add_epi16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(self, zero)));
        _mm_store_si128((__m128i*)(sums + x + 8),
                        _mm_add_epi16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(self, zero)));
    }
#else
    auto eighth = [](const uint8_t* p) {
        Bytes16 v;
        std::memcpy(&v, p, sizeof v);
        return v >> 3;
    };
    for (int x = 0; x < SUM_W; x += 16) {
        const Bytes16 s = eighth(up + x) + eighth(up + x + 1) + eighth(up + x + 2) + eighth(down + x) +
                          eighth(down + x + 1) + eighth(down + x + 2) + eighth(own + x + 2);
        Bytes16 self;
        std::memcpy(&self, own + x + 1, sizeof self);
        for (int h = 0; h < 16; h += 8) {
            Bytes8 s8, self8;
            std::memcpy(&s8, (const uint8_t*)&s + h, sizeof s8);
            std::memcpy(&self8, (const uint8_t*)&self + h, sizeof self8);
            const Lanes8 sum = __builtin_convertvector(s8, Lanes8) + __builtin_convertvector(self8, Lanes8);
            std::memcpy(sums + x + h, &sum, sizeof sum);
        }
    }
#endif
}

inline int decayed(int n) {
    int half = n >> 1;
    return half > 4 ? half - 4 : 0;
}

// The in-place decay of row cy in all three planes; returns whether any new value is not 0.
bool decay_row(int cy) {
    alignas(16) uint16_t sr[SUM_W], sg[SUM_W], sb[SUM_W];
    row_partial_sums(fire_grid.fire_r, cy, sr);
    row_partial_sums(fire_grid.fire_g, cy, sg);
    row_partial_sums(fire_grid.fire_b, cy, sb);
    uint8_t* pr = fire_grid.fire_r + cy * GRID_W;
    uint8_t* pg = fire_grid.fire_g + cy * GRID_W;
    uint8_t* pb = fire_grid.fire_b + cy * GRID_W;
    int lr = 0, lg = 0, lb = 0;     // new value of the left neighbour
    unsigned any = 0;
    for (int cx = 0; cx < GRID_W; cx++) {
        lr = decayed(sr[cx] + (lr >> 3));
        lg = decayed(sg[cx] + (lg >> 3));
        lb = decayed(sb[cx] + (lb >> 3));
        pr[cx] = (uint8_t)lr;
        pg[cx] = (uint8_t)lg;
        pb[cx] = (uint8_t)lb;
        any |= (unsigned)(lr | lg | lb);
    }
    return any != 0;
}

bool row_has_fire(const FireGrid& grid, int cy) {
    const uint64_t* r = (const uint64_t*)(grid.fire_r + cy * GRID_W);
    const uint64_t* g = (const uint64_t*)(grid.fire_g + cy * GRID_W);
    const uint64_t* b = (const uint64_t*)(grid.fire_b + cy * GRID_W);
    uint64_t any = 0;
    for (int k = 0; k < GRID_W / 8; k++) any |= r[k] | g[k] | b[k];
    return any != 0;
}

// had_fire[cy] for every row of the grid as it is, and false for the row below the last.
void rows_with_fire(bool* had_fire) {
    for (int cy = 0; cy < GRID_H; cy++) had_fire[cy] = row_has_fire(fire_grid, cy);
    had_fire[GRID_H] = false;
}

// A row whose cells and neighbours are all 0 stays 0 and has no glow, so it is skipped whole.
inline bool row_stays_dark(const bool* had_fire, bool above_has_fire, int cy) {
    return !above_has_fire && !had_fire[cy] && !had_fire[cy + 1];
}

template <bool AVX2>
void fire_pass(FrameBuffer& buf) {
    bool had_fire[GRID_H + 1];
    rows_with_fire(had_fire);
    bool above_has_fire = false;   // row cy - 1 after its own update
    for (int cy = 0; cy < GRID_H; cy++) {
        if (row_stays_dark(had_fire, above_has_fire, cy)) continue;
        if (had_fire[cy]) glow_row<AVX2>(buf, fire_grid, cy);
        above_has_fire = decay_row(cy);
    }
}

// The fire pass on the worker pool. A cell's glow is the glow of its value at the start of the pass, so the
// glows are drawn from a copy of the grid while part 0 decays the grid itself in place. The picture is cut
// into bands of pixel rows, taken by whichever part is free; a band gets every glow that reaches it, clipped
// to it, in the order of the single pass (cell rows in order, cells left to right), so each pixel receives
// the same blends in the same order.
constexpr int GLOW_BAND_ROWS = 16;
constexpr int GLOW_BANDS = SIM_H / GLOW_BAND_ROWS;
static_assert(SIM_H % GLOW_BAND_ROWS == 0);

struct BandedFire {
    FrameBuffer* buf;
    bool had_fire[GRID_H + 1];   // of the grid at the start of the pass
    std::atomic<int> next_band;
};
FireGrid glow_source;   // the grid at the start of the pass
BandedFire banded_fire;

void decay_grid(const bool* had_fire) {
    bool above_has_fire = false;
    for (int cy = 0; cy < GRID_H; cy++) {
        if (!row_stays_dark(had_fire, above_has_fire, cy)) above_has_fire = decay_row(cy);
    }
}

template <bool AVX2>
void glow_band(FrameBuffer& buf, const bool* had_fire, int band) {
    const int first = band * GLOW_BAND_ROWS, last = first + GLOW_BAND_ROWS - 1;
    // The cell rows whose glows (pixel rows 4 cy - 3 .. 4 cy + 6) reach the band.
    const int cy_lo = first <= 6 ? 0 : (first - 6 + CELL_SIZE - 1) / CELL_SIZE;
    const int cy_hi = (last + 3) / CELL_SIZE < GRID_H ? (last + 3) / CELL_SIZE : GRID_H - 1;
    for (int cy = cy_lo; cy <= cy_hi; cy++)
        if (had_fire[cy]) glow_row<AVX2, true>(buf, glow_source, cy, first, last);
}

template <bool AVX2>
void fire_part(void* context, int part, int) {
    BandedFire& f = *(BandedFire*)context;
    if (part == 0) decay_grid(f.had_fire);
    for (int band; (band = f.next_band.fetch_add(1, std::memory_order_relaxed)) < GLOW_BANDS;)
        glow_band<AVX2>(*f.buf, f.had_fire, band);
}

// Below this many glowing cells the glow is drawn on the caller: it takes less than waking a sleeping worker.
constexpr int GLOW_CELLS_FOR_POOL = 1024;

// The glowing cells of the rows that have fire.
int glowing_cells(const bool* had_fire) {
    static_assert(GRID_W % 8 == 0);
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, HIGH = 0x8080808080808080ull;
    int n = 0;
    for (int cy = 0; cy < GRID_H; cy++) {
        if (!had_fire[cy]) continue;
        for (int cx = 0; cx < GRID_W; cx += 8) {
            uint64_t r, g, b;
            std::memcpy(&r, fire_grid.fire_r + cy * GRID_W + cx, 8);
            std::memcpy(&g, fire_grid.fire_g + cy * GRID_W + cx, 8);
            std::memcpy(&b, fire_grid.fire_b + cy * GRID_W + cx, 8);
            const uint64_t any = r | g | b;
            n += std::popcount((any | ((any & LOW7) + LOW7)) & HIGH);   // the top bit of each byte that is not 0
        }
    }
    return n;
}

template <bool AVX2>
void fire_pass_banded(FrameBuffer& buf) {
    BandedFire& f = banded_fire;
    rows_with_fire(f.had_fire);
    if (glowing_cells(f.had_fire) < GLOW_CELLS_FOR_POOL) return fire_pass<AVX2>(buf);
    std::memcpy(&glow_source, &fire_grid, sizeof glow_source);
    f.buf = &buf;
    f.next_band.store(0, std::memory_order_relaxed);
    worker_pool_run(fire_part<AVX2>, &f);
}

}  // namespace

void render_fire_allow_avx2(bool allow) {
    avx2_allowed = allow;
    glow_tables.ready = false;
}

void render_fire(FrameBuffer& buf) {
    if (!glow_tables.ready || std::memcmp(glow_tables.kernel, glow_kernel, sizeof glow_kernel) != 0)
        prepare_glow_tables();
    const bool banded = worker_pool_threads() > 1;
    if (glow_tables.avx2) banded ? fire_pass_banded<true>(buf) : fire_pass<true>(buf);
    else banded ? fire_pass_banded<false>(buf) : fire_pass<false>(buf);
}

void draw_mode_notice(FrameBuffer& buf) {
    if (notice_timer == 0) return;
    notice_timer--;
    if (notice_text[0] == '\0') return;
    const int alpha = notice_timer < NOTICE_FRAMES ? 5 * notice_timer : 255;
    // Each line centred on its own, the first at NOTICE_Y.
    char line[NOTICE_TEXT_SIZE];
    int y = NOTICE_Y;
    for (const char* s = notice_text; *s; y += FONT_LINE_PITCH) {
        size_t n = std::strcspn(s, "\n");
        std::memcpy(line, s, n);
        line[n] = '\0';
        int glyphs = text_width(line) + 1;
        draw_text(buf, (545 - glyphs) / 2, y, line, 255, 255, 255, alpha);
        s += n;
        if (*s == '\n') s++;
    }
}

void clear_fire_and_trails() {
    std::memset(persistence_buffer, 0, sizeof persistence_buffer);
    std::memset(&fire_grid, 0, sizeof fire_grid);
}

void display_reset() {
    display_mode = DisplayMode::Fire;
    persist_phase = 0;
    std::strcpy(notice_text, "[?]");
    notice_timer = 0;
    clear_fire_and_trails();
}
