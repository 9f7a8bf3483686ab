// Ctrl+S and Ctrl+O in the running program, beside S's stamp copy, and a save file named on the command line;
// opening either way is one undoable edit.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include "app_fixture.h"
#include "gfx/display.h"
#include "io/local_library.h"
#include "format/save_format.h"
#include "net/current_save.h"

namespace {

class LibraryKeys : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    // Runs frames until the script is used up (its end would read as a close request).
    void run_script() {
        for (int guard = 0; guard < 1000 && !sp.script.empty(); guard++) ASSERT_TRUE(app_frame());
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        current_save_reset();
        AppFixture::TearDown();
    }
};

TEST_F(LibraryKeys, CtrlSKeepsCtrlOOpensAndSAloneStillCopies) {
    start({"fps:0"});
    for (int x = 100; x < 140; x++) particle_create(-1, x, 200, EL_WATR);
    paused = true;
    sp.frame().mods(MOD_LCTRL).key(KEY_S, 19).frame().mods(0);   // the dialog's release wait
    sp.text("Pond").frame().key(KEY_RETURN).frame();
    run_script();
    ASSERT_EQ(local_library_list().saves.size(), 1u);
    EXPECT_EQ(local_library_list().saves[0].name, "Pond");
    EXPECT_EQ(loop.copy.mode, CopyMode::Off) << "Ctrl+S is no stamp copy";

    // Emptied, then Ctrl+O and a click on the only tile bring the pond back.
    particle_clear_all();
    current_save_reset();
    sp.frame().mods(MOD_LCTRL).key(KEY_O, 15).frame().mods(0).frame();
    sp.frame().mouse(60, 60, BUTTON_LEFT).frame().mouse(60, 60, 0);
    run_script();
    EXPECT_EQ(live_particles(EL_WATR), 40);
    EXPECT_STREQ(current_save.save_name, "Pond");
    // Opening was one edit: Ctrl+Z empties the sandbox again, Ctrl+Y brings the pond back.
    sp.frame().mods(MOD_LCTRL).key(KEY_Z, 26).frame().mods(0);
    run_script();
    EXPECT_EQ(live_particles(EL_WATR), 0);
    sp.frame().mods(MOD_LCTRL).key(KEY_Y, 25).frame().mods(0);
    run_script();
    EXPECT_EQ(live_particles(EL_WATR), 40);

    sp.frame().key(KEY_S);
    run_script();
    EXPECT_EQ(loop.copy.mode, CopyMode::FirstCorner);
}

TEST_F(LibraryKeys, ASaveFileOnTheCommandLineIsOpenedAtStart) {
    for (int x = 10; x < 30; x++) particle_create(-1, x, 100, EL_DUST);
    int n = 0;
    uint8_t* bytes = save_write(0, 0, SIM_W, SIM_H, &n);
    std::ofstream((dir / "dunes.save").string(), std::ios::binary).write((const char*)bytes, n);
    std::free(bytes);
    particle_clear_all();
    start({(dir / "dunes.save").string()});
    EXPECT_EQ(live_particles(EL_DUST), 20);
    EXPECT_STREQ(current_save.save_name, "dunes");
    // Said in a notice in place of the intro, and the name is in the bar.
    EXPECT_EQ(std::string(notice_text), "Opened dunes\nF1 shows every key and mouse action.");
    EXPECT_EQ(loop.intro_timer, 0);
    sp.frame().mods(MOD_LCTRL).key(KEY_Z, 26).frame().mods(0);
    run_script();
    EXPECT_EQ(live_particles(EL_DUST), 0) << "opening the file is an edit of the empty sandbox";
}

// A typist faster than the frames: Ctrl+S, the name, Enter and P all in one frame. The dialog takes the name
// and Enter, the sandbox the P after it; the notice names the file kept.
TEST_F(LibraryKeys, EveryKeyOfTheFrameOfCtrlSArrives) {
    start({"fps:0", "fresh"});
    particle_create(-1, 100, 200, EL_WATR);
    paused = true;
    sp.frame().quick_key(KEY_S, MOD_LCTRL, 19).typed("My first box").key(KEY_RETURN).key(KEY_P).frames(5);
    run_script();
    ASSERT_EQ(local_library_list().saves.size(), 1u);
    EXPECT_EQ(local_library_list().saves[0].name, "My first box");
    EXPECT_STREQ(current_save.save_name, "My first box") << "the bar shows the name kept";
    const std::string path = (dir / "zubrik/saves/My first box.zubrik").string();
    EXPECT_EQ(std::string(notice_text), "Saved as My first box\n" + path);
    EXPECT_TRUE(std::filesystem::exists("frame0000.ppm")) << "the P after Enter reached the sandbox";
    // The next Ctrl+S offers the name selected: what is typed replaces it.
    sp.frame().quick_key(KEY_S, MOD_LCTRL, 19).typed("Pond").key(KEY_RETURN).frames(2);
    run_script();
    EXPECT_STREQ(current_save.save_name, "Pond");
    EXPECT_EQ(local_library_list().saves.size(), 2u);
}

}  // namespace
