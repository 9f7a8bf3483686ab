// The raw state dump: layout, exact round trip, and refusal of bad bytes without touching the tables.
#include <gtest/gtest.h>
#include <vector>
#include "sim/scenes.h"
#include "sim/state_dump.h"
#include "sim_scene.h"

using namespace sim_test;

namespace {

// Fills the live simulation tables, encodes them, and either reads fields at fixed offsets or
// decodes the bytes and encodes again. Two equal results of encoded() mean equal tables as far as
// the dump covers them. The tables are global, so each test starts with a reset or a scene build.
std::vector<uint8_t> encoded() {
    std::vector<uint8_t> b(STATE_DUMP_SIZE);
    state_dump_encode(b.data());
    return b;
}

TEST(StateDump, SectionsSitAtTheirOffsets) {
    reset();
    const int k = put(7, 9, EL_WATR);
    rec(k).vy = 1.5f;
    air.fan_vy[5] = -2.0f;
    wall_map.code[GRID_CELLS - 1] = WALL_FAN;
    charge_map.charge[3] = 16;
    fire_grid.fire_b[GRID_CELLS - 1] = 77;
    const std::vector<uint8_t> b = encoded();
    auto u32 = [&b](size_t at) { return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; };
    // The four bytes are a float's bit pattern, so they are copied into a float; a cast would
    // convert the number instead.
    auto f32 = [&](size_t at) { uint32_t v = u32(at); float f; std::memcpy(&f, &v, 4); return f; };
    EXPECT_EQ(std::memcmp(b.data(), "ZSTATE01", 8), 0);
    EXPECT_EQ(u32(8 + 32 * (size_t)k), (uint32_t)EL_WATR);
    EXPECT_EQ(f32(8 + 32 * (size_t)k + 12), 7.0f);
    EXPECT_EQ(f32(8 + 32 * (size_t)k + 24), 1.5f);
    EXPECT_EQ((int32_t)u32(6684680), particles.free_head);
    // Pixel (7, 9) is entry 9 * 544 + 7 = 4903; the particle index sits above the low 8 bits,
    // which hold the element.
    EXPECT_EQ(u32(6684684 + 4 * (9 * 544 + 7)), ((uint32_t)k << 8) | EL_WATR);
    // Four whole float grids of 13056 cells come before fan_vy.
    EXPECT_EQ(f32(7520268 + 4 * (4 * 13056 + 5)), -2.0f);
    EXPECT_EQ(b[7781388 + 13055], WALL_FAN);
    EXPECT_EQ(b[7794444 + 3], 16);
    EXPECT_EQ(b[7807500 + 2 * 13056 + 13055], 77);
}

TEST(StateDump, RoundTripsEveryTableExactly) {
    ASSERT_TRUE(scene_build("lab"));
    frames(3);
    const std::vector<uint8_t> a = encoded();
    ASSERT_TRUE(scene_build("empty"));
    // Without this difference, a decode that wrote nothing could pass.
    ASSERT_NE(encoded(), a);
    ASSERT_EQ(state_dump_decode(a.data(), a.size()), STATE_OK);
    EXPECT_EQ(encoded(), a);
}

TEST(StateDump, BadBytesLeaveTheTablesAlone) {
    ASSERT_TRUE(scene_build("mixed"));
    const std::vector<uint8_t> good = encoded();
    ASSERT_TRUE(scene_build("empty"));
    // The live scene is not the dump's, so tables copied before a refusal would show.
    const std::vector<uint8_t> before = encoded();

    // Multi-byte fields are low byte first: 0x80 at +3 makes record 5's element negative.
    struct Case {
        const char* what;
        size_t at;      // byte to change, or SIZE_MAX to cut the dump short
        uint8_t value;
        StateResult want;
    } cases[] = {
        {"short", SIZE_MAX, 0, STATE_BAD_SIZE},
        {"magic", 7, '2', STATE_BAD_MAGIC},
        {"element past the table", 8 + 32 * 5, (uint8_t)ELEMENT_COUNT, STATE_BAD_CONTENTS},
        {"negative element", 8 + 32 * 5 + 3, 0x80, STATE_BAD_CONTENTS},
        {"remembered element 200", 8 + 32 * 6 + 8, 200, STATE_BAD_CONTENTS},
        {"free head past the table", 6684680 + 2, 0x40, STATE_BAD_CONTENTS},
        {"wall code past the table", 7781388 + 100, (uint8_t)WALL_KIND_COUNT, STATE_BAD_CONTENTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        if (c.at == SIZE_MAX) bad.pop_back();
        else bad[c.at] = c.value;
        EXPECT_EQ(state_dump_decode(bad.data(), bad.size()), c.want);
        EXPECT_EQ(encoded(), before);
    }
    // The unaltered dump is accepted, so each refusal came from its one change.
    EXPECT_EQ(state_dump_decode(good.data(), good.size()), STATE_OK);
}

}  // namespace
