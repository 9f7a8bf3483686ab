// The local library's screens through the scripted platform: the Ctrl+S dialog (its default name, the replace
// question), the local browser (newest first, opening by a click and by Enter on the one match, Delete with
// its confirmation, the files left out), and opening a save file as the command line does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "io/files.h"
#include "io/local_library.h"
#include "format/save_format.h"
#include "net/current_save.h"
#include "screens/local_browser.h"
#include "screens/local_open.h"
#include "screens/local_save_dialog.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/signs.h"
#include "sim/walls.h"
#include "support/screen_fixture.h"
#include "sim/sim_frame.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

void empty_simulation() { simulation_reset(); }

// The simulation on screen as the save format holds it.
Bytes simulation_bytes() {
    int n = 0;
    uint8_t* s = save_write(0, 0, SIM_W, SIM_H, &n);
    Bytes out((const char*)s, (size_t)n);
    std::free(s);
    return out;
}

// A scene of `dust` DUST particles in a row at height y.
void paint(int dust, int y) {
    for (int i = 0; i < dust; i++) particle_create(-1, 20 + i, y, EL_DUST);
}

class LocalScreens : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        sp.keep = 2;
        char tmpl[] = "/tmp/zubrik-local-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        const char* old = std::getenv("XDG_DATA_HOME");
        had_xdg = old != nullptr;
        if (old) old_xdg = old;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        folder = root / "zubrik" / "saves";
        empty_simulation();
        current_save_reset();
    }
    void TearDown() override {
        had_xdg ? setenv("XDG_DATA_HOME", old_xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
        current_save_reset();
        ScreenTest::TearDown();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Keeps the scene under name, dated `seconds`; the simulation is emptied afterwards.
    Bytes keep(const std::string& name, int dust, time_t seconds) {
        empty_simulation();
        paint(dust, 50);
        Bytes b = simulation_bytes();
        std::string error;
        EXPECT_TRUE(local_save_write(name, (const uint8_t*)b.data(), (int)b.size(), &error)) << error;
        timespec t[2] = {{seconds, 0}, {seconds, 0}};
        utimensat(AT_FDCWD, (folder / local_save_file_name(name)).c_str(), t, 0);
        empty_simulation();
        return b;
    }
    static void click(ScriptedPlatform& p, int x, int y) { p.frame().mouse(x, y, BUTTON_LEFT).frame().mouse(x, y, 0); }
    // Tile i of the grid: a point inside its preview.
    static int tile_x(int i) { return 95 + 108 * (i % 5) - 40; }
    static int tile_y(int i) { return 33 + 99 * (i / 5) + 30; }

    fs::path root, folder;
    std::string old_xdg;
    bool had_xdg = false;
};

TEST_F(LocalScreens, CtrlSKeepsTheSimulationUnderTheNameTypedTheCurrentNameFirst) {
    paint(40, 60);
    std::snprintf(current_save.save_name, SAVE_NAME_SIZE, "Bridge");
    // The field holds "Bridge", selected: End keeps it, then " 2" and Enter.
    sp.frame().key(KEY_END).text(" 2").frame().key(KEY_RETURN).frames(2);
    std::string saved_as;
    ASSERT_TRUE(local_save_dialog(buf, &saved_as));
    EXPECT_EQ(saved_as, "Bridge 2");
    EXPECT_STREQ(current_save.save_name, "Bridge 2");
    std::ifstream f(folder / "Bridge 2.zubrik", std::ios::binary);
    Bytes on_disk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(on_disk, simulation_bytes()) << "the bytes an upload carries";

    // Escape twice leaves without writing; an empty name writes nothing either.
    sp.frame().frame().key(KEY_ESCAPE).frame().key(KEY_ESCAPE).frames(2);
    EXPECT_FALSE(local_save_dialog(buf, &saved_as));
    EXPECT_EQ(sp.script.size(), 1u) << "left by the second Escape";
    sp.frame().frame().mods(MOD_LCTRL).key(KEY_BACKSPACE, 8).frame().mods(0).key(KEY_RETURN).frames(2);
    EXPECT_FALSE(local_save_dialog(buf, &saved_as));
    EXPECT_EQ(local_library_list().saves.size(), 1u);
}

TEST_F(LocalScreens, AnotherKeptSimulationOfTheNameIsReplacedOnlyWhenConfirmed) {
    Bytes old_tower = keep("Tower", 3, 1000);
    paint(50, 70);
    auto save_as_tower = [this](int answer_key) {
        sp.frame().frame().mods(MOD_LCTRL).key(KEY_BACKSPACE, 8).frame().mods(0).text("Tower").frame().key(KEY_RETURN);
        sp.frame().frame().frame().key(answer_key).frames(2);   // two release waits, then the confirmation
        std::string saved_as;
        return local_save_dialog(buf, &saved_as);
    };
    EXPECT_FALSE(save_as_tower(KEY_ESCAPE));
    EXPECT_TRUE(box_shows("Tower"));
    std::ifstream f(folder / "Tower.zubrik", std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), old_tower);
    EXPECT_TRUE(save_as_tower(KEY_RETURN));
    std::ifstream g(folder / "Tower.zubrik", std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>()), simulation_bytes());
}

TEST_F(LocalScreens, ClickOpensTheTileUnderThePointerNewestFirst) {
    Bytes older = keep("Older", 5, 1000);
    Bytes newer = keep("Newer", 9, 2000);
    current_save.is_online = true;   // an online save on screen before
    std::snprintf(current_save.save_id, SAVE_ID_SIZE, "12");
    sp.frame().frames(2);
    click(sp, tile_x(1), tile_y(1));
    ASSERT_TRUE(local_browser(buf));
    EXPECT_EQ(simulation_bytes(), older);
    EXPECT_FALSE(current_save.is_online);
    EXPECT_STREQ(current_save.save_id, "");
    EXPECT_STREQ(current_save.save_name, "Older");

    // Enter opens the one simulation that matches the search text.
    sp.frame().text("NEW").frame().key(KEY_RETURN).frames(2);
    ASSERT_TRUE(local_browser(buf));
    EXPECT_EQ(simulation_bytes(), newer);
}

TEST_F(LocalScreens, DeleteOverATileRemovesItAfterTheConfirmation) {
    keep("Keep me", 5, 1000);
    keep("Doomed", 9, 2000);
    sp.keep = 1;
    // Cancelled first (Escape in the box), then confirmed (Enter), then Escape closes the browser.
    sp.frame().mouse(tile_x(0), tile_y(0), 0).frame().key(KEY_DELETE);
    sp.frame().frame().key(KEY_ESCAPE).frame();
    sp.frame().key(KEY_DELETE).frame().frame().key(KEY_RETURN).frame();
    sp.frames(2).frame().key(KEY_ESCAPE).frames(2);
    EXPECT_FALSE(local_browser(buf));
    std::vector<std::string> left;
    for (const LocalSave& s : local_library_list().saves) left.push_back(s.name);
    EXPECT_EQ(left, std::vector<std::string>{"Keep me"});
}

TEST_F(LocalScreens, FilesLeftOutAreToldOfAndTheRestStillOpens) {
    Bytes good = keep("Good", 4, 1000);
    fs::create_directories(folder);
    std::ofstream(folder / "Torn.zubrik", std::ios::binary) << good.substr(0, good.size() / 2);
    std::ofstream(folder / "Noise.zubrik", std::ios::binary) << std::string(200, '\x7f');
    sp.keep = 1;
    sp.frames(3);
    bool told = false;
    sp.on_present = [&] {
        static FrameBuffer ref;
        std::memset(ref.pixels, 0, sizeof ref.pixels);
        const char* text = "2 files in saves/ could not be read and are left out.";
        draw_text(ref, (FB_W - text_width(text)) / 2, 428, text, 255, 160, 64, 255);
        told = true;
        for (int x = 0; x < FB_W && told; x++)
            for (int y = 428; y < 438 && told; y++) told = shown(x, y) == ref.pixels[y * FB_W + x];
    };
    click(sp, tile_x(0), tile_y(0));
    ASSERT_TRUE(local_browser(buf));
    EXPECT_TRUE(told);
    EXPECT_EQ(simulation_bytes(), good);
}

TEST_F(LocalScreens, EmptyLibraryAndNoMatchSayWhy) {
    struct Case { const char* typed; std::string said; };
    for (const Case& c : {Case{"", "No simulations on this computer yet. Ctrl+S keeps one here."},
                          Case{"zep", "Nothing matches \"zep\"."}}) {
        SCOPED_TRACE(c.said);
        sp.frame().text(c.typed).frames(2).frame().key(KEY_ESCAPE);
        sp.keep = 3;
        EXPECT_FALSE(local_browser(buf));
        sp.presented.resize(sp.presented.size() - 1);   // the frame of the Escape is the last but one
        static FrameBuffer ref;
        std::memset(ref.pixels, 0, sizeof ref.pixels);
        draw_text(ref, (FB_W - text_width(c.said.c_str())) / 2, 210, c.said.c_str(), 192, 192, 192, 255);
        int wrong = 0;
        for (int y = 210; y < 220; y++)
            for (int x = 0; x < FB_W; x++) wrong += shown(x, y) != ref.pixels[y * FB_W + x];
        EXPECT_EQ(wrong, 0);
        keep("Something", 1, 1000);
    }
}

// A write that fails shows why, and the dialog comes back holding the name typed: Enter once the way is clear
// keeps the simulation under it.
TEST_F(LocalScreens, AFailedWriteBringsTheDialogBackWithTheName) {
    paint(40, 60);
    fs::create_directories(root / "zubrik");
    std::ofstream(folder) << "a file where the folder should be";
    ASSERT_FALSE(make_folders(folder.string()));
    const std::string why = "Cannot make the folder " + folder.string() + " (" + std::strerror(errno) + ").";
    drive({
        {nullptr, [](ScriptedPlatform& s) { s.frame().text("Tower"); s.frame().key(KEY_RETURN); }},
        {[&] { return box_shows(why.c_str(), "Error:"); },
         [&](ScriptedPlatform& s) {
             fs::remove(folder);
             s.frame().key(KEY_RETURN).frame();   // dismissed, then the box's release wait
         }},
        {nullptr, [](ScriptedPlatform& s) { s.frame().frame().key(KEY_RETURN).frames(2); }},
    });
    std::string saved_as;
    ASSERT_TRUE(local_save_dialog(buf, &saved_as));
    EXPECT_EQ(saved_as, "Tower");
    EXPECT_TRUE(fs::exists(folder / "Tower.zubrik"));
}

TEST_F(LocalScreens, ASaveFileNamedOnTheCommandLine) {
    paint(7, 90);
    Bytes bytes = simulation_bytes();
    empty_simulation();
    fs::path file = root / "shared bridge.save";
    std::ofstream(file, std::ios::binary) << bytes;
    ASSERT_TRUE(open_save_file(buf, file.c_str()));
    EXPECT_EQ(simulation_bytes(), bytes);
    EXPECT_STREQ(current_save.save_name, "shared bridge");

    // A missing file, a folder and a damaged file: each says so and changes nothing.
    struct Case { fs::path path; std::string said; };
    std::ofstream(root / "bad.save", std::ios::binary) << "not a save";
    const Case cases[] = {
        {root / "missing.save", "Cannot open " + (root / "missing.save").string() + " (No such file or directory)."},
        {root, root.string() + " is not a simulation file."},
        {root / "bad.save", "This simulation is damaged and cannot be opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        sp.frame().frame().key(KEY_RETURN).frames(2);
        EXPECT_FALSE(open_save_file(buf, c.path.c_str()));
        EXPECT_TRUE(box_shows(c.said.c_str(), "Error:"));
        EXPECT_EQ(simulation_bytes(), bytes);
    }
}

}  // namespace
