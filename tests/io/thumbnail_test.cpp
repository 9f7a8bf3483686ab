// Thumbnails: the pixel map, the block averaging of thumb_draw with its integer arithmetic and its results,
// and downscale_image.
#include "format/thumbnail.h"
#include "gfx/draw.h"
#include "io_fixture.h"
#include "sim/elements.h"

namespace {

using Thumbnail = IoTest;

// Shared by the tests and not reset between them, so a test that draws calls fill_fb first.
FrameBuffer fb;
// A pixel that still holds this after a draw was never written, which tells "left alone" from
// "drawn black".
constexpr uint32_t MARK = 0x123456;

void fill_fb() {
    for (uint32_t& p : fb.pixels) p = MARK;
}
uint32_t at(int x, int y) { return fb.pixels[y * FB_W + x]; }

Bytes build(bool compressed) {
    int len = 0;
    uint8_t* d = thumb_build(compressed, &len);
    EXPECT_NE(d, nullptr);
    return take(d, len);
}

int draw(const Bytes& b, bool compressed, int x, int y, int n) {
    return thumb_draw(b.data(), (int)b.size(), compressed, fb, x, y, n);
}

// Valid for v from 0 to 255; a larger value would spill into the next channel.
uint32_t grey(int v) { return (uint32_t)(v << 16 | v << 8 | v); }

TEST_F(Thumbnail, EmptySimulationDrawsABlackPictureOfTheReducedSize) {
    Bytes raw = build(false);
    ASSERT_EQ(raw.size(), (size_t)THUMB_MAP_SIZE);
    EXPECT_EQ(raw, Bytes(THUMB_MAP_SIZE, 0));
    fill_fb();
    EXPECT_EQ(draw(raw, false, 10, 20, 6), 0);
    EXPECT_EQ(at(10, 20), 0u);
    // 544 x 384 pixels at 6 per block give 90 x 64 blocks by integer division; the four columns
    // left over on the right are dropped.
    EXPECT_EQ(at(10 + 89, 20 + 63), 0u);
    EXPECT_EQ(at(10 + 90, 20), MARK);
    EXPECT_EQ(at(10, 20 + 64), MARK);
    EXPECT_EQ(at(9, 20), MARK);
}

TEST_F(Thumbnail, MapHoldsParticlesUnderWallsAndCompressedFormHasItsHeader) {
    // Coordinates round to the nearest pixel: 10.4 and 9.6 both become 10, 3.6 and 4.4 both become
    // 4.
    put_particle(0, EL_DUST, 10.4f, 3.6f);
    put_particle(1, EL_WATR, 9.6f, 4.4f);  // same pixel (10, 4), later record wins
    put_particle(2, EL_OIL, 1, 1);
    // 543.6 rounds to 544, one past the last column, so pixel 543 must stay empty.
    put_particle(3, EL_GAS, 543.6f, 0);    // rounds off the area
    // One wall cell covers pixels 0 to 3 both ways, so it hides the OIL at (1, 1).
    wall_map.code[0] = WALL_FAN;
    Bytes raw = build(false);
    EXPECT_EQ(raw[4 * SIM_W + 10], EL_WATR);
    EXPECT_EQ(raw[1 * SIM_W + 1], THUMB_WALL);
    EXPECT_EQ(raw[3 * SIM_W + 3], THUMB_WALL);
    EXPECT_EQ(raw[543], 0);
    Bytes c = build(true);
    // After four magic bytes come the version, the cell size in pixels, and the width and height
    // in cells: 136 * 4 = 544, 96 * 4 = 384.
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 8), (Bytes{0x53, 0x68, 0x49, 0x74, 22, 4, 136, 96}));
    Bytes map(THUMB_MAP_SIZE);
    // Holds the capacity on the way in and the number of bytes produced on the way out.
    unsigned int len = THUMB_MAP_SIZE;
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress((char*)map.data(), &len, (char*)c.data() + 8, (unsigned)c.size() - 8, 0, 0),
              BZ_OK);
    EXPECT_EQ(map, raw);
}

TEST_F(Thumbnail, WallBlocksDrawAsGreyFromIntegerDivision) {
    std::memset(wall_map.code, WALL_SOLID, sizeof wall_map.code);
    Bytes raw = build(false), compressed = build(true);
    const struct {
        int n;
        // A wall pixel adds 256 to each channel sum and 2 to the count; the sum is then multiplied
        // by k = 256 / count and shifted right by 8. For n = 4: sum 4096, count 32, k 8, giving
        // 128. For n = 6: 9216, 72, k 3 (cut from 3.55), giving 108. For n = 3: 2304, 18, k 14,
        // giving 126.
        uint32_t colour;
    } cases[] = {{4, grey(128)}, {6, grey(108)}, {3, grey(126)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        fill_fb();
        EXPECT_EQ(draw(raw, false, 0, 0, c.n), 0);
        EXPECT_EQ(at(0, 0), c.colour);
        EXPECT_EQ(at(SIM_W / c.n - 1, SIM_H / c.n - 1), c.colour);
        fill_fb();
        EXPECT_EQ(draw(compressed, true, 0, 0, c.n), 0);
        EXPECT_EQ(at(0, 0), c.colour);
    }
}

TEST_F(Thumbnail, EmptyPixelsDoNotDarkenABlock) {
    const uint32_t w = elements.colour[EL_WATR];
    const int wr = (int)(w >> 16) & 0xFF, wg = (int)(w >> 8) & 0xFF, wb = (int)w & 0xFF;
    Bytes map(THUMB_MAP_SIZE, 0);
    map[2 * SIM_W + 3] = EL_WATR;                    // block (0, 0): one WATR among 35 empty pixels
    map[6] = THUMB_WALL;                             // block (1, 0): a wall and a WATR, count 3, k 85
    map[SIM_W + 7] = EL_WATR;
    fill_fb();
    EXPECT_EQ(draw(map, false, 0, 0, 6), 0);
    // With a count of 1, k is 256 and the shift undoes it exactly, so the colour comes through
    // unchanged.
    EXPECT_EQ(at(0, 0), w);
    EXPECT_EQ(at(1, 0), pack_rgb((256 + wr) * 85 >> 8, (256 + wg) * 85 >> 8, (256 + wb) * 85 >> 8));
    EXPECT_EQ(at(2, 0), 0u);
}

TEST_F(Thumbnail, DrawingIsClippedToTheFrameBuffer) {
    std::memset(wall_map.code, WALL_SOLID, sizeof wall_map.code);
    Bytes raw = build(false);
    fill_fb();
    EXPECT_EQ(draw(raw, false, 500, 420, 4), 0);  // 136 x 96 mostly outside
    // The picture would run to (635, 515); this pixel is 43 columns and 23 rows into it.
    EXPECT_EQ(at(543, 443), grey(128));
    EXPECT_EQ(at(499, 443), MARK);
}

// thumb_draw returns 0 when drawn, 1 for unreadable data, 2 for a newer version and 3 for a
// different grid.
TEST_F(Thumbnail, UnreadableNewerAndWrongGridResults) {
    Bytes good = build(true);
    Bytes v23 = good;
    v23[4] = 23;
    Bytes wide = good;
    wide[6] = 100;
    Bytes cell = good;
    cell[5] = 8;
    Bytes magic = good;
    magic[0] = 'x';
    // Keeps the whole 8-byte header, so the failure comes from the compressed stream.
    Bytes trunc(good.begin(), good.begin() + 40);
    Bytes tiny(good.begin(), good.begin() + 15);
    // A valid stream of a map one byte short, and one of a byte too many.
    Bytes short_map = Bytes(good.begin(), good.begin() + 8), long_map = short_map;
    Bytes c1 = compress(Bytes(THUMB_MAP_SIZE - 1, 0)), c2 = compress(Bytes(THUMB_MAP_SIZE + 1, 0));
    short_map.insert(short_map.end(), c1.begin(), c1.end());
    long_map.insert(long_map.end(), c2.begin(), c2.end());
    const struct {
        const char* what;
        Bytes data;
        bool compressed;
        int result;
    } cases[] = {
        {"version 23", v23, true, 2},
        {"width 100", wide, true, 3},
        {"cell size 8", cell, true, 3},
        {"bad magic", magic, true, 1},
        {"15 bytes", tiny, true, 1},
        {"stream cut", trunc, true, 1},
        {"map one byte short", short_map, true, 1},
        {"map one byte long", long_map, true, 1},
        {"raw of 208,895 bytes", Bytes(THUMB_MAP_SIZE - 1, 0), false, 1},
        {"valid", good, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill_fb();
        EXPECT_EQ(draw(c.data, c.compressed, 0, 0, 4), c.result);
        // These failures are found before any drawing, unlike an invalid byte inside a map of the
        // right size.
        if (c.result != 0) {
            EXPECT_EQ(at(0, 0), MARK);
        }
    }
}

TEST_F(Thumbnail, InvalidByteStopsWithTheEarlierBlocksDrawn) {
    Bytes map(THUMB_MAP_SIZE, 0);
    // Pixel (9, 5) falls in block (9 / 4, 5 / 4) = (2, 1). Blocks are drawn row by row from the
    // left, so all of row 0 and blocks 0 and 1 of row 1 come out before the stop.
    map[SIM_W * 5 + 9] = ELEMENT_COUNT;  // no element, in block (2, 1) at n = 4
    fill_fb();
    EXPECT_EQ(draw(map, false, 0, 0, 4), 1);
    EXPECT_EQ(at(135, 0), 0u);
    EXPECT_EQ(at(1, 1), 0u);
    EXPECT_EQ(at(2, 1), MARK);
    EXPECT_EQ(at(3, 1), MARK);
}

TEST_F(Thumbnail, FactorAboveTheAreaHeightDrawsNothing) {
    Bytes raw = build(false);
    fill_fb();
    // 384 / 385 is 0 rows, which counts as success with nothing to draw.
    EXPECT_EQ(draw(raw, false, 0, 0, 385), 0);
    EXPECT_EQ(at(0, 0), MARK);
    EXPECT_EQ(draw(raw, false, 0, 0, 384), 0);  // one row of one pixel
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(1, 0), MARK);
}

// Unlike thumb_draw, the output size rounds up, so 3 pixels at n = 2 give 2 blocks. The average
// rounds to nearest: 0x10, 0x10, 0x11, 0x11 sum to 66, and 16.5 becomes 0x11.
TEST_F(Thumbnail, DownscaleAveragesTheNonBlackPixels) {
    struct Case {
        int w, h, n;
        std::vector<uint32_t> in;
        int ow, oh;
        std::vector<uint32_t> out;
    };
    const Case cases[] = {
        {2, 2, 2, {0, 0, 0, 0x102030}, 1, 1, {0x102030}},
        {2, 2, 2, {0x10, 0x10, 0x11, 0x11}, 1, 1, {0x11}},
        {2, 2, 2, {0, 0, 0, 0}, 1, 1, {0}},
        {3, 1, 2, {0x020406, 0x040608, 0x0000FF}, 2, 1, {0x030507, 0x0000FF}},  // right block clipped
        {1, 3, 1, {1, 2, 3}, 1, 3, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        int ow = 0, oh = 0;
        uint32_t* out = downscale_image(c.in.data(), c.w, c.h, c.n, &ow, &oh);
        // Stops the test here on null, since the vector below reads through the pointer.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(ow, c.ow);
        EXPECT_EQ(oh, c.oh);
        EXPECT_EQ(std::vector<uint32_t>(out, out + ow * oh), c.out);
        std::free(out);
    }
    std::vector<uint32_t> big(272 * 96, 0x808080);
    int ow = 0, oh = 0;
    uint32_t* out = downscale_image(big.data(), 272, 96, 2, &ow, &oh);
    EXPECT_EQ(ow, 136);
    EXPECT_EQ(oh, 48);
    EXPECT_EQ(out[136 * 48 - 1], 0x808080u);
    std::free(out);
    // A factor of 0 has no block size to divide by and is answered with null.
    EXPECT_EQ(downscale_image(big.data(), 272, 96, 0, &ow, &oh), nullptr);
}

}  // namespace
