// The element rows, checked row by row against the values the rules depend on, written out by hand: the
// columns, the displacement sets and the rules, and the columns the update pass reads, derived from them.
#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include "sim/elements.h"

namespace {

// One element's values as written by hand. The rows of expected fill the fields by position, so
// the order here must match the order of the values there. A field added or moved in the middle
// would shift what follows it.
struct Row {
    const char* name;
    uint32_t colour;
    float air_pickup, air_push, air_retain, velocity_retain, collision_factor, gravity, diffusion, pressure_add;
    int motion, flammability, explosive, meltability, dissolve_chance;
};

// The index is the element number: EveryColumnHoldsItsValue compares row i with column entry i, so
// a new element's row must stand at its own number. Too many rows do not compile. With too few,
// the rest are zero-filled, and their null names fail the name check against any real string.
const Row expected[ELEMENT_COUNT] = {
    {"", 0x000000, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {"DUST", 0xFFE0A0, 0.7f, 0.02f, 0.96f, 0.8f, 0, 0.1f, 0, 0, 1, 10, 0, 0, 30},
    {"WATR", 0x2030D0, 0.6f, 0.01f, 0.98f, 0.95f, 0, 0.1f, 0, 0, 2, 0, 0, 0, 20},
    {"OIL", 0x404010, 0.6f, 0.01f, 0.98f, 0.95f, 0, 0.1f, 0, 0, 2, 20, 0, 0, 5},
    {"FIRE", 0xFF1000, 0.9f, 0.04f, 0.97f, 0.2f, 0, -0.1f, 0, 0.001f, 1, 0, 0, 0, 1},
    {"STNE", 0xA0A0A0, 0.4f, 0.04f, 0.94f, 0.95f, -0.1f, 0.3f, 0, 0, 1, 1, 0, 5, 1},
    {"LAVA", 0xE05010, 0.3f, 0.02f, 0.95f, 0.8f, 0, 0.15f, 0, 0.0003f, 2, 0, 0, 0, 2},
    {"GUN", 0xC0C0D0, 0.7f, 0.02f, 0.94f, 0.8f, -0.1f, 0.1f, 0, 0, 1, 600, 1, 0, 10},
    {"NITR", 0x20E010, 0.5f, 0.02f, 0.92f, 0.97f, 0, 0.2f, 0, 0, 2, 1000, 2, 0, 3},
    {"CLNE", 0xFFD010, 0, 0, 0.9f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {"GAS", 0xE0FF20, 1, 0.01f, 0.99f, 0.3f, -0.1f, 0, 0.75f, 0.001f, 0, 600, 0, 0, 1},
    {"C-4", 0xD080E0, 0, 0, 0.9f, 0, 0, 0, 0, 0, 0, 1000, 2, 50, 1},
    {"GOO", 0x804000, 0.1f, 0, 0.97f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 12},
    {"ICE", 0xA0C0FF, 0, 0, 0.9f, 0, 0, 0, 0, -0.0003f, 0, 0, 0, 0, 20},
    {"METL", 0x404060, 0, 0, 0.9f, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
    {"SPRK", 0xFFFF80, 0, 0, 0.9f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 1},
    {"SNOW", 0xC0E0FF, 0.7f, 0.01f, 0.96f, 0.9f, -0.1f, 0.05f, 0.01f, -0.00005f, 1, 0, 0, 0, 20},
    {"WOOD", 0xC0A040, 0, 0, 0.9f, 0, 0, 0, 0, 0, 0, 20, 0, 0, 15},
    {"NEUT", 0x20E0FF, 0, 0, 1, 1, -0.99f, 0, 0.01f, 0.002f, 0, 0, 0, 0, 0},
    {"PLUT", 0x407020, 0.4f, 0.01f, 0.99f, 0.95f, 0, 0.4f, 0, 0, 1, 0, 0, 0, 0},
    {"PLNT", 0x0CAC00, 0, 0, 1, 0, 0, 0, 0, 0, 0, 20, 0, 0, 10},
    {"ACID", 0xA5A774, 0.6f, 0.01f, 0.98f, 0.95f, 0, 0.1f, 0, 0, 2, 1000, 1, 0, 1},
};

// The displacement sets: whom each mover may push out of a pixel.
struct Displaces {
    // One row per mover: DisplacementSets keeps the last match, so a second row for the same mover
    // would hide the first.
    int mover;
    std::initializer_list<int> others;   // for the neutron: everything but these (walls too)
};
// Copying an initializer_list shares its elements instead of copying them. The rows below can use
// this list because it lives as long as the program.
const std::initializer_list<int> LIGHTER = {EL_WATR, EL_OIL, EL_NITR, EL_GAS};
const std::initializer_list<int> SINKS_THROUGH = {EL_DUST, EL_WATR, EL_OIL, EL_LAVA, EL_GUN, EL_NITR, EL_GAS, EL_SNOW};
// A mover without a row here is expected to displace nothing. The neutron has none because the
// test works out its set separately.
const Displaces displacement[] = {
    {EL_DUST, LIGHTER}, {EL_SNOW, LIGHTER}, {EL_GUN, LIGHTER},
    {EL_WATR, {EL_OIL, EL_NITR, EL_GAS}},
    {EL_OIL, {EL_FIRE, EL_GAS}},
    {EL_NITR, {EL_OIL, EL_GAS}},
    {EL_FIRE, {EL_LAVA}},
    {EL_LAVA, {EL_DUST, EL_WATR, EL_OIL, EL_FIRE, EL_GUN, EL_NITR, EL_GAS, EL_SNOW}},
    {EL_STNE, SINKS_THROUGH}, {EL_PLUT, SINKS_THROUGH},
};

bool listed(std::initializer_list<int> l, int e) {
    for (int v : l)
        if (v == e) return true;
    return false;
}

TEST(ElementTable, DisplacementSets) {
    // Goes through every element, not only the movers listed, so a displacement bit set for an
    // element without a row also fails.
    for (int m = 0; m < ELEMENT_COUNT; m++) {
        const Displaces* row = nullptr;
        for (const Displaces& d : displacement)
            if (d.mover == m) row = &d;
        // Covers all 32 bits of the mask, so stray bits past the last element are caught too.
        for (int o = 0; o < 32; o++) {
            bool want = row && listed(row->others, o);
            // The neutron's set is written as its exceptions: water is not among the four, so its
            // bit must be set, while metal's must be clear. Bits that belong to no element must be
            // set as well.
            if (m == EL_NEUT) want = !listed({EL_METL, EL_CLNE, EL_LAVA, EL_STNE}, o);
            EXPECT_EQ((element_rows[m].displaces >> o & 1) != 0, want) << elements.name[m] << " displaces " << o;
            EXPECT_EQ(elements.displaces[m], element_rows[m].displaces.value);
        }
    }
    // Compares with the whole mask, since a plain non-zero test would pass with only some of its
    // bits set.
    EXPECT_EQ(elements.displaces[EL_NEUT] & WALL_IN_MASK, WALL_IN_MASK) << "a neutron passes wall pixels";
}

// The rules of each element, in all_rules' order.
TEST(ElementTable, RulesOfEachElement) {
    // An element without a case must have no rules. The order within a list does not affect the
    // result, because the rules are joined into a bit mask.
    struct Case { int element; std::initializer_list<ElementRule> rules; };
    const Case cases[] = {
        {EL_WATR, {RULE_CONDUCT}}, {EL_OIL, {RULE_PHASE_CHANGES}}, {EL_FIRE, {RULE_HEAT}}, {EL_LAVA, {RULE_HEAT}},
        {EL_CLNE, {RULE_CLONE}}, {EL_GAS, {RULE_PHASE_CHANGES}}, {EL_ICE, {RULE_PHASE_CHANGES, RULE_FREEZE}},
        {EL_METL, {RULE_CONDUCT}}, {EL_SPRK, {RULE_CONDUCT, RULE_HEAT}}, {EL_SNOW, {RULE_FREEZE}},
        {EL_NEUT, {RULE_NEUTRON}}, {EL_PLUT, {RULE_DECAY}}, {EL_PLNT, {RULE_GROW}}, {EL_ACID, {RULE_DISSOLVE}},
    };
    for (int t = 0; t < ELEMENT_COUNT; t++) {
        // One bit per rule: ice ends with the bits of RULE_PHASE_CHANGES and RULE_FREEZE, and
        // dust, which has no case, stays 0.
        uint32_t want = 0;
        for (const Case& c : cases)
            if (c.element == t)
                for (ElementRule r : c.rules) want |= 1u << r;
        EXPECT_EQ(element_rows[t].rules.value, want) << elements.name[t];
        // Asks about each rule, so the lookup must also say no where the bit is clear.
        for (int r = 0; r < RULE_COUNT; r++) EXPECT_EQ(rule_acts_for((ElementRule)r, t), (want >> r & 1) != 0);
    }
    // Numbers just below and just above the table, and the largest a byte can hold, must give
    // false.
    EXPECT_FALSE(rule_acts_for(RULE_HEAT, -1));
    EXPECT_FALSE(rule_acts_for(RULE_HEAT, ELEMENT_COUNT));
    EXPECT_FALSE(rule_acts_for(RULE_HEAT, 255));
}

// The look: the glowing elements, the full names that start the tool tips.
TEST(ElementTable, LooksAndTitles) {
    for (int t = 0; t < ELEMENT_COUNT; t++)
        EXPECT_EQ(element_rows[t].glows.value, listed({EL_FIRE, EL_LAVA, EL_SPRK, EL_NEUT}, t)) << elements.name[t];
    EXPECT_STREQ(elements.title[EL_NONE], "Eraser");
    EXPECT_STREQ(elements.title[EL_WATR], "Water");
    EXPECT_STREQ(elements.title[EL_C4], "C-4");
    EXPECT_STREQ(elements.title[EL_ACID], "Acid");
    // Ties the column to its rows. The literal titles above are still needed, since this loop
    // would pass if both held the same wrong text.
    for (int t = 0; t < ELEMENT_COUNT; t++) EXPECT_STREQ(elements.title[t], element_rows[t].title.value);
}

// The floats are compared exactly, with no tolerance, so even a change in the last bit of a value
// fails.
TEST(ElementTable, EveryColumnHoldsItsValue) {
    for (int i = 0; i < ELEMENT_COUNT; i++) {
        const Row& r = expected[i];
        // Adds the element number to each failure below, which would otherwise not tell which row
        // was wrong.
        SCOPED_TRACE(i);
        EXPECT_STREQ(elements.name[i], r.name);
        EXPECT_EQ(elements.colour[i], r.colour);
        EXPECT_EQ(elements.air_pickup[i], r.air_pickup);
        EXPECT_EQ(elements.air_push[i], r.air_push);
        EXPECT_EQ(elements.air_retain[i], r.air_retain);
        EXPECT_EQ(elements.velocity_retain[i], r.velocity_retain);
        EXPECT_EQ(elements.collision_factor[i], r.collision_factor);
        EXPECT_EQ(elements.gravity[i], r.gravity);
        EXPECT_EQ(elements.diffusion[i], r.diffusion);
        EXPECT_EQ(elements.pressure_add[i], r.pressure_add);
        EXPECT_EQ(elements.motion[i], r.motion);
        EXPECT_EQ(elements.flammability[i], r.flammability);
        EXPECT_EQ(elements.explosive[i], r.explosive);
        EXPECT_EQ(elements.meltability[i], r.meltability);
        EXPECT_EQ(elements.dissolve_chance[i], r.dissolve_chance);
    }
}

TEST(ElementTable, DescriptionsThatOtherTextsDependOn) {
    EXPECT_STREQ(elements.description[EL_NONE], "Erases particles.");
    EXPECT_STREQ(elements.description[EL_ACID], "Dissolves almost everything");
    EXPECT_STREQ(elements.description[EL_WATR], "Liquid. Conducts electricity. Freezes. Extinguishes fires.");
    EXPECT_STREQ(elements.description[EL_PLNT], "Plant, drinks water and grows.");
    // At least 11 characters are required, so an empty or very short description fails. The
    // pointer must not be null, because strlen reads through it.
    for (int i = 1; i < ELEMENT_COUNT; i++) EXPECT_GT(std::strlen(elements.description[i]), 10u) << i;
}

}  // namespace
