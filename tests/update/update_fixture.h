// Shared set-up of the self-update tests: a scripted platform, a fresh working directory for the preferences
// file, a test signing key, package building and the loopback answers a package download needs.
#pragma once
#include <gtest/gtest.h>
#include <bzlib.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "gfx/frame_buffer.h"
#include "net/http/http.h"
#include "net/server_config.h"
#include "platform/scripted_platform.h"
#include "support/read_file.h"
#include "support/screen_fixture.h"
#include "ui/message_box.h"
#include "update/signed_message.h"
#include "update/update.h"

namespace update_test {

// A fixed test key pair (seeded, so every run signs the same way).
struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::string hex;
    TestKey(unsigned char fill = 0x42) {
        unsigned char seed[crypto_sign_SEEDBYTES];
        std::memset(seed, fill, sizeof seed);
        crypto_sign_seed_keypair(pk, sk, seed);
        char h[2 * crypto_sign_PUBLICKEYBYTES + 1];
        sodium_bin2hex(h, sizeof h, pk, sizeof pk);
        hex = h;
    }
    std::string sign(const std::string& bytes) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, (const unsigned char*)bytes.data(), bytes.size(), sk);
        return std::string((const char*)sig, sizeof sig);
    }
    // The signature of a package published as version.
    std::string sign_update(const std::string& version, const std::string& package) const {
        return sign(update_signed_message(version, package));
    }
};

inline std::string le32(uint32_t v) {
    std::string s(4, 0);
    for (int i = 0; i < 4; i++) s[i] = (char)(v >> (8 * i));
    return s;
}

inline std::string bzip2(const std::string& bytes) {
    std::vector<char> out(bytes.size() + bytes.size() / 100 + 700);
    unsigned int n = (unsigned int)out.size();
    int rc = BZ2_bzBuffToBuffCompress(out.data(), &n, (char*)bytes.data(), (unsigned int)bytes.size(), 9, 0, 0);
    EXPECT_EQ(rc, BZ_OK);
    return std::string(out.data(), n);
}

// "BuTT", the size field (the executable's length unless given) and the compressed executable.
inline std::string package_of(const std::string& exe, long size_field = -1) {
    return "BuTT" + le32(size_field < 0 ? (uint32_t)exe.size() : (uint32_t)size_field) + bzip2(exe);
}

inline std::string answer_200(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
inline std::string answer_chunked(const std::string& body, size_t piece) {
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[16];
    for (size_t at = 0; at < body.size(); at += piece) {
        std::string part = body.substr(at, piece);
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}
inline const std::string answer_404 = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

inline bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The box region (x 151..393, y 161..223) of the frame a box presents, drawn on black: `show` opens the box
// (error_box, info_box, confirm_box ...) and is closed by Enter.
inline std::vector<uint32_t> region_of(const std::function<void(FrameBuffer&)>& show) {
    PlatformBackend* saved = platform_backend();
    InputState saved_input = input;
    ScriptedPlatform ref;
    ref.frame().frame().key(KEY_RETURN);
    platform_install(&ref);
    static FrameBuffer fb;
    std::memset(fb.pixels, 0, sizeof fb.pixels);
    show(fb);
    platform_install(saved);
    input = saved_input;
    std::vector<uint32_t> region;
    for (int y = 161; y <= 223; y++)
        for (int x = 151; x <= 393; x++) region.push_back(ref.last_frame()[(size_t)y * FB_W + x]);
    return region;
}
inline std::vector<uint32_t> error_box_region(const char* message, int code = 0) {
    return region_of([&](FrameBuffer& fb) { error_box(fb, code, message); });
}
inline bool frame_shows(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& region) {
    size_t i = 0;
    for (int y = 161; y <= 223; y++)
        for (int x = 151; x <= 393; x++)
            if (frame[(size_t)y * FB_W + x] != region[i++]) return false;
    return true;
}

// A scripted platform that, once its script is used up, answers every poll with Enter (no button held): each
// box that opens after the script is drawn once and closed, and loops that ignore keys run on. Bounded: after
// `limit` polls it falls back to window-close requests.
class EnterPlatform : public ScriptedPlatform {
public:
    long limit = 200000;
    void begin_poll() override {
        if (script.empty() && polls < limit) frame().key(KEY_RETURN);
        ScriptedPlatform::begin_poll();
    }
};

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        start_screen_test(sp, buf);
        char tmpl[] = "/tmp/zubrik-update-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        server_config_reset();
        update_config_reset();
        http_init(nullptr);
    }
    void TearDown() override {
        http_shutdown();
        platform_install(nullptr);
        if (chdir("/") == 0) {
            int rc = std::system(("rm -rf '" + dir + "'").c_str());
            (void)rc;
        }
    }
    bool shows(const char* message) { return frame_shows(sp.last_frame(), error_box_region(message)); }

    ScriptedPlatform sp;
    std::string dir;
    TestKey key;
    static inline FrameBuffer buf;
};

}  // namespace update_test
