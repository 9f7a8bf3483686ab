// The settings file: what it reads, what it keeps, what a damaged one does, and that the HUD and the pace
// are remembered from one run to the next.
#include <fstream>
#include <iterator>
#include "app/settings.h"
#include "gfx/worker_pool.h"
#include "app_fixture.h"

namespace {

// Reads in binary mode so that line ends and control bytes compare exactly as stored. A file that
// cannot be opened gives an empty string, the same as an empty file, so tests that care about
// absence ask the file system instead.
std::string file_bytes(const char* name) {
    std::ifstream f(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(SettingsParse, ReadsKnownKeysAndRejectsWhatItCannotRead) {
    // The text is a std::string with an explicit length in the NUL case: a plain C string would
    // end at the NUL byte and the parser would never see it. An error_line of 0 means the text was
    // accepted.
    struct Case { const char* what; std::string text; int pace; bool hud; int error_line; };
    const Case cases[] = {
        {"empty", "", 60, false, 0},
        {"both keys", "pace = 120\nhud = 1\n", 120, true, 0},
        {"spacing, comments, CRLF", "# mine\r\n\n  pace=15 \r\nhud\t=\t0\r\n", 15, false, 0},
        {"unknown keys are fine", "colour.theme = dark\npace = 0\n", 0, false, 0},
        {"no equals sign", "pace = 30\nrubbish\n", 60, false, 2},
        {"pace out of range", "pace = 1001\n", 60, false, 1},
        {"pace not a number", "pace = fast\n", 60, false, 1},
        {"hud not 0 or 1", "hud = yes\n", 60, false, 1},
        {"bad key", "Pace = 30\n", 60, false, 1},
        {"NUL byte", std::string("pace = 30\n\0\n", 12), 60, false, 1},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so the parser has to store a line number on success
        // too, namely 0.
        int line = -1;
        SettingsFile f = settings_parse(c.text, &line);
        EXPECT_EQ(f.values.pace, c.pace) << c.what;
        EXPECT_EQ(f.values.hud, c.hud) << c.what;
        EXPECT_EQ(line, c.error_line) << c.what;
        EXPECT_EQ(f.damaged, c.error_line != 0) << c.what;
    }
}

// A stored count of 0 means automatic, but only the word auto or a missing line may produce it: a
// literal "threads = 0" is damage, as is 9, one above the largest count accepted here.
TEST(SettingsParse, ThreadsAreAutomaticOrACountThePoolCanHave) {
    struct Case { const char* text; int threads; bool damaged; };
    const Case cases[] = {
        {"", 0, false},
        {"threads = auto\n", 0, false},
        {"threads = 1\n", 1, false},
        {"threads = 8\n", 8, false},
        {"threads = 0\n", 0, true},
        {"threads = 9\n", 0, true},
        {"threads = many\n", 0, true},
        {"threads =\n", 0, true},
    };
    for (const Case& c : cases) {
        int line = -1;
        SettingsFile f = settings_parse(c.text, &line);
        EXPECT_EQ(f.values.threads, c.threads) << c.text;
        EXPECT_EQ(f.damaged, c.damaged) << c.text;
    }
    // The stored 0 is turned into a real count only here, by asking the pool; an explicit 3 passes
    // through unchanged.
    EXPECT_EQ(settings_frame_threads(Settings{60, false, 0}), worker_pool_automatic_threads());
    EXPECT_EQ(settings_frame_threads(Settings{60, false, 3}), 3);
}

class SettingsFileTest : public AppFixture {};

TEST_F(SettingsFileTest, TheThreadsLineIsKeptAndTheAppRunsOnThatMany) {
    { std::ofstream(SETTINGS_FILE) << "threads = 2\nhud = 0\n"; }
    start();
    EXPECT_EQ(worker_pool_threads(), 2);
    // The H key flips the HUD from the file's 0 to 1, which gives the exit something to write.
    sp.frame().key(KEY_H);
    run_frames(1);
    app_exit();
    EXPECT_EQ(worker_pool_threads(), 1) << "the workers are stopped at exit";
    // Known keys are updated on the line where they stood, and pace, which the file did not have,
    // is added at the end with its default.
    EXPECT_EQ(file_bytes(SETTINGS_FILE), "threads = 2\nhud = 1\npace = 60\n");
}

TEST_F(SettingsFileTest, WritingKeepsUnknownKeysAndCommentsInTheirPlaces) {
    { std::ofstream(SETTINGS_FILE) << "# written by hand\nfuture.key = some value\nhud = 0\n"; }
    SettingsFile f = settings_read(SETTINGS_FILE);
    f.values.hud = true;
    f.values.pace = 30;
    ASSERT_TRUE(settings_write(f, SETTINGS_FILE));
    EXPECT_EQ(file_bytes(SETTINGS_FILE), "# written by hand\nfuture.key = some value\nhud = 1\npace = 30\n");
    // No temporary file may stay beside the settings after a successful write.
    EXPECT_FALSE(std::filesystem::exists(std::string(SETTINGS_FILE) + ".tmp"));
}

TEST_F(SettingsFileTest, ADamagedFileGivesTheDefaultsAMessageAndIsKeptAside) {
    const std::string damaged = "pace = 30\n\x01\x02 garbage\n";
    { std::ofstream(SETTINGS_FILE) << damaged; }
    // Capturing has to begin before start(), because the damage is reported while the app starts.
    testing::internal::CaptureStderr();
    start();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("zubrik.conf is damaged at line 2"), std::string::npos) << err;
    // The valid first line asked for 30, so 60 shows that nothing from a damaged file is used.
    EXPECT_EQ(frame_pace, 60);
    sp.frame().key(KEY_H);
    run_frames(1);
    app_exit();
    EXPECT_EQ(file_bytes("zubrik.conf.damaged"), damaged);
    // The new file is built from the defaults plus the HUD change; neither the old pace nor the
    // garbage is carried over.
    EXPECT_EQ(file_bytes(SETTINGS_FILE), "pace = 60\nhud = 1\n");
}

TEST_F(SettingsFileTest, HudAndPaceAreRememberedAndTheFileIsOnlyWrittenOnAChange) {
    start();
    sp.frame();
    run_frames(1);
    app_exit();
    EXPECT_FALSE(std::filesystem::exists(SETTINGS_FILE)) << "nothing changed, nothing written";

    start();
    // The two keys arrive in separate frames, hence two frames to run. Minus takes the pace from
    // 60 to 30, which the next start must read back.
    sp.frame().key(KEY_H).frame().key(KEY_MINUS);
    run_frames(2);
    app_exit();
    start();
    EXPECT_TRUE(loop.hud);
    EXPECT_EQ(frame_pace, 30);
    app_exit();
    start({"fps:200"});
    EXPECT_EQ(frame_pace, 200) << "the argument wins for this run";
    app_exit();
    EXPECT_EQ(settings_read(SETTINGS_FILE).values.pace, 30) << "and is not remembered";
}

}  // namespace
