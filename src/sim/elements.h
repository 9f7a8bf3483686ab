// The element table: the constant columns that give each of the 22 elements its character, and their values.
#pragma once
#include <cstdint>

// Gives each element a small id that doubles as its row in a compile-time table of columns, so a
// property is read as elements.gravity[t]. The same id is a particle record's type and the low
// byte of its position map entry, below the record index: record 5 holding EL_OIL (3) is stored as
// 5 << 8 | 3 = 1283. EL_NONE must stay 0, because a zeroed record counts as free. Ids must also
// stay below 32, because sets of elements are kept as bits of a uint32_t.
enum ElementId : int {
    EL_NONE = 0, EL_DUST, EL_WATR, EL_OIL, EL_FIRE, EL_STNE, EL_LAVA, EL_GUN, EL_NITR, EL_CLNE, EL_GAS,
    EL_C4, EL_GOO, EL_ICE, EL_METL, EL_SPRK, EL_SNOW, EL_WOOD, EL_NEUT, EL_PLUT, EL_PLNT, EL_ACID,
};
// Counts EL_NONE too, so valid ids run from 0 to 21; painting rejects any code outside that range.
// It is not derived from the enum: a new element needs this raised and a value in every column,
// since a short column is silently filled with zeros.
constexpr int ELEMENT_COUNT = 22;

// MOTION_FREE does not by itself mean mobile: gas and neutrons share it with solids such as metal,
// whose velocity_retain is 0.
enum MotionClass : int { MOTION_FREE = 0, MOTION_GRANULAR = 1, MOTION_LIQUID = 2 };

// The initialiser is positional, so members must keep the order of its columns; swapping two float
// columns would still compile and exchange their values.
struct ElementTable {
    const char* name[ELEMENT_COUNT];
    const char* description[ELEMENT_COUNT];
    // Packed as 0xRRGGBB: fire's 0xFF1000 is red 255, green 16, blue 0.
    uint32_t colour[ELEMENT_COUNT];
    float air_pickup[ELEMENT_COUNT];
    float air_push[ELEMENT_COUNT];
    float air_retain[ELEMENT_COUNT];
    float velocity_retain[ELEMENT_COUNT];
    float collision_factor[ELEMENT_COUNT];
    // Signed: fire's -0.1 acts opposite to stone's 0.3, and gas has 0.
    float gravity[ELEMENT_COUNT];
    float diffusion[ELEMENT_COUNT];
    float pressure_add[ELEMENT_COUNT];
    int motion[ELEMENT_COUNT];
    int flammability[ELEMENT_COUNT];
    // 2 marks the explosives described as pressure sensitive, NITR and C-4; GUN and ACID have 1.
    int explosive[ELEMENT_COUNT];
    int meltability[ELEMENT_COUNT];
    // Zero only for NEUT and PLUT; the empty row holds 1, so a nonzero value does not prove there
    // is a particle.
    int dissolve_chance[ELEMENT_COUNT];
};

// The values, one column at a time, rows in ElementId order. Known at compile time, so code written for one
// element reads its columns as constants.
inline constexpr ElementTable elements = {
    // name
    {"", "DUST", "WATR", "OIL", "FIRE", "STNE", "LAVA", "GUN", "NITR", "CLNE", "GAS",
     "C-4", "GOO", "ICE", "METL", "SPRK", "SNOW", "WOOD", "NEUT", "PLUT", "PLNT", "ACID"},
    // description
    {"Erases particles.",
     "Very light dust. Flammable.",
     "Liquid. Conducts electricity. Freezes. Extinguishes fires.",
     "Liquid. Flammable.",
     "Ignites flammable materials. Heats air.",
     "Heavy particles. Meltable.",
     "Heavy liquid. Ignites flammable materials. Solidifies when cold.",
     "Light dust. Explosive.",
     "Liquid. Pressure sensitive explosive.",
     "Solid. Duplicates any particles it touches.",
     "Gas. Diffuses. Flammable. Liquifies under pressure.",
     "Solid. Pressure sensitive explosive.",
     "Solid. Deforms and disappears under pressure.",
     "Solid. Freezes water. Crushes under pressure. Cools down air.",
     "Solid. Conducts electricity. Meltable.",
     "Electricity. Conducted by metal and water.",
     "Light particles.",
     "Solid. Flammable.",
     "Neutrons. Interact with matter in odd ways.",
     "Heavy particles. Fissile. Generates neutrons under pressure.",
     "Plant, drinks water and grows.",
     "Dissolves almost everything"},
    // colour
    {0x000000, 0xFFE0A0, 0x2030D0, 0x404010, 0xFF1000, 0xA0A0A0, 0xE05010, 0xC0C0D0, 0x20E010, 0xFFD010, 0xE0FF20,
     0xD080E0, 0x804000, 0xA0C0FF, 0x404060, 0xFFFF80, 0xC0E0FF, 0xC0A040, 0x20E0FF, 0x407020, 0x0CAC00, 0xA5A774},
    // air_pickup
    {0.0f, 0.7f, 0.6f, 0.6f, 0.9f, 0.4f, 0.3f, 0.7f, 0.5f, 0.0f, 1.0f,
     0.0f, 0.1f, 0.0f, 0.0f, 0.0f, 0.7f, 0.0f, 0.0f, 0.4f, 0.0f, 0.6f},
    // air_push
    {0.0f, 0.02f, 0.01f, 0.01f, 0.04f, 0.04f, 0.02f, 0.02f, 0.02f, 0.0f, 0.01f,
     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.01f, 0.0f, 0.0f, 0.01f, 0.0f, 0.01f},
    // air_retain
    {1.0f, 0.96f, 0.98f, 0.98f, 0.97f, 0.94f, 0.95f, 0.94f, 0.92f, 0.9f, 0.99f,
     0.9f, 0.97f, 0.9f, 0.9f, 0.9f, 0.96f, 0.9f, 1.0f, 0.99f, 1.0f, 0.98f},
    // velocity_retain
    {0.0f, 0.8f, 0.95f, 0.95f, 0.2f, 0.95f, 0.8f, 0.8f, 0.97f, 0.0f, 0.3f,
     0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.9f, 0.0f, 1.0f, 0.95f, 0.0f, 0.95f},
    // collision_factor
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.1f, 0.0f, -0.1f, 0.0f, 0.0f, -0.1f,
     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.1f, 0.0f, -0.99f, 0.0f, 0.0f, 0.0f},
    // gravity
    {0.0f, 0.1f, 0.1f, 0.1f, -0.1f, 0.3f, 0.15f, 0.1f, 0.2f, 0.0f, 0.0f,
     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.05f, 0.0f, 0.0f, 0.4f, 0.0f, 0.1f},
    // diffusion
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.75f,
     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.01f, 0.0f, 0.01f, 0.0f, 0.0f, 0.0f},
    // pressure_add
    {0.0f, 0.0f, 0.0f, 0.0f, 0.001f, 0.0f, 0.0003f, 0.0f, 0.0f, 0.0f, 0.001f,
     0.0f, 0.0f, -0.0003f, 0.0f, 0.001f, -0.00005f, 0.0f, 0.002f, 0.0f, 0.0f, 0.0f},
    // motion
    {0, 1, 2, 2, 1, 1, 2, 1, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 2},
    // flammability
    {0, 10, 0, 20, 0, 1, 0, 600, 1000, 0, 600, 1000, 0, 0, 0, 0, 0, 20, 0, 0, 20, 1000},
    // explosive
    {0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    // meltability
    {0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 50, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    // dissolve_chance
    {1, 30, 20, 5, 1, 1, 2, 10, 3, 1, 1, 1, 12, 20, 1, 1, 20, 15, 0, 0, 10, 1},
};
