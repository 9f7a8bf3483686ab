// The start-up and frame loop driven frame by frame through the scripted platform.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>
#include "app/app.h"
#include "app/intro.h"
#include "app/loop_state.h"
#include "gfx/display.h"
#include "io/stamp_tools.h"
#include "io/stamps.h"
#include "net/live_prefs.h"
#include "platform/scripted_platform.h"
#include "sim/update.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh temporary working directory, since the loop writes files relative to it.
class FrameLoop : public ::testing::Test {
protected:
    // `screen_scale` and `paused` are globals that outlive a test, so they are put back here.
    // `mkdtemp` writes the chosen name into `tmpl`, which is why that is a writable array and not
    // a pointer to a literal.
    void SetUp() override {
        char tmpl[] = "/tmp/zubrik-loop-XXXXXX";
        dir = mkdtemp(tmpl);
        old = fs::current_path();
        fs::current_path(dir);
        screen_scale = 1;
        paused = false;
        // Both variables must be set before `start`, so that start-up finds a loopback server
        // address and a data folder inside the test's own directory.
        setenv("ZUBRIK_SERVER", "http://127.0.0.1:9", 1);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    // The process steps back out before the directory is deleted; otherwise its working directory
    // would no longer exist for the next test's `current_path()`.
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }
    // Returns what `app_startup` returns: -1 when the run goes on to its frames, otherwise the
    // exit code (1 when the window cannot be opened). The pointers are taken after the insert,
    // which may move the strings, and they last no longer than this call.
    int start(std::vector<std::string> args) {
        args.insert(args.begin(), "zubrik");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return app_startup((int)argv.size(), argv.data(), &sp);
    }
    // Counts the frames for which `app_frame` returned true; the call that ends the run is not
    // counted. The limit of 10000 keeps a run that fails to end from hanging the test.
    int run_to_end() {
        int frames = 0;
        while (app_frame() && frames < 10000) frames++;
        return frames;
    }
    ScriptedPlatform sp;
    fs::path dir, old;
};

TEST_F(FrameLoop, PTwiceWritesTwoNumberedDumps) {
    ASSERT_EQ(start({}), -1);
    sp.frame().key(KEY_P).frame().frame().key(KEY_P).frame().key(KEY_ESCAPE);
    run_to_end();
    EXPECT_EQ(app_exit(), 0);
    for (const char* name : {"frame0000.ppm", "frame0001.ppm"}) {
        std::ifstream f(name, std::ios::binary);
        ASSERT_TRUE(f) << name;
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The header "P6\n544 384\n255\n" is 3 + 8 + 4 = 15 bytes; 544 * 384 pixels of three bytes
        // follow, 626688 in all.
        EXPECT_EQ(bytes.size(), 15u + 544u * 384u * 3u) << name;
        EXPECT_EQ(bytes.substr(0, 15), "P6\n544 384\n255\n") << name;
    }
    EXPECT_FALSE(fs::exists("frame0002.ppm"));
}

TEST_F(FrameLoop, DumpHoldsTheSimulationRowsAsRgb) {
    ASSERT_EQ(start({}), -1);
    frame_buffer.pixels[0] = 0x123456;
    // The last sandbox pixel, index 208895, shows that the dump stops where the menu rows begin.
    // This flat index needs buffer rows exactly as wide as the sandbox.
    frame_buffer.pixels[SIM_W * SIM_H - 1] = 0xABCDEF;
    write_frame_dump();
    std::ifstream f("frame0000.ppm", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 15u + 544u * 384u * 3u);
    // Red comes from the high byte of the pixel, so 0x123456 is written as 12 34 56.
    EXPECT_EQ(bytes.substr(15, 3), "\x12\x34\x56");
    EXPECT_EQ(bytes.substr(bytes.size() - 3), "\xAB\xCD\xEF");
}

TEST_F(FrameLoop, QAndWindowCloseEndAtOnceEscapeClosesWhatShowsThenAsks) {
    // Each script runs after three quiet frames and is followed by five more; `ends` says whether the run
    // ended in the script (the five frames left) or went on to the script's end.
    struct Case {
        const char* what;
        bool intro;                              // the intro is still on the screen
        void (*script)(ScriptedPlatform&);
        bool ends;
        bool key_asks_first = true;              // false: the key leaves at once, nothing shown goes first
    };
    const Case cases[] = {
        {"Q", true, [](ScriptedPlatform& s) { s.frame().key(KEY_Q); }, true, false},
        {"window close", true, [](ScriptedPlatform& s) { s.frame().quit(); }, true, false},
        {"Escape on the intro ends the intro", true, [](ScriptedPlatform& s) { s.frame().key(KEY_ESCAPE); }, false},
        {"Escape on a notice ends the notice", false,
         [](ScriptedPlatform& s) { s.frame().key(KEY_C).frame().key(KEY_ESCAPE); }, false},
        {"Escape on the help closes the help", false,
         [](ScriptedPlatform& s) { s.frame().key(KEY_F1).frame().key(KEY_ESCAPE); }, false},
        // The question: its release wait, its frame with the answer, its release wait.
        {"Escape on the bare sandbox asks; Enter quits", false,
         [](ScriptedPlatform& s) { s.frame().key(KEY_ESCAPE).frame().frame().key(KEY_RETURN).frame(); }, true},
        // The Ctrl+S dialog: its release wait, an Escape that unfocuses its field, one that closes it.
        {"Escape on a dialog closes the dialog", false,
         [](ScriptedPlatform& s) {
             s.frame().quick_key(KEY_S, MOD_LCTRL, 19).frame().frame().key(KEY_ESCAPE).frame().key(KEY_ESCAPE).frame();
         },
         false},
        {"Escape asks; Escape stays", false,
         [](ScriptedPlatform& s) { s.frame().key(KEY_ESCAPE).frame().frame().key(KEY_ESCAPE).frame(); }, false},
        {"Escape asks; a click elsewhere stays", false,
         [](ScriptedPlatform& s) {
             s.frame().key(KEY_ESCAPE).frame().frame().mouse(40, 40, BUTTON_LEFT).frame().mouse(40, 40, 0);
         },
         false},
        {"two Escapes in one frame: the intro goes, then the question", true,
         [](ScriptedPlatform& s) { s.frame().key(KEY_ESCAPE).key(KEY_ESCAPE).frame().frame().key(KEY_RETURN).frame(); },
         true},
    };
    for (const Case& c : cases) {
        ScriptedPlatform fresh;
        // Assigning into `sp` drops the old script and pictures but keeps the object's address,
        // which is the one `start` passes to the application.
        sp = fresh;
        ASSERT_EQ(start({"fresh"}), -1) << c.what;   // no last session from the case before
        // With the intro gone, the first Escape meets whatever the script itself put up, or the
        // bare sandbox.
        if (!c.intro) loop.intro_timer = 0;
        sp.frames(3);
        c.script(sp);
        sp.frames(5);
        run_to_end();
        EXPECT_EQ(app_exit(), 0) << c.what;
        // Frames leave the script as they are run. After Q, the three quiet frames and the key's
        // frame are used up and the five trailing ones remain; a run that carries on uses those
        // too and leaves 0.
        EXPECT_EQ(sp.script.size(), c.ends ? 5u : 0u) << c.what;
        // Q and the window close leave while the intro still stands, so the timers are checked
        // just for the other cases.
        if (c.key_asks_first) {
            EXPECT_EQ(loop.intro_timer, 0) << c.what;
            EXPECT_EQ(notice_timer, 0) << c.what;
        }
    }
}

TEST_F(FrameLoop, EveryKeyOfAFrameActsInOrder) {
    ASSERT_EQ(start({"fresh"}), -1);
    // P, C, C and Space in one frame: a dump, the display mode two steps on, paused.
    sp.frame().key(KEY_P).key(KEY_C).key(KEY_C).key(KEY_SPACE);
    ASSERT_TRUE(app_frame());
    EXPECT_TRUE(fs::exists("frame0000.ppm"));
    EXPECT_FALSE(fs::exists("frame0001.ppm"));
    // Start-up leaves Fire; the first C gives Velocity and the second Pressure, so a lost or
    // merged key press would show here.
    EXPECT_EQ(display_mode, DisplayMode::Pressure);
    EXPECT_TRUE(paused);
    // Space twice in one frame leaves the pause as it was; one Space alone acts as ever.
    sp.frame().key(KEY_SPACE).key(KEY_SPACE);
    ASSERT_TRUE(app_frame());
    EXPECT_TRUE(paused);
    sp.frame().key(KEY_SPACE);
    ASSERT_TRUE(app_frame());
    EXPECT_FALSE(paused);
    app_exit();
}

TEST_F(FrameLoop, ScaleArgumentSetsTheWindowSize) {
    struct Case { std::vector<std::string> args; int w, h; };
    // The order of the rows matters: they share one directory and so one preferences file. The
    // last row has no argument and gets 1088 by 888 from the "scale:2" of the row before it.
    const Case cases[] = {
        {{"scale:2"}, 1088, 888},
        {{"scale:3"}, 544, 444},
        {{"scale:"}, 544, 444},
        {{}, 544, 444},
        {{"scale:2", "scale:1"}, 544, 444},
        {{"scale:1", "other", "scale:2"}, 1088, 888},
        {{}, 1088, 888},   // the scale the last start-up wrote to the preferences
    };
    for (const Case& c : cases) {
        // Without this reset, the last row could pass on the global left over from the previous
        // start-up instead of the stored preference.
        screen_scale = 1;
        ASSERT_EQ(start(c.args), -1);
        EXPECT_EQ(sp.window_w, c.w);
        EXPECT_EQ(sp.window_h, c.h);
    }
    EXPECT_EQ(sp.caption, "Zubrik");
}

TEST_F(FrameLoop, ProxyArgument) {
    ASSERT_EQ(start({"proxy:"}), -1);
    EXPECT_STREQ(proxy_text, "");
    ASSERT_EQ(start({"proxy:cache.local:3128"}), -1);
    EXPECT_STREQ(proxy_text, "cache.local:3128");
    ASSERT_EQ(start({"proxy:a:1", "proxy:b"}), -1);
    EXPECT_STREQ(proxy_text, "b");
    // An overlong proxy is cut to its first 255 characters, not refused.
    std::string longest = "proxy:" + std::string(300, 'x');
    ASSERT_EQ(start({longest}), -1);
    EXPECT_EQ(std::string(proxy_text), std::string(255, 'x'));
}

TEST_F(FrameLoop, WindowFailureExitsWithOne) {
    sp.open_error = "no display";
    testing::internal::CaptureStderr();
    EXPECT_EQ(start({}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Creating window: no display\n");
}

// Every line of the intro is readable on black: none in the pure blue of the font's "\bb" code.
TEST_F(FrameLoop, TheIntroHasNoPureBlueLine) {
    // Static because the buffer holds close to a megabyte of pixels, a lot for the stack.
    static FrameBuffer fb;
    std::memset(fb.pixels, 0, sizeof fb.pixels);
    loop.intro_timer = INTRO_FRAMES;
    draw_intro(fb);
    int lit = 0, blue = 0;
    for (uint32_t p : fb.pixels) {
        lit += p != 0;
        // Shifting out the low byte leaves red and green: 0x0000FF becomes 0 and counts as blue,
        // while 0x2020FF becomes 0x2020 and does not.
        blue += p != 0 && (p >> 8) == 0;   // only the blue byte lit
    }
    // Guards the blue check, which an empty picture would also pass.
    EXPECT_GT(lit, 1000);
    EXPECT_EQ(blue, 0);
}

TEST_F(FrameLoop, SpaceTogglesPausedAndTheIntroStillFades) {
    ASSERT_EQ(start({}), -1);
    sp.frame().key(KEY_SPACE);
    ASSERT_TRUE(app_frame());
    EXPECT_TRUE(paused);
    // Read after the frame that paused, so the difference of one below belongs entirely to a
    // paused frame.
    int before = loop.intro_timer;
    sp.frame();
    ASSERT_TRUE(app_frame());
    EXPECT_EQ(loop.intro_timer, before - 1);
    sp.frame().key(KEY_SPACE);
    ASSERT_TRUE(app_frame());
    EXPECT_FALSE(paused);
}

// A file that cannot be opened gives an empty string, so callers check for content before they
// compare.
static std::string file_bytes(const char* name) {
    std::ifstream f(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST_F(FrameLoop, CCyclesTheDisplayModeAndCutsTheIntro) {
    ASSERT_EQ(start({}), -1);
    EXPECT_EQ(display_mode, DisplayMode::Fire);
    // Taken after start-up, which writes the file; comparing whole contents catches any setting
    // the key might have saved.
    std::string prefs = file_bytes("zubrik.def");
    ASSERT_FALSE(prefs.empty());
    sp.frame().key(KEY_C);
    ASSERT_TRUE(app_frame());
    EXPECT_EQ(display_mode, DisplayMode::Velocity);
    EXPECT_EQ(loop.intro_timer, 49);
    EXPECT_EQ(file_bytes("zubrik.def"), prefs) << "the C key does not write the preferences";
}

TEST_F(FrameLoop, StampKeysCutTheIntroOnlyWhenAStampExists) {
    struct Case { const char* what; int key; bool one_stamp; int intro; CopyMode copy_mode; bool paste; };
    // After the single frame each row runs, the intro timer stands at 2046 if the key left it
    // alone and at 49 if the key cut it short.
    const Case cases[] = {
        {"S", KEY_S, false, 49, CopyMode::FirstCorner, false},
        {"L, empty library", KEY_L, false, 2046, CopyMode::Off, false},
        {"K, empty library", KEY_K, false, 2046, CopyMode::Off, false},
        {"L, one stamp", KEY_L, true, 49, CopyMode::Off, true},
        {"K, one stamp: as L", KEY_K, true, 49, CopyMode::Off, true},
        {"space", KEY_SPACE, false, 2046, CopyMode::Off, false},
    };
    for (const Case& c : cases) {
        // The files go before start-up and the library in memory is reset after it, so a stamp
        // saved for one row does not count in the next; the check for exactly one stamp relies on
        // this.
        fs::remove_all("stamps");
        ASSERT_EQ(start({}), -1) << c.what;
        stamps_reset();
        if (c.one_stamp) {
            stamp_save(0, 0, 16, 16);
            ASSERT_EQ(stamp_count(), 1);
        }
        paused = false;
        sp.frame().key(c.key).mouse(200, 200, 0);
        ASSERT_TRUE(app_frame()) << c.what;
        EXPECT_EQ(loop.intro_timer, c.intro) << c.what;
        EXPECT_EQ(loop.copy.mode, c.copy_mode) << c.what;
        EXPECT_EQ(loop.paste.active, c.paste) << c.what;
        // Ends the paste an L or K row left active, so it is not carried into the next row.
        paste_clear(loop.paste);
    }
}

TEST_F(FrameLoop, DumpHoldsNoneOfTheIntroCursorOrMenus) {
    ASSERT_EQ(start({}), -1);
    sp.frame().mouse(100, 100, 0).frame().key(KEY_P);
    ASSERT_TRUE(app_frame());
    ASSERT_TRUE(app_frame());
    int shown = 0;
    // Counted in the same frame that wrote the dump. It proves that there was something to leave
    // out, since an empty screen would satisfy the check on the file as well.
    for (int i = 0; i < SIM_W * SIM_H; i++) shown += sp.last_frame()[i] != 0;
    EXPECT_GT(shown, 1000) << "intro text and cursor outline are on screen";
    std::string bytes = file_bytes("frame0000.ppm");
    ASSERT_EQ(bytes.size(), 15u + 544u * 384u * 3u);
    // The search starts behind the 15 header bytes; `npos` means that every pixel byte is zero.
    EXPECT_EQ(bytes.find_first_not_of('\0', 15), std::string::npos) << "the dump shows the empty area only";
}

TEST_F(FrameLoop, EveryFramePresentsTheWholeBuffer) {
    ASSERT_EQ(start({}), -1);
    sp.frames(4);
    run_to_end();
    // The call that finds the script at its end presents nothing, so four scripted frames give
    // exactly four pictures.
    EXPECT_EQ(sp.presented_count, 4);
    // The full buffer includes the menu rows below the sandbox: 444 rows in the window against 384
    // in a dump.
    EXPECT_EQ(sp.last_frame().size(), (size_t)FB_W * FB_H);
}

}  // namespace
