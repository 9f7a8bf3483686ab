// The menu band's pixels, bit for bit as they were before the palette and the command bar were drawn from
// the layout table: in every state that changes them, the command bar's rows and the slot of each of the 34
// tools of then (wherever the layout puts it now, so that a tool added later leaves them be), hashed, against
// the hashes of the drawing from before.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include "app/loop_state.h"
#include "app/menu.h"
#include "gfx/display.h"
#include "net/current_save.h"
#include "net/session.h"
#include "sim/tools.h"
#include "sim/update.h"

namespace {

uint64_t fnv(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
    const unsigned char* p = (const unsigned char*)data;
    for (size_t k = 0; k < n; k++) h = (h ^ p[k]) * 1099511628211ull;
    return h;
}
uint64_t fnv(const FrameBuffer& fb) { return fnv(fb.pixels, sizeof fb.pixels); }

// The tools of the palette as it was, in its order.
struct Was {
    ToolKind kind;
    int code;
};
constexpr Was TOOLS_THEN[34] = {
    {ToolKind::Element, EL_NONE}, {ToolKind::Element, EL_DUST}, {ToolKind::Element, EL_WATR},
    {ToolKind::Element, EL_OIL}, {ToolKind::Element, EL_FIRE}, {ToolKind::Element, EL_STNE},
    {ToolKind::Element, EL_LAVA}, {ToolKind::Element, EL_GUN}, {ToolKind::Element, EL_NITR},
    {ToolKind::Element, EL_CLNE}, {ToolKind::Element, EL_GAS}, {ToolKind::Element, EL_C4},
    {ToolKind::Element, EL_GOO}, {ToolKind::Element, EL_ICE}, {ToolKind::Element, EL_METL},
    {ToolKind::Element, EL_SPRK}, {ToolKind::Element, EL_SNOW}, {ToolKind::Element, EL_WOOD},
    {ToolKind::Element, EL_NEUT}, {ToolKind::Element, EL_PLUT}, {ToolKind::Element, EL_PLNT},
    {ToolKind::Element, EL_ACID}, {ToolKind::Wall, WALL_CONDUCTOR}, {ToolKind::Wall, WALL_EWALL},
    {ToolKind::Wall, WALL_DETECTOR}, {ToolKind::Wall, WALL_STREAMLINE}, {ToolKind::Sign, 0},
    {ToolKind::Wall, WALL_FAN}, {ToolKind::Wall, WALL_LIQUID_ONLY}, {ToolKind::Wall, WALL_ABSORB},
    {ToolKind::Wall, WALL_NONE}, {ToolKind::Wall, WALL_SOLID}, {ToolKind::Wall, WALL_AIR_ONLY},
    {ToolKind::Wall, WALL_GRANULAR_ONLY},
};
int then(int i) { return tool_index(TOOLS_THEN[i].kind, TOOLS_THEN[i].code); }

// The command bar's rows (without any slot the layout puts there since, which counts as a slot), then the slot
// of each tool of then, row by row from its corner.
uint64_t band_hash(const FrameBuffer& fb) {
    static uint32_t bar[(FB_H - COMMAND_BAR_Y) * FB_W];
    std::memcpy(bar, fb.pixels + COMMAND_BAR_Y * FB_W, sizeof bar);
    for (const Slot& s : PALETTE_SLOTS)
        for (int y = s.y; y < s.y + SLOT_H; y++)
            for (int x = s.x; y >= COMMAND_BAR_Y && x < s.x + SLOT_W; x++) bar[(y - COMMAND_BAR_Y) * FB_W + x] = 0;
    uint64_t h = fnv(bar, sizeof bar);
    for (int i = 0; i < 34; i++) {
        const Slot& s = PALETTE_SLOTS[then(i)];
        for (int y = 0; y < SLOT_H; y++) h = fnv(fb.pixels + (s.y + y) * FB_W + s.x, sizeof(uint32_t) * SLOT_W, h);
    }
    return h;
}

struct BandState {
    const char* what;
    int left, right;   // indices into TOOLS_THEN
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
    0x80108a6c2bc8e442ull,   // start
    0xcc0717abee59d01aull,   // both_on_one
    0x8c2ebb28f1faaf46ull,   // walls_selected
    0x85c7475a59f1e34dull,   // sign_and_streamline
    0xfd3e59c75b717c6bull,   // erasers
    0x10d649e4f609f3abull,   // signed_in
    0x94414c784629f408ull,   // online
    0x47a4eb797c6ffea6ull,   // own_online
    0xec9a5ca9dfb7fbc7ull,   // admin
    0x706f44e12b85f193ull,   // other_online
};
// The same of the whole band, while the palette holds only the tools of then in their slots of then.
const uint64_t whole_band_before[] = {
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
bool palette_as_then() {
    if (TOOL_COUNT != 34) return false;
    for (int i = 0; i < 34; i++)
        if (then(i) != i || PALETTE_SLOTS[i].x != i / 2 * 32 || PALETTE_SLOTS[i].y != 384 + i % 2 * 20) return false;
    return true;
}
static_assert(sizeof before / sizeof before[0] == sizeof states / sizeof states[0]);

TEST(MenuBandPixels, EveryStateAsBefore) {
    auto fb = std::make_unique<FrameBuffer>();
    for (size_t n = 0; n < sizeof states / sizeof states[0]; n++) {
        const BandState& s = states[n];
        SCOPED_TRACE(s.what);
        loop = LoopState{};
        loop.left_tool = then(s.left);
        loop.right_tool = then(s.right);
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
        EXPECT_EQ(band_hash(*fb), before[n]);
        if (palette_as_then()) {
            EXPECT_EQ(fnv(*fb), whole_band_before[n]);
        }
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
