// The menu band's pixels, bit for bit as they were before the palette and the command bar were drawn from
// the layout table: the whole band in every state that changes it, hashed, against the hashes of the
// drawing from before.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include "app/loop_state.h"
#include "app/menu.h"
#include "gfx/display.h"
#include "net/current_save.h"
#include "net/session.h"
#include "sim/update.h"

namespace {

uint64_t fnv(const FrameBuffer& fb) {
    uint64_t h = 1469598103934665603ull;
    const unsigned char* p = (const unsigned char*)fb.pixels;
    for (size_t k = 0; k < sizeof fb.pixels; k++) h = (h ^ p[k]) * 1099511628211ull;
    return h;
}

struct BandState {
    const char* what;
    int left, right;
    bool signed_in, admin, online, own, paused, amd;
    DisplayMode mode;
    const char* tags;
};

// A bar with every flag of the session and the save, each display mode, the selection frames on a few
// tools (both buttons on one, then apart), and tags long enough to be clipped.
const BandState states[] = {
    {"start", 1, 0, false, false, false, false, false, false, DisplayMode::Fire, ""},
    {"both_on_one", 7, 7, false, false, false, false, false, false, DisplayMode::Fire, ""},
    {"walls_selected", 22, 33, false, false, false, false, false, false, DisplayMode::Fire, ""},
    {"sign_and_streamline", 26, 25, false, false, false, false, false, false, DisplayMode::Velocity, ""},
    {"erasers", 30, 0, false, false, false, false, true, false, DisplayMode::Pressure, ""},
    {"signed_in", 14, 21, true, false, false, false, false, false, DisplayMode::Persistent, ""},
    {"online", 2, 3, false, false, true, false, false, true, DisplayMode::Fire, "lava fire"},
    {"own_online", 11, 12, true, false, true, true, true, false, DisplayMode::Velocity, ""},
    {"admin", 31, 32, true, true, true, false, false, true, DisplayMode::Pressure,
     "a very long list of tags that cannot fit on the button at all"},
    {"other_online", 5, 6, true, false, true, false, false, false, DisplayMode::Persistent, "x"},
};

// The hashes of the band the drawing gave before the layout table, state by state.
const uint64_t before[] = {
    0x4f30f0e65be68cfeull,   // start
    0xb68dc92e1e540beeull,   // both_on_one
    0xf2e7d8b42f2693c2ull,   // walls_selected
    0x8fc28b36affd3481ull,   // sign_and_streamline
    0x25004463e28576ebull,   // erasers
    0x5a7b51f0f642e8ffull,   // signed_in
    0xef17ca8bc7c4efb0ull,   // online
    0xc127fe5d64163f8aull,   // own_online
    0xf829bb821697cc1full,   // admin
    0xf1fb5ef3ee5cc677ull,   // other_online
};
static_assert(sizeof before / sizeof before[0] == sizeof states / sizeof states[0]);

TEST(MenuBandPixels, EveryStateAsBefore) {
    auto fb = std::make_unique<FrameBuffer>();
    for (size_t n = 0; n < sizeof states / sizeof states[0]; n++) {
        const BandState& s = states[n];
        SCOPED_TRACE(s.what);
        loop = LoopState{};
        loop.left_tool = s.left;
        loop.right_tool = s.right;
        session_reset();
        current_save_reset();
        display_reset();
        if (s.signed_in) {
            std::strcpy(server_session.user_name, s.admin ? "root" : "anna");
            server_session.logged_in = true;
            server_session.is_admin = s.admin;
        }
        if (s.online) {
            current_save.is_online = true;
            current_save.is_own = s.own;
            std::strcpy(current_save.save_id, "1234");
            std::strcpy(current_save.save_name, "Volcano");
            std::strcpy(current_save.save_tags, s.tags);
        }
        paused = s.paused;
        cpu_is_amd = s.amd;
        display_mode = s.mode;
        std::memset(fb->pixels, 0, sizeof fb->pixels);
        menu_draw(*fb);
        for (int k = 0; k < SIM_H * FB_W; k++) ASSERT_EQ(fb->pixels[k], 0u) << "drawn above the band";
        EXPECT_EQ(fnv(*fb), before[n]);
    }
    paused = false;
    cpu_is_amd = false;
    session_reset();
    current_save_reset();
    display_reset();
}

// The command bar's hints, each at full strength and half faded, as their tips were drawn before.
TEST(MenuBandPixels, HintTipsAsBefore) {
    auto fb = std::make_unique<FrameBuffer>();
    uint64_t h = 1469598103934665603ull;
    for (int id = tip_of(Hint::AddTags); id <= tip_of(Hint::CopyArea); id++)
        for (int timer : {51, 25}) {
            loop = LoopState{};
            loop.tip_id = id;
            loop.tip_timer = timer;
            std::memset(fb->pixels, 0, sizeof fb->pixels);
            menu_draw_tip(*fb);
            h = (h ^ fnv(*fb)) * 1099511628211ull;
        }
    EXPECT_EQ(h, 0xba64b20513cc849eull);
}

}  // namespace
