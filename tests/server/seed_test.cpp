// The sample community: a new data folder seeded holds the samples with their tags under the built-in user,
// whose saves open in the client and who cannot sign in; seeding again adds nothing.
#include "admin/seed.h"
#include "server_harness.h"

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

TEST(Seed, ANewFolderGetsTheSamplesOnceUnderAUserWhoCannotSignIn) {
    TestServer s;
    std::string out;
    ASSERT_EQ(s.tool({"seed"}, "", &out), 0);
    EXPECT_EQ(out, std::string("added 12 sample simulations of ") + SEED_USER + "\n");
    ASSERT_TRUE(s.start());
    std::map<std::string, std::string> first = seeded(s);
    std::vector<SeedSample> samples = seed_samples();
    ASSERT_EQ(first.size(), samples.size());
    std::set<std::string> kinds;
    for (const SeedSample& sample : samples) {
        ASSERT_EQ(first.count(sample.name), 1u) << sample.name;
        const std::string& id = first[sample.name];
        std::string tags;
        for (const std::string& t : sample.tags) tags += (tags.empty() ? "" : " ") + t;
        EXPECT_EQ(get(s, "/zubrik/tags.php?id=" + id).body, tags);
        Answer save = get(s, "/zubrik/saves/" + id);
        EXPECT_EQ(save.body, sample.save);
        EXPECT_EQ(save_read((const uint8_t*)save.body.data(), (int)save.body.size(), true, 0, 0), LOAD_OK);
        EXPECT_EQ(get(s, "/zubrik/thumbs/" + id).body, sample.thumb);
        kinds.insert(sample.save);
    }
    EXPECT_EQ(kinds.size(), samples.size());  // twelve different simulations
    for (const char* wanted : {"Volcano", "Water basin", "Circuit with sparks", "Nuclear reactor"})
        EXPECT_EQ(first.count(wanted), 1u) << wanted;
    // The popular tags of a new server come from the samples.
    EXPECT_NE(get(s, "/zubrik/search.php?s=0&n=16&t=30&q=").body.find("TAG water 2\n"), std::string::npos);

    // Nobody signs in as the built-in user, whatever the password.
    for (const char* password : {"", "zubrik", "password"})
        EXPECT_NE(form(s, "/zubrik/login.php", SEED_USER, password, {}).body.compare(0, 2, "OK"), 0);

    // Again, on the running server: nothing new, the same ids.
    ASSERT_EQ(s.tool({"seed"}, "", &out), 0);
    EXPECT_EQ(out, std::string("added 0 sample simulations of ") + SEED_USER + "\n");
    EXPECT_EQ(seeded(s), first);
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
