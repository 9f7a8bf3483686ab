// The last session: written at quit, opened at the next start as it was, undoable, skipped with `fresh`, and a
// damaged file never costs more than an empty start.
#include <fstream>
#include <iterator>
#include "app/last_session.h"
#include "app/snapshot.h"
#include "app/undo.h"
#include "app_fixture.h"
#include "gfx/display.h"
#include "sim/paint.h"
#include "sim/signs.h"

namespace {

// A file that cannot be opened gives an empty string, since the stream then ends at once. Binary
// mode keeps the bytes comparable one for one.
std::string file_bytes(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class LastSession : public AppFixture {
protected:
    // The tests check, read and overwrite this file directly, so it must be the path app_exit
    // writes to.
    std::string path() { return (dir / "zubrik/saves/last-session").string(); }
    // A sandbox worth keeping: particles that ran a few frames, a wall, a sign, the pressure view.
    void make_a_session() {
        start();
        paint_box(100, 100, 200, 140, element_material(EL_WATR));
        paint_box(100, 300, 300, 304, wall_material(WALL_SOLID));
        signs[0] = Sign{50, 60, 0, "kept"};
        set_display_mode(DisplayMode::Pressure);
        // The script gets exactly as many frames as are run, because its end would read as a
        // request to close.
        sp.frames(3);
        run_frames(3);
    }
};

TEST_F(LastSession, QuitAndStartAgainBringsBackTheSameStateOneUndoFromEmpty) {
    make_a_session();
    std::vector<uint8_t> at_quit, reopened;
    snapshot_take(at_quit);
    app_exit();
    ASSERT_TRUE(std::filesystem::exists(path()));
    // The process lives on after app_exit, so its globals still hold the session. Emptying them
    // leaves the file as the source of what start brings back.
    particle_clear_all();
    signs_clear();

    start();
    snapshot_take(reopened);
    EXPECT_TRUE(reopened == at_quit);
    EXPECT_EQ(display_mode, DisplayMode::Pressure);
    EXPECT_STREQ(notice_text, "Your last session is back. Ctrl+Z empties the sandbox.\nF1 shows every key and mouse action.");
    EXPECT_EQ(loop.intro_timer, 0) << "a short notice instead of the whole intro";
    sp.frame().mods(MOD_LCTRL).key(KEY_Z, 26);
    run_frames(1);
    EXPECT_EQ(live_particles(), 0);
    EXPECT_STREQ(signs[0].text, "");
    EXPECT_STREQ(notice_text, "Undid: last session");
}

TEST_F(LastSession, FreshStartsEmptyAndLeavesTheFile) {
    make_a_session();
    app_exit();
    const std::string kept = file_bytes(path());
    start({"fresh"});
    EXPECT_EQ(live_particles(), 0);
    EXPECT_EQ(undo_step_count(), 0);
    app_exit();
    EXPECT_EQ(file_bytes(path()), kept) << "an unchanged fresh run does not overwrite the session";
}

TEST_F(LastSession, ADamagedFileStartsEmptyWithAMessageAndStaysAsItWas) {
    make_a_session();
    app_exit();
    const std::string good = file_bytes(path());
    // The third case is the magic and a single byte more; the fourth replaces the byte at index 8.
    // The last overwrites bytes 40..239 and keeps the length, so the size cannot give it away. It
    // needs a good file of at least 240 bytes, or substr throws.
    const std::string cases[] = {
        "",
        "not a session at all",
        std::string(LAST_SESSION_MAGIC, 8) + "\x01",
        std::string(LAST_SESSION_MAGIC, 8) + "\x09" + good.substr(9),   // unknown display mode
        good.substr(0, good.size() / 2),                                  // cut short
        good.substr(0, 40) + std::string(200, '\xAB') + good.substr(240), // damaged in the middle
    };
    for (const std::string& bytes : cases) {
        { std::ofstream(path(), std::ios::binary) << bytes; }
        // In the first round make_a_session's particles are still in memory, and they would spoil
        // the count of 0 below.
        particle_clear_all();
        testing::internal::CaptureStderr();
        start();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(live_particles(), 0) << bytes.size();
        EXPECT_NE(err.find("starting with an empty sandbox"), std::string::npos) << err;
        EXPECT_EQ(undo_step_count(), 0);
        EXPECT_EQ(file_bytes(path()), bytes) << "the damaged file is left for the user";
    }
}

TEST_F(LastSession, WrittenEveryMinuteWhileSomethingChanges) {
    start();
    // Times are passed in, so nothing waits. The start is not 0 so that a period counted from 0
    // would show: t0 + period - 1 is already 999 past one period from 0, yet must not write.
    const int64_t t0 = 1000;
    last_session_start(t0);
    EXPECT_FALSE(last_session_tick(t0 + LAST_SESSION_PERIOD_NS, path())) << "nothing changed";
    last_session_changed();
    EXPECT_FALSE(last_session_tick(t0 + LAST_SESSION_PERIOD_NS - 1, path()));
    EXPECT_TRUE(last_session_tick(t0 + LAST_SESSION_PERIOD_NS, path()));
    EXPECT_TRUE(std::filesystem::exists(path()));
    EXPECT_FALSE(last_session_tick(t0 + 3 * LAST_SESSION_PERIOD_NS, path())) << "written, and unchanged since";
}

}  // namespace
