// Writes the seed inputs of the file-format fuzz targets with the program's own writers: saves, thumbnails,
// preferences files, stamp indexes, settings files, last sessions and local library files, each small, valid,
// or at a boundary of its format. Run from the top of the tree as `make_fuzz_seeds fuzz`; it fills
// fuzz/NAME_seeds/ for save_read, save_preview, thumb_draw, prefs_read, stamp_index, settings_parse,
// last_session and local_library.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "app/last_session.h"
#include "app/settings.h"
#include "gfx/display.h"
#include "format/container.h"
#include "io/files.h"
#include "io/local_library.h"
#include "io/prefs.h"
#include "format/save_format.h"
#include "format/thumbnail.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/signs.h"
#include "sim/sim_frame.h"
#include "sim/walls.h"

namespace {

std::string top;

void write_seed(const char* target, const char* name, const void* data, size_t size) {
    std::string folder = top + "/" + target + "_seeds";
    std::string path = folder + "/" + name;
    if (!make_folders(folder) || !atomic_write_file(path.c_str(), data, size)) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void write_seed(const char* target, const char* name, const std::string& bytes) {
    write_seed(target, name, bytes.data(), bytes.size());
}

// A particle record set directly: seeds are made without drawing random numbers.
void put(int k, int type, int x, int y, float vx = 0, float vy = 0, int life = 0, int ctype = 0) {
    Particle& p = particles.p[k];
    p.type = type;
    mark_live(k);
    p.x = (float)x;
    p.y = (float)y;
    p.vx = vx;
    p.vy = vy;
    p.life = life;
    p.ctype = ctype;
}

// A little of everything the save holds, in the 16 x 16 pixels at (8, 8): walls of several kinds with a fan,
// moving particles, a clone and a spark with their remembered elements, and a sign.
void make_scene() {
    simulation_reset();
    wall_map.code[2 * GRID_W + 2] = WALL_SOLID;
    wall_map.code[2 * GRID_W + 3] = WALL_FAN;
    air.fan_vx[2 * GRID_W + 3] = 1.5f;
    air.fan_vy[2 * GRID_W + 3] = -0.75f;
    wall_map.code[3 * GRID_W + 4] = WALL_CONDUCTOR;
    wall_map.code[4 * GRID_W + 5] = WALL_DETECTOR;
    put(1, EL_DUST, 12, 16, 0.5f, 2.0f);
    put(2, EL_WATR, 13, 16, -1.0f, 0.25f, 40);
    put(3, EL_CLNE, 14, 17, 0, 0, 0, EL_WATR);
    put(4, EL_SPRK, 15, 17, 0, 0, 4, EL_METL);
    put(5, EL_METL, 16, 17);
    put(6, EL_FIRE, 17, 18, 0, -1.0f, 120);
    std::snprintf(signs[0].text, sizeof signs[0].text, "%s", "Hi");
    signs[0].x = 10;
    signs[0].y = 20;
    signs[0].justification = 1;
}

std::string save_of(int x, int y, int w, int h) {
    int len = 0;
    uint8_t* data = save_write(x, y, w, h, &len);
    if (!data) std::exit(1);
    std::string out((const char*)data, (size_t)len);
    std::free(data);
    return out;
}

void write_save_seeds() {
    simulation_reset();
    std::string empty = save_of(0, 0, 4, 4);
    make_scene();
    std::string scene = save_of(8, 8, 16, 16);
    std::string older = scene;
    older[4] = 20;   // before sparks kept their element: the same body reads differently
    std::string whole = save_of(0, 0, SIM_W, SIM_H);
    std::string bottom_row = save_of(0, SIM_H - 4, SIM_W, 4);
    // The targets' second form: version, cell size, width and height in cells, then the body uncompressed.
    std::string small = save_of(12, 16, 8, 4);
    uint8_t body[SAVE_BODY_MAX];
    int body_len = container_read((const uint8_t*)small.data(), (int)small.size(), SAVE_HEADER_SIZE, body,
                                  sizeof body);
    if (body_len < 0) std::exit(1);
    std::string body_form = {(char)SAVE_VERSION, (char)CELL_SIZE, small[6], small[7]};
    body_form.append((const char*)body, (size_t)body_len);
    for (const char* target : {"save_read", "save_preview"}) {
        write_seed(target, "empty_cell.save", empty);
        write_seed(target, "scene.save", scene);
        write_seed(target, "scene_version20.save", older);
        write_seed(target, "whole_area.save", whole);
        write_seed(target, "bottom_row.save", bottom_row);
        write_seed(target, "body_form.bin", body_form);
    }
}

std::string thumb_of() {
    int len = 0;
    uint8_t* data = thumb_build(true, &len);
    if (!data) std::exit(1);
    std::string out((const char*)data, (size_t)len);
    std::free(data);
    return out;
}

void write_thumb_seeds() {
    simulation_reset();
    write_seed("thumb_draw", "empty.thumb", thumb_of());
    make_scene();
    write_seed("thumb_draw", "scene.thumb", thumb_of());
}

// The bytes a writer of ours left in a scratch file under the seeds' top folder.
std::string scratch_bytes(const std::string& path) {
    int len = 0;
    uint8_t* data = read_whole_file(path.c_str(), &len);
    std::remove(path.c_str());
    if (!data) std::exit(1);
    std::string out((const char*)data, (size_t)len);
    std::free(data);
    return out;
}

std::string prefs_of(const Preferences& p) {
    std::string path = top + "/.prefs-seed.tmp";
    if (!prefs_write(p, 1, path.c_str())) std::exit(1);
    return scratch_bytes(path);
}

void write_prefs_seeds() {
    Preferences p;
    prefs_defaults(p);
    write_seed("prefs_read", "defaults.def", prefs_of(p));
    std::snprintf(p.user_name, sizeof p.user_name, "%s", "someone");
    std::snprintf(p.auth_key, sizeof p.auth_key, "%s", "0123456789abcdef");
    std::snprintf(p.proxy_text, sizeof p.proxy_text, "%s", "proxy.example:3128");
    p.screen_scale = 2;
    p.display_mode = 1;
    p.is_admin = true;
    std::string signed_in = prefs_of(p);
    write_seed("prefs_read", "signed_in.def", signed_in);
    // An older writer's file ends after the display mode byte.
    size_t through_mode = 4 + 2 + std::strlen(p.user_name) + 2 + std::strlen(p.auth_key) + 2;
    write_seed("prefs_read", "ends_after_mode.def", signed_in.substr(0, through_mode));
    std::memset(p.user_name, 'n', PREFS_NAME_MAX);
    std::memset(p.auth_key, 'k', PREFS_KEY_MAX);
    std::memset(p.proxy_text, 'p', PREFS_PROXY_MAX);
    write_seed("prefs_read", "longest.def", prefs_of(p));
}

void write_stamp_index_seeds() {
    // The target keeps one real stamp, 0000000000; an index names stamps by their ten hex digits.
    const std::string name = "0000000000";
    write_seed("stamp_index", "empty", std::string());
    write_seed("stamp_index", "one", name);
    std::string full;
    for (int i = 0; i < 16; i++) full += name;
    write_seed("stamp_index", "sixteen", full);
    write_seed("stamp_index", "zero_record", name + std::string(10, '\0') + name);
    write_seed("stamp_index", "short_record", name + "01234");
}


void write_settings_seeds() {
    const std::string path = top + "/.settings-seed.tmp";
    SettingsFile file;
    file.values = settings_defaults();
    if (!settings_write(file, path.c_str())) std::exit(1);
    write_seed("settings_parse", "defaults.conf", scratch_bytes(path));
    file.values.pace = 30;
    file.values.hud = true;
    file.lines = {{"", "# kept as it was"}, {"pace", "15"}, {"later_setting", "on"}, {"", ""}, {"hud", "0"}};
    if (!settings_write(file, path.c_str())) std::exit(1);
    write_seed("settings_parse", "changed.conf", scratch_bytes(path));
    write_seed("settings_parse", "damaged.conf", std::string("pace = 60\nhud = maybe\n"));
}

void write_last_session_seeds() {
    const std::string path = top + "/.session-seed.tmp";
    display_mode = DisplayMode::Fire;
    simulation_reset();
    if (!last_session_write(path)) std::exit(1);
    write_seed("last_session", "empty.session", scratch_bytes(path));
    make_scene();
    display_mode = DisplayMode::Pressure;
    if (!last_session_write(path)) std::exit(1);
    std::string scene = scratch_bytes(path);
    write_seed("last_session", "scene.session", scene);
    write_seed("last_session", "cut_short.session", scene.substr(0, scene.size() / 2));
    display_mode = DisplayMode::Fire;
}

// A local library seed: the length of the file name, the name, the file's bytes.
std::string library_file(const std::string& file_name, const std::string& bytes) {
    return std::string(1, (char)file_name.size()) + file_name + bytes;
}

void write_local_library_seeds() {
    make_scene();
    std::string scene = save_of(8, 8, 16, 16);
    simulation_reset();
    std::string empty = save_of(0, 0, 4, 4);
    write_seed("local_library", "scene", library_file(local_save_file_name("my sim"), scene));
    write_seed("local_library", "escaped_name", library_file(local_save_file_name("../a/b\x01c"), empty));
    write_seed("local_library", "torn", library_file(local_save_file_name("torn"), scene.substr(0, 40)));
    write_seed("local_library", "not_ours", library_file("notes.txt", "some text"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FUZZ_FOLDER\n", argv[0]);
        return 2;
    }
    top = argv[1];
    write_save_seeds();
    write_thumb_seeds();
    write_prefs_seeds();
    write_stamp_index_seeds();
    write_settings_seeds();
    write_last_session_seeds();
    write_local_library_seeds();
    return 0;
}
