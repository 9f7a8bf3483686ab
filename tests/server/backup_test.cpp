// Backup while uploads go on, restore into a new store: every upload answered before the backup began is
// there byte for byte, nothing in the copy is half-written, and damaged or cut copies are refused without
// touching the target. On both stores.
#include "server_harness.h"

#include "support/pg_cluster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Runs one scenario against both kinds of store. Four client threads upload saves and note, under
// a mutex, which bytes belong to the id they got back and when the answer came, while the backup
// tool writes its copy. A second server is then offered two damaged copies, the good one and the
// good one again, and is started and asked for the noted ids. Whether a missing save is a failure
// depends on its answer time compared with the moment just before the backup.
enum class Store { SQLITE, POSTGRES };

class BackupTest : public ::testing::TestWithParam<Store> {
protected:
    // A store for the test server or a restore target: a fresh PostgreSQL database, or nothing to do.
    void give_store(TestServer* s) {
        if (GetParam() != Store::POSTGRES) return;
        std::string error;
        s->database = fresh_pg_database(&error);
        ASSERT_FALSE(s->database.empty()) << error;
    }
    void SetUp() override {
        give_store(&server);
        for (const char* u : USERS) ASSERT_TRUE(server.add_user(u, std::string(u) + "-pw"));
        backup = server.root + "/community.backup";
    }
    // Client c signs in as USERS[c], so there must be at least as many names as client threads.
    static constexpr const char* USERS[] = {"alice", "bob", "carol", "dave"};
    TestServer server;
    std::string backup;
};

struct Upload {
    size_t which;                 // index of its bytes
    Clock::time_point answered;
};

// A copy of the file with one change.
std::string damaged_copy(const std::string& file, bool cut) {
    std::string bytes = read_file(file);
    // The file must hold at least 1000 bytes, as the subtraction is unsigned. The other change
    // flips one bit and keeps the length, so the two refusals can be told apart.
    if (cut) bytes.resize(bytes.size() - 1000);
    else bytes[bytes.size() / 2] ^= 0x20;
    std::string path = file + (cut ? ".cut" : ".changed");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

TEST_P(BackupTest, TakenUnderLoadRestoresEveryAnsweredUploadAndRefusesDamage) {
    ASSERT_TRUE(server.start({"--limit", "uploads=1000000/60", "--replay-seconds", "0"}));
    std::vector<std::string> saves;
    // Sizes 32x24, 48x32, 64x40 and 80x48: different contents, so bytes stored under the wrong id
    // would show.
    for (int k = 0; k < 4; ++k) saves.push_back(save_of_size(32 + 16 * k, 24 + 8 * k));
    const std::string thumb = sample_thumb();
    std::mutex mutex;
    std::map<std::string, Upload> answered;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&, c] {
            const std::string user = USERS[c];
            for (int i = 0; !stop && i < 5000; ++i) {
                size_t which = (size_t)(c + i) % saves.size();
                Answer a = form(server, "/zubrik/save.php", user, user + "-pw",
                                {{"name", "Backed " + std::to_string(c) + "-" + std::to_string(i)},
                                 {"data:save.bin", saves[which]}, {"thumb:thumb.bin", thumb}});
                if (a.status == 200 && a.body.rfind("OK ", 0) == 0) {
                    std::lock_guard<std::mutex> lock(mutex);
                    // The time is taken after the answer has arrived, so a time before began
                    // proves that the server had answered by then.
                    answered[a.body.substr(3)] = {which, Clock::now()};
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Clock::time_point began = Clock::now();
    std::string output;
    // EXPECT, not ASSERT: returning here would destroy threads that are not joined, which ends the
    // whole process.
    EXPECT_EQ(server.tool({"backup", backup}, "", &output), 0) << output;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    // After the joins nothing writes to answered any more, so the rest reads it without the mutex.
    for (std::thread& t : clients) t.join();
    std::printf("%s", output.c_str());

    TestServer restored;
    give_store(&restored);
    for (bool cut : {false, true}) {
        std::string refusal;
        EXPECT_EQ(restored.tool({"restore", damaged_copy(backup, cut)}, "", &refusal), 1);
        EXPECT_NE(refusal.find(cut ? "cut short" : "is damaged"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("nothing was restored"), std::string::npos) << refusal;
    }
    // The refused copies left the target empty: the good one goes in, and a second restore over it is refused.
    ASSERT_EQ(restored.tool({"restore", backup}, "", &output), 0) << output;
    EXPECT_EQ(restored.tool({"restore", backup}, "", &output), 1);
    EXPECT_NE(output.find(GetParam() == Store::SQLITE ? "without a database" : "not empty"), std::string::npos)
        << output;
    if (GetParam() == Store::SQLITE) {
        EXPECT_EQ(integrity_of(restored), "ok");
    }

    ASSERT_TRUE(restored.start());
    size_t before = 0, since = 0;
    for (const auto& [id, upload] : answered) {
        Answer a = get(restored, "/zubrik/saves/" + id);
        if (upload.answered < began) {
            ++before;
            ASSERT_EQ(a.status, 200) << id << " was answered before the backup began";
        } else {
            // A later upload may have fallen on either side of the backup. Both outcomes pass, but
            // one that is present must be complete.
            since += a.status == 200;
        }
        if (a.status == 200) ASSERT_EQ(a.body, saves[upload.which]) << id;
        else ASSERT_EQ(a.status, 404) << id;
    }
    std::printf("restored: %zu uploads answered before the backup, all there; %zu of %zu later ones in it too\n",
                before, since, answered.size() - before);
    // Without enough early uploads the loop above would prove nothing.
    EXPECT_GT(before, 5u);
}

INSTANTIATE_TEST_SUITE_P(Stores, BackupTest, ::testing::Values(Store::SQLITE, Store::POSTGRES),
                         [](const ::testing::TestParamInfo<Store>& info) {
                             return info.param == Store::SQLITE ? std::string("SQLite") : std::string("PostgreSQL");
                         });

}  // namespace
