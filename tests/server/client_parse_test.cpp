// The server's search answers read by the client's own code: URLs from the browser's search_url, answers
// through parse_search_response, with and without votes, on the front page and across the 21st result.
#include "server_harness.h"

#include "net/search.h"
#include "net/server_config.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class ClientReadsServer : public ::testing::Test {
protected:
    TestServer server;
    void SetUp() override {
        ASSERT_EQ(server.tool({"user", "add", "alice"}, "alice-pw\n", nullptr), 0);
        ASSERT_TRUE(server.start());
        std::string arg = "server:" + server.base_url;
        char* argv[] = {(char*)"zubrik", arg.data(), nullptr};
        server_config_init(2, argv);
        search_reset();
    }
    void TearDown() override {
        search_reset();
        server_config_reset();
        server.stop();
    }
    // Searches as the browser does and parses the answer; the count parse_search_response returns.
    int browse(const char* text, bool own, bool by_date, int page, int* page_size) {
        SearchSettings s{};
        std::snprintf(s.search_text, sizeof s.search_text, "%s", text);
        s.search_own = own;
        s.search_by_date = by_date;
        s.search_page = page;
        char url[SEARCH_URL_SIZE];
        EXPECT_TRUE(search_url(url, sizeof url, s, "alice", false, page_size));
        std::string path = std::string(url).substr(server.base_url.size());
        Answer a = get(server, path);
        EXPECT_EQ(a.status, 200) << path;
        return parse_search_response(a.body.data(), (int)a.body.size(), own);
    }
};

TEST_F(ClientReadsServer, SearchAnswersParseAsTheBrowserExpects) {
    std::vector<std::string> ids;
    for (int i = 0; i < 22; ++i) {
        Answer a = form(server, "/zubrik/save.php", "alice", "alice-pw",
                        {{"name", "Sim with spaces " + std::to_string(i)}, {"data:save.bin", sample_save()},
                         {"thumb:thumb.bin", sample_thumb()}});
        ASSERT_EQ(a.body.compare(0, 3, "OK "), 0) << a.body;
        ids.push_back(a.body.substr(3));
    }
    ASSERT_EQ(form(server, "/zubrik/tagadd.php", "alice", "alice-pw", {{"id", ids[0]}, {"tag", "pretty"}}).body,
              "OK pretty");

    // Front page: popular tags and fifteen shown, one more asked.
    int page_size = 0;
    EXPECT_EQ(browse("", false, false, 0, &page_size), 16);
    EXPECT_EQ(page_size, FRONT_PAGE_SIZE);
    ASSERT_EQ(popular_tag_count, 1);
    EXPECT_STREQ(popular_tags[0].text, "pretty");
    EXPECT_EQ(popular_tags[0].count, 1);

    // My own, by date: votes travel in the lines; a 21st save reveals the next page.
    EXPECT_EQ(browse("", true, true, 0, &page_size), 21);
    EXPECT_STREQ(search_results[0].id, ids[21].c_str());
    EXPECT_STREQ(search_results[0].author, "alice");
    EXPECT_STREQ(search_results[0].name, "Sim with spaces 21");
    EXPECT_EQ(search_results[0].votes, 0);
    EXPECT_EQ(browse("", true, true, 1, &page_size), 2);
    EXPECT_STREQ(search_results[1].id, ids[0].c_str());

    // The pages behind the front page start at 15.
    EXPECT_EQ(browse("", false, false, 1, &page_size), 7);
    EXPECT_EQ(browse("spaces 21", false, false, 0, &page_size), 1) << "each word matches on its own";
    EXPECT_STREQ(search_results[0].name, "Sim with spaces 21");
    EXPECT_EQ(browse("SPACES 1", false, false, 0, &page_size), 12) << "1, 10 to 19 and 21";
    EXPECT_EQ(browse("nothing like it", false, false, 0, &page_size), 0);
}

}  // namespace
