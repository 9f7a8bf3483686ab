// Air model (placeholder bodies until the air step is built).
#include "sim/air.h"
#include <cstring>
#include "sim/walls.h"

AirGrid air;

void air_init_kernel() {}
void air_prepare() {}
void air_step() {}
void air_clear() {
    std::memset(air.pressure, 0, sizeof air.pressure);
    std::memset(air.vx, 0, sizeof air.vx);
    std::memset(air.vy, 0, sizeof air.vy);
    std::memset(air.fan_vx, 0, sizeof air.fan_vx);
    std::memset(air.fan_vy, 0, sizeof air.fan_vy);
}
bool air_blocked(int cx, int cy) {
    int c = cy * GRID_W + cx;
    uint8_t w = wall_map.code[c];
    return w == WALL_SOLID || w == WALL_CONDUCTOR || (w == WALL_EWALL && charge_map.charge[c] == 0);
}
