// Shared set-up of the file-format tests: clean simulation tables, an empty stamp library and a fresh working
// directory per test (stamps and preferences are opened relative to it), plus helpers that build save files
// byte by byte.
#pragma once
#include <bzlib.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "format/save_format.h"
#include "io/stamps.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/signs.h"
#include "sim/walls.h"
#include "sim/sim_frame.h"

using Bytes = std::vector<uint8_t>;

inline void reset_simulation() { simulation_reset(); }

class IoTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_simulation();
        stamps_reset();
        old_dir = std::filesystem::current_path();
        char tmpl[] = "/tmp/zubrik-io-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        stamps_reset();
        std::filesystem::current_path(old_dir);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path old_dir, dir;
};

// Places a particle record directly (no random draws, unlike particle_create).
inline void put_particle(int k, int type, float x, float y, float vx = 0, float vy = 0, int life = 0, int ctype = 0) {
    Particle& p = particles.p[k];
    p.type = type;
    mark_live(k);
    p.x = x;
    p.y = y;
    p.vx = vx;
    p.vy = vy;
    p.life = life;
    p.ctype = ctype;
}

inline int live_particles() {
    int n = 0;
    for (const Particle& p : particles.p) n += p.type != 0;
    return n;
}

inline void put_sign(int slot, int x, int y, int just, const char* text) {
    signs[slot].x = x;
    signs[slot].y = y;
    signs[slot].justification = just;
    std::snprintf(signs[slot].text, sizeof signs[slot].text, "%s", text);
}

inline Bytes take(uint8_t* data, int len) {
    Bytes b(data, data + len);
    std::free(data);
    return b;
}

inline Bytes write_save(int x, int y, int w, int h) {
    int len = 0;
    uint8_t* d = save_write(x, y, w, h, &len);
    EXPECT_NE(d, nullptr);
    return d ? take(d, len) : Bytes{};
}

inline Bytes compress(const Bytes& body) {
    Bytes out(body.size() * 101 / 100 + 600);
    unsigned int len = (unsigned int)out.size();
    EXPECT_EQ(BZ2_bzBuffToBuffCompress((char*)out.data(), &len, (char*)body.data(), (unsigned int)body.size(), 9, 0, 0),
              BZ_OK);
    out.resize(len);
    return out;
}

// A save file from its header fields and an uncompressed body; declared = -1 declares the body's own length.
inline Bytes make_save(int version, int cell, int cw, int ch, const Bytes& body, int64_t declared = -1) {
    Bytes out = {0x66, 0x75, 0x43, 0x4B, (uint8_t)version, (uint8_t)cell, (uint8_t)cw, (uint8_t)ch};
    uint32_t n = declared < 0 ? (uint32_t)body.size() : (uint32_t)declared;
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(n >> (8 * i)));
    Bytes c = compress(body);
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

// The uncompressed body of a save written by save_write.
inline Bytes body_of(const Bytes& save) {
    uint32_t n = save[8] | (save[9] << 8) | (save[10] << 16) | ((uint32_t)save[11] << 24);
    Bytes body(n);
    unsigned int len = n;
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress((char*)body.data(), &len, (char*)save.data() + 12,
                                         (unsigned int)save.size() - 12, 0, 0),
              BZ_OK);
    body.resize(len);
    return body;
}

inline LoadResult read_save(const Bytes& b, bool replace, int x = 0, int y = 0) {
    return save_read(b.data(), (int)b.size(), replace, x, y);
}

inline Bytes file_bytes(const char* path) {
    int len = 0;
    uint8_t* d = read_whole_file(path, &len);
    return d ? take(d, len) : Bytes{};
}

inline void write_file(const char* path, const Bytes& b) {
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Index of the live record standing on pixel (px, py), or -1.
inline int record_at(int px, int py) {
    int found = -1;
    for (int k = 0; k < PARTICLE_CAPACITY; k++) {
        const Particle& p = particles.p[k];
        if (p.type != 0 && pixel_of(p.x) == px && pixel_of(p.y) == py) found = k;
    }
    return found;
}
