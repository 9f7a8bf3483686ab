// The thumbnail cache's recency ranking and eviction, and the loader's requests (none when all is cached; late
// arrivals kept in the cache but dropped from a changed list), against a scripted peer and zubrik-server.
#include <algorithm>
#include <set>
#include "http/script_server.h"
#include "net_fixture.h"

namespace {

std::string cached(const char* id) {
    uint8_t* data = nullptr;
    int length = 0;
    if (!thumb_cache_get(id, &data, &length)) return "<none>";
    std::string s((const char*)data, (size_t)length);
    std::free(data);
    return s;
}

void put(const std::string& id, const std::string& bytes) {
    thumb_cache_put(id.c_str(), (const uint8_t*)bytes.data(), (int)bytes.size());
}

// The used entries' ages are exactly 0..n-1 and every id occurs once.
void expect_ranking() {
    std::vector<int> ages;
    std::set<std::string> ids;
    for (const ThumbCacheEntry& e : thumb_cache.entries) {
        if (!e.id) continue;
        ages.push_back(e.age);
        EXPECT_TRUE(ids.insert(e.id).second) << "duplicate " << e.id;
    }
    // Sorted, the ages must equal their own positions. Ages 2, 0, 1 pass; 0, 0, 1 fail at position
    // 1, and 0, 2 fail there as well, so both ties and gaps are caught.
    std::sort(ages.begin(), ages.end());
    for (size_t i = 0; i < ages.size(); i++) ASSERT_EQ(ages[i], (int)i);
}

// Stores id0 first, so id0 is the least recent afterwards and the highest number the most recent.
void fill(int n) {
    for (int i = 0; i < n; i++) put("id" + std::to_string(i), "bytes" + std::to_string(i));
}

class ThumbCacheTest : public NetTest {};

TEST_F(ThumbCacheTest, EvictionTakesTheLeastRecent) {
    struct Case { const char* name; std::vector<std::string> reads; const char* evicted; };
    // In the last case id1, id0 and id2 are read, which moves them ahead of the unread entries;
    // id3 is then the oldest. In the second, reading id0 alone leaves id1 as the oldest.
    const Case cases[] = {
        {"stored order", {}, "id0"},
        {"a read protects", {"id0"}, "id1"},
        {"reads in turn", {"id1", "id0", "id2"}, "id3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thumb_cache_reset();
        fill(THUMB_CACHE_SIZE);
        for (const std::string& r : c.reads) EXPECT_NE(cached(r.c_str()), "<none>");
        expect_ranking();
        put("new", "fresh");
        EXPECT_EQ(cached(c.evicted), "<none>");
        EXPECT_EQ(cached("new"), "fresh");
        int used = 0;
        for (const ThumbCacheEntry& e : thumb_cache.entries) used += e.id != nullptr;
        // The new entry has to take the evicted one's place, so a full cache stays exactly full.
        EXPECT_EQ(used, THUMB_CACHE_SIZE);
        // The ids that the cases evict (id0, id1, id3) all lie within these first eight. The
        // others among them must have kept their own bytes.
        for (int i = 0; i < 8; i++) {
            std::string id = "id" + std::to_string(i);
            if (id != c.evicted) {
                EXPECT_EQ(cached(id.c_str()), "bytes" + std::to_string(i));
            }
        }
        expect_ranking();
    }
}

TEST_F(ThumbCacheTest, RestoringReplacesAndRefreshes) {
    fill(THUMB_CACHE_SIZE);
    // Storing a known id must reuse its entry. A second entry for id0 would fail the duplicate
    // check in expect_ranking(), and a missing refresh would make id0 the next to be evicted
    // instead of id1.
    put("id0", "newer bytes");
    expect_ranking();
    EXPECT_EQ(cached("id0"), "newer bytes");
    put("other", "x");   // evicts id1, the oldest now; id0 is recent
    EXPECT_EQ(cached("id1"), "<none>");
    EXPECT_EQ(cached("id0"), "newer bytes");
    // Ids compare as bytes: a prefix is another id (and evicts id2, the oldest now).
    put("id", "short");
    EXPECT_EQ(cached("id"), "short");
    EXPECT_EQ(cached("id2"), "<none>");
    EXPECT_EQ(cached("id3"), "bytes3");
}

TEST_F(ThumbCacheTest, RemovingKeepsTheRankingAndUnknownIdsChangeNothing) {
    fill(10);
    // Ids and ages are collected in slot order, so the later comparison notices a changed age, a
    // lost entry and a moved one.
    std::vector<std::pair<std::string, int>> before;
    for (const ThumbCacheEntry& e : thumb_cache.entries)
        if (e.id) before.push_back({e.id, e.age});
    thumb_cache_remove("id99");
    thumb_cache_remove("");
    std::vector<std::pair<std::string, int>> after;
    for (const ThumbCacheEntry& e : thumb_cache.entries)
        if (e.id) after.push_back({e.id, e.age});
    EXPECT_EQ(before, after);
    thumb_cache_remove("id4");
    EXPECT_EQ(cached("id4"), "<none>");
    expect_ranking();
    put("id10", "b");   // takes the freed slot
    // Filling put id4 into slot 4. The new entry must go into that gap and not behind id9, in slot
    // 10.
    EXPECT_STREQ(thumb_cache.entries[4].id, "id10");
    expect_ranking();
}

TEST_F(ThumbCacheTest, FullyCachedListStartsNoRequest) {
    // The peer has no replies scripted; it is there to count connections.
    ScriptServer peer({});
    use_url(peer.url(""));
    std::string body = "TAG a 1\n";
    for (int i = 1; i <= 5; i++) {
        put(std::to_string(i), "thumb" + std::to_string(i));
        body += std::to_string(i) + " alice save " + std::to_string(i) + "\n";
    }
    // Parsing itself attaches the cached thumbnails to the results: the check below reads them
    // before the loader has run at all. With nothing missing, the loader has no reason to start a
    // request.
    ASSERT_EQ(parse_search_response(body.data(), (int)body.size(), false), 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(std::string((char*)search_results[i].thumb, 6), "thumb" + std::to_string(i + 1));
    ThumbLoader loader{};
    for (int frame = 0; frame < 5; frame++) thumb_loader_tick(loader, search_results);
    for (const ThumbLoaderSlot& s : loader.slots) EXPECT_EQ(s.request, nullptr);
    thumb_loader_close(loader);
    // Gives a connection opened by mistake time to reach the peer before the count is read;
    // without the pause a late one could go unseen.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(peer.connections(), 0);
}

TEST_F(ThumbCacheTest, FailuresBecomePlaceholdersAndLateArrivalsStayCached) {
    start_server();
    ASSERT_TRUE(server.add_user("alice", "pw"));
    auto [save, thumb] = make_save(3);
    std::string id = server.upload("alice", "pw", "one", save, thumb);
    ASSERT_FALSE(id.empty());
    // A listed save the server has no thumbnail for, and one it has.
    std::string body = "999999 alice missing\n" + id + " alice one\n";
    ASSERT_EQ(parse_search_response(body.data(), (int)body.size(), false), 2);
    ThumbLoader loader{};
    thumb_loader_tick(loader, search_results);
    // The slots are filled in list order. With two thumbnails missing, the third slot stays idle.
    EXPECT_STREQ(loader.slots[0].id, "999999");
    EXPECT_STREQ(loader.slots[1].id, id.c_str());
    EXPECT_EQ(loader.slots[2].request, nullptr);
    // The list changes while both are under way.
    std::string other = "5 bob else\n";
    ASSERT_EQ(parse_search_response(other.data(), (int)other.size(), false), 1);
    auto busy = [&] { return loader.slots[0].id || loader.slots[1].id || loader.slots[2].id; };
    // Bounded to 20000 turns of at least 100 microseconds, so at least two seconds, which turns a
    // stuck request into a failed check and not an endless test.
    for (int frame = 0; frame < 20000 && busy(); frame++) {
        thumb_loader_tick(loader, search_results);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_EQ(search_results[0].thumb_length, 4);   // "5" was asked for meanwhile, and failed
    thumb_loader_close(loader);
    // A failed thumbnail is cached as four zero bytes. This placeholder is what keeps the loader
    // from asking again when the same save is listed later.
    EXPECT_EQ(cached("999999"), std::string(4, '\0'));
    EXPECT_EQ(cached(id.c_str()), thumb);
    // The three requests are 999999, the uploaded save, and "5" from the second list, which took a
    // slot once one was free.
    EXPECT_EQ(server.requests("/zubrik/thumbs/").size(), 3u);
    // Known now: a new list takes them from the cache, with no request.
    ASSERT_EQ(parse_search_response(body.data(), (int)body.size(), false), 2);
    EXPECT_EQ(search_results[0].thumb_length, 4);
    EXPECT_EQ(std::string((char*)search_results[1].thumb, (size_t)search_results[1].thumb_length), thumb);
    // These ticks would start requests if a placeholder were taken for a missing thumbnail.
    for (int frame = 0; frame < 3; frame++) thumb_loader_tick(loader, search_results);
    for (const ThumbLoaderSlot& s : loader.slots) EXPECT_EQ(s.request, nullptr);
    EXPECT_EQ(server.requests("/zubrik/thumbs/").size(), 3u);
}

}  // namespace
