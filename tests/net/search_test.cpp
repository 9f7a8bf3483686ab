// The search answer grammar against a table of bodies, and the search URL forms.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "net/search.h"
#include "net/server_config.h"
#include "net/thumb_cache.h"

namespace {

// Feeds hand-written answer bodies to parse_search_response and compares the global lists it
// fills: saves, popular tags and cached thumbnails. Listed is a comparable copy of one save entry,
// which listed() collects from the global array. The parser replaces the lists on each call, so
// the cases can run one after another, and a null body serves to empty them. The URL tests go the
// other way, from search settings to the exact request text and page size.
struct Listed { std::string id; int votes; std::string author, name; };

std::vector<Listed> listed() {
    std::vector<Listed> out;
    for (const SearchResult& r : search_results) {
        // An empty id marks the end of the filled entries; a full array has no such mark and ends
        // with its 20 slots.
        if (!r.id[0]) break;
        out.push_back({r.id, r.votes, r.author, r.name});
    }
    return out;
}

// Needed by EXPECT_EQ on whole vectors, which compares them element by element.
bool operator==(const Listed& a, const Listed& b) {
    return a.id == b.id && a.votes == b.votes && a.author == b.author && a.name == b.name;
}

std::string lines(int n, int from = 1) {
    std::string s;
    for (int i = from; i < from + n; i++) s += std::to_string(i) + " user" + std::to_string(i) + " save " + std::to_string(i) + "\n";
    return s;
}

TEST(SearchResponse, Grammar) {
    struct Case {
        const char* what;
        std::string body;
        bool votes;
        int count;
        std::vector<Listed> saves;
    };
    const std::string long_id(16, '7');
    // A line is id, author and name, with votes after the id when asked for; the name takes the
    // rest of the line, spaces included. Read with votes, "12 alice my save" therefore gives
    // "alice" as votes, which counts as 0, then author "my" and name "save". A malformed line ends
    // the parse and keeps the saves before it, whereas an id of 16 characters just skips its line.
    // The count can reach 21 though 20 saves are stored: any non-empty text after the twentieth
    // counts.
    const Case cases[] = {
        {"empty", "", false, 0, {}},
        {"without votes, names with spaces", "12 alice my first save\n13 bob x\n", false, 2,
         {{"12", 0, "alice", "my first save"}, {"13", 0, "bob", "x"}}},
        {"with votes", "12 7 alice a b\n13 -2 bob c\n", true, 2, {{"12", 7, "alice", "a b"}, {"13", -2, "bob", "c"}}},
        {"no trailing line feed, empty name", "12 alice ", false, 1, {{"12", 0, "alice", ""}}},
        {"carriage return stays in the name", "12 alice name\r\n", false, 1, {{"12", 0, "alice", "name\r"}}},
        {"line without votes read with votes: split at the wrong spaces", "12 alice my save\n", true, 1,
         {{"12", 0, "my", "save"}}},
        {"too few spaces for votes end the parse", "12 alice save\n13 0 bob x\n", true, 0, {}},
        {"line with votes read without", "12 7 alice a b\n", false, 1, {{"12", 0, "7", "alice a b"}}},
        {"a line missing a space ends the parse", "1 a b\nbroken\n2 c d\n", false, 1, {{"1", 0, "a", "b"}}},
        {"an empty line ends the parse", "1 a b\n\n2 c d\n", false, 1, {{"1", 0, "a", "b"}}},
        {"an empty id ends the parse", "1 a b\n a b\n2 c d\n", false, 1, {{"1", 0, "a", "b"}}},
        {"an id too long for its field is left out", "1 a b\n" + long_id + " c d\n2 e f\n", false, 2,
         {{"1", 0, "a", "b"}, {"2", 0, "e", "f"}}},
        {"fifteen characters still fit", std::string(15, '9') + " a b\n", false, 1, {{std::string(15, '9'), 0, "a", "b"}}},
        {"names and authors cut to their fields", "1 " + std::string(70, 'a') + " " + std::string(80, 'n') + "\n", false,
         1, {{"1", 0, std::string(63, 'a'), std::string(63, 'n')}}},
        {"huge vote counts saturate", "1 99999999999999 a b\n", true, 1, {{"1", 2147483647, "a", "b"}}},
        {"exactly twenty", lines(20), false, 20, {}},
        {"a twenty-first line", lines(21), false, 21, {}},
        {"twenty and an empty line", lines(20) + "\n", false, 20, {}},
        {"the twenty-first may be anything", lines(20) + "x", false, 21, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_search_response(c.body.data(), (int)c.body.size(), c.votes), c.count);
        // Cases without a list of saves, such as the generated lines, have just their count
        // compared here.
        if (c.count <= 20 && !c.saves.empty()) {
            EXPECT_EQ(listed(), c.saves);
        }
        // The twenty-first line must raise the count without being stored or pushing out the
        // twentieth.
        if (c.count >= 20) {
            EXPECT_EQ(listed().size(), 20u);
            EXPECT_STREQ(search_results[19].id, "20");
        }
        EXPECT_EQ(popular_tag_count, 0);
    }
    parse_search_response(nullptr, 0, false);
    EXPECT_TRUE(listed().empty());
}

TEST(SearchResponse, PopularTags) {
    // Five TAG lines give four tags: "nospace" has no count and is skipped without ending the
    // parse, unlike a malformed save line. The 300 characters are cut to 255, two spaces in a row
    // make an empty text, and a tag after a save is still taken.
    std::string body = "TAG physics 12\nTAG nospace\nTAG " + std::string(300, 't') + " 3\nTAG  5\n1 a b\nTAG late 1\n";
    ASSERT_EQ(parse_search_response(body.data(), (int)body.size(), false), 1);
    ASSERT_EQ(popular_tag_count, 4);
    EXPECT_STREQ(popular_tags[0].text, "physics");
    EXPECT_EQ(popular_tags[0].count, 12);
    EXPECT_EQ(std::string(popular_tags[1].text), std::string(255, 't'));
    EXPECT_EQ(popular_tags[1].count, 3);
    EXPECT_STREQ(popular_tags[2].text, "");
    EXPECT_STREQ(popular_tags[3].text, "late");

    std::string many;
    // More tags than the list holds: the first ones stay in their order, the rest are read past,
    // and the save behind them is still found.
    for (int i = 0; i < 300; i++) many += "TAG t" + std::to_string(i) + " " + std::to_string(300 - i) + "\n";
    many += "4 x y\n";
    ASSERT_EQ(parse_search_response(many.data(), (int)many.size(), false), 1);
    EXPECT_EQ(popular_tag_count, POPULAR_TAGS_MAX);
    EXPECT_STREQ(popular_tags[255].text, "t255");
    EXPECT_STREQ(search_results[0].id, "4");
    // A second parse starts from empty lists.
    ASSERT_EQ(parse_search_response("5 a b", 5, false), 1);
    EXPECT_EQ(popular_tag_count, 0);
}

TEST(SearchResponse, CachedThumbnailsAreCopiedIn) {
    thumb_cache_reset();
    const uint8_t bytes[] = {1, 2, 3};
    // The cache must hold the thumbnail before the parse, which looks it up by save id; save 7 has
    // none and gets a null pointer.
    thumb_cache_put("8", bytes, 3);
    ASSERT_EQ(parse_search_response("7 a b\n8 c d\n", 12, false), 2);
    EXPECT_EQ(search_results[0].thumb, nullptr);
    ASSERT_NE(search_results[1].thumb, nullptr);
    EXPECT_EQ(search_results[1].thumb_length, 3);
    EXPECT_EQ(std::memcmp(search_results[1].thumb, bytes, 3), 0);
    parse_search_response(nullptr, 0, false);
    EXPECT_EQ(search_results[1].thumb, nullptr);
    thumb_cache_reset();
}

TEST(SearchUrl, Forms) {
    server_config_reset();
    struct Case {
        const char* what;
        const char* text;
        bool own, by_date;
        int page;
        bool admin;
        const char* tail;   // behind the base URL
        int page_size;
    };
    // The front page, with no text, filter or date order, shows 15 saves and also asks for tags;
    // other pages show 20. Page 2 behind it thus starts at 15 + 20 = 35, while page 3 of a
    // filtered search starts at 3 * 20 = 60. n is one more than the page size, so a longer answer
    // shows that another page follows. Votes are requested for an admin or the own filter, and the
    // filters are appended to the text, each after a space.
    const Case cases[] = {
        {"front page", "", false, false, 0, false, "/zubrik/search.php?s=0&n=16&t=30&q=", 15},
        {"behind the front page", "", false, false, 1, false, "/zubrik/search.php?s=15&n=21&q=", 20},
        {"page 2", "", false, false, 2, false, "/zubrik/search.php?s=35&n=21&q=", 20},
        {"front page for an admin", "", false, false, 0, true, "/zubrik/search.php?s=0&n=16&t=30&v=1&q=", 15},
        {"own filter", "", true, false, 0, false, "/zubrik/search.php?s=0&n=21&v=1&q=%20user%3Aalice", 20},
        {"own filter, page 1", "", true, false, 1, false, "/zubrik/search.php?s=20&n=21&v=1&q=%20user%3Aalice", 20},
        {"date order", "", false, true, 0, false, "/zubrik/search.php?s=0&n=21&q=%20sort%3Adate", 20},
        {"text", "a-b c", false, false, 1, false, "/zubrik/search.php?s=20&n=21&q=a%2Db%20c", 20},
        {"everything", "x", true, true, 3, false,
         "/zubrik/search.php?s=60&n=21&v=1&q=x%20user%3Aalice%20sort%3Adate", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchSettings s{};
        std::strcpy(s.search_text, c.text);
        s.search_own = c.own;
        s.search_by_date = c.by_date;
        s.search_page = c.page;
        char url[SEARCH_URL_SIZE];
        int page_size = 0;
        ASSERT_TRUE(search_url(url, sizeof url, s, "alice", c.admin, &page_size));
        EXPECT_EQ(std::string(url), std::string(server_base_url()) + c.tail);
        EXPECT_EQ(page_size, c.page_size);
    }
    // The longest settings still fit; a buffer too small is refused rather than overrun.
    SearchSettings s{};
    // The settings start zeroed, so filling all but the last byte leaves the terminator in place.
    std::memset(s.search_text, '~', SEARCH_TEXT_SIZE - 1);
    s.search_own = s.search_by_date = true;
    char url[SEARCH_URL_SIZE];
    int page_size = 0;
    EXPECT_TRUE(search_url(url, sizeof url, s, std::string(63, '~').c_str(), true, &page_size));
    EXPECT_FALSE(search_url(url, 100, s, "alice", false, &page_size));
}

}  // namespace
