// Backup while uploads keep arriving, restore into a new folder or database: every upload answered before the
// backup is there byte for byte, the copy is sound, and a damaged backup is refused with nothing written.
#include "server_harness.h"

#include "support/pg_cluster.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace {

enum class Store { SQLITE, POSTGRES };

// How many tables the PostgreSQL database has, as text.
std::string public_tables(const std::string& url) {
    PGconn* conn = PQconnectdb(url.c_str());
    PGresult* r = PQexec(conn, "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'");
    std::string n = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
    return n;
}
void PrintTo(Store store, std::ostream* out) { *out << (store == Store::SQLITE ? "SQLite" : "PostgreSQL"); }

class BackupTest : public ::testing::TestWithParam<Store> {
protected:
    void use_store(TestServer& s) {
        if (GetParam() != Store::POSTGRES) return;
        std::string error;
        s.database = fresh_pg_database(&error);
        ASSERT_FALSE(s.database.empty()) << error;
    }
    void SetUp() override {
        use_store(server);
        use_store(restored);
        ASSERT_TRUE(server.add_user("alice", "alice-pw"));
        ASSERT_TRUE(server.start({"--limit", "uploads=100000/600"}));
    }
    void TearDown() override {
        server.stop();
        restored.stop();
    }
    // Uploads a save of its own bytes; its id, or empty when it was not answered with one.
    std::string upload(int n, std::string* bytes) {
        *bytes = save_of_size(4 + 4 * (n % 60), 4 + 4 * (n / 60));
        Answer a = form(server, "/zubrik/save.php", "alice", "alice-pw",
                        {{"name", "load " + std::to_string(n)}, {"data:save.bin", *bytes},
                         {"thumb:thumb.bin", sample_thumb()}});
        return a.status == 200 && a.body.starts_with("OK ") ? a.body.substr(3) : "";
    }
    std::string backup_file() const { return server.root + "/backup.bin"; }

    TestServer server, restored;
};

TEST_P(BackupTest, ACopyTakenUnderLoadRestoresEveryAnsweredUpload) {
    std::map<std::string, std::string> answered;   // id -> bytes, answered before the backup began
    std::string bytes;
    for (int n = 0; n < 20; n++) {
        std::string id = upload(n, &bytes);
        ASSERT_FALSE(id.empty());
        answered[id] = bytes;
    }
    std::mutex lock;
    std::map<std::string, std::string> later;
    std::atomic<bool> stop{false};
    std::thread load([&] {
        std::string b;
        for (int n = 20; n < 400 && !stop; n++) {
            std::string id = upload(n, &b);
            std::lock_guard<std::mutex> g(lock);
            if (!id.empty()) later[id] = b;
        }
    });
    std::string out;
    int status = server.tool({"backup", backup_file()}, "", &out);
    stop = true;
    load.join();
    ASSERT_EQ(status, 0) << out;

    ASSERT_EQ(restored.tool({"restore", backup_file()}, "", &out), 0) << out;
    ASSERT_TRUE(restored.start());
    for (const auto& [id, b] : answered) {
        Answer a = get(restored, "/zubrik/saves/" + id);
        ASSERT_EQ(a.status, 200) << id;
        EXPECT_EQ(a.body, b) << id;
    }
    // What else made it into the copy is exactly what was uploaded under that id.
    for (const auto& [id, b] : later) {
        Answer a = get(restored, "/zubrik/saves/" + id);
        if (a.status == 200) {
            EXPECT_EQ(a.body, b) << id;
        }
    }
    if (GetParam() == Store::SQLITE) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2((restored.data_dir + "/zubrik.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ((const char*)sqlite3_column_text(st, 0), "ok");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}

TEST_P(BackupTest, ADamagedBackupIsRefusedAndNothingIsWritten) {
    std::string bytes, out;
    ASSERT_FALSE(upload(0, &bytes).empty());
    ASSERT_EQ(server.tool({"backup", backup_file()}, "", &out), 0) << out;
    std::string whole = read_file(backup_file());
    ASSERT_GT(whole.size(), 1000u);
    struct Damage {
        const char* what;
        std::string bytes;
    } damages[] = {
        {"cut in half", whole.substr(0, whole.size() / 2)},
        {"a page overwritten", whole.substr(0, whole.size() / 2) + std::string(512, '\x5a') +
                                   whole.substr(whole.size() / 2 + 512)},
        {"not a backup at all", "hello\n"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::string path = server.root + "/damaged.bin";
        std::ofstream(path, std::ios::binary) << d.bytes;
        EXPECT_NE(restored.tool({"restore", path}, "", &out), 0) << out;
        EXPECT_NE(out.find("was not restored"), std::string::npos) << out;
        if (GetParam() == Store::SQLITE) {
            EXPECT_FALSE(std::ifstream(restored.data_dir + "/zubrik.db").good()) << "nothing written";
        } else {
            EXPECT_EQ(public_tables(restored.database), "0") << "nothing written";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, BackupTest, ::testing::Values(Store::SQLITE, Store::POSTGRES),
                         [](const auto& info) { return info.param == Store::SQLITE ? "SQLite" : "PostgreSQL"; });

}  // namespace
