// The sample community: a new data folder seeded holds the samples with their tags and descriptions under the
// built-in user, whose saves open in the client and who cannot sign in; seeding again adds nothing, and brings a
// sample that differs back to what the seed makes under the same id.
#include "admin/seed.h"
#include "server_harness.h"

#include "store/store.h"

#include "format/save_format.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace {

// The saves of the built-in user as the search answers them: name -> id.
std::map<std::string, std::string> seeded(const TestServer& s) {
    std::map<std::string, std::string> saves;
    std::istringstream lines(get(s, std::string("/zubrik/search.php?s=0&n=100&q=%20user%3A") + SEED_USER).body);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string id, author, name;
        words >> id >> author;
        std::getline(words, name);
        EXPECT_EQ(author, SEED_USER);
        saves[name.substr(1)] = id;
    }
    return saves;
}

// The stored description of each save of the data folder's store.
std::map<std::string, std::string> descriptions(const TestServer& s, const std::map<std::string, std::string>& ids) {
    std::map<std::string, std::string> out;
    std::string error;
    StoreDb* db = store_open(s.data_dir.c_str(), &error);
    EXPECT_NE(db, nullptr) << error;
    if (!db) return out;
    for (const auto& [name, id] : ids) EXPECT_EQ(store_save_description(db, std::stoll(id), &out[name]), STORE_OK);
    store_close(db);
    return out;
}

TEST(Seed, ANewFolderGetsTheSamplesOnceUnderAUserWhoCannotSignIn) {
    TestServer s;
    std::string out;
    std::vector<SeedSample> samples = seed_samples();
    ASSERT_GE(samples.size(), 16u);
    ASSERT_EQ(s.tool({"seed"}, "", &out), 0);
    EXPECT_EQ(out, "added " + std::to_string(samples.size()) + " and updated 0 sample simulations of " + SEED_USER +
                       "\n");
    ASSERT_TRUE(s.start());
    std::map<std::string, std::string> first = seeded(s);
    ASSERT_EQ(first.size(), samples.size());
    std::map<std::string, std::string> said = descriptions(s, first);
    std::set<std::string> kinds;
    for (const SeedSample& sample : samples) {
        SCOPED_TRACE(sample.name);
        ASSERT_EQ(first.count(sample.name), 1u);
        const std::string& id = first[sample.name];
        std::string tags;
        for (const std::string& t : sample.tags) tags += (tags.empty() ? "" : " ") + t;
        EXPECT_GE(sample.tags.size(), 2u);
        EXPECT_EQ(get(s, "/zubrik/tags.php?id=" + id).body, tags);
        Answer save = get(s, "/zubrik/saves/" + id);
        EXPECT_EQ(save.body, sample.save);
        EXPECT_EQ(save_read((const uint8_t*)save.body.data(), (int)save.body.size(), true, 0, 0), LOAD_OK);
        EXPECT_EQ(get(s, "/zubrik/thumbs/" + id).body, sample.thumb);
        // A sentence on what to try, kept as the save's description.
        EXPECT_NE(sample.description.find("Try "), std::string::npos);
        EXPECT_EQ(said[sample.name], sample.description);
        kinds.insert(sample.save);
    }
    EXPECT_EQ(kinds.size(), samples.size());  // as many different simulations as samples
    for (const char* wanted : {"Volcano", "Nuclear reactor", "Greenhouse", "Spark clock", "Clone-fed waterfall"})
        EXPECT_EQ(first.count(wanted), 1u) << wanted;
    // The popular tags of a new server come from the samples.
    EXPECT_NE(get(s, "/zubrik/search.php?s=0&n=16&t=30&q=").body.find("TAG water 4\n"), std::string::npos);

    // Nobody signs in as the built-in user, whatever the password.
    for (const char* password : {"", "zubrik", "password"})
        EXPECT_NE(form(s, "/zubrik/login.php", SEED_USER, password, {}).body.compare(0, 2, "OK"), 0);

    // Again, on the running server: nothing new, the same ids.
    ASSERT_EQ(s.tool({"seed"}, "", &out), 0);
    EXPECT_EQ(out, std::string("added 0 and updated 0 sample simulations of ") + SEED_USER + "\n");
    EXPECT_EQ(seeded(s), first);
}

TEST(Seed, ASampleThatDiffersIsBroughtBackUnderItsId) {
    TestServer s;
    ASSERT_EQ(s.tool({"seed"}), 0);
    ASSERT_TRUE(s.start());
    std::map<std::string, std::string> ids = seeded(s);
    const SeedSample volcano = seed_samples()[4];
    ASSERT_EQ(volcano.name, "Volcano");
    // As an older seed left it: other bytes, no description.
    std::string error;
    StoreDb* db = store_open(s.data_dir.c_str(), &error);
    ASSERT_NE(db, nullptr) << error;
    StoreUser owner;
    ASSERT_EQ(store_user_find(db, SEED_USER, &owner), STORE_OK);
    int64_t id = std::stoll(ids["Volcano"]);
    ASSERT_EQ(store_save_replace(db, id, owner.id, "Volcano", seed_samples()[0].save, volcano.thumb), STORE_OK);
    ASSERT_EQ(store_set_save_description(db, id, owner.id, false, ""), STORE_OK);
    store_close(db);

    std::string out;
    ASSERT_EQ(s.tool({"seed"}, "", &out), 0);
    EXPECT_EQ(out, std::string("added 0 and updated 1 sample simulations of ") + SEED_USER + "\n");
    EXPECT_EQ(seeded(s), ids);
    EXPECT_EQ(get(s, "/zubrik/saves/" + ids["Volcano"]).body, volcano.save);
    EXPECT_EQ(descriptions(s, {{"Volcano", ids["Volcano"]}})["Volcano"], volcano.description);
}

TEST(Seed, RefusesToGiveTheSamplesToAUserWithAPassword) {
    TestServer s;
    ASSERT_TRUE(s.add_user(SEED_USER, "secret"));
    std::string out;
    EXPECT_EQ(s.tool({"seed"}, "", &out), 1);
    ASSERT_TRUE(s.start());
    EXPECT_EQ(get(s, "/zubrik/search.php?s=0&n=100&q=").body, "");
}

}  // namespace
