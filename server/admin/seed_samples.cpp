// The sample simulations: each laid out here in the simulation's tables with walls, fans and clones that keep
// it going for minutes, with its tags and a sentence on what to try.
#include "admin/seed.h"

#include "format/save_format.h"
#include "format/thumbnail.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/signs.h"
#include "sim/sim_frame.h"
#include "sim/walls.h"

#include <cstdio>
#include <cstdlib>

namespace {

int cell_of(int x, int y) { return (y / CELL_SIZE) * GRID_W + x / CELL_SIZE; }

// The drawing margin: particles in the outer pixels are removed by the next frame.
constexpr int MARGIN = 4;

// A particle at (x, y) with the given timer and remembered element, where the wall there keeps it and no
// particle stands yet. It is made as dust and then given its element, so that no element draws the random
// timer or velocity it would get when made (fire, lava and neutrons do): the samples use no random number.
void put(int x, int y, int t, int life = 0, int ctype = 0) {
    if (x < MARGIN || x >= SIM_W - MARGIN || y < MARGIN || y >= SIM_H - MARGIN) return;
    int c = cell_of(x, y);
    if (!wall_admits(wall_kind(wall_map.code[c]).keeps, t, c)) return;
    int i = particle_create(-1, x, y, EL_DUST);
    if (i < 0) return;
    set_element(i, t);
    particles.p[i].life = life;
    particles.p[i].ctype = ctype;
}

void fill(int x0, int y0, int x1, int y1, int t, int life = 0, int ctype = 0) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) put(x, y, t, life, ctype);
}

void disc(int cx, int cy, int r, int t) {
    for (int y = cy - r; y <= cy + r; y++)
        for (int x = cx - r; x <= cx + r; x++)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) put(x, y, t);
}

// Single particles on a staggered grid of the given step: drops, grains and flakes in the air.
void scatter(int x0, int y0, int x1, int y1, int step, int t) {
    for (int y = y0; y <= y1; y += step)
        for (int x = x0 + (y / step % 2) * step / 2; x <= x1; x += step) put(x, y, t);
}

// A block of clone that copies t from the start.
void clone(int x0, int y0, int x1, int y1, int t) { fill(x0, y0, x1, y1, EL_CLNE, 0, t); }

// Wall cells from (cx0, cy0) to (cx1, cy1), in grid cells.
void walls(int cx0, int cy0, int cx1, int cy1, uint8_t code) {
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++)
            if (cx >= 0 && cx < GRID_W && cy >= 0 && cy < GRID_H) wall_map.code[cy * GRID_W + cx] = code;
}

// Fan cells blowing (vx, vy); a save keeps each component to 1/64 within -1.98..2.0.
void fans(int cx0, int cy0, int cx1, int cy1, float vx, float vy) {
    walls(cx0, cy0, cx1, cy1, WALL_FAN);
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++) {
            air.fan_vx[cy * GRID_W + cx] = vx;
            air.fan_vy[cy * GRID_W + cx] = vy;
        }
}

// A centred sign: the sample's title.
void sign(int slot, int x, int y, const char* text) {
    signs[slot].x = x;
    signs[slot].y = y;
    signs[slot].justification = 1;
    std::snprintf(signs[slot].text, SIGN_TEXT_SIZE, "%s", text);
}

// ---- The samples, each a few strokes of walls, fans and particles ----

void waterfall() {
    // Ledges stepping down to the right, each with a lip at its back; a row of clone drops feeds the top one.
    walls(1, 24, 45, 25, WALL_SOLID);
    walls(1, 18, 2, 23, WALL_SOLID);
    walls(38, 44, 80, 45, WALL_SOLID);
    walls(38, 40, 39, 43, WALL_SOLID);
    walls(72, 64, 110, 65, WALL_SOLID);
    walls(72, 60, 73, 63, WALL_SOLID);
    walls(96, 88, 135, 89, WALL_SOLID);  // the pool, spilling off the right edge
    walls(96, 76, 97, 87, WALL_SOLID);
    walls(128, 84, 135, 87, WALL_SOLID);
    for (int x = 14; x < 60; x += 3) put(x, 80, EL_CLNE, 0, EL_WATR);
    // Water already on the ledges and in the falls between them.
    fill(12, 90, 183, 95, EL_WATR);
    fill(160, 170, 323, 175, EL_WATR);
    fill(296, 250, 443, 255, EL_WATR);
    scatter(184, 100, 188, 168, 3, EL_WATR);
    scatter(324, 180, 328, 248, 3, EL_WATR);
    scatter(444, 260, 448, 318, 3, EL_WATR);
    fill(392, 320, 510, 351, EL_WATR);
    fill(150, 160, 170, 175, EL_STNE);
    sign(0, 272, 30, "Clone-fed waterfall");
}

void spark_clock() {
    // A block of wood in a detector is the clock: the circuit fires every 9 frames, and pulses run down the
    // zigzag metal wires into the water.
    walls(10, 20, 125, 20, WALL_CONDUCTOR);
    walls(10, 21, 10, 21, WALL_DETECTOR);
    fill(40, 84, 43, 87, EL_WOOD);
    for (int x = 60; x < 500; x += 30) {
        for (int y = 84; y < 296; y++) put(x + ((y - 84) / 20 % 2) * 6, y, EL_METL);
        for (int y = 104; y < 296; y += 20) fill(x, y, x + 6, y, EL_METL);
    }
    walls(10, 80, 125, 81, WALL_SOLID);
    walls(10, 70, 11, 79, WALL_SOLID);
    walls(124, 70, 125, 79, WALL_SOLID);
    fill(48, 290, 495, 319, EL_WATR);
    sign(0, 272, 40, "Spark clock");
}

void fan_loop() {
    // A racetrack of walls: fans drive the air round and the dust with it.
    walls(20, 15, 115, 16, WALL_SOLID);
    walls(20, 80, 115, 81, WALL_SOLID);
    walls(20, 15, 21, 81, WALL_SOLID);
    walls(114, 15, 115, 81, WALL_SOLID);
    walls(36, 31, 99, 65, WALL_SOLID);
    fans(36, 17, 99, 30, 2.0f, 0.0f);
    fans(36, 66, 99, 79, -2.0f, 0.0f);
    fans(22, 31, 35, 65, 0.0f, -2.0f);
    fans(100, 31, 113, 65, 0.0f, 2.0f);
    fill(100, 270, 300, 310, EL_DUST);
    fill(100, 80, 130, 115, EL_SNOW);
    sign(0, 272, 190, "Fan-driven loop");
}

void slow_fuse() {
    // A fuse of wood dotted with gunpowder in a tube that winds upwards: the fire cannot rise away from the fuse
    // and climbs at each turn, and vents in the tube's roof let out some of the air the fire heats, so that it
    // burns for minutes (a closed tube's pressure would speed it up, a roof all vents would let it go out).
    for (int r = 0; r < 7; r++) {
        int cy = 76 - r * 11;
        walls(8, cy, 128, cy, WALL_SOLID);
        for (int vent = 12; vent < 124; vent += 4) walls(vent, cy, vent, cy, WALL_AIR_ONLY);
        walls(8, cy + 3, 128, cy + 3, WALL_SOLID);
        walls(8, cy, 8, cy + 3, WALL_SOLID);
        walls(128, cy, 128, cy + 3, WALL_SOLID);
    }
    for (int r = 0; r < 6; r++) {
        int cy = 76 - r * 11, up = cy - 11;
        bool right = r % 2 == 0;
        int cx = right ? 125 : 9, outer = right ? 128 : 8, inner = right ? 124 : 12;
        walls(outer, up, outer, cy + 3, WALL_SOLID);
        walls(inner, up + 3, inner, cy, WALL_SOLID);
        walls(cx, up + 1, cx + 2, cy + 2, WALL_NONE);
    }
    fill(36, 76 * 4 + 4, 40, 76 * 4 + 7, EL_FIRE, 200);
    for (int r = 0; r < 7; r++) {
        int cy = 76 - r * 11;
        fill(36, cy * 4 + 9, 511, cy * 4 + 11, EL_WOOD);
        for (int x = 36; x < 512; x += 14) put(x, cy * 4 + 8, EL_GUN);
        if (r == 6) break;
        int up = cy - 11, x0 = r % 2 ? 36 : 508;
        fill(x0, up * 4 + 9, x0 + 3, cy * 4 + 8, EL_WOOD);
        for (int y = up * 4 + 12; y < cy * 4 + 8; y += 3) put(r % 2 ? x0 + 4 : x0 - 1, y, EL_GUN);
    }
    walls(8, 82, 128, 93, WALL_SOLID);
    walls(10, 82, 126, 91, WALL_NONE);
    fill(40, 340, 503, 367, EL_WATR);
    sign(0, 272, 20, "Slow fuse");
}

void reactor() {
    // Plutonium drips into a moderator pool past a neutron source; the floor is a sieve that keeps the water
    // and lets the spent grains fall out, and an overflow on each side keeps the level.
    walls(30, 20, 105, 21, WALL_SOLID);
    walls(30, 20, 31, 85, WALL_SOLID);
    walls(104, 20, 105, 85, WALL_SOLID);
    walls(30, 62, 31, 63, WALL_ABSORB);
    walls(104, 62, 105, 63, WALL_ABSORB);
    walls(32, 84, 103, 84, WALL_GRANULAR_ONLY);
    walls(32, 85, 103, 85, WALL_ABSORB);
    walls(30, 86, 105, 87, WALL_SOLID);
    for (int x = 212; x < 340; x += 24) put(x, 90, EL_CLNE, 0, EL_PLUT);
    for (int x = 132; x < 412; x += 8) if (x < 200 || x > 344) put(x, 90, EL_CLNE, 0, EL_WATR);
    put(272, 150, EL_CLNE, 0, EL_NEUT);
    fill(128, 250, 415, 335, EL_WATR);
    sign(0, 272, 50, "Reactor");
}

void volcano() {
    // A mountain of wall: fans blow up its chimney, fed with air through a tunnel only air can pass, and
    // throw out the lava of the clone at its foot; the sea on the left turns the flow to stone.
    for (int cy = 50; cy < 94; cy++) {
        int half = (cy - 50) * 3 / 4 + 3;
        walls(80 - half, cy, 80 + half, cy, WALL_SOLID);
    }
    walls(0, 94, 135, 95, WALL_SOLID);
    walls(79, 50, 81, 85, WALL_NONE);
    walls(79, 86, 110, 87, WALL_AIR_ONLY);
    fans(79, 70, 81, 85, 0.0f, -2.0f);
    clone(318, 320, 326, 330, EL_LAVA);
    walls(0, 0, 0, 93, WALL_SOLID);
    walls(30, 84, 31, 93, WALL_SOLID);
    clone(20, 40, 24, 44, EL_WATR);
    fill(4, 340, 119, 375, EL_WATR);
    sign(0, 320, 30, "Volcano");
}

void oil_well() {
    // Oil drips from clones into a basin where a clone of fire keeps it burning.
    walls(20, 60, 21, 80, WALL_SOLID);
    walls(90, 64, 91, 80, WALL_SOLID);
    walls(20, 81, 91, 82, WALL_SOLID);
    for (int x = 100; x < 200; x += 24) put(x, 150, EL_CLNE, 0, EL_OIL);
    for (int x = 100; x < 200; x += 24) scatter(x, 160, x, 310, 10, EL_OIL);
    fill(270, 300, 292, 313, EL_FIRE, 120);
    clone(280, 314, 282, 316, EL_FIRE);
    fill(88, 318, 359, 323, EL_OIL);
    for (int i = 0; i < 5; i++) disc(60 + i * 100, 360, 14 + i % 3 * 4, EL_STNE);
    walls(0, 94, 135, 95, WALL_SOLID);
    sign(0, 272, 60, "Oil well fire");
}

void fountain() {
    // A closed basin of water with fans blowing up through its middle.
    walls(20, 30, 21, 85, WALL_SOLID);
    walls(114, 30, 115, 85, WALL_SOLID);
    walls(20, 86, 115, 87, WALL_SOLID);
    walls(20, 28, 115, 29, WALL_SOLID);
    fans(64, 66, 71, 75, 0.0f, -2.0f);
    fill(88, 290, 455, 343, EL_WATR);
    sign(0, 272, 60, "Fountain");
}

void snowstorm() {
    // Clone clouds snow over a hill of wall and a lake; a fan in the corner drives the storm, the floor drains.
    for (int x = 20; x < 520; x += 5) put(x, 12, EL_CLNE, 0, EL_SNOW);
    scatter(16, 20, 528, 200, 9, EL_SNOW);
    fans(0, 8, 20, 30, 1.5f, 1.5f);
    for (int cy = 70; cy < 94; cy++) walls(60 - (cy - 70), cy, 60 + (cy - 70), cy, WALL_SOLID);
    walls(0, 94, 135, 95, WALL_ABSORB);
    fill(340, 330, 535, 375, EL_WATR);
    walls(84, 82, 85, 93, WALL_SOLID);
    walls(135, 60, 135, 93, WALL_SOLID);
    sign(0, 272, 40, "Snowstorm");
}

void popcorn() {
    // Clones rain gunpowder into a pot over a clone of fire.
    walls(40, 40, 41, 90, WALL_SOLID);
    walls(94, 40, 95, 90, WALL_SOLID);
    walls(40, 91, 95, 92, WALL_SOLID);
    for (int x = 200; x < 340; x += 10) put(x, 60, EL_CLNE, 0, EL_GUN);
    scatter(200, 70, 340, 340, 10, EL_GUN);
    clone(230, 355, 310, 362, EL_FIRE);
    sign(0, 272, 40, "Popcorn");
}

void lightning() {
    // A cloud of clone rains into a lake; a wood clock in a detector sparks the rods that hang from the sky.
    walls(10, 10, 125, 10, WALL_CONDUCTOR);
    walls(12, 11, 12, 11, WALL_DETECTOR);
    fill(48, 44, 51, 47, EL_WOOD);
    for (int x = 100; x < 480; x += 8) put(x, 30, EL_CLNE, 0, EL_WATR);
    for (int x = 80; x < 500; x += 90) for (int y = 44; y < 300; y++) put(x + (y / 16) % 3 - 1, y, EL_METL);
    walls(0, 88, 135, 89, WALL_SOLID);
    walls(0, 74, 1, 87, WALL_SOLID);
    walls(134, 76, 135, 87, WALL_SOLID);
    fill(8, 300, 535, 351, EL_WATR);
    sign(0, 272, 60, "Lightning storm");
}

void acid_rain() {
    // Acid rains on a city whose clone cores keep rebuilding it.
    for (int x = 60; x < 480; x += 12) put(x, 20, EL_CLNE, 0, EL_ACID);
    walls(0, 90, 135, 91, WALL_SOLID);
    for (int b = 0; b < 8; b++) {
        int x = 40 + b * 60, h = 60 + (b * 37) % 90;
        int t = b % 2 ? EL_STNE : EL_METL;
        for (int y = 359 - h + 6; y < 356; y += 6) put(x + 20, y, EL_CLNE, 0, t);
        fill(x, 359 - h, x + 40, 359, t);
    }
    walls(0, 88, 0, 89, WALL_NONE);
    sign(0, 272, 60, "Acid rain");
}

void neutron_alchemy() {
    // A neutron source over layers of oil, gunpowder and water; the roof lets the air out.
    walls(20, 20, 115, 21, WALL_AIR_ONLY);
    walls(20, 88, 115, 89, WALL_SOLID);
    walls(20, 20, 21, 89, WALL_SOLID);
    walls(114, 20, 115, 89, WALL_SOLID);
    put(272, 100, EL_CLNE, 0, EL_NEUT);
    fill(88, 300, 455, 351, EL_WATR);
    fill(88, 250, 455, 299, EL_GUN);
    fill(88, 200, 455, 249, EL_OIL);
    sign(0, 272, 50, "Neutron alchemy");
}

void greenhouse() {
    // Sprinklers water the beds; the plants grow up to a band they cannot enter, and a sparking wire among
    // them now and then sets them alight.
    walls(10, 20, 125, 21, WALL_SOLID);
    walls(10, 22, 11, 91, WALL_SOLID);
    walls(124, 22, 125, 91, WALL_SOLID);
    walls(10, 92, 125, 93, WALL_SOLID);
    for (int x = 56; x < 490; x += 16) put(x, 92, EL_CLNE, 0, EL_WATR);
    walls(12, 50, 123, 51, WALL_LIQUID_ONLY);
    for (int x = 56; x < 490; x += 16) scatter(x, 100, x, 340, 12, EL_WATR);
    for (int x = 60; x < 480; x += 50) {
        fill(x, 355, x + 10, 367, EL_PLNT);
        fill(x + 4, 330, x + 6, 354, EL_PLNT);
    }
    walls(12, 91, 123, 91, WALL_ABSORB);
    walls(12, 90, 12, 90, WALL_DETECTOR);
    walls(13, 90, 13, 90, WALL_CONDUCTOR);
    fill(48, 360, 51, 363, EL_WOOD);
    for (int x = 56; x < 300; x++) put(x, 359, EL_METL);
    sign(0, 272, 40, "Greenhouse");
}

void gas_burners() {
    // Six nozzles fed with gas by clones, each with a clone of fire for a pilot flame.
    walls(0, 90, 135, 91, WALL_SOLID);
    for (int b = 0; b < 6; b++) {
        int x = 60 + b * 80;
        walls(x / 4 - 2, 80, x / 4 - 2, 89, WALL_SOLID);
        walls(x / 4 + 2, 80, x / 4 + 2, 89, WALL_SOLID);
        put(x + 1, 350, EL_CLNE, 0, EL_GAS);
        put(x + 1, 318, EL_CLNE, 0, EL_FIRE);
        for (int y = 250; y < 316; y++) {
            int half = 1 + (y - 250) / 16;
            fill(x + 1 - half, y, x + 1 + half, y, EL_FIRE, 40 + (y - 250) * 2);
        }
    }
    walls(0, 0, 135, 1, WALL_ABSORB);
    sign(0, 272, 40, "Gas burners");
}

void lava_glacier() {
    // A clone of lava pours onto a glacier of ice that grows back from clone cores.
    clone(150, 40, 170, 50, EL_LAVA);
    scatter(152, 56, 168, 196, 4, EL_LAVA);
    walls(30, 13, 45, 14, WALL_SOLID);
    for (int x = 100; x < 460; x += 20)
        for (int y = 200; y < 370; y += 20) put(x, y, EL_CLNE, 0, EL_ICE);
    fill(100, 200, 460, 370, EL_ICE);
    walls(0, 94, 135, 95, WALL_ABSORB);
    sign(0, 272, 20, "Fire and ice");
}

void hourglass() {
    // Dust runs through the neck; the fans of the side channel blow it back to the top.
    walls(30, 10, 105, 11, WALL_SOLID);
    walls(30, 90, 105, 91, WALL_SOLID);
    walls(30, 10, 31, 91, WALL_SOLID);
    walls(104, 10, 105, 91, WALL_SOLID);
    for (int cy = 12; cy < 84; cy++) {
        int d = cy < 48 ? cy - 12 : 83 - cy;
        int half = d * 3 / 4;
        walls(32, cy, 58 - half, cy, WALL_SOLID);
        walls(62 + half, cy, 86, cy, WALL_SOLID);
    }
    walls(32, 84, 86, 89, WALL_SOLID);
    walls(58, 84, 100, 87, WALL_NONE);
    fans(62, 84, 100, 87, 2.0f, 0.0f);
    walls(87, 16, 87, 83, WALL_SOLID);
    fans(88, 16, 103, 89, 0.0f, -2.0f);
    walls(62, 12, 103, 15, WALL_NONE);
    fans(62, 12, 100, 15, -2.0f, 0.0f);
    fill(160, 60, 350, 140, EL_DUST);
    sign(0, 272, 20, "Hourglass");
}

struct Recipe {
    const char* name;
    void (*lay_out)();
    std::vector<std::string> tags;
    const char* description;  // what is going on and what to try
};

// The samples in the order the seed stores them (the gallery shows the newest first, so the last comes first).
const std::vector<Recipe>& recipes() {
    static const std::vector<Recipe> list = {
        {"Hourglass", hourglass, {"dust", "fan", "hourglass"},
         "Dust runs through the neck, and the fans of the side channel blow it back to the top. Try erasing one "
         "fan, or pour in water and watch it clog the neck."},
        {"Neutron alchemy", neutron_alchemy, {"neutron", "oil", "gas"},
         "A neutron source shines into oil, gunpowder and water: neutrons turn oil into gas and gunpowder into "
         "dust, and the water slows them. Try a layer of nitroglycerin, which they turn into oil."},
        {"Popcorn", popcorn, {"gunpowder", "explosion", "fire"},
         "Gunpowder rains onto a clone of fire and pops in small blasts. Try a drop of nitroglycerin or a lump "
         "of C-4 for bigger ones."},
        {"Slow fuse", slow_fuse, {"fire", "fuse", "wood"},
         "A wood fuse dotted with gunpowder winds up through a vented tube, and the flame eats its way along it "
         "for about three minutes. Try closing the vents with wall to speed it up, or light it at another turn."},
        {"Volcano", volcano, {"volcano", "lava", "fire"},
         "Fans under the mountain blow air up the chimney and throw out the lava of the clone at its foot; the "
         "sea on the left turns the flow to stone. Try erasing the fans, or pour water into the crater."},
        {"Nuclear reactor", reactor, {"nuclear", "neutron", "plutonium"},
         "Plutonium drips into a pool of water past a neutron source; the sieve of a floor lets the spent grains "
         "out and the overflows keep the level. Try blocking the sieve with wall, or add plutonium to the pool."},
        {"Snowstorm", snowstorm, {"snow", "wind", "fan"},
         "Clone clouds snow on a hill while a fan in the corner drives the storm across; the snow melts in the "
         "lake and the floor takes it away. Try freezing the lake with ice, or add fans of your own."},
        {"Acid rain", acid_rain, {"acid", "clone", "city"},
         "Acid rains on a city whose clone cores keep rebuilding it from stone and metal. Try holding up a wall "
         "as an umbrella, or drop gunpowder into the acid."},
        {"Air fountain", fountain, {"water", "fan", "air"},
         "Fans blow up through the middle of a closed basin and throw the water about. Try aiming the fans "
         "sideways with the fan tool, or add sand and watch where it settles."},
        {"Oil well fire", oil_well, {"fire", "oil", "clone"},
         "Oil drips into the basin and a clone of fire keeps it burning. Try putting it out with water, or give "
         "the oil a dam to pool behind."},
        {"Greenhouse", greenhouse, {"plant", "water", "fire"},
         "Sprinklers water the beds and the plants grow up to a band they cannot enter, while a sparking wire on "
         "the floor now and then sets them alight and the rain puts the fire out. Try cutting the wire."},
        {"Fan-driven loop", fan_loop, {"fan", "air", "dust"},
         "Fans drive the air round the racetrack and carry the dust and snow with it. Try turning one side's "
         "fans the other way with the fan tool, or pour in water and see what the wind does with it."},
        {"Gas burners", gas_burners, {"gas", "fire", "clone"},
         "Clones feed gas into six nozzles, each with a pilot flame. Try erasing a pilot and lighting the gas "
         "again later, or put a roof of wall over the flames."},
        {"Spark clock", spark_clock, {"electricity", "spark", "circuit"},
         "A block of wood inside a detector fires the circuit every nine frames, and each pulse runs down the "
         "zigzag metal wires into the water. Try cutting a wire with the eraser, or join two wires with metal."},
        {"Fire and ice", lava_glacier, {"lava", "ice", "clone"},
         "Lava pours onto a glacier that keeps growing back from its clone cores. Try snow instead of lava, or "
         "a river of water across the ice."},
        {"Clone-fed waterfall", waterfall, {"water", "waterfall", "clone"},
         "A row of clone drops feeds the top ledge, and the water steps down into a pool that spills off the "
         "edge. Try a dam of wall across a ledge, or drop a few plants into the pool and watch them drink."},
        {"Lightning storm", lightning, {"electricity", "rain", "water"},
         "Rain falls from a clone cloud while a clock of wood in a detector sparks the metal rods, and each "
         "pulse lights up the lake. Try cutting a rod, or lay a bar of metal across the water."},
    };
    return list;
}

// The bytes of a writer that returns a malloc'ed buffer and its length.
template <typename Writer>
std::string take(Writer write) {
    int length = 0;
    uint8_t* bytes = write(&length);
    std::string out = bytes ? std::string((const char*)bytes, (size_t)length) : std::string();
    std::free(bytes);
    return out;
}

}  // namespace

std::vector<SeedSample> seed_samples() {
    std::vector<SeedSample> samples;
    for (const Recipe& r : recipes()) {
        simulation_reset();
        r.lay_out();
        SeedSample s;
        s.name = r.name;
        s.tags = r.tags;
        s.description = r.description;
        s.save = take([](int* n) { return save_write(0, 0, SIM_W, SIM_H, n); });
        s.thumb = take([](int* n) { return thumb_build(true, n); });
        samples.push_back(std::move(s));
    }
    simulation_reset();
    return samples;
}
