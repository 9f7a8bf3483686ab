// PNG pictures and GIF recordings of the simulation area, read back with ImageMagick's identify (a reader
// of its own): size, pixels, frame count, change rectangles, delays, palettes, and the failures.
#include <cstdio>
#include <filesystem>
#include <string>
#include "io/files.h"
#include "io/picture.h"
#include "io/recording.h"
#include "io_fixture.h"
#include "support/identify.h"

namespace {

using Pictures = IoTest;

FrameBuffer fb;

void fill(uint32_t c) { std::fill(std::begin(fb.pixels), std::end(fb.pixels), c); }

// Every pixel a different colour: far more than a GIF palette holds.
void fill_gradient() {
    for (int y = 0; y < FB_H; y++)
        for (int x = 0; x < FB_W; x++) fb.pixels[y * FB_W + x] = (uint32_t)((x % 256) << 16 | (y % 256) << 8 | ((x + y) & 255));
}

TEST_F(Pictures, PngHoldsTheSimulationAreaOnly) {
    fill(0x102030);
    fb.pixels[5 * FB_W + 7] = 0xFF8000;
    fb.pixels[(SIM_H - 1) * FB_W + SIM_W - 1] = 0x00FF00;
    fb.pixels[SIM_H * FB_W] = 0xFFFFFF;   // the palette band is not in the picture
    ASSERT_TRUE(png_write("a.png", fb));
    EXPECT_EQ(identify("%m %w %h|%[pixel:p{7,5}]|%[pixel:p{543,383}]|%[pixel:p{0,0}]", "a.png"),
              "PNG 544 384|srgb(255,128,0)|srgb(0,255,0)|srgb(16,32,48)");
}

TEST_F(Pictures, GifFramesAreTheChangesWithTheirDelays) {
    GifRecording* rec = gif_start("a.gif", GifTiming{60, 2});
    ASSERT_NE(rec, nullptr);
    fill(0);
    gif_add_frame(rec, fb);
    gif_add_frame(rec, fb);   // unchanged: the first frame lasts two frames
    fb.pixels[50 * FB_W + 100] = 0xFF0000;
    gif_add_frame(rec, fb);
    fb.pixels[60 * FB_W + 90] = 0x00FF00;
    fb.pixels[70 * FB_W + 120] = 0x0000FF;
    gif_add_frame(rec, fb);
    fb.pixels[SIM_H * FB_W + 3] = 0xFFFFFF;   // outside the area: no new frame
    gif_add_frame(rec, fb);
    EXPECT_EQ(gif_frames_added(rec), 5);
    ASSERT_TRUE(gif_finish(rec));
    // 60 frames a second, one added every second frame: frames start at 0, 6.67, 10 and 16.67 cs, and each
    // delay is the difference of the rounded-down starts, so the total never drifts.
    EXPECT_EQ(identify("%m %W %H %w %h %X %Y %T|", "a.gif"),
              "GIF 544 384 544 384 +0 +0 6|GIF 544 384 1 1 +100 +50 4|GIF 544 384 31 11 +90 +60 6|");
    EXPECT_EQ(identify("%[pixel:p{0,0}]|", "a.gif[1]"), "srgb(255,0,0)|");
    EXPECT_EQ(identify("%[pixel:p{0,0}] %[pixel:p{30,10}]|", "a.gif[2]"), "srgb(0,255,0) srgb(0,0,255)|");
}

TEST_F(Pictures, GifOfManyColoursKeepsThemClose) {
    fill_gradient();
    GifRecording* rec = gif_start("a.gif", GifTiming{60, 1});
    ASSERT_NE(rec, nullptr);
    gif_add_frame(rec, fb);
    ASSERT_TRUE(gif_finish(rec));
    // 256 colours for 139,264: every pixel still lands near its own colour.
    std::string px = identify("%[fx:int(p{200,100}.r*255)] %[fx:int(p{200,100}.g*255)] %[fx:int(p{200,100}.b*255)]",
                              "a.gif");
    int r = -1, g = -1, b = -1;
    ASSERT_EQ(std::sscanf(px.c_str(), "%d %d %d", &r, &g, &b), 3) << px;
    EXPECT_NEAR(r, 200, 24);
    EXPECT_NEAR(g, 100, 24);
    EXPECT_NEAR(b, 44, 24);
    EXPECT_EQ(identify("%w %h %T", "a.gif"), "544 384 1");
}

TEST_F(Pictures, FailuresLeaveNoFile) {
    fill(0);
    EXPECT_FALSE(png_write("missing/a.png", fb));
    EXPECT_EQ(gif_start("missing/a.gif", GifTiming{60, 2}), nullptr);
    EXPECT_EQ(gif_start("a.gif", GifTiming{60, 0}), nullptr);
    GifRecording* empty = gif_start("empty.gif", GifTiming{60, 2});
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(gif_finish(empty));
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(Pictures, FirstFreeNameSkipsTakenNames) {
    EXPECT_EQ(first_free_name(".", "zubrik-", "png"), "./zubrik-0001.png");
    write_file("zubrik-0001.png", Bytes{1});
    write_file("zubrik-0002.png", Bytes{1});
    EXPECT_EQ(first_free_name(".", "zubrik-", "png"), "./zubrik-0003.png");
    EXPECT_EQ(first_free_name(".", "zubrik-", "gif"), "./zubrik-0001.gif");
}

}  // namespace
