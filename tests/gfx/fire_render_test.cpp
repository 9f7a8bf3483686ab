// The fast fire pass against a plain cell-by-cell version of the same rules, bit for bit, over several
// frames on varied grids, on both the AVX2 and the SSE2 path.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include "gfx/display.h"

namespace {

struct Lcg {
    uint32_t s;
    uint32_t next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    int below(int n) { return (int)(next() % (uint32_t)n); }
};

// The pass written out directly: one cell at a time, glow then in-place spread and decay of its three planes.
void reference_fire(FrameBuffer& buf, FireGrid& grid) {
    uint8_t* planes[3] = {grid.fire_r, grid.fire_g, grid.fire_b};
    for (int cy = 0; cy < GRID_H; cy++) {
        for (int cx = 0; cx < GRID_W; cx++) {
            int c = cy * GRID_W + cx;
            int col[3] = {grid.fire_r[c], grid.fire_g[c], grid.fire_b[c]};
            if (col[0] | col[1] | col[2]) {
                for (int py = -3; py <= 6; py++) {
                    for (int px = -3; px <= 6; px++) {
                        int x = cx * 4 + px, y = cy * 4 + py;
                        if (x < 0 || x >= SIM_W || y < 0 || y >= SIM_H) continue;
                        uint32_t old = buf.pixels[y * FB_W + x];
                        int ch[3] = {(int)(old >> 16) & 0xFF, (int)(old >> 8) & 0xFF, (int)old & 0xFF};
                        for (int k = 0; k < 3; k++) {
                            int n = (ch[k] * 255 + col[k] * glow_kernel[py + 3][px + 3]) >> 8;
                            ch[k] = n > 255 ? 255 : n;
                        }
                        buf.pixels[y * FB_W + x] = (uint32_t)ch[0] << 16 | (uint32_t)ch[1] << 8 | (uint32_t)ch[2];
                    }
                }
            }
            for (uint8_t* p : planes) {
                int n = p[c];
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int x = cx + dx, y = cy + dy;
                        if ((dx || dy) && x >= 0 && x < GRID_W && y >= 0 && y < GRID_H) n += p[y * GRID_W + x] / 8;
                    }
                p[c] = (uint8_t)((n >> 1) > 4 ? (n >> 1) - 4 : 0);
            }
        }
    }
}

// How the grid is fed before each frame.
enum class Feed { Sparse, Full, Saturated, Edges, Lone, Bands };

// Rows of fire with empty rows between and around them, as a burning area leaves them.
bool band_row(int cy) {
    for (int r : {0, 1, 2, 20, 21, 47, 60, 61, 62, 63, 94, 95})
        if (cy == r) return true;
    return false;
}

void feed(FireGrid& g, Feed kind, Lcg& rng) {
    uint8_t* planes[3] = {g.fire_r, g.fire_g, g.fire_b};
    for (int c = 0; c < GRID_CELLS; c++) {
        int cx = c % GRID_W, cy = c / GRID_W;
        bool on = false;
        switch (kind) {
        case Feed::Sparse: on = rng.below(100) < 15; break;
        case Feed::Full: on = true; break;
        case Feed::Saturated: on = true; break;
        case Feed::Edges: on = cx < 2 || cx >= GRID_W - 2 || cy < 2 || cy >= GRID_H - 2; break;
        case Feed::Lone: on = (cx == 0 && cy == 0) || (cx == GRID_W - 1 && cy == GRID_H - 1) || (cx == 67 && cy == 40); break;
        case Feed::Bands: on = band_row(cy) && rng.below(3) == 0; break;
        }
        if (!on) continue;
        for (int k = 0; k < 3; k++) {
            int v = kind == Feed::Saturated ? 255 : rng.below(4) == 0 ? 0 : rng.below(256);
            planes[k][c] = (uint8_t)v;
        }
    }
}

struct FireCase {
    const char* name;
    Feed kind;
    bool bright_background;     // nearly white pixels, so the glow saturates
    bool stray_top_byte;        // pixels with bits above the colour set
};

class FireRenderTest : public ::testing::TestWithParam<bool> {};

TEST_P(FireRenderTest, MatchesThePlainPassBitForBit) {
    render_fire_allow_avx2(GetParam());
    init_glow_kernel();
    const FireCase cases[] = {
        {"sparse", Feed::Sparse, false, false},
        {"sparse, stray top byte", Feed::Sparse, false, true},
        {"full", Feed::Full, false, false},
        {"saturated on white", Feed::Saturated, true, false},
        {"full on bright", Feed::Full, true, true},
        {"edges", Feed::Edges, false, false},
        {"lone cells", Feed::Lone, true, false},
        {"bands of rows", Feed::Bands, false, false},
    };
    auto fb = std::make_unique<FrameBuffer>();
    auto want_fb = std::make_unique<FrameBuffer>();
    auto want_grid = std::make_unique<FireGrid>();
    uint32_t seed = 12345;
    for (const FireCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        Lcg rng{seed++};
        display_reset();
        for (int i = 0; i < FB_W * FB_H; i++) {
            uint32_t v = rng.next();
            if (fc.bright_background) v |= 0xF0F0F0u;
            fb->pixels[i] = fc.stray_top_byte ? v * 2654435761u : v & 0xFFFFFFu;
        }
        std::memcpy(want_fb->pixels, fb->pixels, sizeof fb->pixels);
        std::memset(want_grid.get(), 0, sizeof(FireGrid));
        for (int frame = 0; frame < 6; frame++) {
            SCOPED_TRACE(frame);
            // Fed on frames 0, 1 and 3 only, so later frames also run the spread of an unfed grid.
            if (frame < 2 || frame == 3) {
                feed(fire_grid, fc.kind, rng);
                std::memcpy(want_grid.get(), &fire_grid, sizeof(FireGrid));
            }
            render_fire(*fb);
            reference_fire(*want_fb, *want_grid);
            ASSERT_EQ(0, std::memcmp(&fire_grid, want_grid.get(), sizeof(FireGrid)));
            for (int i = 0; i < FB_W * FB_H; i++)
                ASSERT_EQ(fb->pixels[i], want_fb->pixels[i]) << "pixel " << i % FB_W << ", " << i / FB_W;
        }
    }
    render_fire_allow_avx2(true);
}

INSTANTIATE_TEST_SUITE_P(Paths, FireRenderTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Avx2" : "Sse2"; });

}  // namespace
