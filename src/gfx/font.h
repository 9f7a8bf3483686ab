// The built-in anti-aliased bitmap font (10 rows, 2 bits of coverage a pixel) and the text drawing built on it.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"

constexpr int FONT_ROWS = 10;           // every glyph is 10 rows tall
constexpr int FONT_LINE_PITCH = 12;     // a line feed moves the pen this far down
// The font draws printable ASCII only; names and texts typed anywhere keep to it, and this says so.
constexpr const char NAMES_RULE[] = "Names use the letters A to Z, digits and punctuation.";

// Named glyphs of the icon range (the pictures are in font_glyphs.txt). Icons drawn in two colours are a
// "fill" glyph drawn first and its outline over it.
enum Glyph : unsigned char {
    GLYPH_POINTER = 0x80,               // pointer
    GLYPH_OPEN = 0x81,                  // open: box with an arrow leaving it
    GLYPH_SAVE = 0x82,                  // save: box with an arrow entering it
    GLYPH_TAGS = 0x83,                  // tags: box with a curved arrow
    GLYPH_KEY = 0x84,                   // key
    GLYPH_CIRCLE_BAR = 0x85,            // circle with a bar
    GLYPH_DISC = 0x86,                  // disc
    GLYPH_SQUARE_UP = 0x87,             // square with an up chevron
    GLYPH_SQUARE_FILL = 0x88,           // filled square
    GLYPH_CIRCLE_PLUS = 0x89,           // circle with a plus
    GLYPH_PERSON = 0x8A,                // person
    GLYPH_PERSON_FILL = 0x8B,           // filled person
    GLYPH_KEY_FILL = 0x8C,              // key fill
    GLYPH_BULLET = 0x8D,                // bullet
    GLYPH_LENS_FILL = 0x8E,             // lens fill
    GLYPH_MAGNIFIER = 0x8F,             // magnifying glass
    GLYPH_PAUSE = 0x90,                 // pause
    GLYPH_RELOAD = 0x91,                // reload: two arrows forming a circle
    GLYPH_PAGE = 0x92,                  // page with a folded corner
    GLYPH_RING_ARROW = 0x93,            // ring with an arrow
    GLYPH_HALFTONE = 0x94,              // half-tone fill
    GLYPH_ARROW_RIGHT = 0x95,           // arrow right
    GLYPH_ARROW_LEFT = 0x96,            // arrow left
    GLYPH_ANGULAR_ARROW = 0x97,         // angular arrow
    GLYPH_VELOCITY = 0x98,              // velocity: wind streaks
    GLYPH_PRESSURE = 0x99,              // pressure: gauge
    GLYPH_PERSISTENT = 0x9A,            // persistent: trail
    GLYPH_FLAME = 0x9B,                 // flame
    GLYPH_FLAME_CORE = 0x9C,            // flame core
    GLYPH_JUSTIFY_LEFT = 0x9D,          // justify left
    GLYPH_JUSTIFY_CENTRE = 0x9E,        // justify centre
    GLYPH_JUSTIFY_RIGHT = 0x9F,         // justify right
    GLYPH_SIGN = 0xA0,                  // sign: board on a post
    GLYPH_SIGN_FILL = 0xA1,             // sign board fill
    GLYPH_SQUARE_DOWN = 0xA2,           // square with a down chevron
    GLYPH_PYRAMID = 0xA3,               // pyramid
    GLYPH_PYRAMID_FILL = 0xA4,          // filled pyramid
    GLYPH_OE = 0xA5,                    // oe
    GLYPH_FRAMED_PAGE = 0xA6,           // framed page
    GLYPH_TWO_SQUARES = 0xA7,           // two overlapping squares
    GLYPH_UPPER_LEFT_FILL = 0xA8,       // upper-left square fill
    GLYPH_LOWER_RIGHT_FILL = 0xA9,      // lower-right square fill
    GLYPH_CIRCLE_CROSS = 0xAA,          // circle with a cross
    GLYPH_SMALL_DIGIT_0 = 0xAF,         // small 0
    GLYPH_BADGE_MIDDLE_4 = 0xB9,        // badge fill: middle, 4 wide
    GLYPH_BADGE_RIGHT = 0xBA,           // badge fill: right end
    GLYPH_BADGE_LEFT = 0xBB,            // badge fill: left end
    GLYPH_BADGE_MIDDLE_5 = 0xBC,        // badge fill: middle, 5 wide
};
// A badge fill glyph minus this is its outline; a digit plus this is its small form.
constexpr int GLYPH_BADGE_OUTLINE_OFFSET = 14;
constexpr int GLYPH_SMALL_DIGIT_OFFSET = GLYPH_SMALL_DIGIT_0 - '0';

// Glyph of byte value c starts at font_glyphs[font_offsets[c]]: one signed width byte (0..12), then the
// 10 x width coverage values row by row, 2 bits each, four to a byte, first pixel in the low bits, rows not
// padded. Generated from font_glyphs.txt by font_pack.py into font_data.cpp.
extern const int16_t font_offsets[256];
extern const uint8_t font_glyphs[];
extern const int font_glyphs_size;

// Width of the glyph of a byte value, spacing column included.
inline int glyph_width(unsigned char c) { return (int)(int8_t)font_glyphs[font_offsets[c]]; }

int draw_text(FrameBuffer& buf, int x, int y, const char* text, int r, int g, int b, int a);
int draw_glyph(FrameBuffer& buf, int x, int y, unsigned char code, int r, int g, int b, int a);
// One pixel blend of a text: the frame-buffer word it changes, the colour and the opacity blended.
struct TextBlend {
    uint32_t at;
    uint8_t r, g, b, a;
};
// The blends draw_text(x, y, text, r, g, b, a) makes, in its order, into out (room for max): a text that
// stands still drawn again without its glyphs. The count, or -1 when they do not fit.
int text_blends(int x, int y, const char* text, int r, int g, int b, int a, TextBlend* out, int max);
// Makes recorded blends again: the pixels the draw_text they were recorded from would give.
void replay_text_blends(FrameBuffer& buf, const TextBlend* blends, int n);
int draw_text_clipped(FrameBuffer& buf, int x, int y, int max_w, const char* text, int r, int g, int b, int a);
int text_width(const char* text);
int text_width_n(const char* text, int n);
int text_index_at(const char* text, int px);
