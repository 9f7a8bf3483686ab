// The save format: header and body layout, quantisation, the reader's results, merging and the clean-up of a
// corrupt body, and a round trip of a simulation holding everything a save can carry.
#include "io_fixture.h"
#include <cmath>
#include "sim/elements.h"

namespace {

using SaveFormat = IoTest;

TEST_F(SaveFormat, EmptyFourByFourHasExactHeaderAndEighteenByteBody) {
    Bytes s = write_save(0, 0, 4, 4);
    Bytes head(s.begin(), s.begin() + 12);
    // Magic, version 0x18 = 24, cell size 4, 1 x 1 cells, then the body length 0x12 = 18 as four
    // bytes, lowest first. The 18 are one wall byte, 16 type bytes and the sign count; with no fan
    // and no particle the other sections take no space.
    EXPECT_EQ(head, (Bytes{0x66, 0x75, 0x43, 0x4B, 0x18, 0x04, 0x01, 0x01, 0x12, 0x00, 0x00, 0x00}));
    EXPECT_EQ(body_of(s), Bytes(18, 0));
}

struct RectCase {
    int x, y, w, h;
    int cw, ch;
    int first_px, first_py;  // pixel whose type is the body's first type byte
};

// The corner is rounded down to a cell and the size counted in whole cells, then cut at 136 x 96.
// A start at x = 400 is column 400 / 4 = 100, which leaves 36 of the 136 columns asked for.
TEST_F(SaveFormat, RectangleIsTurnedIntoCellsAndCutToTheGrid) {
    const RectCase cases[] = {
        {5, 5, 4, 4, 1, 1, 4, 4},         // covers cell (1, 1): pixels 4..7
        {400, 0, 544, 16, 36, 4, 400, 0}, // columns 100..135
        {0, 0, 1, 1, 1, 1, 0, 0},
        {540, 380, 100, 100, 1, 1, 540, 380},
        {0, 0, 544, 384, 136, 96, 0, 0},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.w << "," << c.h);
        reset_simulation();
        put_particle(0, EL_DUST, (float)c.first_px, (float)c.first_py);
        put_particle(1, EL_WATR, (float)c.first_px - 2, (float)c.first_py - 2);  // outside, or rounds to no pixel
        Bytes s = write_save(c.x, c.y, c.w, c.h);
        ASSERT_GE(s.size(), 12u);
        EXPECT_EQ(s[6], c.cw);
        EXPECT_EQ(s[7], c.ch);
        Bytes body = body_of(s);
        // No cell is a fan, so the types begin right after the cw * ch wall bytes; the loop below
        // covers the 16 pixels of each cell and must find the DUST alone.
        EXPECT_EQ(body[c.cw * c.ch], EL_DUST);
        int particles_stored = 0;
        for (int i = 0; i < 16 * c.cw * c.ch; i++) particles_stored += body[c.cw * c.ch + i] != 0;
        EXPECT_EQ(particles_stored, 1);
    }
}

// A fan byte is v * 64 + 127 and a velocity byte v * 16 + 127, both clamped to 0..255. The offset
// of 127 makes the ranges uneven: velocity 9 gives 271, is clamped to 255 and read back as 128 /
// 16 = 8, while -9 gives 0 and comes back as -127 / 16 = -7.9375. The steps are powers of two, so
// the floats can be compared exactly.
TEST_F(SaveFormat, QuantisationBothWays) {
    struct Q {
        float v;
        uint8_t fan_byte;
        float fan_back;
        uint8_t vel_byte;
        float vel_back;
    };
    const Q cases[] = {
        {0.0f, 127, 0.0f, 127, 0.0f},
        {2.0f, 255, 2.0f, 159, 2.0f},
        {-3.0f, 0, -1.984375f, 79, -3.0f},
        {0.5f, 159, 0.5f, 135, 0.5f},
        {-0.5f, 95, -0.5f, 119, -0.5f},
        {9.0f, 255, 2.0f, 255, 8.0f},
        {-9.0f, 0, -1.984375f, 0, -7.9375f},
    };
    for (const Q& q : cases) {
        SCOPED_TRACE(q.v);
        EXPECT_EQ(save_quantise_fan(q.v), q.fan_byte);
        EXPECT_EQ(save_unquantise_fan(q.fan_byte), q.fan_back);
        EXPECT_EQ(save_quantise_velocity(q.v), q.vel_byte);
        EXPECT_EQ(save_unquantise_velocity(q.vel_byte), q.vel_back);
    }
    // Converting NaN to an integer is undefined in C++, so a fixed byte is expected for it here.
    EXPECT_EQ(save_quantise_velocity(std::nanf("")), 0);
}

TEST_F(SaveFormat, FanAndParticleBytesSitWhereTheLayoutSays) {
    wall_map.code[0] = WALL_FAN;
    air.fan_vx[0] = 2.0f;
    air.fan_vy[0] = -3.0f;
    put_particle(0, EL_DUST, 1, 0, 0.5f, -0.5f, 101);
    Bytes body = body_of(write_save(0, 0, 4, 4));
    // wall, fan x, fan y, 16 types, vx vy, life, sign count
    ASSERT_EQ(body.size(), 1u + 2 + 16 + 2 + 1 + 1);
    EXPECT_EQ(body[0], WALL_FAN);
    EXPECT_EQ(body[1], 255);
    EXPECT_EQ(body[2], 0);
    EXPECT_EQ(body[3 + 1], EL_DUST);
    EXPECT_EQ(body[19], 135);
    EXPECT_EQ(body[20], 119);
    EXPECT_EQ(body[21], 26);  // (101 + 3) / 4
}

TEST_F(SaveFormat, LifeComesBackRoundedUpToFour) {
    put_particle(3, EL_FIRE, 10, 10, 0.5f, 0, 101);
    Bytes s = write_save(0, 0, 544, 384);
    ASSERT_EQ(read_save(s, true), LOAD_OK);
    // Looked up by pixel, since the file stores no record index. The life was stored as (101 + 3)
    // / 4 = 26 and comes back as 26 * 4 = 104.
    int k = record_at(10, 10);
    ASSERT_GE(k, 0);
    EXPECT_EQ(particles.p[k].vx, 0.5f);
    EXPECT_EQ(particles.p[k].life, 104);
}

TEST_F(SaveFormat, HigherRecordIndexWinsASharedPixel) {
    // Both positions round to pixel (10, 10), and the format has one type byte per pixel, so just
    // one of the two can be stored.
    put_particle(5, EL_DUST, 10.2f, 10.4f);
    put_particle(7, EL_WATR, 9.8f, 9.6f);
    Bytes body = body_of(write_save(8, 8, 4, 4));
    int stored = 0;
    for (int i = 0; i < 16; i++) stored += body[1 + i] != 0;
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(body[1 + 2 * 4 + 2], EL_WATR);  // pixel (10, 10) in the cell at (8, 8)
}

// Each file is read in replace mode, where a late refusal would already have cleared the
// simulation. The wall, the particle and the sign set before each read must therefore still be
// there afterwards.
TEST_F(SaveFormat, BadHeadersAndBodiesAreRefusedBeforeAnythingChanges) {
    Bytes good_body(18, 0);
    Bytes too_short_body(15, 0);
    struct Case {
        const char* what;
        Bytes file;
        LoadResult expect;
    };
    const Bytes good = make_save(24, 4, 1, 1, good_body);
    Bytes bad_magic = good;
    bad_magic[3] = 'k';
    Bytes garbage = make_save(24, 4, 1, 1, good_body);
    // Spares the 12 header bytes, so the header checks pass and the refusal has to come from the
    // decompression.
    for (size_t i = 12; i < garbage.size(); i++) garbage[i] ^= 0x5A;
    // The version-25 file also has a wrong cell size, too many cells and a huge body length, yet
    // LOAD_NEWER is expected: the version is judged before those fields. The case that declares 17
    // has an 18-byte body, so the decompressed data outgrows the declared length.
    const Case cases[] = {
        {"15 bytes", Bytes(good.begin(), good.begin() + 15), LOAD_CORRUPT},
        {"bad magic", bad_magic, LOAD_CORRUPT},
        {"version 25 with garbage after", Bytes{0x66, 0x75, 0x43, 0x4B, 25, 8, 200, 200, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4},
         LOAD_NEWER},
        {"cell size 8", make_save(24, 8, 1, 1, good_body), LOAD_TOO_LARGE},
        {"137 cells wide", make_save(24, 4, 137, 1, good_body), LOAD_TOO_LARGE},
        {"97 cells high", make_save(24, 4, 1, 97, good_body), LOAD_TOO_LARGE},
        {"declares 4 GB", Bytes{0x66, 0x75, 0x43, 0x4B, 24, 4, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, LOAD_CORRUPT},
        {"declares one byte over the largest body", make_save(24, 4, 1, 1, good_body, SAVE_BODY_MAX + 1), LOAD_CORRUPT},
        {"declares zero", make_save(24, 4, 1, 1, good_body, 0), LOAD_CORRUPT},
        {"body longer than declared", make_save(24, 4, 1, 1, good_body, 17), LOAD_CORRUPT},
        {"not bzip2", garbage, LOAD_CORRUPT},
        {"body shorter than the wall section", make_save(24, 4, 4, 4, too_short_body), LOAD_CORRUPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_simulation();
        wall_map.code[5] = WALL_SOLID;
        put_particle(9, EL_STNE, 100, 100);
        put_sign(0, 50, 50, 0, "keep");
        EXPECT_EQ(read_save(c.file, true), c.expect);
        EXPECT_EQ(wall_map.code[5], WALL_SOLID);
        EXPECT_EQ(particles.p[9].type, EL_STNE);
        EXPECT_STREQ(signs[0].text, "keep");
    }
}

// A 20 x 20 cell stamp with a solid wall in its top-left and bottom-right cells and a sign at offset (3, 5).
Bytes corner_stamp() {
    Bytes body(400, 0);
    body[0] = WALL_SOLID;
    body[399] = WALL_SOLID;
    body.resize(400 + 80 * 80, 0);
    body.push_back(1);
    // x = 3 and y = 5 as two bytes each, lowest first, then justification 1, text length 2 and the
    // text without a terminator.
    Bytes sign = {3, 0, 5, 0, 1, 2, 'h', 'i'};
    body.insert(body.end(), sign.begin(), sign.end());
    return make_save(24, 4, 20, 20, body);
}

// Pixel (540, 380) is cell (135, 95), where 20 x 20 cells do not fit. The stamp moves back to cell
// (136 - 20, 96 - 20) = (116, 76), which is pixel (464, 304), and its sign moves with it.
TEST_F(SaveFormat, PasteNearTheCornerIsPushedBackInside) {
    ASSERT_EQ(read_save(corner_stamp(), false, 540, 380), LOAD_OK);
    EXPECT_EQ(wall_map.code[76 * GRID_W + 116], WALL_SOLID);
    EXPECT_EQ(wall_map.code[95 * GRID_W + 135], WALL_SOLID);
    EXPECT_EQ(wall_map.code[76 * GRID_W + 115], WALL_NONE);
    EXPECT_EQ(signs[0].x, 464 + 3);
    EXPECT_EQ(signs[0].y, 304 + 5);
    EXPECT_EQ(signs[0].justification, 1);
    EXPECT_STREQ(signs[0].text, "hi");
}

TEST_F(SaveFormat, MergeKeepsWallsUnderZeroBytesAndRetypesParticlesInPlace) {
    // Stamp of 2 x 1 cells: a solid wall, no wall; one WATR at its pixel (2, 2).
    Bytes body = {WALL_SOLID, 0};
    body.resize(2 + 32, 0);
    body[2 + 2 * 8 + 2] = EL_WATR;
    Bytes tail = {127 + 16, 127, 5, 0};  // vx 1, vy 0, life 20, no signs
    body.insert(body.end(), tail.begin(), tail.end());
    Bytes stamp = make_save(24, 4, 2, 1, body);

    wall_map.code[0] = WALL_DETECTOR;
    wall_map.code[1] = WALL_DETECTOR;
    put_particle(100, EL_DUST, 2, 2, 0, 0, 0, 0);
    // A mark the stamp does not carry: it survives only if record 100 is changed in place, not
    // cleared and made anew.
    particles.p[100].flags = 1;
    put_particle(101, EL_OIL, 7, 3);
    ASSERT_EQ(read_save(stamp, false, 0, 0), LOAD_OK);
    EXPECT_EQ(wall_map.code[0], WALL_SOLID);
    EXPECT_EQ(wall_map.code[1], WALL_DETECTOR);
    // The OIL at (7, 3) lies under a zero type byte, which like a zero wall byte leaves what is
    // there.
    EXPECT_EQ(live_particles(), 2);
    EXPECT_EQ(particles.p[100].type, EL_WATR);
    EXPECT_EQ(particles.p[100].vx, 1.0f);
    EXPECT_EQ(particles.p[100].life, 20);
    EXPECT_EQ(particles.p[100].flags, 1u);
    EXPECT_EQ(particles.p[101].type, EL_OIL);
    // The position map packs the record index above the low 8 bits, which hold the type, so the
    // entry has to follow the change of type.
    EXPECT_EQ(position_map.e[2 * SIM_W + 2], (100u << 8) | EL_WATR);
}

TEST_F(SaveFormat, MergeTakesFreeRecordsInIncreasingIndexOrder) {
    // 1 x 1 cell stamp: DUST at its pixels (1, 0) and (3, 2).
    Bytes body(1 + 16, 0);
    body[1 + 1] = EL_DUST;
    body[1 + 2 * 4 + 3] = EL_DUST;
    Bytes tail = {127, 127, 127, 127, 1, 2, 0};
    body.insert(body.end(), tail.begin(), tail.end());
    // Records 0 and 2 live away from the stamp; the free list runs from the top down, as a rebuild can leave it.
    put_particle(0, EL_STNE, 300, 300);
    put_particle(2, EL_STNE, 301, 300);
    int32_t head = NO_FREE;
    for (int k = 0; k < PARTICLE_CAPACITY; k++)
        if (particles.p[k].type == 0) {
            // A free record keeps the index of the next free one in its life field. Pushing
            // upwards leaves the highest index at the head, so a reader that just popped the head
            // would start at the end of the table and not with record 1.
            particles.p[k].life = head;
            head = k;
        }
    particles.free_head = head;
    ASSERT_EQ(read_save(make_save(24, 4, 1, 1, body), false, 0, 0), LOAD_OK);
    EXPECT_EQ(record_at(1, 0), 1);
    EXPECT_EQ(record_at(3, 2), 3);
    EXPECT_EQ(particles.p[3].life, 8);
}

TEST_F(SaveFormat, SprkCarriesARememberedElementOnlyAfterVersionTwenty) {
    // 1 x 1 cell: SPRK at pixel 0, CLNE at pixel 1.
    auto body_with = [](const Bytes& ctypes) {
        Bytes b(1 + 16, 0);
        b[1] = EL_SPRK;
        b[2] = EL_CLNE;
        Bytes rest = {127, 127, 127, 127, 1, 1};
        b.insert(b.end(), rest.begin(), rest.end());
        b.insert(b.end(), ctypes.begin(), ctypes.end());
        b.push_back(0);
        return b;
    };
    struct Case {
        int version;
        Bytes ctypes;
        int sprk_ctype, clne_ctype;
    };
    // In versions 0 and 20 the single remembered element goes to CLNE and SPRK is left with 0. In
    // 21 and 24 SPRK has its own byte, which comes first because its pixel does.
    const Case cases[] = {
        {20, {EL_DUST}, 0, EL_DUST},
        {0, {EL_DUST}, 0, EL_DUST},
        {21, {EL_METL, EL_DUST}, EL_METL, EL_DUST},
        {24, {EL_WATR, EL_GAS}, EL_WATR, EL_GAS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        reset_simulation();
        ASSERT_EQ(read_save(make_save(c.version, 4, 1, 1, body_with(c.ctypes)), true), LOAD_OK);
        EXPECT_EQ(particles.p[record_at(0, 0)].ctype, c.sprk_ctype);
        EXPECT_EQ(particles.p[record_at(1, 0)].ctype, c.clne_ctype);
    }
    // A version-20 body without signs, read as version 24, runs out of bytes.
    Bytes old_body = body_with({EL_DUST});
    // Drops the sign count: left in, that zero byte could pass for the second remembered element.
    // The version-20 read also shows that a body may end before the sign section.
    old_body.pop_back();
    reset_simulation();
    EXPECT_EQ(read_save(make_save(20, 4, 1, 1, old_body), true), LOAD_OK);
    EXPECT_EQ(read_save(make_save(24, 4, 1, 1, old_body), true), LOAD_CORRUPT);

    // Written today, a SPRK gets its byte.
    reset_simulation();
    put_particle(0, EL_SPRK, 0, 0, 0, 0, 4, EL_METL);
    Bytes body = body_of(write_save(0, 0, 4, 4));
    ASSERT_EQ(body.size(), 1u + 16 + 2 + 1 + 1 + 1);
    EXPECT_EQ(body[20], EL_METL);
}

// A small scene: walls, three particles and a sign, saved whole.
Bytes scene_save() {
    reset_simulation();
    wall_map.code[0] = WALL_SOLID;
    wall_map.code[3] = WALL_FAN;
    put_particle(0, EL_DUST, 20, 20, 1.0f);
    put_particle(1, EL_CLNE, 21, 20, 0, 0, 0, EL_WATR);
    put_particle(2, EL_WATR, 22, 20, 0, 2.0f);
    put_sign(0, 30, 40, 2, "sign after particles");
    Bytes s = write_save(0, 0, 544, 384);
    reset_simulation();
    return s;
}

TEST_F(SaveFormat, BodyCutInTheVelocitiesEmptiesAReplaceAndKeepsAPartialMerge) {
    Bytes whole = scene_save();
    Bytes body = body_of(whole);
    // The scene has one fan, hence the 2. With three bytes more the cut falls inside the second
    // particle's velocity pair, after the first pair is complete.
    size_t velocities_at = (size_t)GRID_CELLS + 2 + (size_t)SIM_W * SIM_H;
    Bytes cut(body.begin(), body.begin() + (long)velocities_at + 3);
    // Declares the uncut length, so the header gives no hint and the shortage shows only while the
    // sections are read.
    Bytes save = make_save(24, 4, 136, 96, cut, (int64_t)body.size());

    wall_map.code[500] = WALL_EWALL;
    put_particle(7, EL_STNE, 300, 300);
    put_sign(3, 1, 1, 0, "old");
    // A failed replace leaves an empty simulation: the old contents are gone, and so are the walls
    // read before the cut.
    EXPECT_EQ(read_save(save, true), LOAD_CORRUPT);
    EXPECT_EQ(live_particles(), 0);
    EXPECT_EQ(wall_map.code[0], WALL_NONE);
    EXPECT_EQ(wall_map.code[500], WALL_NONE);
    for (const Sign& s : signs) EXPECT_EQ(s.text[0], 0);

    reset_simulation();
    put_particle(7, EL_STNE, 300, 300);
    EXPECT_EQ(read_save(save, false), LOAD_CORRUPT);
    EXPECT_EQ(wall_map.code[0], WALL_SOLID);
    // The three particles of the file plus the STNE: the types are placed before the velocities
    // are read, so even those without velocity bytes exist.
    EXPECT_EQ(live_particles(), 4);
    EXPECT_EQ(particles.p[record_at(20, 20)].vx, 1.0f);  // its two velocity bytes were there
}

// Signs come last in the body, so the reader has to step over the velocity, life and element bytes
// of particles it has no record for; otherwise it would take one of them for the sign count.
TEST_F(SaveFormat, FullTableDropsParticlesButStillReadsTheSignsBehindThem) {
    Bytes save = scene_save();
    // Every record live, all standing outside the area, so no pixel can be reused and no record is free.
    for (int k = 0; k < PARTICLE_CAPACITY; k++) put_particle(k, EL_STNE, -50.0f, -50.0f);
    ASSERT_EQ(read_save(save, false), LOAD_OK);
    EXPECT_STREQ(signs[0].text, "sign after particles");
    EXPECT_EQ(signs[0].x, 30);
    EXPECT_EQ(signs[0].y, 40);
    EXPECT_EQ(signs[0].justification, 2);
    EXPECT_EQ(particles.p[0].type, EL_STNE);
    EXPECT_EQ(particles.p[0].x, -50.0f);
    EXPECT_EQ(particles.free_head, NO_FREE);
}

TEST_F(SaveFormat, LoadLeavesAFreeListThatHandsOutNoRecordTwice) {
    Bytes save = scene_save();
    put_particle(0, EL_GAS, 200, 200);  // merge around an existing record
    ASSERT_EQ(read_save(save, false), LOAD_OK);
    int seen = 0;
    // Free records are chained through life. The bound on seen ends the walk if the chain loops,
    // and the count check after it then fails, as it does when a free record is missing from the
    // list.
    for (int k = particles.free_head; k != NO_FREE && seen <= PARTICLE_CAPACITY; k = particles.p[k].life) {
        ASSERT_EQ(particles.p[k].type, 0) << k;
        seen++;
    }
    EXPECT_EQ(seen, PARTICLE_CAPACITY - live_particles());
}

TEST_F(SaveFormat, SignsBeyondTheSixteenthSlotAreSkipped) {
    for (int i = 0; i < SIGN_COUNT; i++) put_sign(i, 10 + i, 10, 0, "s");
    // The file carries as many signs as there are slots, and a merge that finds none free still
    // reports LOAD_OK: a sign without a slot is not an error.
    Bytes save = write_save(0, 0, 544, 384);
    ASSERT_EQ(read_save(save, false), LOAD_OK);  // all slots already taken
    for (int i = 0; i < SIGN_COUNT; i++) EXPECT_EQ(signs[i].x, 10 + i);
}

TEST_F(SaveFormat, EverythingSurvivesAWholeAreaRoundTrip) {
    // Every element, with velocities, lives and remembered elements that need rounding.
    int k = 0;
    for (int t = 1; t < ELEMENT_COUNT; t++)
        for (int j = 0; j < 3; j++) {
            // j = 0, 1, 2 gives a particle moving left, one with no sideways speed and one moving
            // right. Each stands on its own pixel, so none is lost to a shared one.
            float vx = 0.3f * (float)(j - 1) * (float)t, vy = -0.07f * (float)t;
            put_particle(k, t, (float)(40 + 3 * t), (float)(100 + j), vx, vy, 37 * t + j, (t * 5 + j) % ELEMENT_COUNT);
            k++;
        }
    put_particle(k++, EL_DUST, 500.4f, 300.6f);  // not on a whole pixel
    for (int code = 1; code < WALL_KIND_COUNT; code++) wall_map.code[50 * GRID_W + code * 3] = (uint8_t)code;
    wall_map.code[60 * GRID_W + 10] = WALL_FAN;
    air.fan_vx[60 * GRID_W + 10] = 0.7f;
    air.fan_vy[60 * GRID_W + 10] = -1.3f;
    put_sign(0, 5, 6, 0, "left");
    put_sign(4, 543, 383, 2, "corner");
    std::memset(signs[7].text, 'x', 255);
    signs[7].x = 200;
    signs[7].y = 10;

    // What the file should give back.
    WallMap walls = wall_map;
    struct Expect {
        int type, life, ctype;
        float vx, vy;
    };
    // Kept by pixel, because a load need not restore record indices. Type 0 marks a pixel that
    // must stay empty.
    std::vector<Expect> want(SIM_W * SIM_H, Expect{0, 0, 0, 0, 0});
    for (int i = 0; i < k; i++) {
        const Particle& p = particles.p[i];
        bool remembers = p.type == EL_CLNE || p.type == EL_SPRK;
        // Built with the rounding the file causes: life 37 is stored as 40 / 4 = 10 and returns as
        // 40. The position goes through pixel_of, so the DUST at (500.4, 300.6) is expected on
        // pixel (500, 301).
        want[pixel_of(p.y) * SIM_W + pixel_of(p.x)] = {p.type, ((p.life + 3) / 4) * 4, remembers ? p.ctype : 0,
                                                       save_unquantise_velocity(save_quantise_velocity(p.vx)),
                                                       save_unquantise_velocity(save_quantise_velocity(p.vy))};
    }
    Sign old_signs[SIGN_COUNT];
    std::memcpy(old_signs, signs, sizeof signs);

    Bytes save = write_save(0, 0, 544, 384);
    reset_simulation();
    put_particle(9000, EL_GOO, 1, 1);  // replaced away
    ASSERT_EQ(read_save(save, true), LOAD_OK);

    EXPECT_EQ(std::memcmp(walls.code, wall_map.code, sizeof walls.code), 0);
    EXPECT_EQ(air.fan_vx[60 * GRID_W + 10], save_unquantise_fan(save_quantise_fan(0.7f)));
    EXPECT_EQ(air.fan_vy[60 * GRID_W + 10], save_unquantise_fan(save_quantise_fan(-1.3f)));
    // A lost particle would go unnoticed in the loop below, which checks live records only.
    EXPECT_EQ(live_particles(), k);
    for (int i = 0; i < PARTICLE_CAPACITY; i++) {
        const Particle& p = particles.p[i];
        if (p.type == 0) continue;
        const Expect& e = want[(int)p.y * SIM_W + (int)p.x];
        SCOPED_TRACE(testing::Message() << "pixel " << p.x << "," << p.y);
        EXPECT_EQ(p.type, e.type);
        EXPECT_EQ(p.life, e.life);
        EXPECT_EQ(p.ctype, e.ctype);
        EXPECT_EQ(p.vx, e.vx);
        EXPECT_EQ(p.vy, e.vy);
    }
    int n = 0;
    // Signs are stored without their slot numbers, so those from slots 0, 4 and 7 come back in 0,
    // 1 and 2.
    for (int i : {0, 4, 7}) {
        EXPECT_EQ(signs[n].x, old_signs[i].x);
        EXPECT_EQ(signs[n].y, old_signs[i].y);
        EXPECT_EQ(signs[n].justification, old_signs[i].justification);
        EXPECT_EQ(std::strncmp(signs[n].text, old_signs[i].text, 255), 0);
        n++;
    }
    EXPECT_EQ(signs[3].text[0], 0);
}

TEST_F(SaveFormat, PreviewDrawsWallPatternsUnderParticleColours) {
    // Eight cells in a row: solid, absorb, liquid-only, fan, detector, e-wall, conductor, streamline.
    Bytes body = {WALL_SOLID, WALL_ABSORB, WALL_LIQUID_ONLY, WALL_FAN, WALL_DETECTOR, WALL_EWALL, WALL_CONDUCTOR,
                  WALL_STREAMLINE};
    body.push_back(127);
    body.push_back(127);
    Bytes types(32 * 4, 0);
    types[0] = EL_DUST;
    types[32 + 31] = 30;  // not an element: leaves the pixel
    body.insert(body.end(), types.begin(), types.end());
    Bytes save = make_save(24, 4, 8, 1, body);  // velocities missing: the preview does not need them
    int w = 0, h = 0;
    uint32_t* img = save_preview(save.data(), (int)save.size(), &w, &h);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 4);
    struct Cell {
        int lit;
        uint32_t colour;
    };
    // Lit pixels out of 16 and their colour for each cell, in the order of body. A colour of 0
    // turns the colour check off: the conductor uses two shades, which are checked after the loop,
    // and the streamline cell draws nothing.
    const Cell cells[] = {{16, 0x808080}, {4, 0x808080}, {4, 0xC0C0C0}, {4, 0x8080FF},
                          {4, 0xFF8080},  {12, 0x808080}, {16, 0}, {0, 0}};
    for (int c = 0; c < 8; c++) {
        int lit = 0;
        for (int py = 0; py < 4; py++)
            for (int px = 0; px < 4; px++) {
                uint32_t v = img[py * w + c * 4 + px];
                if (c == 0 && px == 0 && py == 0) {
                    EXPECT_EQ(v, elements.colour[EL_DUST]);
                    lit++;
                    continue;
                }
                if (v == 0) continue;
                lit++;
                if (cells[c].colour) {
                    EXPECT_EQ(v, cells[c].colour) << c;
                }
            }
        EXPECT_EQ(lit, cells[c].lit) << c;
    }
    EXPECT_EQ(img[0 * w + 24], 0xC0C0C0u);  // conductor: even pixels light
    EXPECT_EQ(img[0 * w + 25], 0x808080u);
    EXPECT_EQ(img[1 * w + 31], 0u);
    std::free(img);

    // Type section cut short: no picture.
    Bytes short_body(body.begin(), body.end() - 1);
    Bytes bad = make_save(24, 4, 8, 1, short_body);
    EXPECT_EQ(save_preview(bad.data(), (int)bad.size(), &w, &h), nullptr);
    EXPECT_EQ(w, 0);
}

// The picture needs the walls, any fan bytes and the full type section but nothing after them,
// which is why one_cell, ending with its types, is valid.
TEST_F(SaveFormat, PreviewRefusesWhatTheReaderRefusesAndBodiesEndingBeforeTheTypes) {
    Bytes one_cell(1 + 16, 0);
    one_cell[1] = EL_DUST;
    const Bytes good = make_save(24, 4, 1, 1, one_cell);
    Bytes bad_magic = good;
    bad_magic[0] = 'F';
    const struct {
        const char* what;
        Bytes file;
        bool picture;
    } cases[] = {
        {"valid", good, true},
        {"version 0", make_save(0, 4, 1, 1, one_cell), true},
        {"15 bytes", Bytes(good.begin(), good.begin() + 15), false},
        {"bad magic", bad_magic, false},
        {"version 25", make_save(25, 4, 1, 1, one_cell), false},
        {"cell size 8", make_save(24, 8, 1, 1, one_cell), false},
        {"declares more than the largest body", make_save(24, 4, 1, 1, one_cell, SAVE_BODY_MAX + 1), false},
        {"walls cut", make_save(24, 4, 2, 1, Bytes{WALL_SOLID}), false},
        {"nothing after the walls", make_save(24, 4, 1, 1, Bytes{WALL_SOLID}), false},
        {"fan bytes and nothing more", make_save(24, 4, 1, 1, Bytes{WALL_FAN, 127, 127}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Start at -1 so that the zeros expected after a refusal can only have been written by
        // save_preview.
        int w = -1, h = -1;
        uint32_t* img = save_preview(c.file.data(), (int)c.file.size(), &w, &h);
        EXPECT_EQ(img != nullptr, c.picture);
        if (img) {
            EXPECT_EQ(w, 4);
            EXPECT_EQ(img[0], elements.colour[EL_DUST]);
        } else {
            EXPECT_EQ(w, 0);
            EXPECT_EQ(h, 0);
        }
        std::free(img);
    }
}

}  // namespace
