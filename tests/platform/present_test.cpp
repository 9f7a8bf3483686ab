// present_frame against a real SDL surface, through SDL's dummy video driver (no display needed).
#include <gtest/gtest.h>
#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"

namespace {

// Rows are found through the pitch, which is in bytes and can be larger than the width times 4.
// The mask drops the top byte, which holds no colour.
uint32_t surface_pixel(SDL_Surface* s, int x, int y) {
    return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + (size_t)y * s->pitch + x * 4) & 0xFFFFFF;
}

// The pixels of the surface that differ from the picture shown at the scale.
int mismatches(SDL_Surface* s, const FrameBuffer& fb, int scale) {
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    int n = 0;
    for (int y = 0; y < FB_H * scale; y++)
        for (int x = 0; x < FB_W * scale; x++)
            if (surface_pixel(s, x, y) != fb.pixels[(y / scale) * FB_W + x / scale]) n++;
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    return n;
}

// SDL's dummy video driver behind the platform calls.
bool start_dummy_video(PlatformBackend* sdl, const char** error) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!sdl->init(error)) return false;
    platform_install(sdl);
    return true;
}

// One step right adds 7 and one step down adds 131, so a copy shifted by a pixel or a row does not
// match.
void fill_pattern(FrameBuffer& fb) {
    for (int y = 0; y < FB_H; y++)
        for (int x = 0; x < FB_W; x++) fb.pixels[y * FB_W + x] = (uint32_t)((x * 7 + y * 131) & 0xFFFFFF);
}

TEST(PresentFrame, CopiesEveryPixelAtScaleOneAndTwo) {
    PlatformBackend* sdl = sdl_platform();
    const char* error = "";
    ASSERT_TRUE(start_dummy_video(sdl, &error)) << error;
    static FrameBuffer fb;
    fill_pattern(fb);
    for (int scale : {1, 2}) {
        screen_scale = scale;
        ASSERT_TRUE(sdl->open_window(FB_W * scale, FB_H * scale, "Zubrik", nullptr, &error)) << error;
        SDL_Surface* s = sdl_platform_surface();
        ASSERT_EQ(s->format->BitsPerPixel, 32);
        ASSERT_EQ(s->w, FB_W * scale);
        present_frame(fb);
        EXPECT_EQ(mismatches(s, fb, scale), 0) << "scale " << scale << ", pitch " << s->pitch;
    }
}

// On its own thread the blit takes the picture as it was handed over: drawing on in the frame buffer at once
// (the next frame) does not reach the surface, and the last of two quick presents is the one shown.
TEST(PresentFrame, OnItsOwnThreadShowsThePictureAsHandedOver) {
    PlatformBackend* sdl = sdl_platform();
    const char* error = "";
    ASSERT_TRUE(start_dummy_video(sdl, &error)) << error;
    sdl_platform_present_on_thread(true);
    static FrameBuffer fb, shown;
    for (int scale : {1, 2}) {
        screen_scale = scale;
        ASSERT_TRUE(sdl->open_window(FB_W * scale, FB_H * scale, "Zubrik", nullptr, &error)) << error;
        std::fill(std::begin(fb.pixels), std::end(fb.pixels), 0x123456u);
        present_frame(fb);
        fill_pattern(fb);
        present_frame(fb);
        shown = fb;
        std::fill(std::begin(fb.pixels), std::end(fb.pixels), 0xFFFFFFu);   // the next frame's drawing
        EXPECT_EQ(mismatches(sdl_platform_surface(), shown, scale), 0) << "scale " << scale;
    }
    sdl_platform_present_on_thread(false);
}

}  // namespace
