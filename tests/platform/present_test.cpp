// present_frame against a real SDL surface, through SDL's dummy video driver (no display needed).
#include <gtest/gtest.h>
#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"

namespace {

uint32_t surface_pixel(SDL_Surface* s, int x, int y) {
    return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + (size_t)y * s->pitch + x * 4) & 0xFFFFFF;
}

void fill_pattern(FrameBuffer& fb) {
    for (int y = 0; y < FB_H; y++)
        for (int x = 0; x < FB_W; x++) fb.pixels[y * FB_W + x] = (uint32_t)((x * 7 + y * 131) & 0xFFFFFF);
}

TEST(PresentFrame, CopiesEveryPixelAtScaleOneAndTwo) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    PlatformBackend* sdl = sdl_platform();
    const char* error = "";
    ASSERT_TRUE(sdl->init(&error)) << error;
    platform_install(sdl);
    static FrameBuffer fb;
    fill_pattern(fb);
    for (int scale : {1, 2}) {
        screen_scale = scale;
        ASSERT_TRUE(sdl->open_window(FB_W * scale, FB_H * scale, "Zubrik", nullptr, &error)) << error;
        SDL_Surface* s = sdl_platform_surface();
        ASSERT_EQ(s->format->BitsPerPixel, 32);
        ASSERT_EQ(s->w, FB_W * scale);
        present_frame(fb);
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        int mismatches = 0;
        for (int y = 0; y < FB_H * scale; y++)
            for (int x = 0; x < FB_W * scale; x++)
                if (surface_pixel(s, x, y) != fb.pixels[(y / scale) * FB_W + x / scale]) mismatches++;
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        EXPECT_EQ(mismatches, 0) << "scale " << scale << ", pitch " << s->pitch;
    }
}

// On its own thread the blit takes the picture as it was handed over: drawing on in the frame buffer at once
// (the next frame) does not reach the surface, and the last of two quick presents is the one shown.
TEST(PresentFrame, OnItsOwnThreadShowsThePictureAsHandedOver) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    PlatformBackend* sdl = sdl_platform();
    const char* error = "";
    ASSERT_TRUE(sdl->init(&error)) << error;
    platform_install(sdl);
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
        SDL_Surface* s = sdl_platform_surface();
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        int mismatches = 0;
        for (int y = 0; y < FB_H * scale; y++)
            for (int x = 0; x < FB_W * scale; x++)
                if (surface_pixel(s, x, y) != shown.pixels[(y / scale) * FB_W + x / scale]) mismatches++;
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        EXPECT_EQ(mismatches, 0) << "scale " << scale;
    }
    sdl_platform_present_on_thread(false);
}

}  // namespace
