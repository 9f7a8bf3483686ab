// The elements, one row each: every constant that gives an element its character (its look and tool tip, its
// motion and air coupling, what burns, melts and dissolves, whom it may push aside and which rules act for it),
// and the columns and masks the update pass reads, derived from the rows when compiling.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include "sim/required.h"

// Adding an element: its id here (before ELEMENT_ID_END) and its row in element_rows below, then its test row
// in tests/sim/elements_test.cpp. The palette takes a tool for it from the row (sim/tools.h) and a slot from
// the layout (app/palette_layout.h).
enum ElementId : int {
    EL_NONE = 0, EL_DUST, EL_WATR, EL_OIL, EL_FIRE, EL_STNE, EL_LAVA, EL_GUN, EL_NITR, EL_CLNE, EL_GAS,
    EL_C4, EL_GOO, EL_ICE, EL_METL, EL_SPRK, EL_SNOW, EL_WOOD, EL_NEUT, EL_PLUT, EL_PLNT, EL_ACID,
    ELEMENT_ID_END   // one past the last id
};
constexpr int ELEMENT_COUNT = ELEMENT_ID_END;

// A set of elements as a 32-bit mask, bit n for element n; bit 31 stands for a wall pixel of the position
// map (sim/particles.h), so at most 31 elements fit.
using ElementMask = uint32_t;
constexpr ElementMask WALL_IN_MASK = 1u << 31;
static_assert(ELEMENT_COUNT <= 31, "element masks hold 31 elements: bit 31 stands for a wall pixel");

constexpr ElementMask element_set(std::initializer_list<ElementId> els) {
    ElementMask m = 0;
    for (ElementId e : els) m |= 1u << e;
    return m;
}
// Every element (and the wall pixels, bit 31) but these.
constexpr ElementMask every_element_but(std::initializer_list<ElementId> els) { return ~element_set(els); }
constexpr ElementMask NO_ELEMENTS = 0;

// How a particle's refused move is resolved. A REBOUND mover bounces back off what refused it (gas, fire,
// neutrons); the elements that never move (metal, wood, clone and the other solids) are in this class too,
// as they never make a move to refuse. A GRANULAR mover slides down beside what stopped it, a LIQUID one
// slides and then spreads sideways.
enum MotionClass : int { MOTION_REBOUND = 0, MOTION_GRANULAR = 1, MOTION_LIQUID = 2 };

// The element rules in the order each update runs them (all_rules, src/sim/behaviours.cpp); a row lists
// those that act for its element. The detector's rule acts for every element and is in no list.
enum ElementRule : int {
    RULE_PHASE_CHANGES,   // gas condenses, oil evaporates, ice is crushed
    RULE_DECAY,           // plutonium decays into a neutron
    RULE_CONDUCT,         // electricity through the wall cell beside it
    RULE_FREEZE,          // ice and snow freeze the water around them
    RULE_GROW,            // a plant grows into water (and no later rule acts for it)
    RULE_DISSOLVE,        // acid
    RULE_NEUTRON,         // moderation, fission and transmutation
    RULE_HEAT,            // ignites, melts, boils and sparks the neighbours
    RULE_CLONE,           // learns a neighbour's element and emits copies
    RULE_COUNT
};
using RuleSet = uint32_t;
constexpr RuleSet rule_set(std::initializer_list<ElementRule> rules) {
    RuleSet s = 0;
    for (ElementRule r : rules) s |= 1u << r;
    return s;
}
constexpr RuleSet NO_RULES = 0;

// One element. Every column is Required: a row that leaves one out does not compile.
struct ElementRow {
    Required<ElementId> id;            // its place in element_rows
    // Its look.
    Required<const char*> name;        // the palette's label and the stats' name ("WATR"); "" for the eraser
    Required<const char*> title;       // the full name that starts its tool tip ("Water")
    Required<const char*> description; // the rest of its tool tip
    Required<uint32_t> colour;         // 0xRRGGBB
    Required<bool> glows;              // drawn with its glow (draw_glowing in update.cpp), else one pixel of colour
    // Its motion and its air.
    Required<MotionClass> motion;
    Required<float> air_pickup;        // share of the air's velocity it takes on each frame
    Required<float> air_push;          // share of its velocity it gives the air
    Required<float> air_retain;        // share of its velocity kept against the air
    Required<float> velocity_retain;   // share of its velocity kept each frame
    Required<float> collision_factor;  // added to the velocity kept after a refused move
    Required<float> gravity;           // added to its vertical velocity each frame
    Required<float> diffusion;         // size of its random jitter
    Required<float> pressure_add;      // added to the pressure of its cell each frame
    // What happens to it.
    Required<int> flammability;        // chance per thousand that heat ignites it (0: never)
    Required<int> explosive;           // 0 no, 1 burns with a pressure burst, 2 also bursts under pressure
    Required<int> meltability;         // chance per thousand that heat melts it into lava (0: never)
    Required<int> dissolve_chance;     // chance per thousand that acid dissolves it
    // Whom it may push out of a pixel (its displacement set) and which rules act for it.
    Required<ElementMask> displaces;
    Required<RuleSet> rules;
};

// The rows, in ElementId order.
inline constexpr ElementRow element_rows[] = {
    {.id = EL_NONE, .name = "", .title = "Eraser",
     .description = "Erases particles.",
     .colour = 0x000000, .glows = false, .motion = MOTION_REBOUND,
     .air_pickup = 0.0f, .air_push = 0.0f, .air_retain = 1.0f, .velocity_retain = 0.0f,
     .collision_factor = 0.0f, .gravity = 0.0f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 0, .explosive = 0, .meltability = 0, .dissolve_chance = 1,
     .displaces = NO_ELEMENTS, .rules = NO_RULES},
    {.id = EL_DUST, .name = "DUST", .title = "Dust",
     .description = "Very light dust. Flammable.",
     .colour = 0xFFE0A0, .glows = false, .motion = MOTION_GRANULAR,
     .air_pickup = 0.7f, .air_push = 0.02f, .air_retain = 0.96f, .velocity_retain = 0.8f,
     .collision_factor = 0.0f, .gravity = 0.1f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 10, .explosive = 0, .meltability = 0, .dissolve_chance = 30,
     .displaces = element_set({EL_WATR, EL_OIL, EL_NITR, EL_GAS}), .rules = NO_RULES},
    {.id = EL_WATR, .name = "WATR", .title = "Water",
     .description = "Liquid. Conducts electricity. Freezes. Extinguishes fires.",
     .colour = 0x2030D0, .glows = false, .motion = MOTION_LIQUID,
     .air_pickup = 0.6f, .air_push = 0.01f, .air_retain = 0.98f, .velocity_retain = 0.95f,
     .collision_factor = 0.0f, .gravity = 0.1f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 0, .explosive = 0, .meltability = 0, .dissolve_chance = 20,
     .displaces = element_set({EL_OIL, EL_NITR, EL_GAS}), .rules = rule_set({RULE_CONDUCT})},
    {.id = EL_OIL, .name = "OIL", .title = "Oil",
     .description = "Liquid. Flammable.",
     .colour = 0x404010, .glows = false, .motion = MOTION_LIQUID,
     .air_pickup = 0.6f, .air_push = 0.01f, .air_retain = 0.98f, .velocity_retain = 0.95f,
     .collision_factor = 0.0f, .gravity = 0.1f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 20, .explosive = 0, .meltability = 0, .dissolve_chance = 5,
     .displaces = element_set({EL_FIRE, EL_GAS}), .rules = rule_set({RULE_PHASE_CHANGES})},
    {.id = EL_FIRE, .name = "FIRE", .title = "Fire",
     .description = "Ignites flammable materials. Heats air.",
     .colour = 0xFF1000, .glows = true, .motion = MOTION_GRANULAR,
     .air_pickup = 0.9f, .air_push = 0.04f, .air_retain = 0.97f, .velocity_retain = 0.2f,
     .collision_factor = 0.0f, .gravity = -0.1f, .diffusion = 0.0f, .pressure_add = 0.001f,
     .flammability = 0, .explosive = 0, .meltability = 0, .dissolve_chance = 1,
     .displaces = element_set({EL_LAVA}), .rules = rule_set({RULE_HEAT})},
    {.id = EL_STNE, .name = "STNE", .title = "Stone",
     .description = "Heavy particles. Meltable.",
     .colour = 0xA0A0A0, .glows = false, .motion = MOTION_GRANULAR,
     .air_pickup = 0.4f, .air_push = 0.04f, .air_retain = 0.94f, .velocity_retain = 0.95f,
     .collision_factor = -0.1f, .gravity = 0.3f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 1, .explosive = 0, .meltability = 5, .dissolve_chance = 1,
     .displaces = element_set({EL_DUST, EL_WATR, EL_OIL, EL_LAVA, EL_GUN, EL_NITR, EL_GAS, EL_SNOW}),
     .rules = NO_RULES},
    {.id = EL_LAVA, .name = "LAVA", .title = "Lava",
     .description = "Heavy liquid. Ignites flammable materials. Solidifies when cold.",
     .colour = 0xE05010, .glows = true, .motion = MOTION_LIQUID,
     .air_pickup = 0.3f, .air_push = 0.02f, .air_retain = 0.95f, .velocity_retain = 0.8f,
     .collision_factor = 0.0f, .gravity = 0.15f, .diffusion = 0.0f, .pressure_add = 0.0003f,
     .flammability = 0, .explosive = 0, .meltability = 0, .dissolve_chance = 2,
     .displaces = element_set({EL_DUST, EL_WATR, EL_OIL, EL_FIRE, EL_GUN, EL_NITR, EL_GAS, EL_SNOW}),
     .rules = rule_set({RULE_HEAT})},
    {.id = EL_GUN, .name = "GUN", .title = "Gunpowder",
     .description = "Light dust. Explosive.",
     .colour = 0xC0C0D0, .glows = false, .motion = MOTION_GRANULAR,
     .air_pickup = 0.7f, .air_push = 0.02f, .air_retain = 0.94f, .velocity_retain = 0.8f,
     .collision_factor = -0.1f, .gravity = 0.1f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 600, .explosive = 1, .meltability = 0, .dissolve_chance = 10,
     .displaces = element_set({EL_WATR, EL_OIL, EL_NITR, EL_GAS}), .rules = NO_RULES},
    {.id = EL_NITR, .name = "NITR", .title = "Nitroglycerin",
     .description = "Liquid. Pressure sensitive explosive.",
     .colour = 0x20E010, .glows = false, .motion = MOTION_LIQUID,
     .air_pickup = 0.5f, .air_push = 0.02f, .air_retain = 0.92f, .velocity_retain = 0.97f,
     .collision_factor = 0.0f, .gravity = 0.2f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 1000, .explosive = 2, .meltability = 0, .dissolve_chance = 3,
     .displaces = element_set({EL_OIL, EL_GAS}), .rules = NO_RULES},
    {.id = EL_CLNE, .name = "CLNE", .title = "Clone",
     .description = "Solid. Duplicates any particles it touches.",
     .colour = 0xFFD010, .glows = false, .motion = MOTION_REBOUND,
     .air_pickup = 0.0f, .air_push = 0.0f, .air_retain = 0.9f, .velocity_retain = 0.0f,
     .collision_factor = 0.0f, .gravity = 0.0f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 0, .explosive = 0, .meltability = 0, .dissolve_chance = 1,
     .displaces = NO_ELEMENTS, .rules = rule_set({RULE_CLONE})},
    {.id = EL_GAS, .name = "GAS", .title = "Gas",
     .description = "Gas. Diffuses. Flammable. Liquifies under pressure.",
     .colour = 0xE0FF20, .glows = false, .motion = MOTION_REBOUND,
     .air_pickup = 1.0f, .air_push = 0.01f, .air_retain = 0.99f, .velocity_retain = 0.3f,
     .collision_factor = -0.1f, .gravity = 0.0f, .diffusion = 0.75f, .pressure_add = 0.001f,
     .flammability = 600, .explosive = 0, .meltability = 0, .dissolve_chance = 1,
     .displaces = NO_ELEMENTS, .rules = rule_set({RULE_PHASE_CHANGES})},
    {.id = EL_C4, .name = "C-4", .title = "C-4",
     .description = "Solid. Pressure sensitive explosive.",
     .colour = 0xD080E0, .glows = false, .motion = MOTION_REBOUND,
     .air_pickup = 0.0f, .air_push = 0.0f, .air_retain = 0.9f, .velocity_retain = 0.0f,
     .collision_factor = 0.0f, .gravity = 0.0f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 1000, .explosive = 2, .meltability = 50, .dissolve_chance = 1,
     .displaces = NO_ELEMENTS, .rules = NO_RULES},
    {.id = EL_GOO, .name = "GOO", .title = "Goo",
     .description = "Solid. Deforms and disappears under pressure.",
     .colour = 0x804000, .glows = false, .motion = MOTION_REBOUND,
     .air_pickup = 0.1f, .air_push = 0.0f, .air_retain = 0.97f, .velocity_retain = 0.5f,
     .collision_factor = 0.0f, .gravity = 0.0f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 0, .explosive = 0, .meltability = 0, .dissolve_chance = 12,
     .displaces = NO_ELEMENTS, .rules = NO_RULES},
    {.id = EL_ICE, .name = "ICE", .title = "Ice",
     .description = "Solid. Freezes water. Crushes under pressure. Cools down air.",
     .colour = 0xA0C0FF, .glows = false, .motion = MOTION_REBOUND,
     .air_pickup = 0.0f, .air_push = 0.0f, .air_retain = 0.9f, .velocity_retain = 0.0f,
     .collision_factor = 0.0f, .gravity = 0.0f, .diffusion = 0.0f, .pressure_add = -0.0003f,
     .flammability = 0, .explosive = 0, .meltability = 0, .dissolve_chance = 20,
     .displaces = NO_ELEMENTS, .rules = rule_set({RULE_PHASE_CHANGES, RULE_FREEZE})},
    {.id = EL_METL, .name = "METL", .title = "Metal",
     .description = "Solid. Conducts electricity. Meltable.",
     .colour = 0x404060, .glows = false, .motion = MOTION_REBOUND,
     .air_pickup = 0.0f, .air_push = 0.0f, .air_retain = 0.9f, .velocity_retain = 0.0f,
     .collision_factor = 0.0f, .gravity = 0.0f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 0, .explosive = 0, .meltability = 1, .dissolve_chance = 1,
     .displaces = NO_ELEMENTS, .rules = rule_set({RULE_CONDUCT})},
    {.id = EL_SPRK, .name = "SPRK", .title = "Spark",
     .description = "Electricity. Conducted by metal and water.",
     .colour = 0xFFFF80, .glows = true, .motion = MOTION_REBOUND,
     .air_pickup = 0.0f, .air_push = 0.0f, .air_retain = 0.9f, .velocity_retain = 0.0f,
     .collision_factor = 0.0f, .gravity = 0.0f, .diffusion = 0.0f, .pressure_add = 0.001f,
     .flammability = 0, .explosive = 0, .meltability = 0, .dissolve_chance = 1,
     .displaces = NO_ELEMENTS, .rules = rule_set({RULE_CONDUCT, RULE_HEAT})},
    {.id = EL_SNOW, .name = "SNOW", .title = "Snow",
     .description = "Light particles.",
     .colour = 0xC0E0FF, .glows = false, .motion = MOTION_GRANULAR,
     .air_pickup = 0.7f, .air_push = 0.01f, .air_retain = 0.96f, .velocity_retain = 0.9f,
     .collision_factor = -0.1f, .gravity = 0.05f, .diffusion = 0.01f, .pressure_add = -0.00005f,
     .flammability = 0, .explosive = 0, .meltability = 0, .dissolve_chance = 20,
     .displaces = element_set({EL_WATR, EL_OIL, EL_NITR, EL_GAS}), .rules = rule_set({RULE_FREEZE})},
    {.id = EL_WOOD, .name = "WOOD", .title = "Wood",
     .description = "Solid. Flammable.",
     .colour = 0xC0A040, .glows = false, .motion = MOTION_REBOUND,
     .air_pickup = 0.0f, .air_push = 0.0f, .air_retain = 0.9f, .velocity_retain = 0.0f,
     .collision_factor = 0.0f, .gravity = 0.0f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 20, .explosive = 0, .meltability = 0, .dissolve_chance = 15,
     .displaces = NO_ELEMENTS, .rules = NO_RULES},
    {.id = EL_NEUT, .name = "NEUT", .title = "Neutron",
     .description = "Neutrons. Interact with matter in odd ways.",
     .colour = 0x20E0FF, .glows = true, .motion = MOTION_REBOUND,
     .air_pickup = 0.0f, .air_push = 0.0f, .air_retain = 1.0f, .velocity_retain = 1.0f,
     .collision_factor = -0.99f, .gravity = 0.0f, .diffusion = 0.01f, .pressure_add = 0.002f,
     .flammability = 0, .explosive = 0, .meltability = 0, .dissolve_chance = 0,
     .displaces = every_element_but({EL_METL, EL_CLNE, EL_LAVA, EL_STNE}), .rules = rule_set({RULE_NEUTRON})},
    {.id = EL_PLUT, .name = "PLUT", .title = "Plutonium",
     .description = "Heavy particles. Fissile. Generates neutrons under pressure.",
     .colour = 0x407020, .glows = false, .motion = MOTION_GRANULAR,
     .air_pickup = 0.4f, .air_push = 0.01f, .air_retain = 0.99f, .velocity_retain = 0.95f,
     .collision_factor = 0.0f, .gravity = 0.4f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 0, .explosive = 0, .meltability = 0, .dissolve_chance = 0,
     .displaces = element_set({EL_DUST, EL_WATR, EL_OIL, EL_LAVA, EL_GUN, EL_NITR, EL_GAS, EL_SNOW}),
     .rules = rule_set({RULE_DECAY})},
    {.id = EL_PLNT, .name = "PLNT", .title = "Plant",
     .description = "Plant, drinks water and grows.",
     .colour = 0x0CAC00, .glows = false, .motion = MOTION_REBOUND,
     .air_pickup = 0.0f, .air_push = 0.0f, .air_retain = 1.0f, .velocity_retain = 0.0f,
     .collision_factor = 0.0f, .gravity = 0.0f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 20, .explosive = 0, .meltability = 0, .dissolve_chance = 10,
     .displaces = NO_ELEMENTS, .rules = rule_set({RULE_GROW})},
    {.id = EL_ACID, .name = "ACID", .title = "Acid",
     .description = "Dissolves almost everything",
     .colour = 0xA5A774, .glows = false, .motion = MOTION_LIQUID,
     .air_pickup = 0.6f, .air_push = 0.01f, .air_retain = 0.98f, .velocity_retain = 0.95f,
     .collision_factor = 0.0f, .gravity = 0.1f, .diffusion = 0.0f, .pressure_add = 0.0f,
     .flammability = 1000, .explosive = 1, .meltability = 0, .dissolve_chance = 1,
     .displaces = NO_ELEMENTS, .rules = rule_set({RULE_DISSOLVE})},
};

// ---- What the compiler checks of the rows ----

static_assert(sizeof element_rows / sizeof element_rows[0] == ELEMENT_COUNT, "one row for every ElementId");
static_assert(ELEMENT_COUNT < 0xFF, "a map entry's low byte holds the element; 0xFF marks a wall pixel");

constexpr bool text_given(const char* s) { return s != nullptr && s[0] != '\0'; }
constexpr size_t text_length(const char* s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}
constexpr bool in_unit_range(float v) { return v >= 0.0f && v <= 1.0f; }
// Whether row i of element_rows holds a sane value in every column.
constexpr bool element_row_sane(int i) {
    const ElementRow& r = element_rows[i];
    const ElementMask known = (ElementMask)((1ull << ELEMENT_COUNT) - 1);
    const ElementMask displaces = r.displaces;
    return r.id == i &&
           // a label that fits its palette swatch (only the eraser has none), a title and a description
           r.name.value != nullptr && (i == EL_NONE) == !text_given(r.name) && text_length(r.name) <= 4 &&
           text_given(r.title) && text_given(r.description) &&
           r.colour <= 0xFFFFFFu &&
           (r.motion == MOTION_REBOUND || r.motion == MOTION_GRANULAR || r.motion == MOTION_LIQUID) &&
           in_unit_range(r.air_pickup) && in_unit_range(r.air_push) && in_unit_range(r.air_retain) &&
           in_unit_range(r.velocity_retain) && r.collision_factor >= -1.0f && r.collision_factor <= 0.0f &&
           r.gravity >= -1.0f && r.gravity <= 1.0f && r.diffusion >= 0.0f && r.diffusion <= 1.0f &&
           r.pressure_add >= -0.01f && r.pressure_add <= 0.01f &&
           r.flammability >= 0 && r.flammability <= 1000 && r.explosive >= 0 && r.explosive <= 2 &&
           r.meltability >= 0 && r.meltability <= 1000 && r.dissolve_chance >= 0 && r.dissolve_chance <= 1000 &&
           // a set of elements, or every element and wall pixel but a set of elements
           ((displaces & ~known) == 0 || (displaces | known) == ~0u) &&
           (r.rules >> RULE_COUNT) == 0;
}
constexpr bool element_rows_sane() {
    for (int i = 0; i < ELEMENT_COUNT; i++)
        if (!element_row_sane(i)) return false;
    return true;
}
static_assert(element_rows_sane(), "every element row stands at its id and holds sane values");

// ---- Derived from the rows ----

// The elements whose row passes `wanted`.
template <typename Wanted>
constexpr ElementMask elements_where(Wanted&& wanted) {
    ElementMask m = 0;
    for (int i = 0; i < ELEMENT_COUNT; i++)
        if (wanted(element_rows[i])) m |= 1u << i;
    return m;
}
// The elements a rule acts for.
constexpr ElementMask elements_ruled_by(ElementRule rule) {
    return elements_where([rule](const ElementRow& r) { return (r.rules >> rule & 1) != 0; });
}
struct RuleMasks {
    ElementMask of[RULE_COUNT];
};
inline constexpr RuleMasks elements_ruled = [] {
    RuleMasks m{};
    for (int r = 0; r < RULE_COUNT; r++) m.of[r] = elements_ruled_by((ElementRule)r);
    return m;
}();
// Whether the rule acts for element t (any int: one that is no element is ruled by nothing).
constexpr bool rule_acts_for(ElementRule rule, int t) {
    return (unsigned)t < (unsigned)ELEMENT_COUNT && (elements_ruled.of[rule] >> t & 1) != 0;
}

// The rows as one array per column, for the update pass: code written for one element reads its columns
// as constants.
struct ElementTable {
    const char* name[ELEMENT_COUNT];
    const char* title[ELEMENT_COUNT];
    const char* description[ELEMENT_COUNT];
    uint32_t colour[ELEMENT_COUNT];
    float air_pickup[ELEMENT_COUNT];
    float air_push[ELEMENT_COUNT];
    float air_retain[ELEMENT_COUNT];
    float velocity_retain[ELEMENT_COUNT];
    float collision_factor[ELEMENT_COUNT];
    float gravity[ELEMENT_COUNT];
    float diffusion[ELEMENT_COUNT];
    float pressure_add[ELEMENT_COUNT];
    int motion[ELEMENT_COUNT];
    int flammability[ELEMENT_COUNT];
    int explosive[ELEMENT_COUNT];
    int meltability[ELEMENT_COUNT];
    int dissolve_chance[ELEMENT_COUNT];
    ElementMask displaces[ELEMENT_COUNT];
};

inline constexpr ElementTable elements = [] {
    ElementTable t{};
    for (int i = 0; i < ELEMENT_COUNT; i++) {
        const ElementRow& r = element_rows[i];
        t.name[i] = r.name;
        t.title[i] = r.title;
        t.description[i] = r.description;
        t.colour[i] = r.colour;
        t.air_pickup[i] = r.air_pickup;
        t.air_push[i] = r.air_push;
        t.air_retain[i] = r.air_retain;
        t.velocity_retain[i] = r.velocity_retain;
        t.collision_factor[i] = r.collision_factor;
        t.gravity[i] = r.gravity;
        t.diffusion[i] = r.diffusion;
        t.pressure_add[i] = r.pressure_add;
        t.motion[i] = r.motion;
        t.flammability[i] = r.flammability;
        t.explosive[i] = r.explosive;
        t.meltability[i] = r.meltability;
        t.dissolve_chance[i] = r.dissolve_chance;
        t.displaces[i] = r.displaces;
    }
    return t;
}();
