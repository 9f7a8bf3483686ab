// The free list whose links the rebuild leaves implicit, against the plain rebuild that writes every link:
// the list itself after a rebuild and after takes and frees, and whole runs full of births and deaths.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>
#include "gfx/display.h"
#include "sim/paint.h"
#include "sim/particles.h"
#include "sim/random.h"
#include "sim/sim_frame.h"
#include "sim/state_dump.h"
#include "sim_scene.h"

namespace {

uint32_t lcg(uint32_t& s) {
    s = s * 1103515245u + 12345u;
    return s >> 8;
}

// Record k as a particle of element t standing at (x, y), marked live.
void place(int k, int x, int y, int t, int ctype = 0, int life = 0) {
    Particle& p = particles.p[k];
    p = Particle{};
    p.type = t;
    p.ctype = ctype;
    p.life = life;
    p.x = (float)x;
    p.y = (float)y;
    mark_live(k);
}

// Starts a crafted table: every record free with a nonsense link (a link left stale must show), nothing on
// the map, air and walls clear.
void blank_table() {
    scene_build("empty");
    for (int k = 0; k < PARTICLE_CAPACITY; k++) {
        particles.p[k] = Particle{};
        particles.p[k].life = 0x5EEDBEEF;
    }
}

// Ends a crafted table: the first rebuild links the free records.
void crafted() {
    particles.free_head = NO_FREE;
    mark_all_live();
}

// The free list as particle_create would hand it out, at most `limit` records.
std::vector<int> chain(int limit = PARTICLE_CAPACITY + 1) {
    std::vector<int> out;
    for (int k = particles.free_head; k != NO_FREE && (int)out.size() < limit; k = free_link(k)) out.push_back(k);
    return out;
}

std::vector<uint8_t> dump() {
    std::vector<uint8_t> b(STATE_DUMP_SIZE);
    state_dump_encode(b.data());
    return b;
}

// The whole state and the generator, to run the same start twice.
struct Start {
    std::vector<uint8_t> state;
    RandState rand;
    void take() {
        state = dump();
        rand = sim_rand_state;
    }
    void restore() const {
        ASSERT_EQ(state_dump_decode(state.data(), state.size()), STATE_OK);
        sim_rand_state = rand;
    }
};

// Tables whose free records lie in every arrangement the link search has to cross.
struct Table {
    const char* name;
    std::function<void()> build;
};
void PrintTo(const Table& t, std::ostream* os) { *os << t.name; }

const Table tables[] = {
    {"all_free", [] { blank_table(); crafted(); }},
    {"scattered_holes",
     [] {
         blank_table();
         uint32_t s = 3;
         for (int k = 0; k < PARTICLE_CAPACITY; k++)
             if (lcg(s) % 5 != 0) place(k, k % SIM_W, k / SIM_W, EL_STNE);
         crafted();
     }},
    {"full", [] {
         blank_table();
         for (int k = 0; k < PARTICLE_CAPACITY; k++) place(k, k % SIM_W, k / SIM_W, EL_STNE);
         crafted();
     }},
    {"free_only_at_both_ends_and_across_words",
     [] {
         blank_table();
         for (int k = 0; k < PARTICLE_CAPACITY; k++) place(k, k % SIM_W, k / SIM_W, EL_STNE);
         for (int k : {0, 63, 64, 1000, 64 * 700 + 5, PARTICLE_CAPACITY - 64, PARTICLE_CAPACITY - 1})
             particles.p[k].type = EL_NONE;
         crafted();
     }},
};

class ImplicitLinks : public testing::TestWithParam<Table> {};

// After the rebuild in either direction, then after records are taken and freed in turns: the same list,
// the same records handed out, the same dumps, link for link.
TEST_P(ImplicitLinks, HandOutWhatThePlainLinksHandOut) {
    GetParam().build();
    Start start;
    start.take();
    bool seen[2] = {false, false};
    for (int attempt = 0; attempt < 16 && !(seen[0] && seen[1]); attempt++) {
        std::vector<int> lists[2], handed[2];
        std::vector<uint8_t> middle[2], end[2];
        for (int plain = 0; plain < 2; plain++) {
            start.restore();
            for (int a = 0; a < attempt; a++) sim_rand();   // another first draw, another direction
            sim_plain_paths = plain == 1;
            rebuild_position_map();
            sim_plain_paths = false;
            if (plain == 0) seen[implicit_free_sweep > 0] = true;
            lists[plain] = chain();
            // Take a run of records, free some of them and some old ones, take again past the freed ones.
            uint32_t s = 99;
            std::vector<int> taken;
            for (int n = 0; n < 300; n++) {
                const int k = particle_create(-1, (int)(lcg(s) % SIM_W), (int)(lcg(s) % SIM_H), EL_DUST);
                handed[plain].push_back(k);
                if (k >= 0) taken.push_back(k);
                if (n % 3 == 0 && !taken.empty()) particle_remove(taken[lcg(s) % taken.size()]);
                if (n % 7 == 0) particle_remove((int)(lcg(s) % PARTICLE_CAPACITY));
                if (n == 150) middle[plain] = dump();
            }
            end[plain] = dump();
        }
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        EXPECT_EQ(lists[0], lists[1]);
        EXPECT_EQ(handed[0], handed[1]);
        EXPECT_TRUE(middle[0] == middle[1]);
        EXPECT_TRUE(end[0] == end[1]);
    }
    EXPECT_TRUE(seen[0] && seen[1]) << "both sweep directions should come up";
}

INSTANTIATE_TEST_SUITE_P(Tables, ImplicitLinks, testing::ValuesIn(tables),
                         [](const testing::TestParamInfo<Table>& info) { return std::string(info.param.name); });

// Whole frames where particles are born and die in numbers, with painting and erasing between frames.
struct BusyRun {
    const char* name;
    std::function<void()> build;
    int frames;
};
void PrintTo(const BusyRun& r, std::ostream* os) { *os << r.name; }

const BusyRun runs[] = {
    // Clones pouring dust and water onto a floor that the eraser keeps clearing.
    {"clones_and_eraser",
     [] {
         blank_table();
         int k = 0;
         for (int x = 40; x < 500; x++) place(k++, x, 40, EL_CLNE, x % 3 == 0 ? EL_WATR : EL_DUST);
         for (int x = 0; x < SIM_W; x++) place(k++, x, 360, EL_METL);
         crafted();
     },
     120},
    // Wood and gas set alight: fire is made everywhere and burns out.
    {"fire_burning_out",
     [] {
         blank_table();
         uint32_t s = 5;
         int k = 1000;   // records below stay free
         for (int y = 150; y < 350; y++)
             for (int x = 20; x < 520; x++) {
                 const uint32_t r = lcg(s) % 10;
                 if (r < 5) place(k++, x, y, r < 3 ? EL_WOOD : EL_GAS);
                 else if (r == 5) place(k++, x, y, EL_FIRE, 0, 120 + (int)(lcg(s) % 50));
                 k += (int)(lcg(s) % 3);   // free records in between
             }
         crafted();
     },
     150},
    // Neutrons splitting plutonium into fire, lava and more neutrons.
    {"neutrons_splitting_plutonium",
     [] {
         blank_table();
         uint32_t s = 7;
         int k = 0;
         for (int y = 100; y < 300; y++)
             for (int x = 150; x < 400; x++) {
                 if (lcg(s) % 3 == 0) continue;
                 place(k, x, y, EL_PLUT);
                 k += 1 + (int)(lcg(s) % 4);
             }
         for (int n = 0; n < 60; n++) {
             place(k, 150 + (int)(lcg(s) % 250), 100 + (int)(lcg(s) % 200), EL_NEUT, 0, 600);
             Particle& p = particles.p[k++];
             p.vx = (float)(int)(lcg(s) % 21) * 0.1f - 1.0f;
             p.vy = (float)(int)(lcg(s) % 21) * 0.1f - 1.0f;
         }
         crafted();
     },
     150},
    // Every record live: the clones find no free record until the eraser frees some, and the list runs dry
    // again and again.
    {"table_full",
     [] {
         blank_table();
         for (int k = 0; k < PARTICLE_CAPACITY; k++) {
             const int x = k % SIM_W, y = k / SIM_W;
             place(k, x, y, y < 100 ? EL_GAS : y == 100 ? EL_CLNE : y < 250 ? EL_DUST : EL_STNE,
                   y == 100 ? EL_DUST : 0);
         }
         crafted();
     },
     80},
    // Records spread over the table with shared pixels and stale map entries, where freed records can be
    // given an element again through an entry that still points at them.
    {"messy_shared_pixels", [] { sim_test::build_random_scene(23, false, true); }, 60},
};

// A fingerprint of the frame without touching the list: the picture, the generator and the list's head and
// first links as particle_create would follow them.
uint64_t fingerprint(const FrameBuffer& buf) {
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (int k = 0; k < SIM_W * SIM_H; k++) add(buf.pixels[k]);
    for (uint32_t v : sim_rand_state.r) add(v);
    add((uint64_t)sim_rand_state.pos);
    for (int k : chain(200)) add((uint64_t)k);
    add((uint64_t)(int64_t)particles.free_head);
    return h;
}

// Runs the frames, painting between them; dumps on every tenth frame, one taken halfway through the
// painting. Returns a fingerprint per frame and the dumps in order.
void play(const BusyRun& r, bool plain, std::vector<uint64_t>& prints, std::vector<std::vector<uint8_t>>& dumps) {
    static FrameBuffer buf;
    uint32_t s = 17;
    for (int f = 0; f < r.frames; f++) {
        sim_plain_paths = plain;
        simulate_frame(buf, false);
        sim_plain_paths = false;
        const bool dumping = f % 10 == 9;
        paint_disc((int)(lcg(s) % SIM_W), 300 + (int)(lcg(s) % 80), 6, element_material(EL_NONE));
        paint_disc((int)(lcg(s) % SIM_W), 60 + (int)(lcg(s) % 200), 4, element_material(EL_DUST));
        if (dumping) dumps.push_back(dump());
        paint_disc((int)(lcg(s) % SIM_W), 60 + (int)(lcg(s) % 200), 3, element_material(f % 2 ? EL_FIRE : EL_NEUT));
        prints.push_back(fingerprint(buf));
        if (dumping) dumps.push_back(dump());
    }
}

class ImplicitLinkRuns : public testing::TestWithParam<BusyRun> {};

TEST_P(ImplicitLinkRuns, GiveThePlainRunFrameForFrame) {
    const BusyRun& r = GetParam();
    display_mode = DisplayMode::Fire;
    r.build();
    Start start;
    start.take();
    std::vector<uint64_t> prints[2];
    std::vector<std::vector<uint8_t>> dumps[2];
    for (int plain = 0; plain < 2; plain++) {
        start.restore();
        play(r, plain == 1, prints[plain], dumps[plain]);
    }
    for (int f = 0; f < r.frames; f++) ASSERT_EQ(prints[0][f], prints[1][f]) << "first difference after frame " << f + 1;
    ASSERT_EQ(dumps[0].size(), dumps[1].size());
    for (size_t d = 0; d < dumps[0].size(); d++) ASSERT_TRUE(dumps[0][d] == dumps[1][d]) << "dump " << d;
}

INSTANTIATE_TEST_SUITE_P(Runs, ImplicitLinkRuns, testing::ValuesIn(runs),
                         [](const testing::TestParamInfo<BusyRun>& info) { return std::string(info.param.name); });

// A record freed this frame and given an element again through a stale map entry stays on the list; when
// its rules rewrite its timer, the list runs on from whatever that says, here into the middle of the records
// still linked by the rebuild, and on down (or up) from there.
TEST(ImplicitLinks, FollowARecordBroughtBackThroughAStaleEntry) {
    bool seen[2] = {false, false};
    for (int attempt = 0; attempt < 16 && !(seen[0] && seen[1]); attempt++) {
        std::vector<int> handed[2];
        std::vector<uint8_t> end[2];
        for (int plain = 0; plain < 2; plain++) {
            blank_table();
            crafted();
            sim_rand_reset();
            for (int a = 0; a < attempt; a++) sim_rand();
            sim_plain_paths = plain == 1;
            rebuild_position_map();
            sim_plain_paths = false;
            if (plain == 0) seen[implicit_free_sweep > 0] = true;
            for (int n = 0; n < 3; n++) handed[plain].push_back(particle_create(-1, 10 + n, 10, EL_DUST));
            const int a = handed[plain][1];
            sim_test::map_at(40, 10) = (uint32_t)a << 8 | EL_DUST;   // an entry left behind
            particle_remove(a);
            set_element((int)(sim_test::map_at(40, 10) >> 8), EL_WATR);
            particles.p[a].life = 5000;   // its timer, read as a link once the list reaches it
            for (int n = 0; n < 6; n++) handed[plain].push_back(particle_create(-1, 20 + n, 20, EL_DUST));
            end[plain] = dump();
        }
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        EXPECT_EQ(handed[0], handed[1]);
        EXPECT_TRUE(end[0] == end[1]);
        EXPECT_EQ(handed[0][4], 5000);
    }
    EXPECT_TRUE(seen[0] && seen[1]) << "both sweep directions should come up";
}

// Loaders and resets that write every link themselves leave no implicit link behind, whatever the last
// rebuild left.
TEST(ImplicitLinks, EndWhereEveryLinkIsWrittenAgain) {
    blank_table();
    crafted();
    rebuild_position_map();
    ASSERT_NE(implicit_free_sweep, 0);
    const std::vector<uint8_t> d = dump();   // the dump's own write makes them explicit
    EXPECT_EQ(implicit_free_sweep, 0);

    rebuild_position_map();
    particle_clear_all();
    EXPECT_EQ(chain(3), (std::vector<int>{0, 1, 2}));

    rebuild_position_map();
    ASSERT_EQ(state_dump_decode(d.data(), d.size()), STATE_OK);
    EXPECT_TRUE(dump() == d);
}

}  // namespace
