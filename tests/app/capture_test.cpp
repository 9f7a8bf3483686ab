// Ctrl+P pictures and G recordings driven through the frame loop: the files, their names and notices, the
// frames a recording holds, the mark that stays out of it, and the limit at which it stops by itself.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "app/capture.h"
#include "app_fixture.h"
#include "gfx/display.h"
#include "support/identify.h"

namespace {

class Capture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        const char* old = getenv("XDG_DATA_HOME");
        old_xdg = old ? old : "";
        had_xdg = old != nullptr;
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        capture_stop();
        had_xdg ? setenv("XDG_DATA_HOME", old_xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
        AppFixture::TearDown();
    }
    std::string data(const std::string& name) { return (dir / "zubrik" / name).string(); }
    // The red mark in the top-right corner of the last frame shown: a recording is running.
    bool mark_shown() { return sp.last_pixel(SIM_W - 10, 9) == 0xFF2020u; }
    std::string old_xdg;
    bool had_xdg = false;
};

TEST_F(Capture, CtrlPWritesNumberedPicturesAndPStillDumpsFrames) {
    start();
    sp.frame().mods(MOD_LCTRL).key(KEY_P).frame().key(KEY_P).frame().mods(0).key(KEY_P).frame();
    run_frames(3);
    EXPECT_EQ(identify("%m %w %h", data("pictures/zubrik-0001.png")), "PNG 544 384");
    EXPECT_EQ(identify("%m %w %h", data("pictures/zubrik-0002.png")), "PNG 544 384");
    EXPECT_FALSE(std::filesystem::exists(data("pictures/zubrik-0003.png")));
    EXPECT_TRUE(std::filesystem::exists("frame0000.ppm"));
    EXPECT_EQ(std::string(notice_text), "Picture " + (dir / "zubrik/pictures/zubrik-0002.png").string());
}

TEST_F(Capture, GRecordsEverySecondFrameWithoutTheMark) {
    start();
    loop.intro_timer = 0;   // the click that sends the intro away would pour nothing
    sp.frame().key(KEY_G);
    // Dust poured at a moving point: every recorded frame differs from the one before.
    for (int i = 0; i < 10; i++) sp.frame().mouse(100 + 10 * i, 100, BUTTON_LEFT);
    sp.frame().mouse(300, 100, 0).key(KEY_G).frame();
    run_frames(11);
    ASSERT_TRUE(mark_shown());
    run_frames(2);
    EXPECT_FALSE(mark_shown());
    EXPECT_EQ(std::string(notice_text), "Recorded " + (dir / "zubrik/recordings/zubrik-0001.gif").string());
    // Loop frames 0, 2, ... 10 after the key: six frames of 3.33 cs, 20 cs in all.
    const std::string gif = data("recordings/zubrik-0001.gif");
    EXPECT_EQ(identify("%W %H %T|", gif), "544 384 3|544 384 3|544 384 4|544 384 3|544 384 3|544 384 4|");
    EXPECT_EQ(identify("%[pixel:p{534,9}]", gif + "[0]"), "srgb(0,0,0)");
}

TEST_F(Capture, RecordingStopsByItselfAfterSixtySeconds) {
    start({"fps:15"});
    sp.frame().key(KEY_G).frames(1000);
    // At 15 frames a second, 60 s are 450 recorded frames: loop frames 2, 4, ... 900.
    run_frames(899);
    EXPECT_TRUE(mark_shown());
    run_frames(1);
    EXPECT_FALSE(mark_shown());
    EXPECT_EQ(std::string(notice_text), "Recorded " + (dir / "zubrik/recordings/zubrik-0001.gif").string());
    // A still sandbox: one frame that lasts the whole minute.
    EXPECT_EQ(identify("%T|", data("recordings/zubrik-0001.gif")), "6000|");
}

// The recording mark and the HUD share the top-right corner: the HUD moves below the mark while it shows.
TEST_F(Capture, TheHudStandsBelowTheRecordingMark) {
    start();
    sp.frame().key(KEY_H).frame().key(KEY_G).frame();
    run_frames(3);
    ASSERT_TRUE(mark_shown());
    const std::vector<uint32_t>& f = sp.last_frame();
    // Nothing of the HUD in the mark's rows; its lines start below them.
    int beside_mark = 0, hud_below = 0;
    for (int y = 0; y <= 14; y++)
        for (int x = 400; x < SIM_W; x++) beside_mark += f[y * FB_W + x] != 0 && f[y * FB_W + x] != 0xFF2020u;
    for (int y = 15; y < 70; y++)
        for (int x = 400; x < SIM_W; x++) hud_below += f[y * FB_W + x] != 0;
    EXPECT_EQ(beside_mark, 0);
    EXPECT_GT(hud_below, 100);
    sp.frame().key(KEY_G).frame();
    run_frames(2);
}

}  // namespace
