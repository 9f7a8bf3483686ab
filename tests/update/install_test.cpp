// install_update over a copy of a probe program: a path longer than 128 characters read whole, the file
// replaced with mode 0755 and the replacement started with argument zero "zubrik-update"; a directory the
// program may not write to fails with the failure box and the update mark cleared again.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <string>
#include "update_fixture.h"

using namespace update_test;

namespace {

constexpr int SETUID_FAILED = 126;

struct ProbeRun {
    int exit_code = -1;
    std::string out;
};

// Runs program with one argument in cwd, as user uid when uid is not -1; at most 60 seconds.
ProbeRun run_program(const std::string& program, const std::string& arg, const std::string& cwd,
                     const std::string& record, int uid = -1) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (chdir(cwd.c_str()) != 0) _exit(125);
        setenv("UPDATE_RECORD", record.c_str(), 1);
        if (uid >= 0 && (setgid((gid_t)uid) != 0 || setuid((uid_t)uid) != 0)) _exit(SETUID_FAILED);
        execl(program.c_str(), "zubrik", arg.c_str(), (char*)nullptr);
        _exit(127);
    }
    close(pipe_fds[1]);
    ProbeRun run;
    for (int waited = 0; waited < 600; waited++) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char chunk[4096];
            ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
            if (n <= 0) break;
            run.out.append(chunk, (size_t)n);
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    for (int waited = 0; waited < 100 && waitpid(pid, &status, WNOHANG) == 0; waited++) usleep(100000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the probe did not finish";
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool copy_file(const std::string& from, const std::string& to) {
    std::string bytes = read_file(from);
    FILE* f = std::fopen(to.c_str(), "wb");
    if (!f || bytes.empty()) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok && chmod(to.c_str(), 0755) == 0;
}

// The last three bytes of the preferences file: the version that wrote it and the update flag.
std::string prefs_mark(const std::string& path) {
    std::string prefs = read_file(path);
    return prefs.size() < 3 ? "" : prefs.substr(prefs.size() - 3);
}

class InstallTest : public UpdateTest {};

TEST_F(InstallTest, LongPathIsReplacedAndTheNewProgramStarted) {
    std::string long_dir = dir;
    while (long_dir.size() <= 140) {
        long_dir += "/a-directory-with-a-rather-long-name";
        ASSERT_EQ(mkdir(long_dir.c_str(), 0755), 0);
    }
    const std::string target = long_dir + "/zubrik";
    ASSERT_GT(target.size(), 128u);
    ASSERT_TRUE(copy_file(UPDATE_PROBE_BIN, target));
    const std::string cwd = dir + "/work";
    ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);

    ProbeRun run = run_program(target, UPDATE_RECORDER_BIN, cwd, dir + "/record");
    EXPECT_EQ(run.out, "self: " + target + "\n") << "the whole path, then nothing: the process was replaced";
    EXPECT_EQ(run.exit_code, 0) << "the stand-in's own exit";
    EXPECT_EQ(read_file(dir + "/record"), "argc=1\nargv0=zubrik-update\n");
    EXPECT_EQ(read_file(target), read_file(UPDATE_RECORDER_BIN));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_FALSE(exists(target + "-update"));
    EXPECT_EQ(prefs_mark(cwd + "/zubrik.def"), std::string("\x18\x09\x01", 3)) << "the mark for the finaliser";
}

TEST_F(InstallTest, UnwritableDirectoryFailsAndClearsTheMark) {
    // Root may write anywhere, so as root the probe runs as an unprivileged user.
    int uid = -1;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        uid = nobody ? (int)nobody->pw_uid : 65534;
    }
    const std::string ro_dir = dir + "/read-only";
    const std::string cwd = dir + "/work";
    ASSERT_EQ(mkdir(ro_dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(cwd.c_str(), 0777), 0);
    ASSERT_EQ(chmod(cwd.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string target = ro_dir + "/zubrik";
    ASSERT_TRUE(copy_file(UPDATE_PROBE_BIN, target));
    ASSERT_EQ(chmod(ro_dir.c_str(), 0555), 0);

    ProbeRun run = run_program(target, UPDATE_RECORDER_BIN, cwd, dir + "/record", uid);
    chmod(ro_dir.c_str(), 0755);
    if (run.exit_code == SETUID_FAILED) GTEST_SKIP() << "cannot drop to an unprivileged user here";
    EXPECT_EQ(run.exit_code, 3) << run.out;
    EXPECT_NE(run.out.find("box: update failed\n"), std::string::npos) << run.out;
    EXPECT_EQ(read_file(target), read_file(UPDATE_PROBE_BIN)) << "the program is untouched";
    EXPECT_FALSE(exists(target + "-update"));
    EXPECT_FALSE(exists(dir + "/record"));
    EXPECT_EQ(prefs_mark(cwd + "/zubrik.def"), std::string("\x18\x09\x00", 3)) << "the mark written back to 0";
}

// The new program is written to a file of its own: a file or a link already at its name (left there, or
// placed to make the update write elsewhere) fails the update, and neither it nor what it points at changes.
TEST_F(InstallTest, ExistingFileOrLinkAtTheDownloadPathIsRefused) {
    const std::string cwd = dir + "/work";
    ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
    const std::string target = dir + "/zubrik";
    const std::string victim = dir + "/victim";
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "file");
        ASSERT_TRUE(copy_file(UPDATE_PROBE_BIN, target));
        FILE* f = std::fopen((link ? victim : target + "-update").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("left alone", f);
        std::fclose(f);
        if (link) {
            ASSERT_EQ(symlink(victim.c_str(), (target + "-update").c_str()), 0);
        }

        ProbeRun run = run_program(target, UPDATE_RECORDER_BIN, cwd, dir + "/record");
        EXPECT_EQ(run.exit_code, 3) << run.out;
        EXPECT_NE(run.out.find("box: update failed\n"), std::string::npos) << run.out;
        EXPECT_EQ(read_file(target), read_file(UPDATE_PROBE_BIN)) << "the program is untouched";
        EXPECT_EQ(read_file(link ? victim : target + "-update"), "left alone");
        struct stat st;
        ASSERT_EQ(lstat((target + "-update").c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), link);
        EXPECT_FALSE(exists(dir + "/record"));
        unlink((target + "-update").c_str());
    }
}

}  // namespace
