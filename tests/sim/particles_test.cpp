// The particle store: free-list order, conversion into sparks, refusals, shared pixels and neutron start values.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>
#include "sim/paint.h"
#include "sim_scene.h"

using namespace sim_test;

namespace {

// Whether the last rebuild scanned upward, told from the free list: an upward scan leaves the highest free
// index at the head, a downward one the lowest.
bool scanned_up(int lowest_free, int highest_free) {
    EXPECT_TRUE(particles.free_head == lowest_free || particles.free_head == highest_free);
    return particles.free_head == highest_free;
}

TEST(ParticleStore, StartsWithRecordZeroAtTheHead) {
    reset();
    EXPECT_EQ(particles.free_head, 0);
    EXPECT_EQ(put(10, 10, EL_DUST), 0);
    EXPECT_EQ(particles.free_head, 1);
}

TEST(ParticleStore, RebuildChainsFreeRecordsInScanOrderEitherWay) {
    reset();
    const int a = put(10, 10, EL_DUST), b = put(20, 10, EL_DUST), c = put(30, 10, EL_DUST);
    ASSERT_EQ(c, 2);
    particle_remove(b);  // a hole at 1 between live records 0 and 2
    bool seen[2] = {false, false};
    for (int n = 0; n < 64 && !(seen[0] && seen[1]); n++) {
        rebuild_position_map();
        const bool up = scanned_up(1, PARTICLE_CAPACITY - 1);
        seen[up] = true;
        // Walk the list: an upward scan hands out 208895, 208894, ..., 3, 1; a downward one 1, 3, 4, ..., 208895.
        int k = particles.free_head, walked = 0, prev = -1;
        while (k != NO_FREE && walked <= PARTICLE_CAPACITY) {
            ASSERT_EQ(rec(k).type, EL_NONE);
            if (prev >= 0) {
                if (up) ASSERT_LT(k, prev);
                else ASSERT_GT(k, prev);
            }
            prev = k;
            k = free_link(k);
            walked++;
        }
        EXPECT_EQ(walked, PARTICLE_CAPACITY - 2);
        EXPECT_EQ(map_at(10, 10), ((uint32_t)a << 8) | EL_DUST);
        EXPECT_EQ(map_at(30, 10), ((uint32_t)c << 8) | EL_DUST);
        EXPECT_EQ(map_at(20, 10), 0u);
    }
    EXPECT_TRUE(seen[0] && seen[1]) << "both scan directions should come up within 64 rebuilds";
}

TEST(ParticleStore, SparkConvertsMetalOrWaterInPlace) {
    for (int under : {EL_METL, EL_WATR}) {
        reset();
        put(5, 5, EL_DUST);
        const int k = put(40, 30, under);
        rec(k).x = 40.2f;
        rec(k).vx = 0.5f;
        rec(k).flags = 1;
        rec(k).life = 3;  // still cooling down: converted all the same
        const int head = particles.free_head;
        EXPECT_EQ(particle_create(-1, 40, 30, EL_SPRK), k);
        EXPECT_EQ(rec(k).type, EL_SPRK);
        EXPECT_EQ(rec(k).ctype, under);
        EXPECT_EQ(rec(k).life, 4);
        EXPECT_EQ(rec(k).x, 40.2f);
        EXPECT_EQ(rec(k).vx, 0.5f);
        EXPECT_EQ(rec(k).flags, 1u);
        EXPECT_EQ(map_at(40, 30), ((uint32_t)k << 8) | EL_SPRK);
        EXPECT_EQ(particles.free_head, head);
    }
}

TEST(ParticleStore, RefusesOccupiedWallAndOutsidePixelsWithoutChanges) {
    reset();
    const int k = put(50, 50, EL_DUST);
    put(60, 50, EL_STNE);
    map_at(70, 50) = WALL_PIXEL;
    const Particle before = rec(k);
    const int head = particles.free_head;
    struct Case {
        int x, y, t;
    } cases[] = {
        {50, 50, EL_WATR}, {70, 50, EL_WATR},   // occupied by a particle, wall pixel
        {-1, 10, EL_DUST}, {544, 10, EL_DUST}, {10, -1, EL_DUST}, {10, 384, EL_DUST},
        {60, 50, EL_SPRK}, {80, 50, EL_SPRK}, {70, 50, EL_SPRK},  // a spark needs metal or water under it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " element " << c.t);
        EXPECT_EQ(particle_create(-1, c.x, c.y, c.t), -1);
        EXPECT_EQ(particles.free_head, head);
    }
    EXPECT_EQ(std::memcmp(&before, &rec(k), sizeof before), 0);
    EXPECT_EQ(map_at(50, 50), ((uint32_t)k << 8) | EL_DUST);
    EXPECT_EQ(map_at(70, 50), WALL_PIXEL);
    EXPECT_EQ(map_at(80, 50), 0u);
}

TEST(ParticleStore, ReuseInPlaceKeepsFlagsAndRemovalKeepsOtherFields) {
    reset();
    const int k = put(30, 30, EL_WATR);
    rec(k).flags = 1;
    rec(k).ctype = 7;
    EXPECT_EQ(particle_create(k, 31, 32, EL_STNE), k);
    EXPECT_EQ(rec(k).flags, 1u);
    EXPECT_EQ(rec(k).ctype, 0);
    EXPECT_EQ(rec(k).x, 31.0f);
    EXPECT_EQ(map_at(31, 32), ((uint32_t)k << 8) | EL_STNE);

    rec(k).vx = 1.25f;
    particle_remove(k);
    EXPECT_EQ(rec(k).type, EL_NONE);
    EXPECT_EQ(rec(k).vx, 1.25f);
    EXPECT_EQ(rec(k).flags, 1u);
    EXPECT_EQ(particles.free_head, k);
    EXPECT_EQ(map_at(31, 32), 0u);
}

TEST(ParticleStore, RemovingAParticleOutsideTheAreaLeavesTheMapAlone) {
    reset();
    const int k = put(0, 0, EL_DUST);
    map_at(0, 0) = 12345;  // stands for whatever the map holds there
    rec(k).x = -3.0f;
    particle_remove(k);
    EXPECT_EQ(map_at(0, 0), 12345u);
    EXPECT_EQ(particles.free_head, k);
}

TEST(ParticleStore, TheRecordScannedLastHoldsASharedPixel) {
    reset();
    const int a = put(100, 100, EL_DUST);
    const int b = put(101, 100, EL_WATR);
    rec(b).x = 100.3f;  // same pixel as a
    bool seen[2] = {false, false};
    for (int n = 0; n < 64 && !(seen[0] && seen[1]); n++) {
        rebuild_position_map();
        const bool up = scanned_up(2, PARTICLE_CAPACITY - 1);
        seen[up] = true;
        EXPECT_EQ(map_at(100, 100), up ? (((uint32_t)b << 8) | EL_WATR) : (((uint32_t)a << 8) | EL_DUST));
        EXPECT_EQ(map_at(101, 100), 0u);
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

// A slice of the pass from `start` visits the live records from there on and none before, wherever `start`
// falls in a word of the live bits or past the table (a paused slice only draws, so the pixels tell which were
// visited).
TEST(ParticleStore, ASliceFromStartVisitsTheRecordsFromThereOn) {
    const int records[] = {0, 5, 62, 63, 64, 65, 127, 128, 4000, PARTICLE_CAPACITY - 1};
    const int starts[] = {0, 1, 5, 6, 63, 64, 66, 128, 129, PARTICLE_CAPACITY - 1, PARTICLE_CAPACITY, PARTICLE_CAPACITY + 70};
    for (int start : starts) {
        reset();
        for (size_t n = 0; n < std::size(records); n++)
            ASSERT_EQ(particle_create(records[n], 10 + 4 * (int)n, 100, EL_DUST), records[n]);
        std::memset(frame().pixels, 0, sizeof frame().pixels);
        update_particles(frame(), start, 1, true);
        for (size_t n = 0; n < std::size(records); n++)
            EXPECT_EQ(frame().pixels[100 * FB_W + 10 + 4 * (int)n] != 0, records[n] >= start)
                << "record " << records[n] << ", slice from " << start;
    }
}

// A map entry is a particle when it is not empty and its index lies in the table: the wall pixel and entries
// past the table are not, the first and last records with any low byte are.
TEST(ParticleStore, MapEntriesThatAreParticles) {
    const struct {
        uint32_t entry;
        bool particle;
    } entries[] = {
        {0, false},
        {1, true},
        {0xFF, true},
        {0x100, true},
        {(uint32_t)(PARTICLE_CAPACITY - 1) << 8, true},
        {(uint32_t)(PARTICLE_CAPACITY - 1) << 8 | 0xFF, true},
        {(uint32_t)PARTICLE_CAPACITY << 8, false},
        {(uint32_t)PARTICLE_CAPACITY << 8 | 0x01, false},
        {WALL_PIXEL, false},
        {0xFFFFFFFF, false},
    };
    for (const auto& c : entries) EXPECT_EQ(map_is_particle(c.entry), c.particle) << std::hex << c.entry;
}

TEST(ParticleStore, NeutronStartsWithAWholeDegreeDirectionAndABoundedSpeed) {
    reset();
    for (int n = 0; n < 20; n++) {
        const int k = put(100 + n, 100, EL_NEUT);
        ASSERT_GE(k, 0);
        const Particle& p = rec(k);
        EXPECT_GE(p.life, 480);
        EXPECT_LE(p.life, 959);
        // The velocity must be exactly one of the 128 x 360 values the formula can give.
        bool found = false;
        for (int s = 128; s < 256 && !found; s++) {
            const float speed = (float)s * 0.007874016f;
            for (int d = 0; d < 360 && !found; d++) {
                const float angle = (float)d * 0.01745328f;
                found = p.vx == speed * cosf(angle) && p.vy == speed * sinf(angle);
            }
        }
        EXPECT_TRUE(found) << "velocity " << p.vx << ", " << p.vy;
        const float speed = std::sqrt(p.vx * p.vx + p.vy * p.vy);
        EXPECT_GE(speed, 1.0078f);
        EXPECT_LE(speed, 2.0079f);
    }
}

// Tables for the rebuild, each a list of records with the rest of the table free.
struct RebuildTable {
    const char* name;
    void (*build)();
};
const RebuildTable rebuild_tables[] = {
    // Records three to a pixel, the three often in different groups of eight and words of the live bits: the
    // one the sweep meets last holds the pixel.
    {"shared_pixels",
     [] {
         for (int k = 0; k < 64 * 40; k++)
             write_record(k, sim_test::any_element((unsigned)k), (float)(100 + k / 3 % 200), (float)(100 + k / 600));
         for (int k = 64 * 40; k < 64 * 40 + 40; k++) write_record(k, EL_DUST, 100.0f, 100.0f);
     }},
    // Coordinates on both sides of every edge of the area, and ones no pixel has, each in every lane of a group
    // of eight (17 values a row).
    {"records_outside_the_area",
     [] {
         const float edges[] = {-1.5f, -0.51f, -0.5f, -0.49f, -0.0f, 0.0f, 383.49f, 383.5f, 543.49f, 543.5f, 600.0f,
                                NAN, INFINITY, -INFINITY, 1e10f, -1e10f, 3e9f};
         int k = 0;
         for (int row = 0; row < 8; row++)
             for (float v : edges) {
                 write_record(k++, EL_STNE, v, 200.0f + (float)row);
                 write_record(k++, EL_WATR, 300.0f + (float)row, v);
             }
         for (; k < 64 * 6; k++) write_record(k, EL_OIL, (float)(k % 7 * 100) - 50.0f, (float)(k % 5 * 100) - 40.0f);
     }},
    // Free records inside dense words, words just below and just above the count from which the rebuild reads
    // a word whole, and a dense word at each end of the table.
    {"free_records_in_dense_words",
     [] {
         for (int k = 0; k < 64 * 10; k++)
             if (k % 13 != 0 && k % 64 != 63) write_record(k, EL_WOOD, (float)(k % 300), (float)(k / 300 + 10));
         for (int n = 0; n < 40; n++) {
             const int w = 20 + n;   // n records in word w, spread over it
             for (int j = 0; j < n; j++) write_record(w * 64 + j * 64 / (n + 1), EL_DUST, (float)(j * 9), (float)(w));
         }
         for (int k = PARTICLE_CAPACITY - 64; k < PARTICLE_CAPACITY; k++)
             if (k % 5 != 0) write_record(k, EL_GAS, (float)(k % 100), 300.0f);
     }},
};
void PrintTo(const RebuildTable& t, std::ostream* os) { *os << t.name; }

class Rebuild : public testing::TestWithParam<RebuildTable> {};

// The map, the live bits and the free list after either sweep, with the lanes and without, as the plain
// sweep leaves them.
TEST_P(Rebuild, LeavesWhatThePlainSweepLeaves) {
    const bool had_avx2 = rebuild_with_avx2;
    static uint32_t plain_map[SIM_W * SIM_H];
    static uint64_t plain_live[PARTICLE_CAPACITY / 64];
    for (int up = 0; up < 2; up++)
        for (int lanes = 0; lanes < 1 + had_avx2; lanes++) {
            std::vector<int> lists[2];
            for (int plain = 1; plain >= 0; plain--) {   // the plain sweep first, the fast one last
                reset();
                std::memset(particles.p, 0, sizeof particles.p);
                GetParam().build();
                particles.free_head = NO_FREE;
                mark_all_live();
                for (;;) {   // draws until the next one sends the sweep the wanted way (up on an even draw)
                    const RandState r = sim_rand_state;
                    if ((sim_rand() & 1) == (up ? 0 : 1)) {
                        sim_rand_state = r;
                        break;
                    }
                }
                sim_plain_paths = plain == 1;
                rebuild_with_avx2 = lanes == 1;
                rebuild_position_map();
                sim_plain_paths = false;
                rebuild_with_avx2 = had_avx2;
                for (int k = particles.free_head; k != NO_FREE && lists[plain].size() <= PARTICLE_CAPACITY; k = free_link(k))
                    lists[plain].push_back(k);
                if (plain == 0) continue;
                std::memcpy(plain_map, position_map.e, sizeof plain_map);
                std::memcpy(plain_live, live_records, sizeof plain_live);
            }
            SCOPED_TRACE(testing::Message() << (up ? "up" : "down") << (lanes ? ", lanes" : ", one by one"));
            EXPECT_EQ(0, std::memcmp(plain_map, position_map.e, sizeof plain_map));
            EXPECT_EQ(0, std::memcmp(plain_live, live_records, sizeof plain_live));
            EXPECT_EQ(lists[0], lists[1]);
        }
}

INSTANTIATE_TEST_SUITE_P(Tables, Rebuild, testing::ValuesIn(rebuild_tables),
                         [](const testing::TestParamInfo<RebuildTable>& info) { return std::string(info.param.name); });

// The kept live count against a count of the whole table: through frames of busy scenes (burning, melting,
// sparks, neutrons, removal at the edges), painting, erasing, sparks set on metal and a save-style refill.
int live_in_table() {
    int n = 0;
    for (const Particle& p : particles.p) n += p.type != EL_NONE;
    return n;
}

TEST(ParticleStore, KeptLiveCountMatchesTheTableThroughFramesAndPainting) {
    struct Start { const char* name; void (*build)(); };
    const Start starts[] = {
        {"dense", [] { scene_build("dense"); }},
        {"fire", [] { scene_build("fire"); }},
        {"lava", [] { scene_build("lava"); }},
        {"random wires", [] { build_random_scene(7, true, false); }},
        {"random messy", [] { build_random_scene(11, false, true); }},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        start.build();
        ASSERT_EQ(particle_live_count(), live_in_table());
        for (int f = 0; f < 40; f++) {
            frames(1);
            ASSERT_EQ(particle_live_count(), live_in_table()) << "after frame " << f;
            if (f % 10 == 3) {
                paint_disc(100 + f, 150, 8, element_material(EL_WATR));
                paint_disc(300, 250 + f, 6, element_material(EL_NONE));
                paint_line(50, 300, 200, 300, 1, element_material(EL_SPRK));
                paint_box(400, 100, 440, 120, element_material(EL_METL));
                particle_create(-1, 5, 5, EL_NEUT);
                ASSERT_EQ(particle_live_count(), live_in_table()) << "after painting in frame " << f;
            }
        }
    }
}

}  // namespace
