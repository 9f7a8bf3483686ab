// font-sheet: draws all 256 codes of the built-in font with their numbers, plus the icons composed the way
// the screens compose them, and writes the result as a binary PPM.  Usage: font-sheet OUT.ppm [SCALE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "gfx/draw.h"
#include "gfx/font.h"

// Fills two frame buffers, one with the table of codes and one with text samples and layered
// icons, which main then writes one above the other as a single picture. Both are static, so they
// start out zeroed, which is black, and the drawing functions only add to them. Icons and badges
// are built from separate glyphs laid over each other, so the later call ends up on top. Nothing
// is written until both buffers are finished; then each pixel is repeated scale times across and
// each line scale times down.
static FrameBuffer sheet;    // the 16 x 16 table of codes
static FrameBuffer samples;  // text samples and composed icons

static void draw_table(FrameBuffer& buf) {
    const int cell_w = 34, cell_h = 27;
    for (int code = 0; code < 256; code++) {
        // The low hex digit picks the column and the high digit the row: code 0x41 goes to column
        // 1, row 4, so its cell starts at x 34, y 114.
        int cx = (code % 16) * cell_w, cy = (code / 16) * cell_h + 6;
        char label[8];
        std::snprintf(label, sizeof label, "%02X", code);
        draw_text(buf, cx + 2, cy, label, 120, 140, 190, 255);
        int w = glyph_width((unsigned char)code);
        int gx = cx + 4, gy = cy + 12;
        // The glyph's own w x 10 cell on a lighter ground shows its width and spacing.
        for (int j = 0; j < FONT_ROWS; j++)
            for (int i = 0; i < w; i++) blend_pixel_full(buf, gx + i, gy + j, 48, 48, 56, 255);
        // Drawn after its ground, which would otherwise cover it. The code goes straight to
        // draw_glyph because in a string code 0 would end the text and code 10 would break the
        // line.
        draw_glyph(buf, gx, gy, (unsigned char)code, 255, 255, 255, 255);
    }
}

// One icon made of a fill glyph and an outline glyph, as the screens draw them.
static void pair(FrameBuffer& buf, int x, int y, int fill, int fr, int fg, int fb, int outline, int orr, int og,
                 int ob) {
    char f[2] = {(char)fill, 0}, o[2] = {(char)outline, 0};
    draw_text(buf, x, y, f, fr, fg, fb, 255);
    // The outline must come second, at the same spot, to lie over the fill.
    draw_text(buf, x, y, o, orr, og, ob, 255);
}

// A number badge for the value n, as the browser draws vote counts.
static void badge(FrameBuffer& buf, int x, int y, int n) {
    char digits[16], fill[20], outline[20];
    int len = std::snprintf(digits, sizeof digits, "%d", n);
    int k = 0;
    fill[k++] = (char)GLYPH_BADGE_LEFT;
    // One middle piece per digit, the last of them a different glyph: 42 gives left, MIDDLE_5,
    // MIDDLE_4, right, and a single digit has no MIDDLE_5 at all.
    for (int i = 0; i < len - 1; i++) fill[k++] = (char)GLYPH_BADGE_MIDDLE_5;
    fill[k++] = (char)GLYPH_BADGE_MIDDLE_4;
    fill[k++] = (char)GLYPH_BADGE_RIGHT;
    fill[k] = 0;
    // Each outline piece sits 14 codes below its fill piece. The loop runs to k inclusive so that
    // the terminator is copied too, not shifted.
    for (int i = 0; i <= k; i++) outline[i] = fill[i] ? (char)(fill[i] - 14) : 0;
    // Moves '0'..'9' (48..57) to the badge digits at 175..184. A minus sign would be shifted as
    // well, so n has to be 0 or more.
    for (int i = 0; i < len; i++) digits[i] = (char)(digits[i] + 127);
    draw_text(buf, x, y, fill, 16, 72, 16, 255);
    draw_text(buf, x, y, outline, 192, 192, 192, 255);
    draw_text(buf, x + 3, y, digits, 255, 255, 255, 255);
}

static void draw_samples(FrameBuffer& buf) {
    int y = 6;
    draw_text(buf, 8, y, "The quick brown fox jumps over the lazy dog. 0123456789", 255, 255, 255, 255);
    draw_text(buf, 8, y += 14, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG! (x+y)*z=[a/b]-{c|d}", 255, 255, 255, 255);
    draw_text(buf, 8, y += 14, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~  Annuit C\245ptis  \bgGrey \boOrange \brRed \bbBlue", 255, 255, 255, 255);
    draw_text(buf, 8, y += 14, "Heavy particles. Meltable.  Dissolves almost everything  [untitled simulation]", 192, 192, 192, 255);
    draw_text(buf, 8, y += 14, "Line one\nLine two, 12 pixels lower", 255, 216, 32, 255);
    y += 30;
    // Command bar icons in their frames.
    const unsigned char bar[] = {GLYPH_OPEN, GLYPH_RELOAD, GLYPH_SAVE, GLYPH_TAGS, GLYPH_PAGE, GLYPH_KEY, GLYPH_PAUSE, GLYPH_VELOCITY, GLYPH_PRESSURE, GLYPH_PERSISTENT};
    int x = 8;
    for (unsigned char c : bar) {
        draw_rect_inclusive(buf, x, y, 16, 14, 255, 255, 255);
        char s[2] = {(char)c, 0};
        draw_text(buf, x + 3, y + 2, s, 255, 255, 255, 255);
        x += 22;
    }
    draw_rect_inclusive(buf, x, y, 16, 14, 255, 255, 255);
    pair(buf, x + 3, y + 3, GLYPH_FLAME, 255, 0, 0, GLYPH_FLAME_CORE, 255, 255, 64);
    x += 22;
    pair(buf, x + 3, y + 2, GLYPH_PYRAMID_FILL, 0, 32, 0, GLYPH_PYRAMID, 0, 255, 127);
    x += 18;
    draw_text(buf, x, y + 3, "\x97", 0, 230, 153, 255);
    x += 16;
    // The white ground goes first, since the black glyph would not show on the black buffer.
    fill_rect(buf, x - 1, y - 1, 17, 17, 255, 255, 255, 255);
    draw_text(buf, x + 1, y + 2, "\x90", 0, 0, 0, 255);
    y += 24;
    // Dialog and browser icons: fill first, then outline.
    x = 8;
    pair(buf, x, y, GLYPH_DISC, 160, 48, 32, GLYPH_CIRCLE_BAR, 255, 255, 255);
    // From here x is advanced inside the call, before the icon is drawn, so afterwards x still
    // points at the icon just drawn.
    pair(buf, x += 16, y, GLYPH_SQUARE_FILL, 32, 144, 32, GLYPH_SQUARE_UP, 255, 255, 255);
    pair(buf, x += 16, y, GLYPH_SQUARE_FILL, 144, 48, 32, GLYPH_SQUARE_DOWN, 255, 255, 255);
    pair(buf, x += 16, y, GLYPH_DISC, 32, 144, 32, GLYPH_CIRCLE_PLUS, 255, 255, 255);
    pair(buf, x += 16, y, GLYPH_PERSON_FILL, 32, 64, 128, GLYPH_PERSON, 255, 255, 255);
    pair(buf, x += 16, y, GLYPH_KEY_FILL, 160, 144, 32, GLYPH_KEY, 255, 255, 255);
    pair(buf, x += 18, y, GLYPH_LENS_FILL, 192, 160, 32, GLYPH_MAGNIFIER, 255, 255, 255);
    pair(buf, x += 16, y, GLYPH_LENS_FILL, 32, 64, 160, GLYPH_MAGNIFIER, 255, 255, 255);
    pair(buf, x += 16, y, GLYPH_HALFTONE, 192, 160, 32, GLYPH_RING_ARROW, 255, 255, 255);
    pair(buf, x += 16, y, GLYPH_SIGN_FILL, 32, 64, 128, GLYPH_SIGN, 255, 255, 255);
    draw_text(buf, x += 16, y, "\xA9", 144, 48, 32, 255);
    // No step in x here: the pair is laid over the glyph drawn just before, making one icon of
    // three layers.
    pair(buf, x, y, GLYPH_UPPER_LEFT_FILL, 32, 144, 32, GLYPH_TWO_SQUARES, 255, 255, 255);
    draw_text(buf, x += 16, y, "\xA6", 255, 255, 255, 255);
    draw_text(buf, x += 16, y, "\xAA", 128, 128, 128, 255);
    draw_text(buf, x += 14, y, "\x96 \x95", 255, 255, 255, 255);
    draw_text(buf, x += 36, y, "\x9D \x9E \x9F \x8D\x8D\x8D \x80", 255, 255, 255, 255);
    // The same icons on white, as selected buttons show them.
    fill_rect(buf, 7, y + 13, 260, 16, 255, 255, 255, 255);
    x = 8;
    // The white strip began 13 pixels below the old y, so these icons start 3 pixels inside it.
    y += 16;
    pair(buf, x, y, GLYPH_HALFTONE, 192, 160, 64, GLYPH_RING_ARROW, 32, 32, 32);
    draw_text(buf, x += 16, y, "\xA6", 32, 32, 32, 255);
    draw_text(buf, x += 16, y, "\x9D \x9E \x9F", 0, 0, 0, 255);
    draw_text(buf, x += 40, y + 2, "My Own  By date", 0, 0, 0, 255);
    y += 20;
    x = 8;
    // One to five digits, so the repeated middle piece appears from zero to four times.
    const int counts[] = {0, 7, 42, 318, 2024, 99999};
    for (int n : counts) {
        badge(buf, x, y, n);
        x += 40;
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: font-sheet OUT.ppm [SCALE]\n");
        return 2;
    }
    int scale = argc > 2 ? std::atoi(argv[2]) : 2;
    // atoi gives 0 for text that is not a number, which lands here too. The upper limit of 8 is
    // also what the line buffer below is sized for.
    if (scale < 1 || scale > 8) scale = 2;
    draw_table(sheet);
    draw_samples(samples);
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", FB_W * scale, 2 * FB_H * scale);
    static unsigned char line[FB_W * 8 * 3];
    for (int y = 0; y < 2 * FB_H; y++) {
        // Output row FB_H is row 0 of the samples.
        const uint32_t* row = y < FB_H ? &sheet.pixels[y * FB_W] : &samples.pixels[(y - FB_H) * FB_W];
        for (int x = 0; x < FB_W; x++)
            for (int s = 0; s < scale; s++) {
                unsigned char* p = &line[(x * scale + s) * 3];
                // A pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the
                // file wants them as bytes in that order.
                p[0] = (unsigned char)(row[x] >> 16);
                p[1] = (unsigned char)(row[x] >> 8);
                p[2] = (unsigned char)row[x];
            }
        for (int s = 0; s < scale; s++) std::fwrite(line, 3, (size_t)(FB_W * scale), f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
