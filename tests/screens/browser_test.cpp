// The server browser driven through the scripted platform against zubrik-server: the searches it sends (read
// from the server's request log), what it lists and draws, its clicks and keys, the thumbnails, and opening.
#include "http/script_server.h"
#include "net/open_save.h"
#include "screens/browser.h"
#include "screens/server_requests.h"
#include "net/net_fixture.h"
#include <algorithm>

namespace {

// Opens the browser with server_browser(buf) while a scripted platform feeds it frames, clicks and
// keys and a local server answers its requests. The steps given to drive() run in order: a
// wait_for step holds until its condition is met, and a then step queues input or looks at the
// last frame. The script must end with something that closes the browser, Escape or the opening of
// a save, before the checks after the call can run. Search settings, session and current save are
// globals that outlive one opening, so loops over cases reset what they depend on.
int listed_count() {
    int n = 0;
    while (n < SEARCH_RESULTS_MAX && search_results[n].id[0]) n++;
    return n;
}

// Both halves are needed: before the first search nothing is in flight either.
bool search_settled() { return browser.searched && !browser.in_flight; }

// Press and release go into separate frames, so that the browser sees the button change between
// two polls.
void click(ScriptedPlatform& p, int x, int y) { p.frame().mouse(x, y, BUTTON_LEFT).frame().mouse(x, y, 0); }

// The point that offsets inside a tile are counted from: the thumbnail lies to its left, from x0 -
// 86, and the delete button at x0 + 5.
struct TileAt { int x0, y0; };
// Five tiles to a row; the tag cloud takes the first row and pushes the tiles down by one. Index 7
// with the cloud is row 2, column 2, which gives {311, 231}.
TileAt tile(int index, bool tag_cloud) {
    int row = index / 5 + (tag_cloud ? 1 : 0), col = index % 5;
    return {95 + 108 * col, 33 + 99 * row};
}

class BrowserTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // The clock and the delete hook are globals that other tests replace, so both are cleared
        // before the browser opens.
        browser_set_clock(nullptr);
        browser_delete_save = nullptr;
        start_server();
        ASSERT_TRUE(server.add_user("alice", "pa"));
        ASSERT_TRUE(server.add_user("bob", "pb"));
        ASSERT_TRUE(server.add_user("root", "pr", true));
        sp.keep = 1;
        // Runs at each presented frame. drawn is therefore the length of the list when a frame was
        // last shown, which may lag behind search_results as a test reads it.
        sp.on_present = [this] {
            frames++;
            drawn = listed_count();
            int pending = 0;
            // A slot with an id has a thumbnail under way; the comparison adds 1 for each such
            // slot.
            for (const ThumbLoaderSlot& s : browser.loader.slots) pending += s.id != nullptr;
            max_pending = std::max(max_pending, pending);
            if (pending > 0) frames_pending++;
        };
    }
    std::string upload(const std::string& user, const std::string& name, int dust = 3) {
        auto [save, thumb] = make_save(dust);
        // The password follows from the name: any user but alice and bob gets root's.
        std::string id = server.upload(user, user == "alice" ? "pa" : user == "bob" ? "pb" : "pr", name, save, thumb);
        EXPECT_FALSE(id.empty()) << name;
        return id;
    }
    // Fills in the session without a login request. The key is the MD5 of "x" and has nothing to
    // do with the user's password on the server.
    void sign_in(const char* user, bool admin = false) {
        std::strcpy(server_session.user_name, user);
        md5_hex(server_session.auth_key, "x", 1);
        server_session.logged_in = true;
        server_session.is_admin = admin;
    }
    // The tests take the last entry as the newest search.
    std::vector<std::string> searches() const { return server.requests("/zubrik/search.php"); }
    // The last frame shows exactly `text` centred on the line below the grid's first rows, and nothing else
    // on that line.
    // The lines of text (split at line ends), each centred, from the grid's text row down.
    bool grid_says(const std::string& text) const {
        static FrameBuffer ref;
        // The buffer is static and still holds the text of the call before.
        std::memset(ref.pixels, 0, sizeof ref.pixels);
        int bottom = 210;
        // The <= lets an empty text count as one line. For "ab\ncd" at goes 0, 3, 6 and the loop
        // stops at 6, past the size of 5.
        for (size_t at = 0; at <= text.size(); bottom += FONT_LINE_PITCH) {
            size_t end = std::min(text.find('\n', at), text.size());
            std::string line = text.substr(at, end - at);
            draw_text(ref, (FB_W - text_width(line.c_str())) / 2, bottom, line.c_str(), 192, 192, 192, 255);
            at = end + 1;
        }
        // bottom now lies one pitch below the last line, so the comparison steps back by one pitch
        // and takes in that line's glyph rows. It covers the full width, so stray pixels beside
        // the text fail too.
        for (int y = 210; y < bottom - FONT_LINE_PITCH + FONT_ROWS; y++)
            for (int x = 0; x < FB_W; x++)
                if (shown(x, y) != ref.pixels[y * FB_W + x]) return false;
        return true;
    }
    // Frames after the one in which `cond` first held.
    Step wait_for(std::function<bool()> cond) { return Step{cond, nullptr}; }
    // Has no condition to wait for, just an action that may queue input, read pixels or both.
    Step then(std::function<void(ScriptedPlatform&)> act) { return Step{nullptr, act}; }

    int frames = 0, drawn = 0, max_pending = 0, frames_pending = 0;
};

TEST_F(BrowserTest, FrontPageThenPageOne) {
    std::vector<std::string> ids;
    // With 15 shown on the front page, 17 saves leave two for page one.
    for (int i = 0; i < 17; i++) ids.push_back(upload("alice", "save " + std::to_string(i)));
    // One tag is enough for the tag cloud, which takes row 0 and moves the tiles to the rows
    // below.
    ASSERT_TRUE(server.add_tag("bob", "pb", ids[0], "boom"));
    // Each starts at a value its check rejects, so a step that never ran cannot pass.
    uint32_t row0 = 1, row1 = 0, forward = 0;
    // Sixteen listed (one more than the front page shows), fifteen in rows 1 to 3.
    drive({wait_for([&] { return search_settled() && drawn == 16; }),
           then([&](ScriptedPlatform&) {
               row0 = sp.last_pixel(7, 37);      // where row 0's first tile outline would be
               row1 = sp.last_pixel(7, 136);     // row 1's first tile outline
               forward = sp.last_pixel(526, 424);
           }),
           then([](ScriptedPlatform& p) { p.frame().wheel(-1); }),
           wait_for([] { return search_settled() && search_settings.search_page == 1 && listed_count() == 2; }),
           then([](ScriptedPlatform& p) { p.frame().key(KEY_ESCAPE); })});
    server_browser(buf);
    EXPECT_EQ(row0, 0u);
    EXPECT_EQ(row1, 0x808080u);
    EXPECT_EQ(forward, 0xFFFFFFu);
    std::vector<std::string> s = searches();
    ASSERT_EQ(s.size(), 2u);
    // Each search asks for one save more than the page shows, which tells whether there is a next
    // page: 15 + 1 here, 20 + 1 on page one. That page starts at 15, the number the front page
    // showed.
    EXPECT_EQ(s[0], "/zubrik/search.php?s=0&n=16&t=30&q=");
    EXPECT_EQ(s[1], "/zubrik/search.php?s=15&n=21&q=");
    // The lists are cleared on closing; the page is kept for the next opening.
    EXPECT_EQ(listed_count(), 0);
    EXPECT_EQ(popular_tag_count, 0);
    EXPECT_EQ(search_settings.search_page, 1);
}

TEST_F(BrowserTest, ForwardArrowOnlyWhenMoreSavesExist) {
    for (int i = 0; i < 21; i++) {
        upload("alice", "save " + std::to_string(i));
        // The saves pile up on the server, and the browser is opened just at 20 and 21 of them, a
        // full page and one more.
        if (i < 19) continue;
        SCOPED_TRACE(i + 1);
        search_reset();
        // Ordering by date leaves the front page and its tag cloud out, so the first page holds 20
        // saves.
        search_settings.search_by_date = true;
        uint32_t arrow = 1;
        int shown = 0;
        DrivenPlatform fresh;
        fresh.keep = 1;
        platform_install(&fresh);
        fresh.on_present = [&] { shown = listed_count(); };
        sp.feed = nullptr;
        // Gives the search a millisecond a turn and adds a frame, for at most 10000 turns. After
        // that the script ends anyway, and the checks below fail instead of the test hanging.
        fresh.feed = [&, waited = 0](DrivenPlatform& p) mutable {
            if (!(search_settled() && shown == std::min(i + 1, 20)) && waited++ < 10000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                p.frame();
                return true;
            }
            arrow = fresh.last_pixel(526, 424);
            return false;
        };
        server_browser(buf);
        EXPECT_EQ(shown, std::min(i + 1, 20));
        EXPECT_EQ(arrow, i + 1 > 20 ? 0xFFFFFFu : 0u);
        EXPECT_EQ(searches().back(), "/zubrik/search.php?s=0&n=21&q=%20sort%3Adate");
    }
    // fresh is gone at the end of each pass, so the platform must point to sp again before
    // anything else uses it.
    platform_install(&sp);
}

TEST_F(BrowserTest, TypingWithinTheDebounceMakesOneSearch) {
    upload("alice", "abc");
    int started_abc = -1;
    drive({wait_for(search_settled),
           then([](ScriptedPlatform& p) { p.text("abc"); }),
           wait_for([&] {
               // Noted once, at the first frame where the search text has become "abc"; later
               // frames leave it alone.
               if (started_abc < 0 && std::strcmp(browser.last_text, "abc") == 0) started_abc = frames;
               return started_abc >= 0 && search_settled() && listed_count() == 1;
           }),
           then([](ScriptedPlatform& p) { p.frame().key(KEY_ESCAPE); })});
    server_browser(buf);
    std::vector<std::string> s = searches();
    // One search on opening and one for the whole word; a search for "a" or "ab" would make more.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1], "/zubrik/search.php?s=0&n=21&q=abc");
    // The first search started in the first frame; the next waited for the counter to reach 100.
    EXPECT_GE(started_abc, 100);
    EXPECT_STREQ(search_settings.search_text, "abc");
}

TEST_F(BrowserTest, AuthorAndTagClicksSearch) {
    std::string id = upload("bob", "rocket");
    ASSERT_TRUE(server.add_tag("bob", "pb", id, "space"));
    struct Case { const char* what; int x, y; const char* query; const char* field; };
    TileAt t = tile(0, true);
    // tile(0, true) is {95, 132}, so the author click lands at (54, 226), while the tag click at
    // (54, 50) hits the cloud in the row above.
    const Case cases[] = {
        {"author", t.x0 - 41, t.y0 + 94, "/zubrik/search.php?s=0&n=21&q=user%3Abob", "user:bob"},
        {"tag", 54, 50, "/zubrik/search.php?s=0&n=21&q=space", "space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        search_reset();
        // The server's log runs on across the cases, so each counts from here: one search on
        // opening, one for the click.
        size_t before = searches().size();
        drive({wait_for([] { return search_settled() && listed_count() == 1; }),
               then([&](ScriptedPlatform& p) { click(p, c.x, c.y); }),
               wait_for([&] { return search_settled() && std::strcmp(browser.last_text, c.field) == 0; }),
               then([](ScriptedPlatform& p) { p.frame().key(KEY_ESCAPE); })});
        server_browser(buf);
        std::vector<std::string> s = searches();
        ASSERT_EQ(s.size(), before + 2);
        EXPECT_EQ(s.back(), c.query);
        EXPECT_FALSE(current_save.is_online);   // nothing was opened
        EXPECT_TRUE(server.requests("/zubrik/saves/").empty());
    }
}

TEST_F(BrowserTest, EnterOpensTheOnlyListedSave) {
    upload("alice", "red apple");
    upload("alice", "green apple");
    upload("bob", "blue sky", 5);
    struct Case { const char* text; bool opens; };
    // "apple" lists two saves, so Enter has no single one to open; "sky" lists one.
    for (Case c : {Case{"apple", false}, Case{"sky", true}}) {
        SCOPED_TRACE(c.text);
        search_reset();
        current_save_reset();
        // Text set before opening goes into the first search, with no typing and no wait.
        std::strcpy(search_settings.search_text, c.text);
        drive({wait_for([] { return search_settled() && listed_count() > 0; }),
               then([](ScriptedPlatform& p) { p.frame().key(KEY_RETURN).frames(20); }),
               then([](ScriptedPlatform& p) { p.frame().key(KEY_ESCAPE); })});
        server_browser(buf);
        EXPECT_EQ(current_save.is_online, c.opens);
        if (c.opens) {
            EXPECT_STREQ(current_save.save_name, "blue sky");
            EXPECT_EQ(live_particles(), 5);
            EXPECT_EQ(sp.script.size(), 19u);   // the browser closed at the Enter
        }
    }
}

TEST_F(BrowserTest, OpeningSetsTheCurrentSave) {
    auto [save, thumb] = make_save(4);
    std::string id = server.upload("alice", "pa", "glider gun", save, thumb);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(server.add_tag("bob", "pb", id, "guns"));
    ASSERT_TRUE(server.add_tag("alice", "pa", id, "life"));
    // own is the expected is_own: being an admin does not make another user's save one's own, so
    // root gets false.
    struct Case { const char* user; bool admin; bool own; };
    for (Case c : {Case{"alice", false, true}, Case{"bob", false, false}, Case{nullptr, false, false},
                   Case{"root", true, false}}) {
        SCOPED_TRACE(c.user ? c.user : "nobody");
        search_reset();
        session_reset();
        current_save_reset();
        if (c.user) sign_in(c.user, c.admin);
        std::strcpy(search_settings.search_text, "glider");
        // With a search text there is no tag cloud, so the first tile is in row 0 and the click
        // lands at (54, 73).
        TileAt t = tile(0, false);
        drive({wait_for([] { return search_settled() && listed_count() == 1; }),
               then([&](ScriptedPlatform& p) { click(p, t.x0 - 41, t.y0 + 40); })});
        server_browser(buf);
        EXPECT_TRUE(current_save.is_online);
        EXPECT_EQ(current_save.is_own, c.own);
        EXPECT_EQ(current_save.save_id, id);
        EXPECT_STREQ(current_save.save_name, "glider gun");
        std::string tags = current_save.save_tags;
        EXPECT_NE(tags.find("guns"), std::string::npos);
        EXPECT_NE(tags.find("life"), std::string::npos);
        ASSERT_NE(current_save.last_save, nullptr);
        // The bytes as downloaded are kept beside the simulation, and the reload below works from
        // them without asking the server again.
        EXPECT_EQ(std::string((char*)current_save.last_save, (size_t)current_save.last_save_size), save);
        EXPECT_EQ(live_particles(), 4);
        // The reload button brings the same simulation back.
        particle_clear_all();
        reload_online_save(current_save.last_save, current_save.last_save_size);
        EXPECT_EQ(live_particles(), 4);
    }
    // One tags request for each of the four openings, the one with nobody signed in included.
    EXPECT_EQ(server.requests("/zubrik/tags.php?id=" + id).size(), 4u);
}

TEST_F(BrowserTest, SavesThatFailToOpen) {
    auto [good, thumb] = make_save(2);
    std::string newer = good, grid = good;
    // One changed byte each: a raised byte 4 must be reported as a newer version, a changed byte 5
    // as a simulation too large.
    newer[4] = 25;
    grid[5] = 8;
    auto ok = [](const std::string& body) {
        return ScriptReply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                           ScriptReply::CLOSE};
    };
    // identity_kept separates the two kinds of failure: a 200 whose body cannot be opened, even an
    // empty one, clears the current save, while a 404 leaves it as it was.
    struct Case { ScriptReply reply; const char* message; bool identity_kept; };
    const Case cases[] = {
        {ok("not a save at all"), "This simulation is damaged and cannot be opened.", false},
        {ok(newer), "This simulation was made by a newer Zubrik. Update Zubrik to open it.", false},
        {ok(grid), "This simulation is larger than the sandbox and cannot be opened.", false},
        {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ScriptReply::CLOSE},
         "This simulation is damaged and cannot be opened.", false},
        {{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", ScriptReply::CLOSE},
         "The server does not have it: Not Found (404). It may have been deleted.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScriptServer peer({c.reply});
        use_url(peer.url(""));
        current_save_reset();
        // Gives the current save something to lose, so that kept and cleared can be told apart.
        current_save.is_online = current_save.is_own = true;
        std::strcpy(current_save.save_id, "3");
        current_save.last_save = (unsigned char*)std::malloc(4);
        current_save.last_save_size = 4;
        search_reset();
        // open_online_save takes an index into the list, so an id put there by hand stands in for
        // a search.
        std::strcpy(search_results[0].id, "7");
        DrivenPlatform& fresh = new_script();
        fresh.frames(2);   // for the error box
        EXPECT_FALSE(open_online_save(buf, 0));
        EXPECT_TRUE(box_shows(c.message));
        EXPECT_EQ(current_save.is_online, c.identity_kept);
        EXPECT_EQ(current_save.is_own, c.identity_kept);
        EXPECT_EQ(current_save.last_save != nullptr, c.identity_kept);
        EXPECT_STREQ(current_save.save_id, c.identity_kept ? "3" : "");
        std::vector<std::string> got = peer.requests();
        ASSERT_EQ(got.size(), 1u);   // no tags request after a failure
        // The 22 characters run on past the id to " HT", so an id such as 70 would not match.
        EXPECT_EQ(got[0].compare(0, 22, "GET /zubrik/saves/7 HT"), 0);
    }
    platform_install(&sp);
}

TEST_F(BrowserTest, ThumbnailsArriveThreeAtATimeWithoutBlocking) {
    // Twenty saves fill a page ordered by date, the most thumbnails one page asks for.
    for (int i = 0; i < 20; i++) upload(i % 2 ? "alice" : "bob", std::string("s") += std::to_string(i), 3);
    search_settings.search_by_date = true;
    uint32_t thumb_pixel = 0;
    auto all_thumbs = [] {
        for (int i = 0; i < SEARCH_RESULTS_MAX; i++)
            if (!search_results[i].thumb) return false;
        return listed_count() == 20;
    };
    // The extra frame lets the last thumbnail to arrive be drawn before its pixel is read.
    drive({wait_for(all_thumbs), then([](ScriptedPlatform& p) { p.frame(); }),
           then([&](ScriptedPlatform& p) {
               TileAt t = tile(0, false);
               thumb_pixel = sp.last_pixel(t.x0 - 86 + 1, t.y0 + 6 + 1);   // the block holding the DUST
               for (const SearchResult& r : search_results) EXPECT_GT(r.thumb_length, 4);
               p.frame().key(KEY_ESCAPE);
           })});
    server_browser(buf);
    // Equality checks both ways: the loader never goes over its slots, and it does use all of them
    // at once.
    EXPECT_EQ(max_pending, THUMB_LOADER_SLOTS);
    // Twenty thumbnails, three at a time, take at least 7 rounds.
    EXPECT_GT(frames_pending, 7);   // the frames went on while thumbnails were under way
    EXPECT_NE(thumb_pixel, 0u);
    EXPECT_EQ(server.requests("/zubrik/thumbs/").size(), 20u);
    // Reopened, the list is drawn from the cache without a single thumbnail request.
    drive({wait_for(all_thumbs), then([](ScriptedPlatform& p) { p.frame().key(KEY_ESCAPE); })});
    server_browser(buf);
    EXPECT_EQ(server.requests("/zubrik/thumbs/").size(), 20u);
}

// Global so that fake_clock, a plain function, can read it; the steps move it forward while the
// browser runs.
int64_t fake_now = 1000;
int64_t fake_clock() { return fake_now; }

TEST_F(BrowserTest, IdleConnectionClosesAndAFailedSearchSaysWhyInTheEmptyGrid) {
    upload("alice", "kept");
    browser_set_clock(fake_clock);
    bool closed = false;
    std::string host = server.base_url.substr(7);
    drive({wait_for([] { return search_settled() && listed_count() == 1; }),
           then([](ScriptedPlatform& p) {
               fake_now += SEARCH_IDLE_SECONDS;   // exactly ten seconds: still kept
               p.frames(2);
           }),
           then([&](ScriptedPlatform& p) {
               EXPECT_NE(browser.search_request, nullptr);
               // One second past the limit; the two frames give the browser a turn in which to see
               // it.
               fake_now += 1;
               p.frames(2);
           }),
           then([&](ScriptedPlatform& p) {
               closed = browser.search_request == nullptr;
               click(p, 440, 15);   // the order button: a new search on a new connection
           }),
           wait_for([] { return search_settled() && browser.last_by_date && browser.search_request; }),
           then([this](ScriptedPlatform& p) {
               // Stopped before the click, so that the search the click starts is refused.
               server.stop();
               click(p, 440, 15);
           }),
           wait_for([] { return search_settled() && !browser.last_by_date; }),
           then([](ScriptedPlatform& p) { p.frames(3); }),
           then([&](ScriptedPlatform& p) {
               EXPECT_EQ(listed_count(), 0);                 // the old list is not passed off as the answer
               EXPECT_EQ(sp.last_pixel(152, 162), 0u);       // no message box: the grid says it
               EXPECT_TRUE(grid_says("Cannot reach the server at " + host +
                                     " (connection refused).\nTo have one here, start Zubrik with zubrik-desktop "
                                     "or scripts/run.sh."));
               p.frame().key(KEY_ESCAPE);
           })});
    server_browser(buf);
    EXPECT_TRUE(closed);
    // The opening search and the first order click. The second click's search found no server and
    // is not in the log.
    EXPECT_EQ(searches().size(), 2u);
}

TEST_F(BrowserTest, EmptyGridSaysWhy) {
    struct Case { bool with_save; const char* text; std::string said; };
    const Case cases[] = {
        {false, "", "No simulations yet."},
        {true, "zeppelin", "Nothing matches \"zeppelin\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The server keeps the save from here on, so the case with no simulations has to come
        // first.
        if (c.with_save) upload("alice", "kept");
        search_reset();
        std::snprintf(search_settings.search_text, SEARCH_TEXT_SIZE, "%s", c.text);
        bool said = false;
        drive({wait_for(search_settled), then([](ScriptedPlatform& p) { p.frames(2); }),
               then([&](ScriptedPlatform& p) {
                   // Kept and checked after the browser closes; the step itself goes on to Escape
                   // either way.
                   said = grid_says(c.said);
                   p.frame().key(KEY_ESCAPE);
               })});
        server_browser(buf);
        EXPECT_TRUE(said);
    }
}

TEST_F(BrowserTest, DeleteAsksFirst) {
    std::string id = upload("alice", "doomed");
    sign_in("alice");
    // Static, because the hook below is a lambda without captures and can reach no ordinary local.
    static std::vector<std::string> deleted;
    deleted.clear();
    browser_delete_save = [](FrameBuffer&, const char* save_id) { deleted.push_back(save_id); };
    TileAt t = tile(0, true);
    struct Case { int x; bool confirmed; };
    for (Case c : {Case{200, false}, Case{350, true}}) {
        SCOPED_TRACE(c.confirmed);
        search_reset();
        size_t before = searches().size();
        drive({wait_for([] { return search_settled() && listed_count() == 1; }),
               then([&](ScriptedPlatform& p) {
                   click(p, t.x0 + 5, t.y0 + 5);
                   p.frame();            // the confirmation box's first turn
                   click(p, c.x, 214);   // Cancel, or Delete
               }),
               then([](ScriptedPlatform& p) { p.frames(5); }),
               wait_for(search_settled),
               then([](ScriptedPlatform& p) { p.frame().key(KEY_ESCAPE); })});
        server_browser(buf);
        EXPECT_EQ(deleted.size(), c.confirmed ? 1u : 0u);
        // A confirmed delete searches again to refresh the list; a cancelled one leaves just the
        // opening search.
        EXPECT_EQ(searches().size(), before + (c.confirmed ? 2 : 1));
        EXPECT_FALSE(current_save.is_online);
    }
    EXPECT_EQ(deleted, std::vector<std::string>{id});
}

TEST_F(BrowserTest, OwnFilterShowsVotesAndNeedsASignedInUser) {
    upload("alice", "mine");
    upload("bob", "theirs");
    // Not signed in: the button does nothing.
    drive({wait_for([] { return search_settled() && listed_count() == 2; }),
           then([](ScriptedPlatform& p) { click(p, 500, 15); p.frames(120); }),
           then([](ScriptedPlatform& p) { p.frame().key(KEY_ESCAPE); })});
    server_browser(buf);
    // The 120 frames outlast the 100 that typed text waits for, so a search merely put off would
    // show up here.
    EXPECT_EQ(searches().size(), 1u);
    EXPECT_FALSE(search_settings.search_own);

    sign_in("alice");
    uint32_t button = 0;
    drive({wait_for([] { return search_settled() && listed_count() == 2; }),
           then([](ScriptedPlatform& p) { click(p, 500, 15); }),
           wait_for([] { return search_settled() && browser.last_own && listed_count() == 1 && browser.show_votes; }),
           then([](ScriptedPlatform& p) { p.frame(); }),
           then([&](ScriptedPlatform& p) {
               button = sp.last_pixel(481, 9);
               p.frame().key(KEY_ESCAPE);
           })});
    server_browser(buf);
    EXPECT_EQ(button, 0xFFFFFFu);
    // The own filter adds " user:alice" to the empty search text, hence the leading %20, and v=1
    // goes with it.
    EXPECT_EQ(searches().back(), "/zubrik/search.php?s=0&n=21&v=1&q=%20user%3Aalice");
    EXPECT_TRUE(search_settings.search_own);
}

TEST_F(BrowserTest, PreviewAfterTwentyRestingFrames) {
    upload("alice", "preview me");
    TileAt t = tile(0, true);
    // Opposite to the expected colours, so both pixels must really have been read.
    uint32_t at19 = 1, at20 = 0;
    drive({wait_for([] { return search_settled() && listed_count() == 1; }),
           then([&](ScriptedPlatform& p) { p.frame().mouse(t.x0 - 41, t.y0 + 40, 0).frames(19); }),
           then([&](ScriptedPlatform& p) {
               // The preview must not be there yet; the one frame queued next makes the difference
               // between 19 and 20.
               at19 = sp.last_pixel(0, 88);   // the preview's outline: x 2 - 2, top 88 for screen row 1
               p.frame();
           }),
           then([&](ScriptedPlatform& p) {
               at20 = sp.last_pixel(0, 88);
               p.frame().key(KEY_ESCAPE);
           })});
    server_browser(buf);
    EXPECT_EQ(at19, 0u);
    EXPECT_EQ(at20, 0xA0A0C0u);
}

}  // namespace
