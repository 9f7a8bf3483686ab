// The SQLite store's search indexes give exactly what reading every save gives: a table of queries run with the
// plain scan, with the indexes and with the plan chosen per query, over a community whose names, tags, votes,
// renames and deletions exercise both; and the kept tag counts match counting every tag.
#include "store/store.h"
#include "store/store_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ftw.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

int remove_entry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

struct Query {
    std::vector<std::string> words;
    std::string user;
    bool by_date;
    int start;
    int count;
};

std::string rows_text(const std::vector<StoreSaveRow>& rows) {
    std::string out;
    for (const StoreSaveRow& r : rows)
        out += std::to_string(r.id) + " " + std::to_string(r.votes) + " " + r.author + " " + r.name + "\n";
    return out;
}

class SearchIndexTest : public ::testing::Test {
protected:
    std::string root;
    StoreDb* db = nullptr;
    std::vector<int64_t> users;
    std::vector<int64_t> saves;

    void SetUp() override {
        char pattern[] = "/tmp/zubrik-search-index-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::string error;
        db = store_open(root.c_str(), &error);
        ASSERT_NE(db, nullptr) << error;
        for (const char* name : {"alice", "Bob", "carol"}) {
            ASSERT_EQ(store_user_add(db, name, std::string(32, 'a'), false), STORE_OK);
            StoreUser u;
            ASSERT_EQ(store_user_find(db, name, &u), STORE_OK);
            users.push_back(u.id);
        }
        // Names with LIKE's wildcards and the index's quote, letter cases, short and long words; then a few
        // hundred ordinary saves so that some words are dense and some rare.
        const char* const names[] = {"Volcano",    "big VOLCANO eruption", "lake", "Lake side", "100% water",
                                     "a_b test",   "back\\slash",          "quote\"name", "wat", "LAVA lamp",
                                     "x",          "ab",                   "tower of sand"};
        for (const char* name : names) add(name);
        for (int i = 0; i < 300; ++i)
            add(std::string(i % 3 ? "tower " : "bridge ") + std::to_string(i) + (i % 7 ? "" : " lake"));
        std::vector<std::string> tags;
        // Tags in two letter cases on different saves, a tag that is also a name part, a tag only some saves have.
        ASSERT_EQ(store_tag_add(db, saves[0], "Lava", 255, &tags), STORE_OK);
        ASSERT_EQ(store_tag_add(db, saves[1], "lava", 255, &tags), STORE_OK);
        ASSERT_EQ(store_tag_add(db, saves[2], "water", 255, &tags), STORE_OK);
        // Equal counts go by bytes, not by letters: "Zap" before "_x" before "spark".
        ASSERT_EQ(store_tag_add(db, saves[3], "Zap", 255, &tags), STORE_OK);
        ASSERT_EQ(store_tag_add(db, saves[4], "_x", 255, &tags), STORE_OK);
        for (size_t i = 13; i < saves.size(); i += 11) ASSERT_EQ(store_tag_add(db, saves[i], "sandbox", 255, &tags), STORE_OK);
        for (size_t i = 13; i < saves.size(); i += 5) {
            ASSERT_EQ(store_tag_add(db, saves[i], "tw", 255, &tags), STORE_OK);
            ASSERT_EQ(store_tag_vote(db, saves[i], "tw", users[(i + 1) % 3], i % 2 ? 1 : -1, &tags), STORE_OK);
        }
        ASSERT_EQ(store_tag_vote(db, saves[1], "lava", users[2], 1, &tags), STORE_OK);
    }
    void TearDown() override {
        store_close(db);
        nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }

    void add(const std::string& name) {
        int64_t id = 0;
        ASSERT_EQ(store_save_create(db, users[saves.size() % 3], name, "save", "thumb", &id), STORE_OK);
        saves.push_back(id);
    }

    // Every query of the table gives the same rows under each plan; returns the scan's rows of the first.
    void expect_plans_agree(const char* when) {
        const Query queries[] = {
            {{}, "", false, 0, 21},
            {{}, "", true, 15, 21},
            {{"volcano"}, "", false, 0, 21},
            {{"VolCano", "big"}, "", false, 0, 21},
            {{"lake"}, "", false, 0, 21},
            {{"lake"}, "", true, 20, 21},
            {{"lake", "tower"}, "", false, 0, 100},
            {{"lava"}, "", false, 0, 21},
            {{"LAVA"}, "", true, 0, 21},
            {{"water"}, "", false, 0, 21},
            {{"100%"}, "", false, 0, 21},
            {{"%"}, "", false, 0, 21},
            {{"a_b"}, "", false, 0, 21},
            {{"_"}, "", false, 0, 21},
            {{"k\\s"}, "", false, 0, 21},
            {{"e\"n"}, "", false, 0, 21},
            {{"wat"}, "", false, 0, 21},
            {{"x"}, "", false, 0, 21},
            {{"ab"}, "", false, 0, 21},
            {{"tw"}, "", false, 0, 21},
            {{"tw", "tower"}, "", true, 0, 21},
            {{"sandbox"}, "", false, 0, 21},
            {{"sandbox", "bridge"}, "", false, 3, 5},
            {{"tower"}, "", false, 0, 21},
            {{"tower"}, "", false, 180, 21},
            {{"tower"}, "", false, 100000, 21},
            {{"tower"}, "Bob", false, 0, 21},
            {{"tower"}, "bob", false, 0, 21},
            {{}, "carol", true, 0, 100},
            {{"nothing"}, "", false, 0, 21},
            {{"tower", "nothing"}, "", false, 0, 21},
            {{"\xc3\xa9t\xc3\xa9"}, "", false, 0, 21},
            {{"bridge 1"}, "", false, 0, 21},
        };
        for (const Query& q : queries) {
            std::string texts[3];
            for (int plan = 0; plan < 3; ++plan) {
                StoreSearch search;
                search.words = q.words;
                search.user = q.user;
                search.by_date = q.by_date;
                search.start = q.start;
                search.count = q.count;
                search.plan = (StorePlan)plan;
                std::vector<StoreSaveRow> rows;
                ASSERT_EQ(store_search(db, search, &rows), STORE_OK);
                texts[plan] = rows_text(rows);
            }
            std::string label = std::string(when) + ": " + (q.words.empty() ? "" : q.words[0]) + " user " + q.user +
                                " start " + std::to_string(q.start);
            EXPECT_EQ(texts[STORE_PLAN_INDEX], texts[STORE_PLAN_SCAN]) << label;
            EXPECT_EQ(texts[STORE_PLAN_AUTO], texts[STORE_PLAN_SCAN]) << label;
        }
    }

    std::string popular_tags_text() {
        std::vector<StoreTagCount> tags;
        EXPECT_EQ(store_popular_tags(db, 256, &tags), STORE_OK);
        std::string out;
        for (const StoreTagCount& t : tags) out += t.tag + " " + std::to_string(t.count) + "\n";
        return out;
    }
    // The popular tags counted from every tag row of a save nobody hid.
    std::string popular_tags_counted() {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db->db,
                                     "SELECT MIN(t.tag), COUNT(*) AS n FROM tags t JOIN saves s ON s.id = t.save "
                                     "WHERE NOT s.hidden GROUP BY t.tag ORDER BY n DESC, MIN(t.tag)",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        std::string out;
        while (sqlite3_step(st) == SQLITE_ROW)
            out += std::string((const char*)sqlite3_column_text(st, 0)) + " " +
                   std::to_string(sqlite3_column_int(st, 1)) + "\n";
        sqlite3_finalize(st);
        return out;
    }
};

TEST_F(SearchIndexTest, EveryPlanGivesTheRowsOfTheScanThroughRenamesAndDeletions) {
    // The table is not vacuous: a rare word, a tag in another letter case and a wildcard character find saves.
    StoreSearch lava;
    lava.words = {"LAVA"};
    std::vector<StoreSaveRow> rows;
    ASSERT_EQ(store_search(db, lava, &rows), STORE_OK);
    ASSERT_EQ(rows_text(rows), std::to_string(saves[1]) + " 1 Bob big VOLCANO eruption\n" + std::to_string(saves[9]) +
                                   " 0 alice LAVA lamp\n" + std::to_string(saves[0]) + " 0 alice Volcano\n");
    expect_plans_agree("fresh");

    // Renamed in place, deleted one by one, and a whole user with their saves.
    ASSERT_EQ(store_save_replace(db, saves[0], users[0], "dormant crater", "save2", "thumb2"), STORE_OK);
    ASSERT_EQ(store_save_replace(db, saves[2], users[2], "lake again", "save2", "thumb2"), STORE_OK);
    ASSERT_EQ(store_save_delete(db, saves[9], users[0], false), STORE_OK);
    ASSERT_EQ(store_save_delete(db, saves[20], users[0], true), STORE_OK);
    ASSERT_EQ(store_user_delete(db, "carol"), STORE_OK);
    expect_plans_agree("after changes");
    StoreSearch crater;
    crater.words = {"rater"};
    ASSERT_EQ(store_search(db, crater, &rows), STORE_OK);
    ASSERT_EQ(rows.size(), 1u);
    crater.words = {"volcano"};
    crater.plan = STORE_PLAN_INDEX;
    ASSERT_EQ(store_search(db, crater, &rows), STORE_OK);
    EXPECT_EQ(rows_text(rows), std::to_string(saves[1]) + " 0 Bob big VOLCANO eruption\n");  // carol took her vote
}

TEST_F(SearchIndexTest, KeptTagCountsMatchCountingEveryTag) {
    EXPECT_EQ(popular_tags_text(), popular_tags_counted());
    EXPECT_NE(popular_tags_text().find("Lava 2\n"), std::string::npos);
    // The older spelling goes with its save; tag deletion, save deletion and a user's deletion all count.
    std::vector<std::string> tags;
    ASSERT_EQ(store_save_delete(db, saves[0], users[0], false), STORE_OK);
    ASSERT_EQ(store_tag_delete(db, saves[2], "water", users[2], false, &tags), STORE_OK);
    ASSERT_EQ(store_user_delete(db, "Bob"), STORE_OK);
    EXPECT_EQ(popular_tags_text(), popular_tags_counted());
    EXPECT_EQ(popular_tags_text().find("water"), std::string::npos);
    EXPECT_EQ(popular_tags_text().find("ava"), std::string::npos);
    ASSERT_EQ(store_tag_add(db, saves[3], "LaVa", 255, &tags), STORE_OK);
    EXPECT_EQ(popular_tags_text(), popular_tags_counted());
    EXPECT_NE(popular_tags_text().find("LaVa 1\n"), std::string::npos);
}

TEST_F(SearchIndexTest, KeptTagCountsLeaveOutHiddenSavesThroughHidingTaggingAndDeleting) {
    auto moderate = [&](StoreModAction action, int64_t save) {
        StoreModeration m;
        m.action = action;
        m.save_id = save;
        m.actor = "test";
        m.reason = "test";
        ASSERT_EQ(store_moderate(db, m), STORE_OK);
    };
    std::string all = popular_tags_text();
    ASSERT_NE(all.find("Lava 2\n"), std::string::npos);
    moderate(STORE_MOD_HIDE, saves[1]);
    EXPECT_EQ(popular_tags_text(), popular_tags_counted());
    EXPECT_NE(popular_tags_text().find("Lava 1\n"), std::string::npos);
    expect_plans_agree("a save hidden");
    moderate(STORE_MOD_HIDE, saves[1]);  // hiding twice counts once
    EXPECT_EQ(popular_tags_text(), popular_tags_counted());
    std::vector<std::string> tags;
    ASSERT_EQ(store_tag_add(db, saves[1], "hush", 255, &tags), STORE_OK);
    ASSERT_EQ(store_tag_delete(db, saves[1], "lava", users[1], false, &tags), STORE_OK);
    EXPECT_EQ(popular_tags_text(), popular_tags_counted());
    moderate(STORE_MOD_UNHIDE, saves[1]);
    EXPECT_EQ(popular_tags_text(), popular_tags_counted());
    EXPECT_NE(popular_tags_text().find("hush 1\n"), std::string::npos);
    // A hidden save deleted by its owner, by a moderator, and with its whole user.
    moderate(STORE_MOD_HIDE, saves[0]);
    moderate(STORE_MOD_HIDE, saves[3]);
    moderate(STORE_MOD_HIDE, saves[2]);
    ASSERT_EQ(store_save_delete(db, saves[0], users[0], false), STORE_OK);
    moderate(STORE_MOD_DELETE, saves[3]);
    ASSERT_EQ(store_user_delete(db, "carol"), STORE_OK);
    EXPECT_EQ(popular_tags_text(), popular_tags_counted());
    moderate(STORE_MOD_UNHIDE, saves[1]);
    EXPECT_EQ(popular_tags_text(), popular_tags_counted());
}

TEST_F(SearchIndexTest, ADatabaseOfTheFirstSchemaGainsIndexesOfEverySave) {
    // The same community as the first schema held it: without the indexes, then opened again.
    ASSERT_EQ(sqlite3_exec(db->db,
                           "DROP TABLE save_names; DROP TRIGGER tag_counts_insert; DROP TRIGGER tag_counts_delete; "
                           "DROP TRIGGER tag_counts_hide; DROP TRIGGER tag_counts_unhide; DROP TRIGGER hidden_save_delete; "
                           "DROP TABLE tag_counts; DROP INDEX tags_tag_save; DROP TABLE web_sessions; DROP TABLE comments; "
                           "ALTER TABLE saves DROP COLUMN description; DROP TABLE reports; "
                           "DROP TABLE audit_log; ALTER TABLE saves DROP COLUMN hidden; "
                           "ALTER TABLE saves DROP COLUMN hidden_reason; ALTER TABLE users DROP COLUMN banned; "
                           "ALTER TABLE users DROP COLUMN ban_reason; PRAGMA user_version = 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    store_close(db);
    std::string error;
    db = store_open(root.c_str(), &error);
    ASSERT_NE(db, nullptr) << error;
    expect_plans_agree("upgraded");
    EXPECT_EQ(popular_tags_text(), popular_tags_counted());
    StoreSearch rare;
    rare.words = {"eruption"};
    rare.plan = STORE_PLAN_INDEX;
    std::vector<StoreSaveRow> rows;
    ASSERT_EQ(store_search(db, rare, &rows), STORE_OK);
    EXPECT_EQ(rows.size(), 1u);
}

}  // namespace
