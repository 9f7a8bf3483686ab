// The player's interface against zubrik-sim: the same save, frames, display mode and strokes give the same
// pixels, state and save bytes; damaged saves give a result code; the palette table.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "player/player_api.h"
#include "sim/state_dump.h"
#include "sim/tools.h"
#include "support/read_file.h"

namespace {

// Runs the same saves and strokes through the zk_ calls in this process and through zubrik-sim as
// a child process, and asks for byte-equal pictures, saves and state dumps. The fixture gives a
// test its own folder: sim() writes the reference files there, load() hands a save from it to the
// player, and ppm_as_rgba() and player_pixels() bring both pictures into one layout. The player's
// state belongs to the process, so a test loads a save before it steps or paints. The palette test
// needs neither folder nor save.
const std::string SIM = ZUBRIK_BINARY_DIR "/tools/zubrik-sim/zubrik-sim";
// 208896 pixels: 626688 bytes in a PPM at 3 a pixel, 835584 in the player's picture at 4.
constexpr size_t PIXELS = 544 * 384;
const std::string PPM_HEADER = "P6\n544 384\n255\n";

class PlayerTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        dir = (std::filesystem::temp_directory_path() / ("zubrik_player_" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Runs zubrik-sim with the arguments in the test's folder; true when it exits 0.
    bool sim(const std::string& args) const {
        // The cd makes the bare file names in the arguments land in the test's folder. Error
        // output is dropped, so a failed run shows up as false and nothing more.
        return std::system(("cd '" + dir + "' && '" + SIM + "' " + args + " 2>/dev/null").c_str()) == 0;
    }
    // Loads a file of the test's folder into the player; the save reader's result.
    int load(const std::string& name) const {
        const std::string bytes = read_file(path(name));
        return zk_load((const uint8_t*)bytes.data(), (uint32_t)bytes.size());
    }
    // The pixels of a PPM zubrik-sim wrote, as the player's R, G, B, 255 bytes.
    std::vector<uint8_t> ppm_as_rgba(const std::string& name) const {
        const std::string ppm = read_file(path(name));
        std::vector<uint8_t> rgba;
        // A file of the wrong size or header gives an empty vector. That can never equal the
        // player's picture, so the comparison fails instead of reading past the end of a short
        // file.
        if (ppm.size() != PPM_HEADER.size() + 3 * PIXELS || ppm.compare(0, PPM_HEADER.size(), PPM_HEADER) != 0)
            return rgba;
        for (size_t i = 0; i < PIXELS; i++) {
            // The header is 15 bytes, so channel c of pixel i lies at 15 + 3 * i + c.
            for (int c = 0; c < 3; c++) rgba.push_back((uint8_t)ppm[PPM_HEADER.size() + 3 * i + c]);
            rgba.push_back(255);
        }
        return rgba;
    }
    // Two pointers in the braces pick the vector's range constructor, which copies the bytes;
    // later steps do not change the result.
    std::vector<uint8_t> player_pixels() const { return {zk_pixels(), zk_pixels() + 4 * PIXELS}; }
};

TEST_F(PlayerTest, PlaysASaveFrameForFrameAsZubrikSimInEveryDisplayMode) {
    ASSERT_TRUE(sim("--scene lab --frames 40 --save lab.sav"));
    ASSERT_TRUE(sim("--scene mixed --frames 5 --save mixed.sav"));
    struct Case {
        const char* save;
        int mode;
        int frames;
    };
    for (const Case& c : {Case{"lab.sav", 3, 60}, Case{"lab.sav", 0, 25}, Case{"lab.sav", 1, 25}, Case{"lab.sav", 2, 25},
                          Case{"mixed.sav", 3, 20}, Case{"mixed.sav", 2, 7}}) {
        SCOPED_TRACE(std::string(c.save) + " mode " + std::to_string(c.mode));
        // One reference run serves both player runs below.
        ASSERT_TRUE(sim(std::string("--load ") + c.save + " --display-mode " + std::to_string(c.mode) + " --frames " +
                        std::to_string(c.frames) + " --ppm out.ppm --save out.sav"));
        // Twice in one process: the second run starts from the same state as a fresh one.
        for (int run = 0; run < 2; run++) {
            ASSERT_EQ(load(c.save), 0);
            zk_set_display_mode(c.mode);
            zk_step((uint32_t)c.frames);
            // Frames count from the load, not from the save's past: lab.sav was written after 40
            // frames, yet 60 steps give 60.
            EXPECT_EQ(zk_frame(), (uint32_t)c.frames);
            EXPECT_EQ(zk_display_mode(), c.mode);
            EXPECT_TRUE(player_pixels() == ppm_as_rgba("out.ppm")) << "run " << run;
        }
        uint32_t len = 0;
        // The caller owns the returned buffer and gives it back with zk_free.
        uint8_t* saved = zk_save(&len);
        ASSERT_NE(saved, nullptr);
        // Built with its length, because a save is binary and may hold zero bytes.
        EXPECT_TRUE(std::string((const char*)saved, len) == read_file(path("out.sav")));
        zk_free(saved);
    }
}

TEST_F(PlayerTest, StrokesGiveTheStateOfTheSamePaintScript) {
    ASSERT_TRUE(sim("--scene lab --frames 10 --save start.sav"));
    // The zk_ calls below repeat this script line by line; a change to one needs the same change
    // in the other.
    const char* script =
        "press 100 60 2 3\nmove 180 90\nmove 260 80\nrelease\npaused 2\n"
        "press 300 200 31 0\nmove 330 230\nrelease\nstep 12\n"
        "press 50 350 4 6\nmove 40 370\nmove 700 -20\nrelease\nmove 10 10\nstep 3\n";
    FILE* f = std::fopen(path("strokes.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script, f);
    std::fclose(f);
    ASSERT_TRUE(sim("--load start.sav --frames 5 --paint-script strokes.txt --ppm out.ppm --dump-state out.zst"));

    ASSERT_EQ(load("start.sav"), 0);
    zk_step(5);
    zk_paint_press(100, 60, 2, 3);
    zk_paint_move(180, 90);
    zk_paint_move(260, 80);
    zk_paint_release();
    zk_step_paused(2);
    zk_paint_press(300, 200, 31, 0);
    zk_paint_move(330, 230);
    zk_paint_release();
    zk_step(12);
    zk_paint_press(50, 350, 4, 99);   // the radius is clamped to the largest brush
    zk_paint_move(40, 370);
    zk_paint_move(700, -20);
    zk_paint_release();
    zk_paint_move(10, 10);            // no stroke held: paints nothing
    zk_step(3);
    // 5 + 12 + 3 steps; the 2 paused ones do not count as frames.
    EXPECT_EQ(zk_frame(), 20u);
    EXPECT_TRUE(player_pixels() == ppm_as_rgba("out.ppm"));
    // Pixels can agree while hidden state differs, so the whole state is compared as well.
    ASSERT_EQ(state_dump_write(path("player.zst").c_str()), STATE_OK);
    EXPECT_TRUE(read_file(path("player.zst")) == read_file(path("out.zst")));
}

TEST_F(PlayerTest, ABrokenSaveGivesItsResultAndLeavesAnEmptySandbox) {
    ASSERT_TRUE(sim("--scene lab --frames 1 --save lab.sav"));
    const std::string good = read_file(path("lab.sav"));
    std::string truncated = good.substr(0, good.size() / 2);
    std::string flipped = good;
    // XOR with a mask that is not zero changes the byte whatever its value was.
    flipped[flipped.size() / 2] ^= 0x5A;
    std::string newer = good;
    newer[4] = 99;   // a version byte of the header from the future
    for (const std::string& bytes : {truncated, flipped, newer, std::string("not a save at all"), std::string()}) {
        // A good save is loaded and stepped before each bad one, so that the zeros below come from
        // the failed load and not from a sandbox that was empty already.
        ASSERT_EQ(load("lab.sav"), 0);
        zk_step(1);
        ASSERT_GT(zk_live(), 0u);
        const int rc = zk_load((const uint8_t*)bytes.data(), (uint32_t)bytes.size());
        EXPECT_NE(rc, 0);
        EXPECT_STRNE(zk_load_message(rc), "");
        EXPECT_EQ(zk_live(), 0u);
        EXPECT_EQ(zk_frame(), 0u);
    }
    // A null pointer has to be refused even when the length claims there are bytes.
    EXPECT_NE(zk_load(nullptr, 10), 0);
    EXPECT_STREQ(zk_load_message(0), "");
    // A code outside the known results still has a message; 0, the success, has none.
    EXPECT_STRNE(zk_load_message(77), "");
}

TEST(PlayerPalette, NamesTipsColoursAndKindsOfEveryTool) {
    ASSERT_EQ(zk_tool_count(), TOOL_COUNT);
    EXPECT_STREQ(zk_tool_name(0), "eraser");
    EXPECT_STREQ(zk_tool_name(1), "DUST");
    EXPECT_STREQ(zk_tool_tip(2), "Water: Liquid. Conducts electricity. Freezes. Extinguishes fires.");
    EXPECT_EQ(zk_tool_kind(1), 0);
    EXPECT_EQ(zk_tool_kind(TOOL_WALL_FIRST), 1);
    EXPECT_EQ(zk_tool_kind(TOOL_SIGN), 2);
    EXPECT_EQ(zk_tool_colour(tool_index(ToolKind::Wall, WALL_CONDUCTOR)), 0xC0C0C0u);
    for (int t = 0; t < zk_tool_count(); t++) {
        EXPECT_STRNE(zk_tool_name(t), "") << t;
        EXPECT_STRNE(zk_tool_tip(t), "") << t;
    }
    // -1 and TOOL_COUNT are the first indexes outside either end of the table.
    for (int off : {-1, TOOL_COUNT, 1000}) {
        EXPECT_EQ(zk_tool_kind(off), -1);
        EXPECT_STREQ(zk_tool_name(off), "");
        EXPECT_STREQ(zk_tool_tip(off), "");
        EXPECT_EQ(zk_tool_colour(off), 0u);
    }
    EXPECT_EQ(zk_brush_radius_max(), 6);
}

}  // namespace
