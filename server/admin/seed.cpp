// The sample community: four built-in scenes and eight scenes laid out here particle by particle, each written
// with the client's own save and thumbnail writers and stored under the built-in user.
#include "admin/seed.h"

#include "protocol/check.h"
#include "store/store.h"

#include "format/save_format.h"
#include "format/thumbnail.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/scenes.h"
#include "sim/signs.h"
#include "sim/sim_frame.h"
#include "sim/walls.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Drawing into the cleared tables. Particles never go on wall cells, so every sample loads as it was laid out.
bool wall_at(int x, int y) { return wall_map.code[(y / CELL_SIZE) * GRID_W + x / CELL_SIZE] != WALL_NONE; }

void put(int x, int y, int t) {
    if (in_area(x, y) && !wall_at(x, y)) particle_create(-1, x, y, t);
}

void fill(int x0, int y0, int x1, int y1, int t) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) put(x, y, t);
}

void disc(int cx, int cy, int r, int t) {
    for (int y = cy - r; y <= cy + r; y++)
        for (int x = cx - r; x <= cx + r; x++)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) put(x, y, t);
}

// Wall cells from (cx0, cy0) to (cx1, cy1), grid coordinates.
void walls(int cx0, int cy0, int cx1, int cy1, uint8_t code) {
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++)
            if (cx >= 0 && cx < GRID_W && cy >= 0 && cy < GRID_H) wall_map.code[cy * GRID_W + cx] = code;
}

void sign(int slot, int x, int y, const char* text) {
    signs[slot].x = x;
    signs[slot].y = y;
    signs[slot].justification = 1;
    std::snprintf(signs[slot].text, SIGN_TEXT_SIZE, "%s", text);
}

// A floor of stone across the bottom, where most scenes stand.
void ground(int top) { fill(0, top, SIM_W - 1, SIM_H - 1, EL_STNE); }

void volcano() {
    ground(352);
    // A cone of stone around a lava chimney, a crater of fire and a cloud of gas above.
    for (int y = 200; y < 352; y++) {
        int half = (y - 200) * 3 / 2 + 10;
        for (int x = 272 - half; x <= 272 + half; x++) put(x, y, std::abs(x - 272) < 8 + (y - 200) / 12 ? EL_LAVA : EL_STNE);
    }
    fill(262, 190, 282, 199, EL_FIRE);
    disc(272, 120, 24, EL_GAS);
    fill(20, 330, 120, 351, EL_WATR);
    sign(0, 272, 40, "Volcano");
}

void water_basin() {
    // A basin of solid walls filled with water, an ice floe, a dust heap and a wooden raft.
    walls(20, 40, 22, 92, WALL_SOLID);
    walls(113, 40, 115, 92, WALL_SOLID);
    walls(20, 93, 115, 95, WALL_SOLID);
    // What stands in the water first: the water fills around it.
    for (int y = 300; y < 372; y++) fill(380 - (y - 300), y, 440, y, EL_DUST);
    fill(140, 215, 220, 236, EL_ICE);
    fill(260, 224, 340, 233, EL_WOOD);
    fill(92, 230, 451, 371, EL_WATR);
    walls(60, 20, 75, 20, WALL_LIQUID_ONLY);
    fill(240, 20, 300, 70, EL_WATR);
    sign(0, 272, 140, "Water basin");
}

void spark_circuit() {
    // Two conductor loops with a charge running round, metal wires with sparks, an E-wall gate holding back sand.
    for (int cx = 20; cx < 116; cx++) {
        walls(cx, 30, cx, 30, WALL_CONDUCTOR);
        walls(cx, 60, cx, 60, WALL_CONDUCTOR);
    }
    walls(20, 30, 20, 60, WALL_CONDUCTOR);
    walls(115, 30, 115, 60, WALL_EWALL);
    for (int cx = 20; cx < 50; cx++) charge_map.charge[30 * GRID_W + cx] = CHARGE_FRESH;
    for (int x = 100; x < 440; x++) put(x, 180, EL_METL);
    for (int x = 100; x < 440; x++) put(x, 200, EL_METL);
    for (int y = 180; y <= 200; y++) put(100, y, EL_METL);
    for (int x = 100; x < 440; x += 60) particle_create(-1, x, 180, EL_SPRK);
    particle_create(-1, 300, 200, EL_SPRK);
    fill(250, 150, 290, 178, EL_WATR);
    walls(60, 80, 75, 80, WALL_DETECTOR);
    for (int x = 140; x < 420; x += 4) fill(x, 230, x + 1, 290, EL_METL);
    for (int x = 140; x < 420; x += 36) particle_create(-1, x, 230, EL_SPRK);
    fill(150, 300, 400, 330, EL_DUST);
    sign(0, 272, 100, "Circuit with sparks");
}

void nuclear_reactor() {
    // A plutonium core in a water jacket inside absorbing walls, neutrons flying, control rods of ice.
    walls(40, 20, 96, 21, WALL_ABSORB);
    walls(40, 76, 96, 77, WALL_ABSORB);
    walls(40, 20, 41, 77, WALL_ABSORB);
    walls(95, 20, 96, 77, WALL_ABSORB);
    disc(272, 196, 40, EL_PLUT);
    for (int x = 200; x <= 344; x += 48) fill(x, 96, x + 4, 150, EL_ICE);
    for (int i = 0; i < 60; i++) put(180 + (i * 37) % 180, 100 + (i * 53) % 190, EL_NEUT);
    fill(168, 88, 376, 303, EL_WATR);
    ground(364);
    sign(0, 272, 50, "Nuclear reactor");
}

void oil_fire() {
    ground(340);
    walls(10, 70, 12, 84, WALL_SOLID);
    walls(124, 70, 126, 84, WALL_SOLID);
    fill(52, 290, 491, 339, EL_OIL);
    fill(200, 280, 340, 289, EL_FIRE);
    fill(400, 240, 430, 289, EL_WOOD);
    sign(0, 272, 60, "Oil fire");
}

void demolition() {
    ground(360);
    // A stone tower on a layer of C-4 with a fuse of gunpowder to a spark on a wire.
    fill(220, 160, 320, 349, EL_STNE);
    fill(200, 350, 340, 359, EL_C4);
    fill(60, 355, 199, 359, EL_GUN);
    for (int x = 20; x < 60; x++) put(x, 357, EL_METL);
    fill(420, 300, 500, 359, EL_NITR);
    sign(0, 272, 100, "Demolition");
}

void greenhouse() {
    ground(350);
    walls(30, 30, 106, 31, WALL_SOLID);
    fill(100, 330, 440, 349, EL_PLNT);
    fill(120, 140, 420, 150, EL_WATR);
    for (int x = 130; x <= 410; x += 40) fill(x, 250, x + 3, 329, EL_WOOD);
    fill(100, 60, 440, 80, EL_SNOW);
    sign(0, 272, 40, "Greenhouse");
}

void acid_bath() {
    walls(30, 50, 31, 90, WALL_SOLID);
    walls(104, 50, 105, 90, WALL_SOLID);
    walls(30, 91, 105, 92, WALL_SOLID);
    disc(200, 300, 20, EL_METL);
    disc(340, 310, 18, EL_STNE);
    fill(128, 260, 415, 363, EL_ACID);
    fill(250, 150, 290, 200, EL_GOO);
    fill(140, 100, 200, 130, EL_CLNE);
    sign(0, 272, 60, "Acid bath");
}

struct Recipe {
    const char* name;
    const char* scene;               // a built-in scene, or nullptr
    std::function<void()> lay_out;  // else laid out here
    std::vector<std::string> tags;
};

const std::vector<Recipe>& recipes() {
    static const std::vector<Recipe> list = {
        {"Every element in bands", "mixed", nullptr, {"elements", "bands", "classic"}},
        {"A sea of dust", "dust", nullptr, {"dust", "sand"}},
        {"Flooded", "water", nullptr, {"water", "flood"}},
        {"Wall laboratory", "lab", nullptr, {"walls", "circuit", "fan"}},
        {"Volcano", nullptr, volcano, {"volcano", "lava", "fire"}},
        {"Water basin", nullptr, water_basin, {"water", "ice", "basin"}},
        {"Circuit with sparks", nullptr, spark_circuit, {"circuit", "electricity", "spark"}},
        {"Nuclear reactor", nullptr, nuclear_reactor, {"nuclear", "reactor", "neutron"}},
        {"Oil fire", nullptr, oil_fire, {"fire", "oil"}},
        {"Demolition", nullptr, demolition, {"explosive", "c4", "gunpowder"}},
        {"Greenhouse", nullptr, greenhouse, {"plant", "garden", "snow"}},
        {"Acid bath", nullptr, acid_bath, {"acid", "metal"}},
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
        if (r.scene) {
            scene_build(r.scene);
        } else {
            simulation_reset();
            r.lay_out();
        }
        SeedSample s;
        s.name = r.name;
        s.tags = r.tags;
        s.save = take([](int* n) { return save_write(0, 0, SIM_W, SIM_H, n); });
        s.thumb = take([](int* n) { return thumb_build(true, n); });
        samples.push_back(std::move(s));
    }
    simulation_reset();
    return samples;
}

bool seed_community(StoreDb* db, int* added, std::string* error) {
    *added = 0;
    StoreUser owner;
    StoreResult found = store_user_find(db, SEED_USER, &owner);
    if (found == STORE_NOT_FOUND) {
        StoreResult made = store_user_add(db, SEED_USER, "", false);
        if (made == STORE_EXISTS) {
            *error = std::string("a user named ") + SEED_USER + " in another letter case exists already";
            return false;
        }
        if (made != STORE_OK || store_user_find(db, SEED_USER, &owner) != STORE_OK) {
            *error = "cannot add the built-in user";
            return false;
        }
    } else if (found != STORE_OK) {
        *error = "cannot read the users";
        return false;
    }
    if (!owner.key.empty()) {
        *error = std::string("the user ") + SEED_USER + " has a password: the samples belong to a user who cannot sign in";
        return false;
    }
    StoreSearch mine;
    mine.user = SEED_USER;
    mine.count = 1000;
    std::vector<StoreSaveRow> have;
    if (store_search(db, mine, &have) != STORE_OK) {
        *error = "cannot read the saves";
        return false;
    }
    for (const SeedSample& s : seed_samples()) {
        bool present = false;
        for (const StoreSaveRow& row : have) present = present || row.name == s.name;
        if (present) continue;
        // Checked as every upload is, so that what is seeded opens in the client.
        if (!save_bytes_ok(s.save) || !thumb_bytes_ok(s.thumb)) {
            *error = "the sample '" + s.name + "' does not pass the upload checks";
            return false;
        }
        int64_t id = 0;
        std::vector<std::string> tags;
        if (store_save_create(db, owner.id, s.name, s.save, s.thumb, &id) != STORE_OK) {
            *error = "cannot store the sample '" + s.name + "'";
            return false;
        }
        for (const std::string& tag : s.tags)
            if (store_tag_add(db, id, tag, TAG_LIST_MAX, &tags) != STORE_OK) {
                *error = "cannot tag the sample '" + s.name + "'";
                return false;
            }
        ++*added;
    }
    return true;
}

int seed_command(const std::string& data_dir) {
    std::string error;
    StoreDb* db = store_open(data_dir.c_str(), &error);
    if (!db) {
        std::fprintf(stderr, "zubrik-server: %s\n", error.c_str());
        return 1;
    }
    int added = 0;
    bool ok = seed_community(db, &added, &error);
    store_close(db);
    if (!ok) {
        std::fprintf(stderr, "zubrik-server: %s\n", error.c_str());
        return 1;
    }
    std::printf("added %d sample simulations of %s\n", added, SEED_USER);
    return 0;
}
