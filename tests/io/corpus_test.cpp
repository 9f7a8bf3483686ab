// Valid sample files for the fuzz targets: each seed is checked to read back cleanly, and with
// ZUBRIK_CORPUS_DIR set the seeds are also written to <dir>/<target>/ as the fuzzers' starting corpus.
#include <sys/stat.h>
#include "io/prefs.h"
#include "format/thumbnail.h"
#include "io_fixture.h"
#include "sim/elements.h"

namespace {

using Corpus = IoTest;

// Does nothing unless the variable is set and not empty, so an ordinary run only checks the seeds.
// The directory should be an absolute path: the fixture has already changed into a temporary
// directory, so a relative one would land there and be deleted by TearDown. The ASSERT leaves only
// this function, so the calling test goes on after a file that fails to open.
void emit(const char* target, const char* name, const Bytes& data) {
    const char* root = std::getenv("ZUBRIK_CORPUS_DIR");
    if (!root || !*root) return;
    std::filesystem::path dir = std::filesystem::path(root) / target;
    std::filesystem::create_directories(dir);
    FILE* f = std::fopen((dir / name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << (dir / name);
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// A small scene with something of every kind a save holds.
void build_scene() {
    reset_simulation();
    for (int code = 1; code < WALL_KIND_COUNT; code++) wall_map.code[code] = (uint8_t)code;
    air.fan_vx[4] = 1.0f;
    air.fan_vy[4] = -0.5f;
    // Record t holds element t at pixel (t, 10), so no two share a pixel and each element occurs
    // once; the version-20 seed below relies on that single SPRK.
    for (int t = 1; t < ELEMENT_COUNT; t++) put_particle(t, t, (float)t, 10, 0.25f * t, -0.5f, 10 * t, t % 3);
    put_sign(0, 3, 5, 1, "seed");
}

TEST_F(Corpus, SeedsAreValidFiles) {
    std::vector<std::pair<std::string, Bytes>> saves;
    saves.emplace_back("empty_4x4", write_save(0, 0, 4, 4));
    build_scene();
    saves.emplace_back("scene_48x16", write_save(0, 0, 48, 16));
    // The same scene as an old version-20 file (no remembered element for SPRK).
    {
        Bytes body = body_of(saves.back().second);
        // The wall loop in build_scene places each code once, so the file has one fan with two fan
        // bytes, and the types start at 48 + 2 = 50.
        const int cells = 12 * 4, fans = 1;
        const uint8_t* types = body.data() + cells + 2 * fans;
        int n = 0, sprk_at = -1, clne_seen = 0;
        for (int i = 0; i < 48 * 16; i++)
            if (types[i]) {
                // Remembered-element bytes stand in pixel order, one for each CLNE or SPRK, so the
                // number of those met so far is the index of SPRK's byte.
                if (types[i] == EL_SPRK) sprk_at = clne_seen;
                if (types[i] == EL_CLNE || types[i] == EL_SPRK) clne_seen++;
                n++;
            }
        // Walls, fans and types take 48 + 2 + 768 = 818 bytes, then each of the n particles has
        // two velocity bytes and one life byte.
        size_t ctype_at = (size_t)cells + 2 * fans + 48 * 16 + 3 * (size_t)n;
        ASSERT_GE(sprk_at, 0);
        body.erase(body.begin() + (long)(ctype_at + (size_t)sprk_at));
        saves.emplace_back("scene_v20", make_save(20, 4, 12, 4, body));
    }
    for (auto& [name, bytes] : saves) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_save(bytes, true), LOAD_OK);
        EXPECT_EQ(read_save(bytes, false, 100, 100), LOAD_OK);
        int w, h;
        uint32_t* img = save_preview(bytes.data(), (int)bytes.size(), &w, &h);
        EXPECT_NE(img, nullptr);
        std::free(img);
        emit("save_read_fuzz", name.c_str(), bytes);
        emit("save_preview_fuzz", name.c_str(), bytes);
        // The targets also read an input as four header bytes followed by the uncompressed body.
        Bytes plain(bytes.begin() + 4, bytes.begin() + 8);
        Bytes body = body_of(bytes);
        plain.insert(plain.end(), body.begin(), body.end());
        emit("save_read_fuzz", ("body_" + name).c_str(), plain);
        emit("save_preview_fuzz", ("body_" + name).c_str(), plain);
    }

    // The loads above replaced the simulation, so the scene has to be built again.
    build_scene();
    auto build_thumb = [] {
        int len = 0;
        uint8_t* d = thumb_build(true, &len);
        return take(d, len);
    };
    Bytes thumb = build_thumb();
    static FrameBuffer fb;
    EXPECT_EQ(thumb_draw(thumb.data(), (int)thumb.size(), true, fb, 0, 0, 6), 0);
    emit("thumb_draw_fuzz", "scene", thumb);
    reset_simulation();
    Bytes empty_thumb = build_thumb();
    emit("thumb_draw_fuzz", "empty", empty_thumb);

    Preferences p;
    prefs_defaults(p);
    ASSERT_TRUE(prefs_write(p, 0));
    emit("prefs_read_fuzz", "first_start", file_bytes(PREFS_FILE));
    std::snprintf(p.user_name, sizeof p.user_name, "%s", "alice");
    std::snprintf(p.auth_key, sizeof p.auth_key, "%s", "00112233445566778899aabbccddeeff");
    std::snprintf(p.proxy_text, sizeof p.proxy_text, "%s", "proxy.example:3128");
    p.screen_scale = 2;
    p.is_admin = true;
    ASSERT_TRUE(prefs_write(p, 1));
    Preferences q;
    prefs_read(q);
    EXPECT_TRUE(q.logged_in);
    emit("prefs_read_fuzz", "signed_in", file_bytes(PREFS_FILE));

    build_scene();
    stamp_save(0, 0, 48, 16);
    stamp_save(0, 0, 8, 8);
    stamp_save(0, 0, 4, 4);
    Bytes index = file_bytes("stamps/stamps.def");
    // Loads the library again from the index file, so the count of 3 tests the same file that is
    // emitted.
    stamps_load_index();
    EXPECT_EQ(stamp_count(), 3);
    emit("stamp_index_fuzz", "three", index);
}

}  // namespace
