// zubrik-server's update commands against the client: keygen and publish write a package and signature that
// the server serves on loopback and the client downloads, verifies and unpacks to the very executable.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <string>
#include "update_fixture.h"

using namespace update_test;

namespace {

// Runs zubrik-server with arguments, standard output captured; at most 60 seconds.
int run_server_command(const std::vector<std::string>& args, std::string* out) {
    std::string cmd = "'" ZUBRIK_SERVER_BIN "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd = "timeout 60 " + cmd + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char chunk[4096];
    size_t n;
    out->clear();
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out->append(chunk, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// zubrik-server serving a data directory on a free loopback port, stopped with the fixture.
struct ServedDir {
    pid_t pid = -1;
    std::string url;
    explicit ServedDir(const std::string& data) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            int null_fd = open("/dev/null", O_WRONLY);   // the request log
            if (null_fd >= 0) dup2(null_fd, 2);
            execl(ZUBRIK_SERVER_BIN, "zubrik-server", "--data", data.c_str(), "--listen", "127.0.0.1:0",
                  (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string line;
        for (int waited = 0; waited < 300 && line.find('\n') == std::string::npos; waited++) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c[256];
            ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0) break;
            line.append(c, (size_t)n);
        }
        close(fds[0]);
        const std::string prefix = "zubrik-server: listening on ";
        size_t at = line.find(prefix);
        if (at != std::string::npos) url = line.substr(at + prefix.size(), line.find('\n', at) - at - prefix.size());
    }
    ~ServedDir() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
    }
};

class ServerPublishTest : public UpdateTest {};

TEST_F(ServerPublishTest, PublishedPackageDownloadsVerifiedFromTheServer) {
    const std::string data = dir + "/data";
    std::string out;
    ASSERT_EQ(run_server_command({"--data", data, "publish", UPDATE_RECORDER_BIN, "24.10"}, &out), 1)
        << "no key pair yet";
    EXPECT_FALSE(exists(data + "/version.txt"));
    ASSERT_EQ(run_server_command({"--data", data, "keygen"}, &out), 0);
    const std::string public_hex = out.substr(0, out.find('\n'));
    EXPECT_EQ(public_hex.size(), 64u);
    EXPECT_EQ(read_file(data + "/update-signing.pub"), public_hex + "\n");
    struct stat st;
    ASSERT_EQ(stat((data + "/update-signing.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the secret key is its owner's alone";
    const std::string secret = read_file(data + "/update-signing.key");
    EXPECT_EQ(run_server_command({"--data", data, "keygen"}, &out), 1) << "an existing key pair stays";
    EXPECT_EQ(read_file(data + "/update-signing.key"), secret);
    ASSERT_EQ(run_server_command({"--data", data, "publish", UPDATE_RECORDER_BIN, "24.10"}, &out), 0);
    EXPECT_EQ(read_file(data + "/version.txt"), "24.10\n");
    EXPECT_EQ(run_server_command({"--data", data, "publish", UPDATE_RECORDER_BIN, "24"}, &out), 2);

    ServedDir server(data);
    ASSERT_FALSE(server.url.empty());
    int status = 0, length = 0;
    char* version = http_get((server.url + "/zubrik/version.txt").c_str(), &status, &length);
    EXPECT_EQ(status, 200);
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version, "24.10");
    std::free(version);

    server_config_reset();
    char prog[] = "zubrik";
    std::string server_arg = "server:" + server.url, key_arg = "update-key:" + public_hex;
    char* argv[] = {prog, server_arg.data(), key_arg.data(), nullptr};
    server_config_init(3, argv);
    update_config_init(3, argv);
    ASSERT_EQ(std::string(update_url()), server.url + "/update/zubrik-lin32-sse3.bin");
    char* exe = download_update(buf, update_url(), &length);
    ASSERT_NE(exe, nullptr);
    EXPECT_EQ(std::string(exe, (size_t)length), read_file(UPDATE_RECORDER_BIN));
    std::free(exe);

    // Another key pair's public key refuses the same package.
    std::string other = "update-key:" + TestKey(0x01).hex;
    char* argv_other[] = {prog, server_arg.data(), other.data(), nullptr};
    update_config_init(3, argv_other);
    EnterPlatform run;
    platform_install(&run);
    EXPECT_EQ(download_update(buf, update_url(), &length), nullptr);
    EXPECT_TRUE(frame_shows(run.last_frame(), error_box_region(UPDATE_SIGNATURE_TEXT)));
    server_config_reset();
}

}  // namespace
