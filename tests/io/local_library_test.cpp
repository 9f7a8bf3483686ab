// The local library's files: save, list, read and delete round trips, names that are not safe file names,
// and torn or hostile files in saves/, which are left out of the list with a reason and never crash it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include "io/local_library.h"
#include "io_fixture.h"

namespace {

namespace fs = std::filesystem;

// Points XDG_DATA_HOME into the test's temporary directory, so the library works in
// <dir>/data/zubrik/saves and not in the user's own data folder. That folder does not exist until
// the first write.
class LocalLibrary : public IoTest {
protected:
    void SetUp() override {
        // Must come first: it creates the directory that dir names, which the paths below are
        // built from.
        IoTest::SetUp();
        const char* old = std::getenv("XDG_DATA_HOME");
        old_xdg = old ? old : "";
        // Kept beside the string so that TearDown can tell a variable that was unset from one that
        // was set but empty.
        had_xdg = old != nullptr;
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        folder = dir / "data" / "zubrik" / "saves";
    }
    void TearDown() override {
        had_xdg ? setenv("XDG_DATA_HOME", old_xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
        IoTest::TearDown();
    }
    // A whole-area save with a row of `dust` DUST particles.
    static Bytes scene(int dust) {
        // Resets before and after, so the save holds nothing but the dust and the caller gets an
        // empty simulation back. Different dust counts give saves whose bytes can be told apart.
        reset_simulation();
        for (int i = 0; i < dust; i++) put_particle(i, EL_DUST, 10.0f + i, 20.0f);
        int n = 0;
        uint8_t* s = save_write(0, 0, SIM_W, SIM_H, &n);
        Bytes out(s, s + n);
        std::free(s);
        reset_simulation();
        return out;
    }
    static void write(const std::string& name, const Bytes& b) {
        std::string error;
        ASSERT_TRUE(local_save_write(name, b.data(), (int)b.size(), &error)) << error;
    }
    static void set_time(const fs::path& p, time_t seconds) {
        // Sets access and modification time alike; on a link it would change the link and not the
        // target.
        timespec t[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
    }
    std::set<std::string> files_in(const fs::path& p) const {
        std::set<std::string> out;
        // Lists folders as well as files, with paths relative to p, so one set comparison shows
        // both missing and unexpected entries.
        for (const auto& e : fs::recursive_directory_iterator(p)) out.insert(fs::relative(e.path(), p).string());
        return out;
    }
    std::string old_xdg;
    bool had_xdg = false;
    fs::path folder;
};

TEST_F(LocalLibrary, SaveListOpenAndDeleteRoundTrip) {
    EXPECT_EQ(local_saves_folder(), folder.string());
    EXPECT_TRUE(local_library_list().saves.empty()) << "no folder yet is an empty library";
    Bytes bridge = scene(30), tower = scene(5);
    write("Bridge", bridge);
    write("Tower", tower);
    // The two writes can fall so close together that their own times would not order them;
    // explicit times make Tower the newer one.
    set_time(folder / "Bridge.zubrik", 1000);
    set_time(folder / "Tower.zubrik", 2000);
    EXPECT_EQ(file_bytes((folder / "Bridge.zubrik").c_str()), bridge) << "the very bytes an upload carries";

    LocalListing l = local_library_list();
    ASSERT_EQ(l.saves.size(), 2u);
    EXPECT_TRUE(l.skipped.empty());
    EXPECT_EQ(l.saves[0].name, "Tower");   // newest first
    EXPECT_EQ(l.saves[1].name, "Bridge");
    EXPECT_EQ(l.saves[1].preview_w, SIM_W / LOCAL_PREVIEW_SCALE);
    EXPECT_EQ(l.saves[1].preview_h, SIM_H / LOCAL_PREVIEW_SCALE);
    int length = 0;
    uint8_t* back = local_save_read(l.saves[1], &length);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Bytes(back, back + length), bridge);
    std::free(back);

    // The same name again replaces the file; then deleting leaves the other.
    write("Bridge", tower);
    EXPECT_EQ(file_bytes((folder / "Bridge.zubrik").c_str()), tower);
    std::string error;
    // l is still the listing from before the replacement, so its entry 1 names Bridge, whose file
    // now holds the other bytes.
    ASSERT_TRUE(local_save_delete(l.saves[1], &error)) << error;
    l = local_library_list();
    ASSERT_EQ(l.saves.size(), 1u);
    EXPECT_EQ(l.saves[0].name, "Tower");
    EXPECT_EQ(files_in(folder), std::set<std::string>{"Tower.zubrik"}) << "no temporary left behind";
}

TEST_F(LocalLibrary, NamesThatAreNotSafeFileNamesStayInsideTheFolderAndComeBackAsTyped) {
    // Covers separators, parent folders, control characters, a leading dot, dash or space, percent
    // signs, bytes beyond ASCII and the longest name allowed.
    const std::string names[] = {
        "a/b", "..", "../../escape", "x\x01y\x7f", ".hidden", "100%", "a%2Fb", "-rf", " lead", "tab\there",
        "\xc3\xa9t\xc3\xa9", std::string(LOCAL_NAME_MAX, 'w'),
    };
    Bytes b = scene(1);
    std::set<std::string> files;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string file = local_save_file_name(name);
        ASSERT_FALSE(file.empty());
        // The encoded name must be a single path component that is neither hidden nor readable as
        // a command option, made of printable ASCII and within the usual limit of 255 bytes.
        EXPECT_EQ(file.find('/'), std::string::npos);
        EXPECT_NE(file[0], '.');
        EXPECT_NE(file[0], '-');
        EXPECT_LT(file.size(), 256u);
        for (unsigned char c : file) EXPECT_TRUE(c >= 32 && c < 127) << (int)c;
        std::string back;
        ASSERT_TRUE(local_save_name_of(file, &back));
        // Decoding has to give the typed name exactly, since the listing shows names recovered
        // from the files.
        EXPECT_EQ(back, name);
        files.insert(file);
        write(name, b);
    }
    // The set would be smaller if two names shared a file. "a/b" and "a%2Fb" are the close pair:
    // they would meet if a slash became %2F while a typed percent sign stayed as it is.
    EXPECT_EQ(files.size(), std::size(names)) << "different names, different files";
    std::set<std::string> expected{"zubrik", "zubrik/saves"};
    for (const std::string& f : files) expected.insert("zubrik/saves/" + f);
    // Compares the whole data folder, so a file written beside or above saves/ would show up as an
    // extra entry.
    EXPECT_EQ(files_in(dir / "data"), expected) << "nothing outside the folder";
    std::set<std::string> listed;
    for (const LocalSave& s : local_library_list().saves) listed.insert(s.name);
    EXPECT_EQ(listed, std::set<std::string>(std::begin(names), std::end(names)));
    // Empty and too long names are refused before any path is made.
    for (const std::string& bad : {std::string(), std::string(LOCAL_NAME_MAX + 1, 'w')}) {
        // An empty file name is how the encoder reports a refusal.
        EXPECT_EQ(local_save_file_name(bad), "");
        std::string error;
        EXPECT_FALSE(local_save_write(bad, b.data(), (int)b.size(), &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(LocalLibrary, AFolderThatCannotBeMadeIsSaidAndNothingIsWritten) {
    // The temporary stream is closed at the end of the statement, leaving a plain file where a
    // parent folder of saves/ would have to be made.
    std::ofstream(dir / "data") << "a file where the data folder should be";
    Bytes b = scene(1);
    std::string error;
    EXPECT_FALSE(local_save_write("Bridge", b.data(), (int)b.size(), &error));
    // rfind with position 0 tests only the start of the text, so the reason inside the parentheses
    // is left open.
    EXPECT_EQ(error.rfind("Cannot make the folder " + folder.string() + " (", 0), 0u) << error;
    EXPECT_TRUE(local_library_list().saves.empty());
}

TEST_F(LocalLibrary, TornAndHostileFilesAreLeftOutWithAReason) {
    Bytes good = scene(10);
    // Written through the library first, because that also creates the folder the raw writes below
    // need.
    write("Good", good);
    // Writes straight into the folder, bypassing local_save_write, so that file names and contents
    // the library would not produce can be placed there.
    auto put = [&](const std::string& file, const Bytes& bytes) {
        std::ofstream(folder / file, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    };
    put("Torn.zubrik", Bytes(good.begin(), good.begin() + (long)good.size() / 2));
    put("Garbage.zubrik", Bytes(300, 0xAB));
    put("Empty.zubrik", Bytes());
    put("a%2f.zubrik", good);     // a spelling our encoder never makes
    put("%ZZ.zubrik", good);
    ASSERT_EQ(symlink((folder / "Good.zubrik").c_str(), (folder / "Link.zubrik").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/target", (folder / "Dangling.zubrik").c_str()), 0);
    fs::create_directory(folder / "Folder.zubrik");
    {
        int fd = open((folder / "Huge.zubrik").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Extends the file to one byte over the limit without writing any data, so the size check
        // is reached cheaply.
        ASSERT_EQ(ftruncate(fd, (off_t)LOCAL_SAVE_MAX_BYTES + 1), 0);
        close(fd);
    }
    // Not ours: never looked at, never reported.
    put("last-session", good);
    put(".Good.zubrik.123-0.tmp", good);
    put(".Hidden.zubrik", good);

    LocalListing l = local_library_list();
    ASSERT_EQ(l.saves.size(), 1u);
    EXPECT_EQ(l.saves[0].name, "Good");
    std::set<std::string> skipped;
    // A skipped line reads "file: reason"; the part before the colon is the file name.
    for (const std::string& line : l.skipped) skipped.insert(line.substr(0, line.find(':')));
    EXPECT_EQ(skipped, (std::set<std::string>{"Torn.zubrik", "Garbage.zubrik", "Empty.zubrik", "a%2f.zubrik",
                                              "%ZZ.zubrik", "Link.zubrik", "Dangling.zubrik", "Folder.zubrik",
                                              "Huge.zubrik"}));
    // Demands at least one character after the colon and space. For "Torn.zubrik" the colon is at
    // 11, so the line must be longer than 13.
    for (const std::string& line : l.skipped) EXPECT_GT(line.size(), line.find(':') + 2) << "a reason: " << line;
    // Reading a listed save through a link put in its place afterwards is refused.
    fs::remove(folder / "Good.zubrik");
    ASSERT_EQ(symlink((folder / "Garbage.zubrik").c_str(), (folder / "Good.zubrik").c_str()), 0);
    int length = 0;
    // l was taken while Good.zubrik was a regular file, so the refusal has to come from a check
    // made at reading time and not from the listing.
    EXPECT_EQ(local_save_read(l.saves[0], &length), nullptr);
}

}  // namespace
