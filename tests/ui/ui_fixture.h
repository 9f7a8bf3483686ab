// Shared set-up of the widget and dialog tests: a scripted platform installed at scale 1, a clean input state
// and a frame buffer to draw into.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include "gfx/frame_buffer.h"
#include "platform/scripted_platform.h"

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen_scale = 1;
        input = InputState{};
        platform_install(&sp);
        std::memset(buf.pixels, 0, sizeof buf.pixels);
    }
    void TearDown() override { platform_install(nullptr); }
    uint32_t px(int x, int y) const { return buf.pixels[y * FB_W + x]; }
    uint32_t shown(int x, int y) const { return sp.last_pixel(x, y); }

    ScriptedPlatform sp;
    static inline FrameBuffer buf;
};
