// A started application on the scripted platform in a temporary working directory, for driving frames.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "app/app.h"
#include "app/loop_state.h"
#include "platform/scripted_platform.h"
#include "sim/particles.h"
#include "sim/sim_frame.h"
#include "sim/update.h"

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zubrik-app-XXXXXX";
        dir = mkdtemp(tmpl);
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        screen_scale = 1;
        paused = false;
        simulation_reset();   // an empty sandbox, whatever a test before this one left in the same process
        // Port 9 on loopback refuses: no app test ever reaches a real server by accident.
        setenv("ZUBRIK_SERVER", "http://127.0.0.1:9", 1);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);   // the last session and the library stay in the test's folder
    }
    void TearDown() override {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    void start(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "zubrik");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        ASSERT_EQ(app_startup((int)argv.size(), argv.data(), &sp), -1);
    }
    // Runs every scripted frame; the script's end shows as a close request.
    void run() {
        for (int guard = 0; guard < 100000 && app_frame(); guard++) {
        }
    }
    // Runs exactly n frames of the script.
    void run_frames(int n) {
        for (int i = 0; i < n; i++) ASSERT_TRUE(app_frame());
    }
    static int live_particles(int type = -1) {
        int n = 0;
        for (int i = 0; i < PARTICLE_CAPACITY; i++)
            if (particles.p[i].type != 0 && (type < 0 || particles.p[i].type == type)) n++;
        return n;
    }
    ScriptedPlatform sp;
    std::filesystem::path dir, old;
};
