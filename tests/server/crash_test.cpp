// A server killed with SIGKILL in the middle of concurrent uploads and votes, several times over, restarted
// on the same data directory each time: the database stays sound and every upload answered "OK" reads back
// byte for byte. And a damaged database is refused at start with what to do about it.
#include "server_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(Crash, KilledMidWriteLosesNoAnsweredUpload) {
    TestServer server;
    const char* users[] = {"alice", "bob", "carol", "dave"};
    for (const char* u : users) ASSERT_TRUE(server.add_user(u, std::string(u) + "-pw"));
    // All clients share one address, and vote both ways: the per-address limits and the replay memory would
    // only get in the way here.
    const std::vector<std::string> args = {"--limit", "uploads=1000000/60", "--limit", "tags=1000000/60",
                                           "--limit", "connections=1000", "--replay-seconds", "0"};
    std::vector<std::string> saves;
    for (int k = 0; k < 8; ++k) saves.push_back(save_of_size(32 + 16 * k, 24 + 8 * k));
    const std::string thumb = sample_thumb();

    std::mutex mutex;
    std::map<std::string, size_t> answered;  // save id -> index of its bytes
    std::vector<std::string> ids;            // to vote on
    int votes_ok = 0;
    const int kill_after_ms[] = {150, 300, 450, 600, 250};
    auto started = Clock::now();
    for (int kill_ms : kill_after_ms) {
        ASSERT_TRUE(server.start(args)) << "restart on the same data directory";
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; ++c) {
            clients.emplace_back([&, c] {
                const std::string user = users[c % 4], password = user + "-pw";
                for (int i = 0; !stop && i < 2000; ++i) {
                    if (c % 2 == 0) {
                        size_t v = (size_t)(c + i) % saves.size();
                        Answer a = form(server, "/zubrik/save.php", user, password,
                                        {{"name", "crash " + std::to_string(c) + " " + std::to_string(i)},
                                         {"data:save.bin", saves[v]},
                                         {"thumb:thumb.bin", thumb}});
                        if (a.status == 200 && a.body.compare(0, 3, "OK ") == 0) {
                            std::lock_guard<std::mutex> lock(mutex);
                            answered[a.body.substr(3)] = v;
                            ids.push_back(a.body.substr(3));
                        }
                    } else {
                        std::string id;
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            if (!ids.empty()) id = ids[(size_t)(c * 7 + i) % ids.size()];
                        }
                        if (id.empty()) continue;
                        const char* action = i % 3 == 0 ? "add" : i % 3 == 1 ? "vote" : "down";
                        std::string tag(1, 't');
                        tag += std::to_string(i % 4);
                        Answer a = form(server, std::string("/zubrik/tag") + action + ".php", user, password,
                                        {{"id", id}, {"tag", tag}});
                        if (a.status == 200 && a.body.compare(0, 3, "OK ") == 0) {
                            std::lock_guard<std::mutex> lock(mutex);
                            ++votes_ok;
                        }
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kill_ms));
        server.kill_now();
        stop = true;
        for (std::thread& t : clients) t.join();
        EXPECT_EQ(integrity_of(server), "ok") << "after the kill at " << kill_ms << " ms";
    }
    ASSERT_TRUE(server.start(args));
    size_t lost = 0;
    for (const auto& [id, v] : answered)
        if (get(server, "/zubrik/saves/" + id).body != saves[v]) ++lost;
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("crash test: %zu uploads and %d tag requests answered OK across %zu SIGKILLs in %.1f s; %zu lost\n",
                answered.size(), votes_ok, std::size(kill_after_ms), seconds, lost);
    EXPECT_GT(answered.size(), 50u);
    EXPECT_EQ(lost, 0u) << "every upload answered OK reads back byte for byte";
    EXPECT_EQ(integrity_of(server), "ok");
}

TEST(Crash, DamagedDatabaseIsRefusedAtStartWithWhatToDo) {
    TestServer server;
    ASSERT_TRUE(server.add_user("alice", "alice-pw"));
    ASSERT_TRUE(server.start());
    ASSERT_EQ(form(server, "/zubrik/save.php", "alice", "alice-pw",
                   {{"name", "x"}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}})
                  .body.compare(0, 3, "OK "),
              0);
    ASSERT_EQ(server.stop(), 0);
    // Scribble over the start of every page but the first: page kinds and links to other pages go.
    const std::string path = server.data_dir + "/zubrik.db";
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    // More than 8192 bytes means that at least offsets 4096 and 8192 are overwritten.
    ASSERT_GT(size, 8192);
    // The first 4096 bytes stay, so the file still begins with a SQLite header; a file of 12288
    // bytes is hit at 4096 and 8192.
    for (long at = 4096; at < size; at += 4096) {
        std::fseek(f, at, SEEK_SET);
        std::fputs("\xff\xfe\xfd\xfc scribbled over by the test", f);
    }
    std::fclose(f);
    std::string out;
    EXPECT_EQ(server.tool({"--listen", "127.0.0.1:0"}, "", &out), 1);
    EXPECT_NE(out.find("is damaged"), std::string::npos) << out;
    EXPECT_NE(out.find(".recover"), std::string::npos) << out;
    // The refusal has to come before the server announces that it accepts connections.
    EXPECT_EQ(out.find("listening"), std::string::npos);
}

}  // namespace
