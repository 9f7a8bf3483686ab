// The update pass's fast paths against their plain versions: each on crafted and random neighbourhoods, and
// the whole pass with and without them on random well-formed states over hundreds of frames.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>
#include "gfx/display.h"
#include "sim/air.h"
#include "sim/behaviours.h"
#include "sim/particles.h"
#include "sim/random.h"
#include "sim/sim_frame.h"
#include "sim/state_dump.h"
#include "sim/update.h"
#include "sim_scene.h"

namespace {

constexpr int CX = 100, CY = 100;   // the centre pixel of the crafted neighbourhoods
const uint32_t* centre() { return &position_map.e[CY * SIM_W + CX]; }

uint32_t lcg(uint32_t& s) {
    s = s * 1103515245u + 12345u;
    return s >> 8;
}

// Map entries of every sort: empty, wall pixels, particles of every element at the first, last and other
// records, entries whose low byte is no element, and records whose element changed this pass.
uint32_t any_entry(uint32_t& s) {
    const uint32_t r = lcg(s);
    const uint32_t k = (r >> 8) % 3 == 0 ? (r >> 10) % 3 * (PARTICLE_CAPACITY - 1) / 2 : (r >> 10) % PARTICLE_CAPACITY;
    switch (r % 8) {
    case 0: return 0;
    case 1: return WALL_PIXEL;
    case 2: return k << 8 | (r >> 4) % 256;                  // any low byte
    case 3: return (uint32_t)(PARTICLE_CAPACITY + (r >> 12) % 5) << 8 | (r >> 4) % ELEMENT_COUNT;   // past the table
    default: return k << 8 | (r >> 4) % ELEMENT_COUNT;
    }
}

struct Neighbourhood {
    const char* name;
    std::function<uint32_t(int dx, int dy, uint32_t& s)> entry;
    bool changes;   // mark some records changed
};
void PrintTo(const Neighbourhood& n, std::ostream* os) { *os << n.name; }

const Neighbourhood neighbourhoods[] = {
    {"empty", [](int, int, uint32_t&) { return 0u; }, false},
    {"walls", [](int, int, uint32_t&) { return WALL_PIXEL; }, false},
    {"all fire targets", [](int dx, int dy, uint32_t&) { return (uint32_t)(500 + dx * 9 + dy) << 8 | EL_WOOD; }, false},
    {"record zero everywhere", [](int, int, uint32_t&) { return (uint32_t)EL_WATR; }, true},
    {"last record, stale element",
     [](int, int, uint32_t&) { return (uint32_t)(PARTICLE_CAPACITY - 1) << 8 | EL_STNE; }, true},
    {"random entries", [](int, int, uint32_t& s) { return any_entry(s); }, false},
    {"random entries and changes", [](int, int, uint32_t& s) { return any_entry(s); }, true},
    // (mostly nothing, so that one entry decides whether anything is near, the centre and the columns
    // beside the box included)
    {"a few entries", [](int, int, uint32_t& s) { return lcg(s) % 40 == 0 ? any_entry(s) : 0u; }, false},
};

class BoxScreens : public testing::TestWithParam<Neighbourhood> {};

TEST_P(BoxScreens, VectorLanesGiveThePlainAnswer) {
    if (!heat_screen_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    const Neighbourhood& n = GetParam();
    uint32_t s = 7;
    for (int round = 0; round < 300; round++) {
        clear_change_marks();
        for (int dy = -3; dy <= 3; dy++)
            for (int dx = -6; dx <= 3; dx++) position_map.e[(CY + dy) * SIM_W + CX + dx] = n.entry(dx, dy, s);
        forget_entered_records();
        if (n.changes) {
            note_changed(0);
            note_changed(PARTICLE_CAPACITY - 1);
            for (int c = 0; c < 2000; c++) note_changed((int)(lcg(s) % PARTICLE_CAPACITY));
            // records that took one of fire's targets from something else (marked as note_element_change does)
            for (int k : {0, PARTICLE_CAPACITY - 1, (int)(lcg(s) % PARTICLE_CAPACITY), (int)(lcg(s) % PARTICLE_CAPACITY)})
                note_element_change(k, EL_FIRE, EL_WOOD);
        }
        // The vector screen may also pass entries that are no particle (the walk drops them): compare the
        // rest, bit for bit.
        uint32_t particles_in_box = 0;
        for (int b = 0; b < 25; b++)
            particles_in_box |= (uint32_t)map_is_particle(centre()[(b % 5 - 2) * SIM_W + b / 5 - 2]) << b;
        for (uint32_t relevant : {0u, 1u << EL_WOOD, 0x3FFFFFu, 0xFFFFFFFFu, lcg(s) & 0x3FFFFF}) {
            const uint32_t plain = heat_screen_plain(centre(), relevant);
            ASSERT_EQ(heat_screen_avx2(centre(), relevant) & particles_in_box, plain)
                << "round " << round << ", relevant " << std::hex << relevant;
            // With the marks of the records that entered fire's set instead of the change marks.
            ASSERT_EQ(heat_screen_entered_avx2(centre(), relevant) & particles_in_box, heat_screen_entered_plain(centre(), relevant))
                << "entered, round " << round << ", relevant " << std::hex << relevant;
            // By the low bytes alone: the same while no record has changed.
            if (!n.changes) {
                ASSERT_EQ(heat_screen_low_bytes_avx2(centre(), relevant) & particles_in_box, plain)
                    << "low bytes, round " << round << ", relevant " << std::hex << relevant;
            }
        }
        // The screens made for "nothing near" (the centre left out): fire's set by low bytes, water.
        constexpr uint32_t centre_bit = 1u << 12;
        ASSERT_EQ(fire_targets_near_avx2(centre()), heat_screen_low_bytes_avx2(centre(), low_byte_screened) & ~centre_bit)
            << "fire's targets near, round " << round;
        ASSERT_EQ(water_near_avx2(centre()), (element_screen_avx2(centre(), EL_WATR) & ~centre_bit) != 0)
            << "water near, round " << round;
        // The 3 x 3 screens: the neutron's may pass entries that are no particle or whose low byte is 32 or
        // more; the clone's is exact.
        uint32_t neutron_comparable = 0;
        for (int b = 0; b < 9; b++) {
            const uint32_t e = centre()[(b % 3 - 1) * SIM_W + b / 3 - 1];
            neutron_comparable |= (uint32_t)(map_is_particle(e) && (e & 0xFF) < 32) << b;
        }
        for (uint32_t set : {0u, 1u << EL_WATR | 1u << EL_PLUT, 0x3FFFFEu, lcg(s) & 0x3FFFFE})
            ASSERT_EQ(low_byte_screen3_avx2(centre(), set) & neutron_comparable, low_byte_screen3_plain(centre(), set))
                << "3 x 3, round " << round << ", set " << std::hex << set;
        ASSERT_EQ(neutron_target_near_avx2(centre()), (low_byte_screen3_avx2(centre(), neutron_targets) & ~(1u << 4)) != 0)
            << "neutron's targets near, round " << round;
        ASSERT_EQ(learnable_screen3_avx2(centre()), learnable_screen3_plain(centre())) << "clone, round " << round;
        ASSERT_EQ(learnable_near_avx2(centre()), (learnable_screen3_avx2(centre()) & ~(1u << 4)) != 0)
            << "clone's box, round " << round;
        ASSERT_EQ(dissolvable_screen_avx2(centre()), dissolvable_screen_plain(centre())) << "acid, round " << round;
        // The screen of freezing and growth, by one element (no element and the wall's low byte too).
        for (uint32_t t : {0u, (uint32_t)EL_WATR, (uint32_t)EL_WOOD, 0xFFu, lcg(s) % ELEMENT_COUNT})
            ASSERT_EQ(element_screen_avx2(centre(), t) & particles_in_box, element_screen_plain(centre(), t) & particles_in_box)
                << "element " << t << ", round " << round;
    }
    clear_change_marks();
    forget_entered_records();
    std::memset(position_map.e, 0, sizeof position_map.e);
}

INSTANTIATE_TEST_SUITE_P(Neighbourhoods, BoxScreens, testing::ValuesIn(neighbourhoods),
                         [](const testing::TestParamInfo<Neighbourhood>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; c++) name += std::isalnum((unsigned char)*c) ? *c : '_';
                             return name;
                         });

// The plain screen by the low bytes alone (fire's, where no AVX2 screen runs) gives the full plain screen's
// answer while no record has changed this pass.
TEST(BoxScreensPlain, LowBytesGiveTheFullAnswerWhileNothingChanged) {
    for (const Neighbourhood& n : neighbourhoods) {
        if (n.changes) continue;   // the low bytes stand for the records only while none has changed
        uint32_t s = 11;
        for (int round = 0; round < 300; round++) {
            clear_change_marks();
            for (int dy = -3; dy <= 3; dy++)
                for (int dx = -6; dx <= 3; dx++) position_map.e[(CY + dy) * SIM_W + CX + dx] = n.entry(dx, dy, s);
            for (uint32_t relevant : {0u, 1u << EL_WOOD, 0x3FFFFFu, 0xFFFFFFFFu, lcg(s) & 0x3FFFFF})
                ASSERT_EQ(heat_screen_low_bytes_plain(centre(), relevant), heat_screen_plain(centre(), relevant))
                    << n.name << ", round " << round << ", relevant " << std::hex << relevant;
        }
    }
}

// Fire's plain screen after records entered its set, where every changed record entered it: the full plain
// screen's answer.
TEST(BoxScreensPlain, EnteredMarksGiveTheFullAnswerWhenEveryChangeEntered) {
    for (const Neighbourhood& n : neighbourhoods) {
        uint32_t s = 13;
        for (int round = 0; round < 300; round++) {
            clear_change_marks();
            forget_entered_records();
            for (int dy = -3; dy <= 3; dy++)
                for (int dx = -6; dx <= 3; dx++) position_map.e[(CY + dy) * SIM_W + CX + dx] = n.entry(dx, dy, s);
            if (n.changes) {
                for (int k : {0, PARTICLE_CAPACITY - 1})
                    note_changed(k), note_element_change(k, EL_FIRE, EL_WOOD);
                for (int c = 0; c < 2000; c++) {
                    const int k = (int)(lcg(s) % PARTICLE_CAPACITY);
                    note_changed(k);
                    note_element_change(k, EL_FIRE, EL_WOOD);
                }
            }
            for (uint32_t relevant : {0u, 1u << EL_WOOD, 0x3FFFFFu, lcg(s) & 0x3FFFFF})
                ASSERT_EQ(heat_screen_entered_plain(centre(), relevant), heat_screen_plain(centre(), relevant))
                    << n.name << ", round " << round << ", relevant " << std::hex << relevant;
        }
    }
    clear_change_marks();
    forget_entered_records();
    std::memset(position_map.e, 0, sizeof position_map.e);
}

// The mark that lets fire screen by low bytes alone: set by every way a record can come to hold something
// fire acts on (wood, acid, water) from something it does not (fire, a spark, metal, no element), and by no
// other change.
struct ElementChange {
    const char* name;
    int from;                            // the particle at the pixel first (0: none)
    std::function<void(int k)> change;   // k: its record
    bool enters;
};
void PrintTo(const ElementChange& c, std::ostream* os) { *os << c.name; }

const ElementChange element_changes[] = {
    {"fire_set_into_acid", EL_FIRE, [](int k) { set_element(k, EL_ACID); }, true},
    {"spark_ending_as_water", EL_SPRK, [](int k) { set_element(k, EL_WATR); }, true},
    {"metal_molten_into_wood", EL_METL, [](int k) { set_element(k, EL_WOOD); }, true},
    {"freed_record_brought_back", EL_WOOD, [](int k) { particle_remove(k); set_element(k, EL_WOOD); }, true},
    {"wood_made_in_a_free_record", 0, [](int) { particle_create(-1, 50, 50, EL_WOOD); }, true},
    {"record_taken_again_for_water", EL_FIRE, [](int k) { particle_remove(k); particle_create(k, 50, 50, EL_WATR); }, true},
    {"snow_melting", EL_SNOW, [](int k) { set_element(k, EL_WATR); }, false},
    {"wood_set_on_fire", EL_WOOD, [](int k) { set_element(k, EL_FIRE); }, false},
    {"fire_made_in_a_free_record", 0, [](int) { particle_create(-1, 50, 50, EL_FIRE); }, false},
    {"water_sparked", EL_WATR, [](int) { particle_create(-1, 50, 50, EL_SPRK); }, false},
    {"wood_removed", EL_WOOD, [](int k) { particle_remove(k); }, false},
};

class LowByteScreen : public testing::TestWithParam<ElementChange> {};

TEST_P(LowByteScreen, KnowsWhenARecordEnteredFiresTargets) {
    const ElementChange& c = GetParam();
    scene_build("empty");
    // (A spark is made from the water under it.)
    int k = c.from != 0 ? particle_create(-1, 50, 50, c.from == EL_SPRK ? EL_WATR : c.from) : -1;
    if (c.from == EL_SPRK) k = particle_create(-1, 50, 50, EL_SPRK);
    ASSERT_TRUE(c.from == 0 || (k >= 0 && particles.p[k].type == c.from));
    forget_entered_records();
    c.change(k);
    EXPECT_EQ(low_byte_screened_entered, c.enters);
    // and the record that entered, alone
    int marked = 0;
    for (uint64_t w : entered_low_byte_screened) marked += __builtin_popcountll(w);
    const int entered = c.from != 0 ? k : (int)(position_map.e[50 * SIM_W + 50] >> 8);   // (made at that pixel)
    EXPECT_EQ(marked, c.enters ? 1 : 0);
    if (c.enters) {
        EXPECT_TRUE(entered_low_byte_screened[entered >> 6] >> (entered & 63) & 1);
    }
    forget_entered_records();
    scene_build("empty");
}

INSTANTIATE_TEST_SUITE_P(Changes, LowByteScreen, testing::ValuesIn(element_changes),
                         [](const testing::TestParamInfo<ElementChange>& info) { return std::string(info.param.name); });

// Runs `frames` whole frames from the current state with the fast or the plain paths, a fingerprint each.
std::vector<uint64_t> run(int frames, bool plain, std::vector<uint8_t>& last) {
    static FrameBuffer buf;
    std::vector<uint64_t> prints;
    sim_plain_paths = plain;
    for (int f = 0; f < frames; f++) {
        simulate_frame(buf, false);
        state_dump_encode(last.data());
        // A word-wise hash of the state, the picture and the generator (the sizes are multiples of 4).
        uint64_t h = 1469598103934665603ull;
        auto add = [&h](const void* data, size_t n) {
            for (size_t k = 0; k + 4 <= n; k += 4) {
                uint32_t w;
                std::memcpy(&w, (const uint8_t*)data + k, 4);
                h = (h ^ w) * 1099511628211ull;
            }
        };
        add(last.data(), last.size());
        add(buf.pixels, sizeof(uint32_t) * SIM_W * SIM_H);
        add(sim_rand_state.r, sizeof sim_rand_state.r);
        prints.push_back(h ^ (uint64_t)sim_rand_state.pos);
    }
    sim_plain_paths = false;
    return prints;
}

// Pools of water and oil with gaps, falling onto solid and liquid-only walls: liquids that never change
// element, so the pass runs with no change marks at all (the fast walks that need that).
void build_pools(unsigned seed) {
    scene_build("empty");
    uint32_t s = seed;
    for (int cx = 10; cx < GRID_W - 10; cx++)
        if (lcg(s) % 4 == 0) wall_map.code[90 * GRID_W + cx] = lcg(s) % 2 ? WALL_SOLID : WALL_LIQUID_ONLY;
    int k = 0;
    for (int y = 150; y < 355; y++)
        for (int x = 4; x < SIM_W - 4; x++) {
            const uint32_t r = lcg(s);
            if (r % 10 >= 8) continue;
            Particle& p = particles.p[k++];
            p = Particle{};
            p.type = r / 10 % 3 == 0 ? EL_OIL : EL_WATR;
            p.x = (float)x;
            p.y = (float)y;
            p.vx = (float)(int)(lcg(s) % 41) * 0.1f - 2.0f;
            p.vy = (float)(int)(lcg(s) % 41) * 0.1f - 1.0f;
            p.flags = lcg(s) % 2;
        }
    for (int j = k; j < PARTICLE_CAPACITY; j++) particles.p[j] = Particle{};
    particles.free_head = NO_FREE;
    mark_all_live();
}

// Pools of water, oil and lava side by side over a floor with gaps and around cells only liquids may enter,
// with wood and fire among them: fire
// lights the oil and lava boils water and lights wood while the liquids still walk sideways over their own
// kind, so their walks meet entries whose records took a new element earlier in the same pass.
void build_burning_pools(unsigned seed) {
    scene_build("empty");
    uint32_t s = seed;
    for (int cx = 10; cx < GRID_W - 10; cx++)
        if (lcg(s) % 3 == 0) wall_map.code[95 * GRID_W + cx] = WALL_SOLID;
    for (int c = 50 * GRID_W; c < 94 * GRID_W; c++)
        if (lcg(s) % 30 == 0) wall_map.code[c] = WALL_LIQUID_ONLY;
    static constexpr int band[] = {EL_WATR, EL_OIL, EL_LAVA, EL_OIL, EL_WATR, EL_LAVA};
    for (int y = 200; y < 375; y++)
        for (int x = 8; x < SIM_W - 8; x++) {
            const uint32_t r = lcg(s) % 100;
            int t = band[(x / 90 + y / 60) % 6];
            if (r < 12) continue;
            if (r < 15) t = EL_WOOD;
            else if (r < 17) t = EL_FIRE;
            const int k = particle_create(-1, x, y, t);
            if (k < 0) continue;
            particles.p[k].vx = (float)(int)(lcg(s) % 21) * 0.1f - 1.0f;
            particles.p[k].vy = (float)(int)(lcg(s) % 31) * 0.1f;
            particles.p[k].flags = lcg(s) % 2;
        }
}

// A few thousand particles of every element at records scattered over the whole table with free stretches
// between (most words of the live bits empty), burning, melting and breeding neutrons: particles die and new
// ones take records from the free list the sparse rebuild linked.
void build_sparse(unsigned seed) {
    scene_build("empty");
    uint32_t s = seed;
    std::memset(particles.p, 0, sizeof particles.p);
    for (int k = (int)(lcg(s) % 50); k < PARTICLE_CAPACITY; k += 1 + (int)(lcg(s) % 140)) {
        Particle& p = particles.p[k];
        p.type = sim_test::any_element(lcg(s));
        p.x = (float)(20 + (int)(lcg(s) % (SIM_W - 40)));
        p.y = (float)(20 + (int)(lcg(s) % (SIM_H - 40)));
        p.vx = (float)(int)(lcg(s) % 21) * 0.1f - 1.0f;
        p.life = (int)(lcg(s) % 200);
        if (p.type == EL_SPRK) p.ctype = EL_METL;
    }
    particles.free_head = NO_FREE;
    mark_all_live();
}

// A reactor under high pressure: neutrons among plutonium, water, wood and dust, with a few gaps. Fissions
// come every frame; the heat of a fission quenches water beside the neutron (the map changes in the middle
// of the heat rule) and then looks at flammable neighbours further on, which read the neighbour survey.
void build_reactor(unsigned seed) {
    scene_build("empty");
    uint32_t s = seed;
    static constexpr int mix[] = {EL_PLUT, EL_PLUT, EL_PLUT, EL_WATR, EL_WATR, EL_WOOD, EL_DUST, EL_NEUT, EL_NEUT, 0};
    for (int y = 150; y < 230; y++)
        for (int x = 150; x < 390; x++)
            if (const int t = mix[lcg(s) % 10]) particle_create(-1, x, y, t);
    for (int cy = 150 / CELL_SIZE; cy < 230 / CELL_SIZE; cy++)
        for (int cx = 150 / CELL_SIZE; cx < 390 / CELL_SIZE; cx++) air.pressure[cy * GRID_W + cx] = 300.0f;
}

// Fire among neighbours that become what fire burns or quenches in during the pass, ahead of the fires in
// record order: sparks in water that end as water, acid that turns fire into acid, clones that copy wood;
// the fires fill the gaps between them.
void build_fire_among_changes(unsigned seed) {
    scene_build("empty");
    uint32_t s = seed;
    static constexpr int ahead[] = {EL_WATR, EL_WATR, EL_WATR, EL_ACID, EL_CLNE, EL_WOOD, 0, 0};
    for (int y = 150; y < 190; y++)
        for (int x = 100; x < 440; x++)
            if (const int t = ahead[lcg(s) % 8]) {
                particle_create(-1, x, y, t);
                if (t == EL_WATR) particle_create(-1, x, y, EL_SPRK);
            }
    for (int y = 150; y < 190; y++)
        for (int x = 100; x < 440; x++) particle_create(-1, x, y, EL_FIRE);
}

// One pass from `start` over records laid out in runs of one element: runs across the edges of the words of
// live bits and at the end of the table, acid and fire that remove or change records ahead of them in the
// same run, and clones that fill the free records between them and the next live ones (a downward rebuild
// heads the free list with the lowest free record), which the pass must still visit. The fast pass, which
// takes a run of one element at a time, against the plain one, record by record, after either sweep.
struct RunLayout {
    const char* name;
    void (*build)();
};
void place(int k, int t, int x, int y) {
    Particle& p = sim_test::write_record(k, t, (float)x, (float)y);
    if (t == EL_FIRE) p.life = 1 + k % 3;   // some burn out in their own update
    if (t == EL_CLNE) p.ctype = EL_DUST;
}
void build_runs() {
    static constexpr int elements[] = {EL_DUST, EL_WATR, EL_FIRE, EL_WOOD, EL_ACID, EL_OIL, EL_STNE, EL_PLNT};
    static constexpr int lengths[] = {1, 2, 61, 1, 64, 3, 7, 1, 129, 13, 2};
    int k = 0;
    for (int n = 0; k < 1000; n++) {
        const int t = elements[n % 8];
        for (int m = 0; m < lengths[n % 11] && k < 1000; m++, k++) place(k, t, 100 + k % 50, 100 + k / 50);
    }
    for (int j = 0; j < 70; j++) place(PARTICLE_CAPACITY - 70 + j, j < 40 ? EL_WATR : EL_FIRE, 300 + j % 10, 100 + j / 10);
}
void build_clones() {
    for (int k : {0, 1, 5, 6, 62}) place(k, EL_CLNE, 200 + 4 * k, 200);
    for (int k : {20, 63, 64}) place(k, EL_STNE, 200 + 4 * k, 200);
    place(PARTICLE_CAPACITY - 1, EL_CLNE, 240, 220);
}
const RunLayout run_layouts[] = {
    {"runs_across_word_edges", build_runs},
    {"clones_filling_the_records_after_them", build_clones},
};

class PassRuns : public testing::TestWithParam<RunLayout> {};

TEST_P(PassRuns, VisitTheRecordsOfThePlainPass) {
    static std::vector<uint8_t> fast(STATE_DUMP_SIZE), plain(STATE_DUMP_SIZE);
    static std::vector<uint32_t> fast_picture(SIM_W * SIM_H);
    for (int start : {0, 2, 63, 64, 65, 130, PARTICLE_CAPACITY - 40})
        for (int up = 0; up < 2; up++) {
            const RandState rand0 = sim_rand_state;
            for (int p = 0; p < 2; p++) {
                sim_test::reset();
                sim_rand_state = rand0;
                std::memset(particles.p, 0, sizeof particles.p);
                GetParam().build();
                mark_all_live();
                sim_plain_paths = p == 1;
                // draws until the next one sends the rebuild the wanted way (up on an even draw)
                for (;;) {
                    const RandState r = sim_rand_state;
                    if ((sim_rand() & 1) == (up ? 0 : 1)) {
                        sim_rand_state = r;
                        break;
                    }
                }
                rebuild_position_map();
                update_particles(sim_test::frame(), start, 1, false);
                sim_plain_paths = false;
                state_dump_encode(p ? plain.data() : fast.data());
                if (!p) std::memcpy(fast_picture.data(), sim_test::frame().pixels, fast_picture.size() * 4);
            }
            EXPECT_EQ(0, std::memcmp(fast.data(), plain.data(), fast.size())) << "from " << start << (up ? " up" : " down");
            EXPECT_EQ(0, std::memcmp(fast_picture.data(), sim_test::frame().pixels, fast_picture.size() * 4));
        }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PassRuns, testing::ValuesIn(run_layouts),
                         [](const testing::TestParamInfo<RunLayout>& info) { return std::string(info.param.name); });

// Metal with water on it over cells still charged after their walls were erased: no wall in the area, but
// the cells counting down through CHARGE_SPARK spark the water and metal beside their borders.
void build_charge_without_walls(unsigned seed) {
    scene_build("empty");
    uint32_t s = seed;
    for (int y = 200; y < 260; y++)
        for (int x = 100; x < 400; x++)
            if (lcg(s) % 3 != 0) particle_create(-1, x, y, y < 230 ? EL_WATR : EL_METL);
    for (int cy = 200 / CELL_SIZE; cy < 260 / CELL_SIZE; cy++)
        for (int cx = 100 / CELL_SIZE; cx < 400 / CELL_SIZE; cx++)
            charge_map.charge[cy * GRID_W + cx] = (uint8_t)(1 + lcg(s) % CHARGE_FRESH);
}

// Resting solids (metal, wood, ice, plants, C-4, sparks, clones, goo) in bands crossed by conductive wires and
// detectors whose charges count down through CHARGE_SPARK, under moving air and pressures that crush ice and
// burst C-4, with velocities of every sort: zero of either sign, tiny, large and infinite (which the first
// frame makes not a number), and some particles in the margin. Most stand still on their pixel; metal is
// sparked now and then. (No velocity starts as not a number: which of two such operands an operation passes
// on, sign included, is the processor's choice and the compiler's order, not the rules'.)
void build_resting_solids(unsigned seed) {
    scene_build("empty");
    uint32_t s = seed;
    static constexpr int band[] = {EL_METL, EL_WOOD, EL_ICE, EL_PLNT, EL_C4, EL_METL, EL_CLNE, EL_GOO};
    static const float speeds[] = {0.0f, -0.0f, 1e-30f, -1e-30f, 0.3f, -3.0f, 1e30f, INFINITY, -INFINITY, 0.0f, 0.0f, -0.0f};
    for (int c = 0; c < GRID_CELLS; c++) {
        const int cx = c % GRID_W, cy = c / GRID_W;
        if (cy % 9 == 4 || cx % 17 == 3) {
            static constexpr uint8_t wires[] = {WALL_CONDUCTOR, WALL_LIQUID_ONLY, WALL_DETECTOR, WALL_EWALL};
            if (lcg(s) % 3 == 0) wall_map.code[c] = wires[lcg(s) % 4];
            if (wall_conductive(wall_map.code[c])) charge_map.charge[c] = (uint8_t)(lcg(s) % (CHARGE_FRESH + 1));
        } else if (lcg(s) % 40 == 0) {
            wall_map.code[c] = WALL_FAN;
            air.fan_vx[c] = (float)(int)(lcg(s) % 9) * 0.25f - 1.0f;
            air.fan_vy[c] = -0.5f;
        }
        air.pressure[c] = (float)(int)(lcg(s) % 70) * 0.05f - 0.5f;
        air.vx[c] = (float)(int)(lcg(s) % 41) * 0.1f - 2.0f;
        air.vy[c] = (float)(int)(lcg(s) % 41) * 0.1f - 2.0f;
    }
    for (int y = 0; y < SIM_H; y++)
        for (int x = 0; x < SIM_W; x++) {
            const uint32_t r = lcg(s) % 100;
            if (r >= 70) continue;
            int t = band[(y / 24 + x / 136) % 8];
            if (r < 4) t = EL_SPRK;
            const int k = particle_create(-1, x, y, t);
            if (k < 0) continue;
            Particle& p = particles.p[k];
            p.vx = speeds[lcg(s) % 12];
            p.vy = speeds[lcg(s) % 12];
            p.life = lcg(s) % 3 ? 0 : (int)(lcg(s) % 7);
            if (t == EL_SPRK) p.ctype = lcg(s) % 2 ? EL_METL : 0;
            p.flags = lcg(s) % 2;
        }
}

struct RandomState {
    const char* name;
    unsigned seed;
    bool wires, messy;
    int frames;
    bool pools = false;
    bool sparse = false;
    bool reactor = false;
    DisplayMode view = DisplayMode::Fire;
    bool burning = false;
    bool fire_among_changes = false;
    bool without_walls = false;   // the built state's walls taken away: the pass runs with every cell open
    bool charge_without_walls = false;
    const char* scene = nullptr;   // a built-in scene instead
    bool resting_solids = false;
};
void PrintTo(const RandomState& r, std::ostream* os) { *os << r.name; }

const RandomState random_states[] = {
    {"dense", 11, false, false, 200},
    {"wires_full_of_sparks", 12, true, false, 100},
    {"messy_shared_pixels", 13, false, true, 100},
    {"pools_of_water_and_oil", 14, false, false, 150, true},
    {"sparse_over_the_whole_table", 15, false, false, 200, false, true},
    {"reactor_under_pressure", 16, false, false, 60, false, false, true},
    {"reactor_in_the_velocity_view", 17, false, false, 60, false, false, true, DisplayMode::Velocity},
    {"burning_pools", 18, false, false, 150, false, false, false, DisplayMode::Fire, true},
    {"fire_among_neighbours_that_change", 19, false, false, 80, false, false, false, DisplayMode::Fire, false, true},
    {"open_pools_of_water_and_oil", 20, false, false, 150, true, false, false, DisplayMode::Fire, false, false, true},
    {"open_burning_pools", 21, false, false, 150, false, false, false, DisplayMode::Fire, true, false, true},
    {"charge_left_without_walls", 22, false, false, 40, false, false, false, DisplayMode::Fire, false, false, false, true},
    // Fire among walls of every kind and among clones that copy what it burns (fire's boxes with closed cells,
    // records entering fire's set early in every pass), and fire over wood, oil, dust and plants.
    {"dense_scene", 0, false, false, 60, false, false, false, DisplayMode::Fire, false, false, false, false, "dense"},
    {"fire_scene", 0, false, false, 60, false, false, false, DisplayMode::Fire, false, false, false, false, "fire"},
    {.name = "resting_solids_among_wires", .seed = 23, .wires = false, .messy = false, .frames = 120, .resting_solids = true},
    {.name = "open_resting_solids", .seed = 24, .wires = false, .messy = false, .frames = 60, .without_walls = true,
     .resting_solids = true},
    // A deep pool of lava whose holes rise through it, with lava turning to stone at its top and bottom: the
    // pours walk over lava marked changed and not, and most end blocked.
    {.name = "lava_pool_scene", .seed = 0, .wires = false, .messy = false, .frames = 60, .scene = "lava"},
};

class FastPaths : public testing::TestWithParam<RandomState> {};

TEST_P(FastPaths, GiveThePlainPassesFrameForFrame) {
    const RandomState& r = GetParam();
    static std::vector<uint8_t> start(STATE_DUMP_SIZE), a(STATE_DUMP_SIZE), b(STATE_DUMP_SIZE);
    display_mode = r.view;
    if (r.pools) build_pools(r.seed);
    else if (r.sparse) build_sparse(r.seed);
    else if (r.reactor) build_reactor(r.seed);
    else if (r.burning) build_burning_pools(r.seed);
    else if (r.fire_among_changes) build_fire_among_changes(r.seed);
    else if (r.charge_without_walls) build_charge_without_walls(r.seed);
    else if (r.scene) scene_build(r.scene);
    else if (r.resting_solids) build_resting_solids(r.seed);
    else sim_test::build_random_scene(r.seed, r.wires, r.messy);
    if (r.without_walls) std::memset(wall_map.code, WALL_NONE, sizeof wall_map.code);
    state_dump_encode(start.data());
    const RandState rand0 = sim_rand_state;
    const std::vector<uint64_t> fast = run(r.frames, false, a);
    ASSERT_EQ(state_dump_decode(start.data(), start.size()), STATE_OK);
    sim_rand_state = rand0;
    const std::vector<uint64_t> plain = run(r.frames, true, b);
    for (int f = 0; f < r.frames; f++) ASSERT_EQ(fast[f], plain[f]) << "first difference after frame " << f + 1;
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size()));
    display_mode = DisplayMode::Fire;
}

INSTANTIATE_TEST_SUITE_P(RandomStates, FastPaths, testing::ValuesIn(random_states),
                         [](const testing::TestParamInfo<RandomState>& info) { return std::string(info.param.name); });

// The streamlines traced side by side against one trace at a time, over a picture of every colour: starts
// side by side (each start's mark lies on the next traces), more starts than are traced together and a
// count that does not fill the last group, traces that leave the area, end on another start, stand still or
// creep into still air and stop there.
struct StreamlineLayout {
    const char* name;
    int starts;   // in a row from cell (20, 20), every `spacing` cells
    int spacing;
    float vx, vy;   // the air, swirled by the cell's position unless `still`
    bool still;
    int calm_from = GRID_W;   // the air of the cells from this column on is still
};
void PrintTo(const StreamlineLayout& l, std::ostream* os) { *os << l.name; }

const StreamlineLayout streamline_layouts[] = {
    {"side_by_side_in_a_swirl", 21, 1, 1.5f, -0.7f, false},
    {"one_group_exactly", 8, 3, -2.0f, 0.4f, false},
    {"one_start", 1, 1, 0.8f, 0.8f, false},
    {"leaving_the_area", 11, 5, 0.0f, -9.0f, false},
    {"standing_still", 13, 2, 0.0f, 0.0f, true},
    {"across_other_starts", 30, 2, 4.0f, 0.0f, false},
    {"slowly_into_still_air", 9, 2, 1.6f, -1.9f, false, 40},
};

class StreamlinesTogether : public testing::TestWithParam<StreamlineLayout> {};

TEST_P(StreamlinesTogether, TracedTogetherDrawWhatOneAtATimeDraws) {
    const StreamlineLayout& l = GetParam();
    scene_build("empty");
    for (int j = 0; j < l.starts; j++) wall_map.code[20 * GRID_W + 20 + j * l.spacing] = WALL_STREAMLINE;
    for (int c = 0; c < GRID_CELLS; c++) {
        const float cx = (float)(c % GRID_W), cy = (float)(c / GRID_W);
        const bool calm = l.still || c % GRID_W >= l.calm_from;
        air.vx[c] = calm ? 0.0f : l.vx + 0.05f * (cy - 40.0f);
        air.vy[c] = calm ? 0.0f : l.vy - 0.05f * (cx - 60.0f);
    }
    static FrameBuffer fast, plain;
    uint32_t s = 5;
    for (uint32_t& p : fast.pixels) p = lcg(s) & 0xFFFFFF;
    std::memcpy(plain.pixels, fast.pixels, sizeof plain.pixels);
    draw_streamlines(fast);
    sim_plain_paths = true;
    draw_streamlines(plain);
    sim_plain_paths = false;
    EXPECT_EQ(0, std::memcmp(fast.pixels, plain.pixels, sizeof fast.pixels));
}

INSTANTIATE_TEST_SUITE_P(Layouts, StreamlinesTogether, testing::ValuesIn(streamline_layouts),
                         [](const testing::TestParamInfo<StreamlineLayout>& info) { return std::string(info.param.name); });

}  // namespace
