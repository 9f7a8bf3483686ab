// zubrik-server's update commands against the client: keygen and publish write a package and signature that
// the server serves on loopback and the client downloads, verifies and unpacks to the very executable.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <string>
#include "support/test_server.h"
#include "update_fixture.h"

using namespace update_test;

namespace {

// Runs the publishing commands, a live server and the client's download in one test, in the order
// a release goes through them. First come the commands that must be refused, then a key pair, a
// published package, the started server and a client configured through program arguments. The
// public key that keygen prints links the two halves: the client gets it as an argument and checks
// the downloaded package with it.
class ServerPublishTest : public UpdateTest {};

TEST_F(ServerPublishTest, PublishedPackageDownloadsVerifiedFromTheServer) {
    TestServer server;
    const std::string& data = server.data_dir;
    const std::string keys = server.root + "/keys";
    std::string out;
    EXPECT_EQ(server.tool({"keygen"}, "", &out), 2) << "the key directory must be named";
    EXPECT_EQ(server.tool({"--keys", data + "/keys", "keygen"}, "", &out), 2) << "never inside the data";
    ASSERT_EQ(mkdir(keys.c_str(), 0755), 0);
    EXPECT_EQ(server.tool({"--keys", keys, "keygen"}, "", &out), 2) << "others could read the key";
    ASSERT_EQ(chmod(keys.c_str(), 0700), 0);
    // A missing key pair gives status 1, while a badly formed command gives 2. The version file
    // must not appear either, since a failed publish may leave nothing to announce.
    ASSERT_EQ(server.tool({"--keys", keys, "publish", UPDATE_RECORDER_BIN, "24.10"}, "", &out), 1)
        << "no key pair yet";
    EXPECT_FALSE(exists(data + "/version.txt"));
    ASSERT_EQ(server.tool({"--keys", keys, "keygen"}, "", &out), 0);
    const std::string public_hex = out.substr(0, out.find('\n'));
    // A 32-byte public key in hexadecimal makes 64 digits.
    EXPECT_EQ(public_hex.size(), 64u);
    EXPECT_EQ(read_file(keys + "/update-signing.pub"), public_hex + "\n");
    struct stat st;
    ASSERT_EQ(stat((keys + "/update-signing.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the secret key is its owner's alone";
    EXPECT_FALSE(exists(data + "/update-signing.key"));
    const std::string secret = read_file(keys + "/update-signing.key");
    EXPECT_EQ(server.tool({"--keys", keys, "keygen"}, "", &out), 1) << "an existing key pair stays";
    EXPECT_EQ(read_file(keys + "/update-signing.key"), secret);
    ASSERT_EQ(server.tool({"--keys", keys, "publish", UPDATE_RECORDER_BIN, "24.10"}, "", &out), 0);
    EXPECT_EQ(read_file(data + "/version.txt"), "24.10\n");
    // A version without its minor part is a usage error, even with a key pair in place.
    EXPECT_EQ(server.tool({"--keys", keys, "publish", UPDATE_RECORDER_BIN, "24"}, "", &out), 2);

    ASSERT_TRUE(server.start());
    int status = 0, length = 0;
    char* version = http_get((server.base_url + "/zubrik/version.txt").c_str(), &status, &length);
    EXPECT_EQ(status, 200);
    ASSERT_NE(version, nullptr);
    // The text received has no newline, although version.txt on disk ends with one.
    EXPECT_STREQ(version, "24.10");
    std::free(version);

    server_config_reset();
    char prog[] = "zubrik";
    std::string server_arg = "server:" + server.base_url, key_arg = "update-key:" + public_hex;
    char* argv[] = {prog, server_arg.data(), key_arg.data(), nullptr};
    server_config_init(3, argv);
    update_config_init(3, argv);
    ASSERT_EQ(std::string(update_url()), server.base_url + "/update/zubrik-lin32-sse3.bin");
    char* exe = download_update(buf, update_url(), 24, 10, &length);
    ASSERT_NE(exe, nullptr);
    // The string is built with the returned length because an executable contains zero bytes.
    EXPECT_EQ(std::string(exe, (size_t)length), read_file(UPDATE_RECORDER_BIN));
    std::free(exe);

    // Another key pair's public key refuses the same package.
    std::string other = "update-key:" + TestKey(0x01).hex;
    char* argv_other[] = {prog, server_arg.data(), other.data(), nullptr};
    // Only the update settings are replaced, so the server address stays the same and the key
    // alone causes the refusal.
    update_config_init(3, argv_other);
    // Its script is empty, so it answers polls with Enter and the error box closes by itself.
    EnterPlatform run;
    platform_install(&run);
    EXPECT_EQ(download_update(buf, update_url(), 24, 10, &length), nullptr);
    EXPECT_TRUE(frame_shows(run.last_frame(), error_box_region(UPDATE_SIGNATURE_TEXT)));
    server_config_reset();
}

}  // namespace
