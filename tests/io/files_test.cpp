// The atomic file writer and the helpers beside it: replacing files whole, refusing links and folders,
// leaving no temporary behind, the owner-only mode, folder creation and the data folder's location.
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include "io/files.h"
#include "io/prefs.h"
#include "io_fixture.h"

namespace {

using Files = IoTest;

// A file that cannot be read gives an empty string, just as an empty file does.
std::string text_of(const char* path) {
    Bytes b = file_bytes(path);
    return std::string(b.begin(), b.end());
}

// Names in the working directory other than the ones given: what a writer left behind.
std::vector<std::string> leftovers(std::initializer_list<std::string> expected) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        std::string name = e.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
    }
    return out;
}

// lstat reports on a link itself and not on its target; the mask drops the file type bits.
mode_t mode_of(const char* path) {
    struct stat st;
    EXPECT_EQ(lstat(path, &st), 0);
    return st.st_mode & 0777;
}

TEST_F(Files, ReplacesTheWholeFileAndLeavesNoTemporary) {
    ASSERT_TRUE(atomic_write_file("f", std::string("a much longer first version")));
    // The second text is shorter on purpose: an overwrite in place would leave the tail of the
    // first one behind.
    ASSERT_TRUE(atomic_write_file("f", std::string("short")));
    EXPECT_EQ(text_of("f"), "short");
    ASSERT_TRUE(atomic_write_file("empty", std::string()));
    EXPECT_EQ(file_bytes("empty"), Bytes{});
    EXPECT_EQ(leftovers({"f", "empty"}), std::vector<std::string>{});
}

TEST_F(Files, SharedFilesFollowTheUmaskPrivateOnesAreOwnerOnly) {
    // A fixed umask makes the result independent of the caller's: 0666 without 022 is 0644. It is
    // put back before the modes are checked.
    mode_t old = umask(022);
    EXPECT_TRUE(atomic_write_file("shared", std::string("x")));
    EXPECT_TRUE(atomic_write_file("private", std::string("x"), FileAccess::PRIVATE));
    umask(old);
    EXPECT_EQ(mode_of("shared"), 0644u);
    EXPECT_EQ(mode_of("private"), 0600u);
}

TEST_F(Files, RefusesALinkAFolderOrAMissingFolderAndChangesNothing) {
    write_file("target", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(symlink("target", "link"), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    mkdir("folder", 0755);
    // In order: a link to a file, a link to nothing, a folder, a path whose parent does not exist,
    // and an empty path.
    for (const char* path : {"link", "dangling", "folder", "missing/f", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(atomic_write_file(path, std::string("new")));
    }
    EXPECT_EQ(text_of("target"), "old");
    EXPECT_TRUE(std::filesystem::is_symlink("link"));
    // A write that followed the dangling link would have created this file.
    EXPECT_FALSE(std::filesystem::exists("nowhere"));
    EXPECT_EQ(leftovers({"target", "link", "dangling", "folder"}), std::vector<std::string>{});
}

TEST_F(Files, PreferencesAreNotWrittenThroughALink) {
    write_file("elsewhere", Bytes{'k', 'e', 'e', 'p'});
    // The link sits at the very path prefs_write opens, so following it would overwrite
    // "elsewhere".
    ASSERT_EQ(symlink("elsewhere", PREFS_FILE), 0);
    Preferences p;
    prefs_defaults(p);
    EXPECT_FALSE(prefs_write(p, 0));
    EXPECT_EQ(text_of("elsewhere"), "keep");
}

TEST_F(Files, ReadWholeFile) {
    write_file("f", Bytes{1, 2, 3});
    EXPECT_EQ(file_bytes("f"), (Bytes{1, 2, 3}));
    write_file("empty", Bytes{});
    // Starts at a non-zero value to prove that the call itself stores the 0. An empty file yields
    // a non-null pointer, which tells it apart from a failed read.
    int len = 7;
    uint8_t* d = read_whole_file("empty", &len);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(len, 0);
    std::free(d);
    EXPECT_EQ(read_whole_file("missing", &len), nullptr);
    EXPECT_EQ(read_whole_file(".", &len), nullptr);  // a directory
}

TEST_F(Files, MakeFoldersCreatesParentsAndRefusesAFileInTheWay) {
    EXPECT_TRUE(make_folders("a/b/c"));
    // Repeats the path with a trailing slash when the folders already exist; both must count as
    // success.
    EXPECT_TRUE(make_folders("a/b/c/"));
    EXPECT_TRUE(std::filesystem::is_directory("a/b/c"));
    write_file("file", Bytes{1});
    // A plain file blocks the path both as its last part and as a parent.
    EXPECT_FALSE(make_folders("file"));
    EXPECT_FALSE(make_folders("file/sub"));
    EXPECT_TRUE(make_folders((dir / "abs" / "x").string()));
}

// An XDG_DATA_HOME that is relative or empty is passed over in favour of HOME, and with neither
// variable set the folder lies under the current directory. It uses no fixture because no file is
// touched.
TEST(DataFolder, ComesFromXdgDataHomeElseHome) {
    const struct {
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/data", "/home/u", "/data/zubrik"},
        {"relative", "/home/u", "/home/u/.local/share/zubrik"},
        {"", "/home/u", "/home/u/.local/share/zubrik"},
        {nullptr, "/home/u", "/home/u/.local/share/zubrik"},
        {nullptr, nullptr, "./zubrik"},
    };
    // The values are copied into strings because setenv and unsetenv may invalidate the pointers
    // getenv returned.
    std::string old_xdg = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    std::string old_home = getenv("HOME") ? getenv("HOME") : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(user_data_folder(), c.expected);
    }
    // An empty saved string stands for a variable that was not set, so it is removed again.
    old_xdg.empty() ? unsetenv("XDG_DATA_HOME") : setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
    old_home.empty() ? unsetenv("HOME") : setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
