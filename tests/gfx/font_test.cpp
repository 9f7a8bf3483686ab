// Tests of the packed font tables (against the width table, the fixed example glyphs and the editable glyph
// pictures) and of the text drawing and measuring operations.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "gfx/draw.h"
#include "gfx/font.h"

namespace {

// Glyph widths of byte values 0x20..0xBF; 0x00..0x1F are 5 and 0xC0..0xFF are 0.
const int WIDTHS[10][16] = {
    {5, 3, 5, 6, 6, 7, 6, 3, 4, 4, 6, 6, 4, 5, 3, 6},
    {6, 5, 6, 6, 6, 6, 6, 6, 6, 6, 3, 4, 6, 6, 6, 6},
    {8, 6, 6, 6, 6, 6, 6, 6, 6, 4, 6, 7, 6, 8, 7, 7},
    {6, 7, 6, 6, 6, 7, 6, 8, 7, 6, 7, 4, 5, 4, 4, 6},
    {3, 5, 5, 5, 5, 5, 4, 5, 5, 4, 4, 5, 4, 6, 5, 5},
    {5, 5, 3, 5, 4, 5, 5, 6, 5, 5, 5, 4, 2, 4, 6, 4},
    {8, 12, 12, 10, 12, 10, 10, 10, 10, 10, 10, 10, 12, 6, 10, 10},
    {10, 10, 8, 11, 11, 12, 12, 9, 9, 9, 9, 9, 9, 9, 9, 9},
    {9, 9, 10, 11, 11, 8, 10, 10, 10, 10, 9, 4, 3, 3, 5, 5},
    {5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 3, 3, 5, 0, 0, 0},
};

int expected_width(int code) {
    if (code < 0x20) return 5;
    if (code >= 0xC0) return 0;
    return WIDTHS[(code >> 4) - 2][code & 15];
}

int coverage_bytes(int w) { return (10 * w + 3) / 4; }

std::vector<uint8_t> glyph_bytes(int code) {
    const uint8_t* p = &font_glyphs[font_offsets[code]];
    return std::vector<uint8_t>(p, p + 1 + coverage_bytes((int8_t)p[0]));
}

// Coverage values 0..3 of a glyph, row-major, decoded from the packed stream.
std::vector<int> coverage(int code) {
    const uint8_t* p = &font_glyphs[font_offsets[code]];
    int w = (int8_t)p[0];
    std::vector<int> out;
    for (int i = 0; i < 10 * w; i++) out.push_back((p[1 + i / 4] >> (2 * (i % 4))) & 3);
    return out;
}

TEST(FontTables, WidthsSharingAndPacking) {
    for (int code = 0; code < 256; code++) {
        EXPECT_EQ(glyph_width((unsigned char)code), expected_width(code)) << "code " << code;
        ASSERT_GE(font_offsets[code], 0);
        ASSERT_LE(font_offsets[code] + 1 + coverage_bytes(glyph_width((unsigned char)code)), font_glyphs_size);
    }
    for (int code = 0; code <= 32; code++) EXPECT_EQ(font_offsets[code], font_offsets[32]);
    for (int code = 189; code < 256; code++) EXPECT_EQ(font_offsets[code], font_offsets[189]);
    std::vector<int> blank = coverage(32);
    EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](int c) { return c == 0; }));
    std::vector<int> bar = coverage(127);
    for (int i = 0; i < 40; i++) EXPECT_EQ(bar[i], i < 4 ? 3 : 0) << "pixel " << i;

    // The glyphs follow one another without gaps or overlaps, and the stream ends with the last one.
    std::vector<int> starts(font_offsets, font_offsets + 256);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    EXPECT_EQ(starts.front(), 0);
    for (size_t i = 0; i < starts.size(); i++) {
        int next = i + 1 < starts.size() ? starts[i + 1] : font_glyphs_size;
        EXPECT_EQ(starts[i] + 1 + coverage_bytes((int8_t)font_glyphs[starts[i]]), next) << "glyph at " << starts[i];
    }
    EXPECT_EQ(starts.size(), (size_t)(0xBC - 0x20 + 2));  // one blank, 0x21..0xBC, one empty
}

TEST(FontTables, ExampleGlyphsAreByteExact) {
    EXPECT_EQ(glyph_bytes('A'), (std::vector<uint8_t>{6, 0x74, 0xD0, 0x1D, 0x47, 0x33, 0x30, 0xFF, 0x33, 0x30,
                                                       0x03, 0x03, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(glyph_bytes('.'), (std::vector<uint8_t>{3, 0x00, 0x00, 0x00, 0x40, 0x70, 0x00, 0x00, 0x00}));
    EXPECT_EQ(glyph_bytes(0x8D), (std::vector<uint8_t>{6, 0x00, 0x00, 0x00, 0xB8, 0xE0, 0x2F, 0xFF, 0xE3, 0x2F,
                                                       0xB8, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

// The committed tables must be what the editable pictures say (font_pack.py regenerates them).
TEST(FontTables, PackedStreamMatchesGlyphPictures) {
    std::ifstream in(ZUBRIK_SOURCE_DIR "/src/gfx/font_glyphs.txt");
    ASSERT_TRUE(in) << "cannot read font_glyphs.txt";
    std::map<int, std::vector<int>> pictures;
    std::string line;
    int code = -1, rows = 0;
    while (std::getline(in, line)) {
        if (code < 0) {
            if (line.rfind("@ ", 0) == 0) {
                code = std::stoi(line.substr(2), nullptr, 16);
                rows = 0;
                pictures[code];
            }
            continue;
        }
        ASSERT_EQ((int)line.size(), expected_width(code)) << "row of glyph " << code;
        for (char ch : line) pictures[code].push_back((int)std::string(".:+#").find(ch));
        if (++rows == 10) code = -1;
    }
    EXPECT_EQ(pictures.size(), (size_t)(0xBC - 0x20 + 1));
    for (auto& [c, picture] : pictures) EXPECT_EQ(coverage(c), picture) << "glyph 0x" << std::hex << c;
}

FrameBuffer& fresh(uint32_t fill = 0) {
    static FrameBuffer buf;
    std::fill(std::begin(buf.pixels), std::end(buf.pixels), fill);
    return buf;
}

bool same(const FrameBuffer& a, const FrameBuffer& b) {
    return std::memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0;
}

TEST(TextMeasure, WidthsAndCaretIndex) {
    EXPECT_EQ(text_width(""), -1);
    EXPECT_EQ(text_width("A"), 5);
    EXPECT_EQ(text_width("AB"), 11);
    EXPECT_EQ(text_width("\bra"), 5 + 3 + 5 - 1);  // control bytes and code letters are measured as glyphs
    EXPECT_EQ(text_width("\xC8"), -1);

    EXPECT_EQ(text_width_n("AB", 0), -1);
    EXPECT_EQ(text_width_n("", 5), -1);
    EXPECT_EQ(text_width_n("AB", 1), 5);
    EXPECT_EQ(text_width_n("AB", 9), 11);

    const struct {
        const char* text;
        int px, index;
    } cases[] = {
        {"AB", 3, 0}, {"AB", 4, 1}, {"AB", 100, 2}, {"AB", 0, 0}, {"AB", -5, 0}, {"", 10, 0}, {"AB", 9, 1}, {"AB", 10, 2},
        {".A", 1, 0}, {".A", 2, 1},  // width 3 halves to 1
    };
    for (const auto& c : cases) EXPECT_EQ(text_index_at(c.text, c.px), c.index) << c.text << " at " << c.px;
}

TEST(TextDraw, GlyphCoverageBlendAndClipping) {
    // 'A' row 0 is . : # : . . and row 1 is : # : # : .
    FrameBuffer& buf = fresh();
    EXPECT_EQ(draw_glyph(buf, 10, 100, 'A', 255, 255, 255, 255), 16);
    EXPECT_EQ(buf.pixels[100 * FB_W + 12], 0xFFFFFFu);  // full coverage is written as the colour
    EXPECT_EQ(buf.pixels[100 * FB_W + 11], 0x545454u);  // one third: m = 85, (255 * 85) >> 8
    EXPECT_EQ(buf.pixels[100 * FB_W + 10], 0x000000u);

    FrameBuffer& white = fresh(0xFFFFFF);
    draw_glyph(white, 10, 100, 'A', 0, 0, 0, 255);
    EXPECT_EQ(white.pixels[100 * FB_W + 10], 0xFEFEFEu);  // coverage 0 still blends with m = 0
    EXPECT_EQ(white.pixels[100 * FB_W + 16], 0xFFFFFFu);  // but nothing right of the glyph

    // Off the bottom: rows 440..443 drawn, the rest skipped.
    static FrameBuffer ref;
    std::fill(std::begin(ref.pixels), std::end(ref.pixels), 0);
    draw_glyph(ref, 10, 200, 'A', 255, 255, 255, 255);
    buf = fresh();
    draw_glyph(buf, 10, 440, 'A', 255, 255, 255, 255);
    for (int row = 0; row < 4; row++)
        EXPECT_EQ(0, std::memcmp(&buf.pixels[(440 + row) * FB_W], &ref.pixels[(200 + row) * FB_W], FB_W * 4));

    // Off the left: the first three columns are skipped but still use their coverage bits.
    buf = fresh();
    EXPECT_EQ(draw_glyph(buf, -3, 200, 'A', 255, 255, 255, 255), 3);
    for (int row = 0; row < 10; row++)
        for (int col = 0; col < 3; col++)
            EXPECT_EQ(buf.pixels[(200 + row) * FB_W + col], ref.pixels[(200 + row) * FB_W + 13 + col]);
    EXPECT_EQ(buf.pixels[201 * FB_W + 0], 0xFFFFFFu);
}

TEST(TextDraw, LineFeedColourCodesAndSpecialBytes) {
    static FrameBuffer expect;
    auto clear_expect = [] { std::fill(std::begin(expect.pixels), std::end(expect.pixels), 0); };

    FrameBuffer& buf = fresh();
    EXPECT_EQ(draw_text(buf, 10, 20, "a\nb", 200, 100, 50, 255), 15);
    clear_expect();
    draw_glyph(expect, 10, 20, 'a', 200, 100, 50, 255);
    draw_glyph(expect, 10, 32, 'b', 200, 100, 50, 255);
    EXPECT_TRUE(same(buf, expect));

    const struct {
        const char* text;
        int r, g, b;
    } codes[] = {{"\bbA", 0, 0, 255}, {"\bgA", 192, 192, 192}, {"\boA", 255, 216, 32}, {"\brA", 255, 0, 0},
                 {"\bwA", 255, 255, 255}, {"\bxA", 10, 20, 30}};
    for (const auto& c : codes) {
        buf = fresh();
        EXPECT_EQ(draw_text(buf, 5, 5, c.text, 10, 20, 30, 128), 11) << c.text + 1;
        clear_expect();
        draw_glyph(expect, 5, 5, 'A', c.r, c.g, c.b, 128);  // the opacity stays as passed
        EXPECT_TRUE(same(buf, expect)) << c.text + 1;
    }

    buf = fresh();
    int end = draw_text(buf, 0, 0, "\brRed\bwGreen", 0, 0, 255, 255);
    clear_expect();
    int pen = draw_text(expect, 0, 0, "Red", 255, 0, 0, 255);
    EXPECT_EQ(draw_text(expect, pen, 0, "Green", 255, 255, 255, 255), end);
    EXPECT_TRUE(same(buf, expect));

    // A trailing backspace ends the text; the colour lasts only for the call.
    buf = fresh();
    EXPECT_EQ(draw_text(buf, 0, 0, "A\b", 255, 255, 255, 255), 6);
    EXPECT_EQ(draw_text(buf, 0, 50, "\br", 255, 255, 255, 255), 0);

    // Byte 200 is empty: nothing drawn, no advance. Byte 5 is the blank glyph: 5 pixels on.
    buf = fresh(0x808080);
    EXPECT_EQ(draw_text(buf, 30, 30, "\xC8", 255, 255, 255, 255), 30);
    EXPECT_EQ(draw_glyph(buf, 30, 30, 200, 255, 255, 255, 255), 30);
    EXPECT_EQ(buf.pixels[30 * FB_W + 30], 0x808080u);
    EXPECT_EQ(draw_text(buf, 30, 30, "\x05", 255, 255, 255, 255), 35);
}

TEST(TextDraw, ClippedTextEndsWithDots) {
    static FrameBuffer expect;
    FrameBuffer& buf = fresh();
    // "AB" measures 11: with max_w 11 it fits exactly and is drawn whole.
    EXPECT_EQ(draw_text_clipped(buf, 20, 20, 11, "AB", 255, 255, 255, 255), 32);
    std::fill(std::begin(expect.pixels), std::end(expect.pixels), 0);
    draw_text(expect, 20, 20, "AB", 255, 255, 255, 255);
    EXPECT_TRUE(same(buf, expect));

    // One pixel less and it becomes "..." right away.
    buf = fresh();
    EXPECT_EQ(draw_text_clipped(buf, 20, 20, 10, "AB", 255, 255, 255, 255), 29);
    std::fill(std::begin(expect.pixels), std::end(expect.pixels), 0);
    draw_text(expect, 20, 20, "...", 255, 255, 255, 255);
    EXPECT_TRUE(same(buf, expect));

    // Longer text keeps what fits before the last five pixels, then the dots.
    buf = fresh();
    EXPECT_EQ(draw_text_clipped(buf, 0, 0, 20, "ABCDEF", 255, 255, 255, 255), 21);
    std::fill(std::begin(expect.pixels), std::end(expect.pixels), 0);
    draw_text(expect, 0, 0, "AB...", 255, 255, 255, 255);
    EXPECT_TRUE(same(buf, expect));

    // Control bytes are plain glyphs here.
    buf = fresh();
    EXPECT_EQ(draw_text_clipped(buf, 0, 0, 100, "a\nb", 255, 255, 255, 255), 5 + 5 + 5);
}

// Recorded blends made again give what draw_text gives over the same background: colour codes, line feeds,
// a partial opacity, and texts cut by every edge of the buffer.
TEST(TextDraw, RecordedBlendsReplayAsTheTextDraws) {
    struct Case { const char* what; int x, y, a; const char* text; };
    const Case cases[] = {
        {"lines and colours", 16, 20, 255, "\brTitle\n\x7f\x7f\x7f\n\bwwhite \bggrey\n\n\boorange \bbblue"},
        {"partial opacity", 40, 100, 100, "Fading\nout"},
        {"cut right and bottom", 530, 438, 255, "WWWW\nWWWW"},
        {"cut left and top", -7, -4, 255, "Mm\nMm"},
    };
    auto background = [](FrameBuffer& f) {
        for (int i = 0; i < FB_W * FB_H; i++) f.pixels[i] = (uint32_t)(i * 2654435761u) & 0xFFFFFF;
    };
    static FrameBuffer direct, replayed;
    static TextBlend blends[FB_W * FB_H];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        background(direct);
        background(replayed);
        const int pen = draw_text(direct, c.x, c.y, c.text, 255, 255, 255, c.a);
        const int n = text_blends(c.x, c.y, c.text, 255, 255, 255, c.a, blends, FB_W * FB_H);
        ASSERT_GT(n, 0);
        replay_text_blends(replayed, blends, n);
        replay_text_blends(replayed, blends, 0);
        EXPECT_EQ(std::memcmp(direct.pixels, replayed.pixels, sizeof direct.pixels), 0) << "pen " << pen;
        EXPECT_EQ(text_blends(c.x, c.y, c.text, 255, 255, 255, c.a, blends, n - 1), -1);
    }
}

}  // namespace
