// Tests of the pixel, line and rectangle primitives: blending arithmetic, clipping domains and the
// exact pixel sets of the outline conventions.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>
#include "gfx/draw.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// One static buffer serves every test, so each call wipes what an earlier reference shows. Writing
// buf = fresh() therefore assigns the buffer to itself, and the refill inside the call is what
// matters.
FrameBuffer& fresh(uint32_t fill = 0) {
    static FrameBuffer buf;
    std::fill(std::begin(buf.pixels), std::end(buf.pixels), fill);
    return buf;
}

// Does no range check, so callers must pass coordinates inside the buffer.
uint32_t at(const FrameBuffer& buf, int x, int y) { return buf.pixels[y * FB_W + x]; }

// Every pixel of the buffer that differs from the background.
Pixels changed(const FrameBuffer& buf, uint32_t background = 0) {
    Pixels out;
    // Scans the whole buffer, menu band included, so a stray write anywhere is found, unless it
    // wrote the background colour itself.
    for (int y = 0; y < FB_H; y++)
        for (int x = 0; x < FB_W; x++)
            if (at(buf, x, y) != background) out.insert({x, y});
    return out;
}

struct PixelCase {
    const char* name;
    int x, y;
    uint32_t before;
    int r, g, b, a;
    uint32_t after;
};

TEST(DrawPixel, BlendArithmeticAndDomain) {
    // The blended results follow (new * a + old * (255 - a)) >> 8. White at alpha 0 gives 255 *
    // 255 >> 8 = 254, or 0xFE; green 255 over 0x80 at alpha 128 gives (32640 + 16256) >> 8 = 191,
    // or 0xBF. Alpha 255 must bypass this, as 1 * 255 >> 8 would turn the red of 1 into 0.
    const PixelCase cases[] = {
        {"draws into the menu band", 0, 384, 0x000000, 255, 255, 255, 255, 0xFFFFFF},
        {"skips below the buffer", 0, 444, 0x000000, 255, 255, 255, 255, 0x000000},
        {"skips x -1", -1, 10, 0x000000, 255, 255, 255, 255, 0x000000},
        {"alpha 0 still darkens white", 5, 5, 0xFFFFFF, 0, 0, 0, 0, 0xFEFEFE},
        {"opaque overwrites", 543, 383, 0x123456, 1, 2, 3, 255, 0x010203},
        {"half red over black", 5, 5, 0x000000, 255, 0, 0, 128, 0x7F0000},
        {"half over grey", 5, 400, 0x808080, 0, 255, 0, 128, 0x3FBF3F},
    };
    for (const PixelCase& c : cases) {
        FrameBuffer& buf = fresh(c.before);
        blend_pixel_full(buf, c.x, c.y, c.r, c.g, c.b, c.a);
        // A position outside the buffer cannot be read back, so the nearest edge pixel is checked
        // in its place: (0, 444) becomes (0, 443), which must keep its old colour.
        int cx = std::clamp(c.x, 0, FB_W - 1), cy = std::clamp(c.y, 0, FB_H - 1);
        EXPECT_EQ(at(buf, cx, cy), c.after) << c.name;
        // Nothing else moves.
        size_t others = changed(buf, c.before).size() - (at(buf, cx, cy) != c.before ? 1 : 0);
        EXPECT_EQ(others, 0u) << c.name;
    }
}

TEST(DrawPixel, ContrastColour) {
    // The noted values fit v = 2 * red + 3 * green + blue, with the dark colour from 512 up.
    // 0x00AA01 gives 3 * 170 + 1 = 511 and stays light; one more blue tips it.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x000000, CONTRAST_LIGHT}, {0xFFFFFF, CONTRAST_DARK},
        {0x404040, CONTRAST_LIGHT},  // v = 384
        {0xC0C0C0, CONTRAST_DARK},   // v = 1152
        {0x00AA01, CONTRAST_LIGHT},  // v = 511
        {0x00AA02, CONTRAST_DARK},   // v = 512
        {0xFF0000, CONTRAST_LIGHT},  // red counts twice: 510
    };
    for (auto [before, after] : cases) {
        uint32_t p = before;
        contrast_pixel(&p);
        EXPECT_EQ(p, after) << std::hex << before;
    }
}

// The expected pixels are a set, so neither drawing order nor a pixel drawn twice matters.
struct RectCase {
    const char* name;
    int x, y, w, h;
    Pixels expected;
};

TEST(DrawRect, OutlineCornerAndExtent) {
    // The far edges lie at x + w and y + h inclusive, so w 3, h 2 spans 4 by 3 pixels. The sides
    // leave out the corner rows: with w -1 the top and bottom are empty, and only row 11 remains,
    // at x 10 and x 9.
    const RectCase cases[] = {
        {"w 0 h 0 is one pixel", 10, 10, 0, 0, {{10, 10}}},
        {"w 0 h 1 has no sides", 10, 10, 0, 1, {{10, 10}, {10, 11}}},
        {"w 3 h 2", 10, 10, 3, 2,
         {{10, 10}, {11, 10}, {12, 10}, {13, 10}, {10, 12}, {11, 12}, {12, 12}, {13, 12}, {10, 11}, {13, 11}}},
        {"negative w draws only the sides", 10, 10, -1, 2, {{10, 11}, {9, 11}}},
        {"clipped at the top-left corner", -2, -2, 3, 3, {{1, 0}, {0, 1}, {1, 1}}},
        {"clipped at the bottom-right corner", 542, 442, 4, 4, {{542, 442}, {543, 442}, {542, 443}}},
    };
    for (const RectCase& c : cases) {
        FrameBuffer& buf = fresh();
        draw_rect_inclusive(buf, c.x, c.y, c.w, c.h, 255, 255, 255);
        EXPECT_EQ(changed(buf), c.expected) << c.name;
    }
    FrameBuffer& buf = fresh();
    draw_rect_inclusive(buf, 0, 0, 2, 2, 18, 52, 86);
    // The corner (2, 2) is drawn for w 2 and h 2, and 18, 52, 86 are 0x12, 0x34, 0x56, which also
    // fixes the channel order.
    EXPECT_EQ(at(buf, 2, 2), 0x123456u);
}

TEST(DrawRect, InsideOfFillAndClear) {
    // Only pixels strictly inside the outline are filled, x + 1 to x + w - 1: w 3 at 10 gives 11
    // and 12, and w 1 gives none.
    const RectCase cases[] = {
        {"3 x 3 has a 2 x 2 inside", 10, 10, 3, 3, {{11, 11}, {12, 11}, {11, 12}, {12, 12}}},
        {"w 1 has no inside", 10, 10, 1, 5, {}},
        {"h 1 has no inside", 10, 10, 5, 1, {}},
        {"clipped at the bottom-right", 540, 440, 10, 10,
         {{541, 441}, {542, 441}, {543, 441}, {541, 442}, {542, 442}, {543, 442}, {541, 443}, {542, 443}, {543, 443}}},
        {"clipped at the top-left", -3, -3, 5, 5, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
    };
    for (const RectCase& c : cases) {
        FrameBuffer& buf = fresh();
        fill_rect(buf, c.x, c.y, c.w, c.h, 255, 255, 255, 255);
        EXPECT_EQ(changed(buf), c.expected) << c.name;
        // Clearing runs over white so that the cleared pixels stand out; it must cover the same
        // set as the fill.
        buf = fresh(0xFFFFFF);
        clear_rect(buf, c.x, c.y, c.w, c.h);
        EXPECT_EQ(changed(buf, 0xFFFFFF), c.expected) << "clear_rect " << c.name;
    }
    FrameBuffer& buf = fresh(0xFFFFFF);
    // Even alpha 0 goes through the blend and darkens white by one step; w 2, h 2 leaves (1, 1) as
    // the only inside pixel.
    fill_rect(buf, 0, 0, 2, 2, 0, 0, 0, 0);
    EXPECT_EQ(at(buf, 1, 1), 0xFEFEFEu);
}

TEST(DrawLine, ContrastLinePixels) {
    // Swapping the ends must give the same pixels. Halfway points round towards the end with the
    // larger main coordinate: from (0, 0) to (4, 2), x 1 has y 0.5 and takes 1, while from (0, 2)
    // to (4, 0), x 1 has y 1.5 and also takes 1.
    const struct {
        int x1, y1, x2, y2;
        Pixels expected;
    } cases[] = {
        {5, 5, 5, 5, {{5, 5}}},
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {4, 2, 0, 0, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
        {0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
        {0, 2, 4, 0, {{0, 2}, {1, 1}, {2, 1}, {3, 0}, {4, 0}}},
        {10, 7, 13, 7, {{10, 7}, {11, 7}, {12, 7}, {13, 7}}},
        {0, 381, 0, 390, {{0, 381}, {0, 382}, {0, 383}}},  // the menu band is not touched
    };
    for (const auto& c : cases) {
        FrameBuffer& buf = fresh();
        draw_contrast_line(c.x1, c.y1, c.x2, c.y2, buf);
        EXPECT_EQ(changed(buf), c.expected) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
        // The background is black, so every line pixel must turn to the light contrast colour.
        for (auto [x, y] : c.expected) EXPECT_EQ(at(buf, x, y), CONTRAST_LIGHT);
    }
}

TEST(DrawLine, DottedRectAndDottedVline) {
    FrameBuffer& buf = fresh();
    // Here w and h count pixels, unlike in draw_rect_inclusive: 5 by 4 spans x 10 to 14 and y 10
    // to 13. Dots fall on even offsets from the corner, but the bottom row is dotted even though
    // its own offset, 3, is odd.
    draw_dotted_rect(buf, 10, 10, 5, 4);
    Pixels rect = {{10, 10}, {12, 10}, {14, 10}, {10, 13}, {12, 13}, {14, 13}, {10, 12}, {14, 12}};
    EXPECT_EQ(changed(buf), rect);
    EXPECT_EQ(at(buf, 12, 10), CONTRAST_LIGHT);

    buf = fresh();
    draw_dotted_rect(buf, 540, 380, 6, 6);  // simulation area only
    // The right side at x 545 and the bottom at y 385 lie outside the area, so only dots of the
    // top and left edges remain.
    EXPECT_EQ(changed(buf), (Pixels{{540, 380}, {542, 380}, {540, 382}}));

    buf = fresh();
    draw_dotted_vline(buf, 7, 437, 6, 255, 255, 255, 255);  // full buffer: into the menu band, cut at 443
    // Offsets 0, 2, 4 and 6 are drawn, so a height of 6 includes its end row, 437 + 6 = 443, the
    // last row of the buffer.
    EXPECT_EQ(changed(buf), (Pixels{{7, 437}, {7, 439}, {7, 441}, {7, 443}}));
}

}  // namespace
