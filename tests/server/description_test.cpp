// The saves' descriptions on both stores: empty at first, set by the owner or an administrator only, up to its
// limit, kept through a save in place and gone with the save; an older SQLite store gains them when opened.
#include "store/limits.h"
#include "store/store.h"

#include "support/pg_cluster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ftw.h>
#include <sqlite3.h>
#include <string>

namespace {

int remove_entry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

class DescriptionTest : public ::testing::TestWithParam<bool> {
protected:
    std::string root;
    StoreDb* db = nullptr;
    int64_t alice = 0, bob = 0, save = 0;

    void SetUp() override {
        char pattern[] = "/tmp/zubrik-description-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::string error, url;
        if (GetParam()) {
            url = fresh_pg_database(&error);
            ASSERT_FALSE(url.empty()) << error;
        }
        ASSERT_TRUE(store_choose(url, &error)) << error;
        db = store_open(root.c_str(), &error);
        ASSERT_NE(db, nullptr) << error;
        alice = add_user("alice");
        bob = add_user("bob");
        ASSERT_EQ(store_save_create(db, alice, "Falls", "save bytes", "thumb bytes", &save), STORE_OK);
    }
    void TearDown() override {
        store_close(db);
        std::string ignored;
        store_choose("", &ignored);
        nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    int64_t add_user(const char* name) {
        StoreUser u;
        EXPECT_EQ(store_user_add(db, name, std::string(32, 'a'), false), STORE_OK);
        EXPECT_EQ(store_user_find(db, name, &u), STORE_OK);
        return u.id;
    }
    std::string description(int64_t id) {
        std::string text = "unread";
        EXPECT_EQ(store_save_description(db, id, &text), STORE_OK);
        return text;
    }
};

TEST_P(DescriptionTest, OnlyTheOwnerOrAnAdministratorSetsItWithinTheLimit) {
    EXPECT_EQ(description(save), "");
    const std::string said = "Paint a dam across the top ledge; the \"falls\" stop, 100% of them.";
    EXPECT_EQ(store_set_save_description(db, save, alice, false, said), STORE_OK);
    EXPECT_EQ(description(save), said);

    EXPECT_EQ(store_set_save_description(db, save, bob, false, "mine now"), STORE_DENIED);
    EXPECT_EQ(description(save), said);
    EXPECT_EQ(store_set_save_description(db, save, bob, true, "Checked by an administrator."), STORE_OK);
    EXPECT_EQ(description(save), "Checked by an administrator.");

    const std::string longest(SAVE_DESCRIPTION_BYTES_MAX, 'x');
    EXPECT_EQ(store_set_save_description(db, save, alice, false, longest + "x"), STORE_FULL);
    EXPECT_EQ(description(save), "Checked by an administrator.");
    EXPECT_EQ(store_set_save_description(db, save, alice, false, longest), STORE_OK);
    EXPECT_EQ(description(save), longest);
    EXPECT_EQ(store_set_save_description(db, save, alice, false, ""), STORE_OK);
    EXPECT_EQ(description(save), "");

    std::string text;
    EXPECT_EQ(store_save_description(db, save + 100, &text), STORE_NOT_FOUND);
    EXPECT_EQ(store_set_save_description(db, save + 100, alice, true, "nowhere"), STORE_NOT_FOUND);
}

TEST_P(DescriptionTest, ASaveInPlaceKeepsItAndADeletedSaveTakesItAlong) {
    ASSERT_EQ(store_set_save_description(db, save, alice, false, "Try the fans."), STORE_OK);
    StoreSaveInfo before, after;
    ASSERT_EQ(store_save_info(db, save, &before), STORE_OK);
    ASSERT_EQ(store_set_save_description(db, save, alice, false, "Try the fans again."), STORE_OK);
    ASSERT_EQ(store_save_info(db, save, &after), STORE_OK);
    EXPECT_EQ(after.stamp, before.stamp) << "a new description is no new upload";

    ASSERT_EQ(store_save_replace(db, save, alice, "Falls 2", "new bytes", "new thumb"), STORE_OK);
    EXPECT_EQ(description(save), "Try the fans again.");
    ASSERT_EQ(store_save_delete(db, save, alice, false), STORE_OK);
    std::string text;
    EXPECT_EQ(store_save_description(db, save, &text), STORE_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(Stores, DescriptionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "PostgreSQL" : "SQLite";
                         });

// A store written before the descriptions (schema 3, the column missing) opens with every save's empty.
TEST(DescriptionMigration, AnOlderSqliteStoreGainsEmptyDescriptions) {
    char pattern[] = "/tmp/zubrik-description-old-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string root = pattern, error;
    ASSERT_TRUE(store_choose("", &error));
    StoreDb* db = store_open(root.c_str(), &error);
    ASSERT_NE(db, nullptr) << error;
    ASSERT_EQ(store_user_add(db, "alice", std::string(32, 'a'), false), STORE_OK);
    StoreUser alice;
    ASSERT_EQ(store_user_find(db, "alice", &alice), STORE_OK);
    int64_t save = 0;
    ASSERT_EQ(store_save_create(db, alice.id, "Old", "bytes", "thumb", &save), STORE_OK);
    store_close(db);

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((root + "/zubrik.db").c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "ALTER TABLE saves DROP COLUMN description; PRAGMA user_version = 3", nullptr,
                           nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw);
    sqlite3_close(raw);

    db = store_open(root.c_str(), &error);
    ASSERT_NE(db, nullptr) << error;
    std::string text = "unread";
    EXPECT_EQ(store_save_description(db, save, &text), STORE_OK);
    EXPECT_EQ(text, "");
    EXPECT_EQ(store_set_save_description(db, save, alice.id, false, "Now it has one."), STORE_OK);
    EXPECT_EQ(store_save_description(db, save, &text), STORE_OK);
    EXPECT_EQ(text, "Now it has one.");
    store_close(db);
    nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace
