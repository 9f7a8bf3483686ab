// Element reactions: small scenes run through the update pass, one scene per case.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "sim_scene.h"

using namespace sim_test;

namespace {

struct BehaviourCase {
    const char* name;
    std::function<void()> run;
};
// Failure messages and the listed test names show the case by its name, not its bytes.
void PrintTo(const BehaviourCase& c, std::ostream* os) { *os << c.name; }

// The float that ends up exactly at 'want' once 'add' has been added to it, when there is one.
bool start_for_sum(float want, float add, float& start) {
    float s = want - add;
    for (int n = 0; n < 64; n++) {
        if (s + add == want) {
            start = s;
            return true;
        }
        s = std::nextafter(s, s + add < want ? 1e9f : -1e9f);
    }
    return false;
}

// One particle of element t alone at (100, 100), its cell at pressure p, after one frame.
int phase_after_one_frame(int t, float p) {
    reset();
    const int k = put(100, 100, t);
    pressure_at(100, 100) = p;
    frames(1);
    return rec(k).type;
}

// A METL line y = 100, x = 100..129, sparked at its left end; records which pixels are sparks after each frame.
void spark_line() {
    reset();
    int idx[30];
    for (int x = 0; x < 30; x++) idx[x] = put(100 + x, 100, EL_METL);
    ASSERT_EQ(particle_create(-1, 100, 100, EL_SPRK), idx[0]);
    std::vector<std::vector<bool>> spark;  // [frame][x]
    int reached = 0;
    for (int f = 0; f < 40; f++) {
        frames(1);
        std::vector<bool> row(30);
        for (int x = 0; x < 30; x++) {
            row[x] = rec(idx[x]).type == EL_SPRK;
            if (row[x]) reached = std::max(reached, x);
            ASSERT_TRUE(row[x] || rec(idx[x]).type == EL_METL);
        }
        spark.push_back(row);
    }
    EXPECT_GE(reached, 28) << "the spark travels to the far end";
    // Metal a spark has left is cooling for 4 frames: not a spark again in the 3 frames after it reverted.
    int reverted = 0;
    for (size_t f = 1; f < spark.size(); f++) {
        for (int x = 0; x < 30; x++) {
            if (!spark[f - 1][x] || spark[f][x]) continue;
            reverted++;
            for (size_t g = f + 1; g < spark.size() && g <= f + 3; g++) EXPECT_FALSE(spark[g][x]) << x;
        }
    }
    EXPECT_GE(reverted, 25);
}

const BehaviourCase cases[] = {
    {"GasAbovePressure4BecomesOil", [] { EXPECT_EQ(phase_after_one_frame(EL_GAS, 4.1f), EL_OIL); }},
    {"OilBelowPressureMinus4BecomesGas", [] { EXPECT_EQ(phase_after_one_frame(EL_OIL, -4.1f), EL_GAS); }},
    {"OilAtPressure0StaysOil", [] { EXPECT_EQ(phase_after_one_frame(EL_OIL, 0.0f), EL_OIL); }},
    {"IceAbove08BecomesSnow", [] { EXPECT_EQ(phase_after_one_frame(EL_ICE, 0.9f), EL_SNOW); }},
    {"IceAtExactly08StaysIce",
     [] {
         // ICE cools its own cell by 0.0003 before the test, so start where that lands exactly on 0.8.
         float p;
         ASSERT_TRUE(start_for_sum(0.8f, elements.pressure_add[EL_ICE], p));
         EXPECT_EQ(phase_after_one_frame(EL_ICE, p), EL_ICE);
         EXPECT_EQ(phase_after_one_frame(EL_ICE, std::nextafter(p, 1.0f)), EL_SNOW);
     }},
    {"FireNextToWaterBothGoneInTheSameUpdate",
     [] {
         reset();
         put(100, 100, EL_FIRE);
         put(101, 100, EL_WATR);
         frames(1);
         EXPECT_EQ(count(EL_FIRE), 0);
         EXPECT_EQ(count(EL_WATR), 0);
     }},
    {"LavaTouchingIceMakesWaterAndStone",
     [] {
         reset();
         const int lava = put(100, 100, EL_LAVA);
         const int ice = put(101, 100, EL_ICE);
         frames(1);
         EXPECT_EQ(rec(ice).type, EL_WATR);
         EXPECT_EQ(rec(lava).type, EL_STNE);
         EXPECT_EQ(rec(lava).life, 0);
     }},
    {"SparkTravelsAlongMetalAndLeavesItCooling", [] { spark_line(); }},
    {"SparkReachesMetalTwoAwayButNotTheCornerOfItsBox",
     [] {
         for (int dy : {1, 2}) {
             reset();
             put(100, 100, EL_METL);
             particle_create(-1, 100, 100, EL_SPRK);
             const int far = put(102, 100 + dy, EL_METL);
             frames(6);
             EXPECT_EQ(rec(far).type == EL_SPRK || rec(far).ctype == EL_METL, dy == 1) << "dy " << dy;
         }
     }},
    {"SparkConductsOnlyIntoMetalThatHasCooled",
     [] {
         for (int cooling : {0, 2}) {
             reset();
             const int s = put(100, 100, EL_METL);
             particle_create(-1, 100, 100, EL_SPRK);
             rec(s).life = 2;  // becomes 1 this frame: conducts
             const int m = put(101, 100, EL_METL);
             rec(m).life = cooling;
             frames(1);
             EXPECT_EQ(rec(m).type, cooling == 0 ? EL_SPRK : EL_METL) << "cooling " << cooling;
         }
     }},
    {"MetalBesideACellAtSparkChargeBecomesSpark",
     [] {
         for (int charge : {12, 13}) {
             reset();
             const int k = put(103, 101, EL_METL);  // px mod 4 = 3, py mod 4 = 1: looks at the cell to the right
             wall_at(104, 101) = WALL_CONDUCTOR;
             charge_at(104, 101) = (uint8_t)charge;
             rebuild_position_map();
             update_particles(frame(), 0, 1, false);  // without the wall step, so the charge stays as set
             EXPECT_EQ(rec(k).type, charge == 12 ? EL_SPRK : EL_METL) << "charge " << charge;
             if (charge == 12) {
                 EXPECT_EQ(rec(k).ctype, EL_METL);
                 EXPECT_EQ(rec(k).life, 4);
             }
         }
     }},
    {"CloneCopiesTheElementFoundLastAndEmitsIt",
     [] {
         reset();
         const int c = put(100, 100, EL_CLNE);
         put(99, 100, EL_DUST);   // scanned first (left column)
         put(101, 100, EL_WATR);  // scanned last (right column)
         frames(1);
         EXPECT_EQ(rec(c).ctype, EL_WATR);
         EXPECT_EQ(count(EL_DUST), 1);
         frames(20);
         EXPECT_GE(count(EL_WATR), 5);
         EXPECT_EQ(count(EL_DUST), 1);
     }},
    {"CloneEmitsOnlyIntoFreePixels",
     [] {
         reset();
         const int c = put(100, 100, EL_CLNE);
         for (int dx = -1; dx <= 1; dx++)
             for (int dy = -1; dy <= 1; dy++)
                 if (dx || dy) put(100 + dx, 100 + dy, EL_METL);
         frames(20);  // its box stays full of metal that does not move
         EXPECT_EQ(rec(c).ctype, EL_METL);
         EXPECT_EQ(count(EL_METL), 8);
     }},
    {"AcidTurnsGunIntoFireWithoutATimer",
     [] {
         reset();
         const int acid = put(100, 100, EL_ACID);
         const int gun = put(101, 100, EL_GUN);
         frames(1);
         EXPECT_EQ(rec(acid).type, EL_FIRE);
         EXPECT_EQ(rec(gun).type, EL_FIRE);
         EXPECT_EQ(rec(acid).life, 0);
         EXPECT_EQ(rec(gun).life, 0);
         frames(300);
         EXPECT_EQ(count(EL_FIRE), 2);
     }},
    {"AcidNeverConvertsCloneNeutronOrPlutonium",
     [] {
         for (int round = 0; round < 100; round++) {
             reset();
             const int acid = put(100, 100, EL_ACID);
             std::vector<std::pair<int, int>> kept;  // record, element
             for (int dx = -2; dx <= 2; dx++) {
                 for (int dy = -2; dy <= 2; dy++) {
                     if (!dx && !dy) continue;
                     // plutonium on the left edge, neutrons on the right edge, clone between: no neutron
                     // touches plutonium
                     const int t = dx == -2 ? EL_PLUT : (dx == 2 ? EL_NEUT : EL_CLNE);
                     const int k = put(100 + dx, 100 + dy, t);
                     if (t == EL_NEUT) rec(k).vx = rec(k).vy = 0.0f;
                     kept.push_back({k, t});
                 }
             }
             frames(1);
             ASSERT_EQ(rec(acid).type, EL_ACID);
             for (auto [k, t] : kept) ASSERT_EQ(rec(k).type, t) << "round " << round;
         }
     }},
    {"PlantGrowsIntoWater",
     [] {
         reset();
         for (int x = 95; x <= 105; x++) put(x, 105, EL_PLNT);
         for (int y = 98; y <= 104; y++) {
             put(95, y, EL_PLNT);
             put(105, y, EL_PLNT);
         }
         for (int y = 100; y <= 104; y++)
             for (int x = 96; x <= 104; x++) put(x, y, EL_WATR);
         const int plants = count(EL_PLNT), total = plants + count(EL_WATR);
         frames(200);
         EXPECT_GT(count(EL_PLNT), plants);
         EXPECT_EQ(count(EL_PLNT) + count(EL_WATR), total);
     }},
    {"NeutronSplitsPlutoniumAndAddsPressure",
     [] {
         reset();
         // The neutron's cell at pressure 997 makes the split certain; the plutonium sits in the next cell.
         const int n = put(103, 101, EL_NEUT);
         rec(n).vx = rec(n).vy = 0.0f;
         const int pu = put(104, 101, EL_PLUT);
         pressure_at(103, 101) = 997.0f;
         frames(1);
         EXPECT_EQ(count(EL_PLUT), 0);
         const int became = rec(pu).type;
         EXPECT_TRUE(became == EL_FIRE || became == EL_LAVA || became == EL_NEUT) << became;
         EXPECT_EQ(pressure_at(103, 101), (997.0f + elements.pressure_add[EL_NEUT]) + 2.0f);
     }},
    {"NeutronAtPressure0SplitsAboutThreePerMille",
     [] {
         // 288 resting neutrons, each in its own cell and ringed by 8 plutonium: 2304 chances of 3 per mille.
         reset();
         int rings = 0;
         for (int cy = 10; cy < 90; cy += 5) {
             for (int cx = 10; cx < 130; cx += 7) {
                 const int x = cx * 4 + 1, y = cy * 4 + 1;
                 const int n = put(x, y, EL_NEUT);
                 rec(n).vx = rec(n).vy = 0.0f;
                 for (int dx = -1; dx <= 1; dx++)
                     for (int dy = -1; dy <= 1; dy++)
                         if (dx || dy) put(x + dx, y + dy, EL_PLUT);
                 rings++;
             }
         }
         const int before = count(EL_PLUT);
         ASSERT_EQ(before, rings * 8);
         frames(1);
         const int splits = before - count(EL_PLUT);
         EXPECT_GE(splits, 1);
         EXPECT_LE(splits, 20);  // about 7 expected
     }},
};

class Behaviour : public testing::TestWithParam<BehaviourCase> {};

TEST_P(Behaviour, Scene) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Scenes, Behaviour, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<BehaviourCase>& info) { return std::string(info.param.name); });

}  // namespace
