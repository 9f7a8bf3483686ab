// The element table: the constant columns that give each of the 22 elements its character.
#pragma once
#include <cstdint>

enum ElementId : int {
    EL_NONE = 0, EL_DUST, EL_WATR, EL_OIL, EL_FIRE, EL_STNE, EL_LAVA, EL_GUN, EL_NITR, EL_CLNE, EL_GAS,
    EL_C4, EL_GOO, EL_ICE, EL_METL, EL_SPRK, EL_SNOW, EL_WOOD, EL_NEUT, EL_PLUT, EL_PLNT, EL_ACID,
};
constexpr int ELEMENT_COUNT = 22;

enum MotionClass : int { MOTION_FREE = 0, MOTION_GRANULAR = 1, MOTION_LIQUID = 2 };

struct ElementTable {
    const char* name[ELEMENT_COUNT];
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
};

extern const ElementTable elements;
