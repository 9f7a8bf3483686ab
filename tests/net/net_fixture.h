// Shared set-up of the server-client tests: zubrik-server started on a free loopback port with a temporary data
// directory, users and saves made through its own interface, its request log, on the scripted-screen fixture.
#pragma once
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "gfx/font.h"
#include "format/save_format.h"
#include "format/thumbnail.h"
#include "net/current_save.h"
#include "net/http/form.h"
#include "net/http/http.h"
#include "net/http/md5.h"
#include "net/search.h"
#include "net/server_config.h"
#include "net/session.h"
#include "net/thumb_cache.h"
#include "platform/scripted_platform.h"
#include "sim/particles.h"
#include "sim/walls.h"
#include "support/screen_fixture.h"
#include "support/test_server.h"
#include "sim/sim_frame.h"

// zubrik-server in the background on 127.0.0.1 with its own data directory; stopped and removed at the end.
struct LocalServer : TestServer {
    bool start(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--threads", "8"};
        args.insert(args.end(), extra.begin(), extra.end());
        return TestServer::start(args);
    }

    // The request targets the server logged for GETs and POSTs, oldest first, optionally only those starting
    // with prefix.
    std::vector<std::string> requests(const std::string& prefix = "") const {
        // The server logs a request once its answer is out, so the client may be ahead of the log: wait until
        // the log has stood still for 30 ms (two seconds at most).
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::error_code ec;
        uintmax_t size = std::filesystem::file_size(log_path, ec);
        auto still_since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline &&
               std::chrono::steady_clock::now() - still_since < std::chrono::milliseconds(30)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            uintmax_t now = std::filesystem::file_size(log_path, ec);
            if (now != size) {
                size = now;
                still_since = std::chrono::steady_clock::now();
            }
        }
        std::vector<std::string> out;
        FILE* f = std::fopen(log_path.c_str(), "rb");
        if (!f) return out;
        char line[4096];
        while (std::fgets(line, sizeof line, f)) {
            std::string l = line;
            if (l.find(" method=GET ") == std::string::npos && l.find(" method=POST ") == std::string::npos) continue;
            size_t at = l.find(" target=");
            if (at == std::string::npos) continue;
            size_t start = at + std::strlen(" target=");
            std::string target = unescape_log(l.substr(start, l.find(' ', start) - start));
            if (target.compare(0, prefix.size(), prefix) == 0) out.push_back(target);
        }
        std::fclose(f);
        return out;
    }

    // Uploads a save as the user; its id, or "" when refused.
    std::string upload(const std::string& user, const std::string& password, const std::string& name,
                       const std::string& save, const std::string& thumb) {
        const char* names[] = {"name", "data:save.bin", "thumb:thumb.bin", nullptr};
        const char* data[] = {name.c_str(), save.data(), thumb.data()};
        int lengths[] = {(int)name.size(), (int)save.size(), (int)thumb.size()};
        std::string body = form("/zubrik/save.php", names, data, lengths, user, password);
        return body.compare(0, 3, "OK ") == 0 ? body.substr(3) : "";
    }

    bool add_tag(const std::string& user, const std::string& password, const std::string& id, const std::string& tag) {
        const char* names[] = {"id", "tag", nullptr};
        const char* data[] = {id.c_str(), tag.c_str()};
        int lengths[] = {(int)id.size(), (int)tag.size()};
        return form("/zubrik/tagadd.php", names, data, lengths, user, password).compare(0, 2, "OK") == 0;
    }

private:
    // The log writes every byte but printable ones, and the percent sign itself, as %XX.
    static std::string unescape_log(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); i++) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += (char)std::stoi(text.substr(i + 1, 2), nullptr, 16);
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    std::string form(const char* path, const char* const* names, const char* const* data, const int* lengths,
                     const std::string& user, const std::string& password) {
        char key[33];
        md5_hex(key, password.c_str(), (uint32_t)password.size());
        int status = 0, length = 0;
        char* body = http_form_request((base_url + path).c_str(), names, data, lengths, user.c_str(), key, &status,
                                       &length);
        std::string out = status == 200 && body ? std::string(body, (size_t)length) : "";
        std::free(body);
        return out;
    }
};

// A whole-area save holding `dust` DUST particles in the top row, and the matching compressed thumbnail; the
// simulation is left empty.
inline std::pair<std::string, std::string> make_save(int dust) {
    simulation_reset();
    for (int i = 0; i < dust; i++) particle_create(-1, 10 + i, 10, 1);
    int n = 0;
    uint8_t* save = save_write(0, 0, SIM_W, SIM_H, &n);
    std::string s((const char*)save, (size_t)n);
    std::free(save);
    uint8_t* thumb = thumb_build(true, &n);
    std::string t((const char*)thumb, (size_t)n);
    std::free(thumb);
    particle_clear_all();
    std::memset(&position_map, 0, sizeof position_map);
    return {s, t};
}

inline int live_particles() {
    int n = 0;
    for (int i = 0; i < PARTICLE_CAPACITY; i++) n += particles.p[i].type != 0;
    return n;
}

class NetTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        session_reset();
        current_save_reset();
        search_reset();
        thumb_cache_reset();
        server_config_reset();
        http_init(nullptr);
    }
    void TearDown() override {
        ScreenTest::TearDown();
        server.stop();
    }

    void start_server(const std::vector<std::string>& extra = {}) {
        ASSERT_TRUE(server.start(extra));
        use_url(server.base_url);
    }
    static void use_url(const std::string& url) {
        std::string arg = "server:" + url;
        char* argv[] = {(char*)"zubrik", arg.data()};
        server_config_init(2, argv);
    }

    LocalServer server;
};
