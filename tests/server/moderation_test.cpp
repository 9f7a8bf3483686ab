// Moderation on both stores, from the command line and on the web: a hidden save is gone from the protocol's
// search, lists, saves, thumbnails and tags, and from the gallery's pages, feeds, pictures and downloads, yet
// stays for its owner and the administrators; unhiding brings it back; a banned user can neither sign in nor
// act, and is told why; reports reach /moderation; the audit log holds every action; and malformed, unknown or
// forged requests change nothing.
#include "browser.h"
#include "server_harness.h"
#include "web_client.h"

#include "store/store.h"
#include "support/pg_cluster.h"

#include <gtest/gtest.h>

namespace {

// Runs a test server with three users and two saves, moderates it, and then checks what different
// viewers can still reach. Moderation goes in through the command line tool, the web forms or the
// store itself. Its effects are read back as the ordered list of places that show a save, as
// tab-separated audit lines and as HTTP statuses. Refused requests are checked by comparing a
// database snapshot taken before them with one taken after. The expected paths and log lines have
// ids written into them, so they depend on the fixture uploading alice's save first and bob's
// second.
bool has_line_with(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every test runs on each store (true: PostgreSQL).
class ModerationTest : public ::testing::TestWithParam<bool> {
protected:
    // Its database member is filled in before the first user is added, and search_as and user_id
    // read it to open the same store as the server.
    TestServer server;
    std::string hidden_id;  // alice's "Secret volcano", tagged lava
    std::string other_id;   // bob's "Plain lake"

    // The order matters: the database is chosen before users are added, and the users exist before
    // the uploads sign in as them. A failed ASSERT here keeps the test body from running, so the
    // tests may rely on both ids.
    void SetUp() override {
        if (GetParam()) {
            std::string error;
            server.database = fresh_pg_database(&error);
            ASSERT_FALSE(server.database.empty()) << error;
        }
        // Each password is the name followed by "-pw", which upload depends on when it signs in.
        for (const char* u : {"alice", "bob"}) ASSERT_TRUE(server.add_user(u, std::string(u) + "-pw"));
        ASSERT_TRUE(server.add_user("root", "root-pw", true));
        ASSERT_TRUE(server.start());
        // Uploaded first so that it gets id 1, the id written into EVERY_PLACE; bob's save then
        // gets id 2, which the expected log lines name.
        hidden_id = upload("alice", "Secret volcano");
        other_id = upload("bob", "Plain lake");
        // The tag gives the lava search, the /tag/lava pages and the popular tags something to
        // show, since the save's name does not contain the word.
        ASSERT_EQ(form(server, "/zubrik/tagadd.php", "alice", "alice-pw", {{"id", hidden_id}, {"tag", "lava"}}).body,
                  "OK lava");
    }

    // Returns the new id on success and the server's whole answer otherwise: "OK 3" gives "3",
    // while a banned user's upload gives the refusal text, which a test can compare directly.
    std::string upload(const std::string& user, const std::string& name, const std::string& id = "") {
        Fields fields = {{"name", name}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}};
        // With an id the upload goes over that existing save; without one it makes a new save.
        if (!id.empty()) fields.push_back({"id", id});
        Answer a = form(server, "/zubrik/save.php", user, user + "-pw", fields);
        return a.body.compare(0, 3, "OK ") == 0 ? a.body.substr(3) : a.body;
    }

    // Returns the tool's exit status: 0 when done, 1 when the words are well formed but the target
    // is unknown, 2 when the words themselves are refused. A reason may come as several words, so
    // "spam", "links" is logged as "spam links".
    int moderate(const std::vector<std::string>& words, std::string* out = nullptr) {
        std::vector<std::string> args = {"moderate"};
        args.insert(args.end(), words.begin(), words.end());
        std::string ignored;
        return server.tool(args, "", out ? out : &ignored);
    }

    std::string audit_log() {
        std::string out;
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void;
        // the output is returned even after a failure.
        EXPECT_EQ(moderate({"log"}, &out), 0);
        return out;
    }

    // The store as the web pages will see it for a viewer (opened beside the running server).
    std::vector<StoreSaveRow> search_as(const StoreViewer& viewer, const std::string& user_name) {
        std::string error;
        // The choice of store holds for the whole test process, so it is made before store_open
        // and set back after the store is closed.
        EXPECT_TRUE(store_choose(server.database, &error)) << error;
        StoreDb* db = store_open(server.data_dir.c_str(), &error);
        EXPECT_NE(db, nullptr) << error;
        std::vector<StoreSaveRow> rows;
        // The expectation above records a failure but does not return, so the null store must be
        // caught here.
        if (!db) return rows;
        StoreSearch search;
        search.user = user_name;
        search.viewer = viewer;
        EXPECT_EQ(store_search(db, search, &rows), STORE_OK);
        store_close(db);
        store_choose("", &error);
        return rows;
    }

    // Leaves the choice of store set back to "" when it returns. A caller opening a store of its
    // own must therefore not call this between store_choose and store_open.
    int64_t user_id(const std::string& name) {
        std::string error;
        store_choose(server.database, &error);
        StoreDb* db = store_open(server.data_dir.c_str(), &error);
        StoreUser user;
        // A store that did not open counts as STORE_ERROR, so the expectation fails without a
        // lookup on a null handle.
        EXPECT_EQ(db ? store_user_find(db, name, &user) : STORE_ERROR, STORE_OK);
        store_close(db);
        store_choose("", &error);
        return user.id;
    }

    // Where a visitor or the desktop finds the save: each place that lists or serves it, and the popular tags
    // when they show its tag.
    std::vector<std::string> places_showing(const std::string& id, const std::string& tag = "") {
        // The places are added in a fixed order (searches, popular tags, direct addresses, pages),
        // because the tests compare the whole vector with EVERY_PLACE, order included.
        std::vector<std::string> places;
        // The newline before and the space after pin the id to the start of a result line: "\n1 "
        // matches neither save 11 nor a 1 further along a line.
        std::string line_start = "\n" + id + " ";
        for (const char* q : {"", "volcano", "lava", "user%3Aalice", "sort%3Adate", "user%3Aalice%20sort%3Adate"}) {
            std::string path = std::string("/zubrik/search.php?s=0&n=50&t=30&q=") + q;
            // The added newline lets the first line of the body match line_start as well.
            std::string body = std::string(1, '\n').append(get(server, path).body);
            if (has_line_with(body, line_start)) places.push_back(path);
        }
        // The space after the tag keeps a longer tag with the same beginning from matching.
        // Callers that pass no tag skip this place.
        if (!tag.empty() && has_line_with(get(server, "/zubrik/search.php?s=0&n=50&t=30&q=").body, "TAG " + tag + " "))
            places.push_back("popular tags");
        // Anything but 404 counts as showing the save, so an empty list also means that none of
        // these addresses answered with a redirect or a server error.
        for (std::string path : {"/zubrik/saves/" + id, "/zubrik/thumbs/" + id, "/zubrik/tags.php?id=" + id,
                                 "/save/" + id, "/download/" + id, "/thumb/" + id + ".png", "/preview/" + id + ".png"})
            if (get(server, path).status != 404) places.push_back(path);
        // The closing quote in the search text ends the link, so /save/1 is not found inside a
        // link to /save/10.
        for (const char* page : {"/", "/?q=volcano", "/?q=sort%3Adate", "/user/alice", "/tag/lava", "/feed.atom",
                                 "/user/alice/feed.atom", "/tag/lava/feed.atom"})
            if (has_line_with(get(server, page).body, "/save/" + id + "\"")) places.push_back(page);
        return places;
    }
};

// What places_showing returns for save 1 tagged lava, in the order it looks: six searches, the
// popular tags, seven direct addresses and eight pages. A place added to one must be added at the
// same position in the other.
const std::vector<std::string> EVERY_PLACE = {
    "/zubrik/search.php?s=0&n=50&t=30&q=", "/zubrik/search.php?s=0&n=50&t=30&q=volcano",
    "/zubrik/search.php?s=0&n=50&t=30&q=lava", "/zubrik/search.php?s=0&n=50&t=30&q=user%3Aalice",
    "/zubrik/search.php?s=0&n=50&t=30&q=sort%3Adate", "/zubrik/search.php?s=0&n=50&t=30&q=user%3Aalice%20sort%3Adate",
    "popular tags", "/zubrik/saves/1", "/zubrik/thumbs/1", "/zubrik/tags.php?id=1", "/save/1", "/download/1",
    "/thumb/1.png", "/preview/1.png", "/", "/?q=volcano", "/?q=sort%3Adate", "/user/alice", "/tag/lava",
    "/feed.atom", "/user/alice/feed.atom", "/tag/lava/feed.atom",
};

TEST_P(ModerationTest, AHiddenSaveIsGoneForOthersStaysForItsOwnerAndComesBackWhenUnhidden) {
    ASSERT_EQ(hidden_id, "1");
    // Without this full list first, the empty list after hiding could come from a place that did
    // not show the save to begin with.
    ASSERT_EQ(places_showing(hidden_id, "lava"), EVERY_PLACE) << "every place shows the save before it is hidden";
    // Kept from before the hide, so that bob's save can be shown to appear in exactly the same
    // places afterwards.
    std::vector<std::string> other_places = places_showing(other_id);

    std::string out;
    ASSERT_EQ(moderate({"hide", hidden_id, "spam", "links"}, &out), 0) << out;
    EXPECT_EQ(out, "hid save 1\n");
    EXPECT_EQ(places_showing(hidden_id, "lava"), std::vector<std::string>{});
    EXPECT_EQ(places_showing(other_id), other_places) << "bob's save is untouched";
    // Nobody else can tag or vote on it; its owner still saves over it.
    EXPECT_EQ(form(server, "/zubrik/tagadd.php", "bob", "bob-pw", {{"id", hidden_id}, {"tag", "x"}}).status, 404);
    EXPECT_EQ(form(server, "/zubrik/tagvote.php", "bob", "bob-pw", {{"id", hidden_id}, {"tag", "lava"}}).status, 404);
    // The new name still contains "volcano", so the same searches must find the save once it is
    // unhidden. The owner's upload does not lift the hiding: the searches below, made after it,
    // still find nothing for bob or a visitor.
    EXPECT_EQ(upload("alice", "Secret volcano 2", hidden_id), hidden_id);

    // For its owner and the administrators it is there, with the moderators' reason.
    int64_t alice = user_id("alice"), bob = user_id("bob"), root = user_id("root");
    // A viewer is a user id and an administrator flag. Alice sees the row as its author, root
    // through the flag; bob and the default viewer have neither claim.
    EXPECT_EQ(search_as(StoreViewer{alice, false}, "alice").size(), 1u);
    EXPECT_EQ(search_as(StoreViewer{root, true}, "alice").size(), 1u);
    EXPECT_EQ(search_as(StoreViewer{bob, false}, "alice").size(), 0u);
    EXPECT_EQ(search_as(StoreViewer{}, "alice").size(), 0u);

    ASSERT_EQ(moderate({"unhide", hidden_id, "a false alarm"}, &out), 0) << out;
    EXPECT_EQ(out, "unhid save 1\n");
    EXPECT_EQ(places_showing(hidden_id, "lava"), EVERY_PLACE) << "unhidden, it is everywhere again";

    ASSERT_EQ(moderate({"delete", other_id, "copied from elsewhere"}, &out), 0) << out;
    EXPECT_EQ(places_showing(other_id), std::vector<std::string>{});
    std::string log = audit_log();
    // The tabs and the final newline pin down whole fields, so extra text after the reason would
    // fail. The name is the one the save had when it was hidden; the unhide entry below has the
    // later name.
    EXPECT_TRUE(has_line_with(log, "\thide\tsave 1 \"Secret volcano\" by alice\tspam links\n")) << log;
    EXPECT_TRUE(has_line_with(log, "\tunhide\tsave 1 \"Secret volcano 2\" by alice\ta false alarm\n")) << log;
    EXPECT_TRUE(has_line_with(log, "\tdelete\tsave 2 \"Plain lake\" by bob\tcopied from elsewhere\n")) << log;
    // Time and actor are checked apart from the actions, and only up to the opening parenthesis,
    // as what follows it is not fixed here.
    EXPECT_TRUE(has_line_with(log, "UTC\tcommand line (")) << log;
}

TEST_P(ModerationTest, ABannedUserCanNeitherSignInNorActAndIsToldWhy) {
    std::string out;
    ASSERT_EQ(moderate({"ban", "bob", "Spam uploads."}, &out), 0) << out;
    EXPECT_EQ(out, "banned user bob\n");
    // Taken after the ban, so that the ban itself is not a difference and only the refused
    // requests below could cause one.
    std::string before = database_snapshot(server);
    const std::string told = "This account is banned: it can neither sign in nor change anything. The moderators' "
                             "reason: Spam uploads.";
    EXPECT_EQ(form(server, "/zubrik/login.php", "bob", "bob-pw", {}).body, told);
    EXPECT_EQ(upload("bob", "More spam"), told);
    // Being the save's author does not help: uploading over an own save is refused just like a new
    // upload.
    EXPECT_EQ(upload("bob", "Over it", other_id), told);
    EXPECT_EQ(form(server, "/zubrik/tagadd.php", "bob", "bob-pw", {{"id", other_id}, {"tag", "x"}}).body, told);
    EXPECT_EQ(form(server, "/zubrik/delete.php", "bob", "bob-pw", {{"id", other_id}}).body, told);
    // A wrong password learns nothing of the ban.
    EXPECT_EQ(form(server, "/zubrik/login.php", "bob", "guess", {}).body, "Wrong user name or password.");
    EXPECT_EQ(database_snapshot(server), before) << "nothing changed";
    std::string users;
    server.tool({"user", "list"}, "", &users);
    EXPECT_TRUE(has_line_with(users, "bob banned\n")) << users;
    // The ban touches bob alone; another account still signs in.
    EXPECT_EQ(form(server, "/zubrik/login.php", "alice", "alice-pw", {}).body, "OK");

    ASSERT_EQ(moderate({"unban", "bob", "served the time"}, &out), 0) << out;
    EXPECT_EQ(form(server, "/zubrik/login.php", "bob", "bob-pw", {}).body, "OK");
    // Saves 1 and 2 come from the fixture, so the next is 3: bob's refused uploads took no id. A
    // refusal text would not begin with this digit.
    EXPECT_EQ(upload("bob", "Fine now").compare(0, 1, "3"), 0);
    std::string log = audit_log();
    EXPECT_TRUE(has_line_with(log, "\tban\tuser bob\tSpam uploads.\n")) << log;
    EXPECT_TRUE(has_line_with(log, "\tunban\tuser bob\tserved the time\n")) << log;
}

TEST_P(ModerationTest, MalformedOrUnknownTargetsChangeNothing) {
    std::string before = database_snapshot(server);
    struct Case {
        std::vector<std::string> words;
        int status;
    };
    // Status 2 covers words that are wrong in themselves: a target that is no number, a missing or
    // blank reason, one of 201 characters or with a tab (the log separates its fields with tabs),
    // an unknown action, an extra word. Status 1 covers well-formed words whose save or user does
    // not exist; names are matched with their case, so BOB is not bob.
    const Case cases[] = {
        {{"hide", "abc", "spam"}, 2},           {{"hide", hidden_id}, 2},         {{"hide", hidden_id, "   "}, 2},
        {{"hide", hidden_id, std::string(201, 'x')}, 2}, {{"hide", hidden_id, "tab\there"}, 2},
        {{"ban", "two words", "spam"}, 2},       {{"frobnicate", "1", "x"}, 2},   {{"log", "extra"}, 2},
        {{"hide", "999", "spam"}, 1},            {{"delete", "999", "spam"}, 1},  {{"ban", "nobody", "spam"}, 1},
        {{"ban", "BOB", "exact names only"}, 1},
    };
    for (const Case& c : cases) {
        std::string out, label;
        // The words are joined into a label, so a failure in the loop tells which case it was.
        for (const std::string& w : c.words) label += w + " ";
        EXPECT_EQ(moderate(c.words, &out), c.status) << label << out;
    }
    EXPECT_EQ(database_snapshot(server), before);
    // An empty log shows that refused commands leave no entry, and neither do the fixture's own
    // uploads and tagging.
    EXPECT_EQ(audit_log(), "");
}

TEST_P(ModerationTest, AnAdministratorsDeleteOfAnothersSaveIsInTheAuditLogAnOwnersIsNot) {
    EXPECT_EQ(form(server, "/zubrik/delete.php", "root", "root-pw", {{"id", other_id}}).body, "OK");
    EXPECT_EQ(form(server, "/zubrik/delete.php", "alice", "alice-pw", {{"id", hidden_id}}).body, "OK");
    // Equal first and last positions mean at most one delete entry, but they are also equal when
    // there is none; the next check shows that root's entry is there.
    EXPECT_EQ(audit_log().find("\tdelete\t"), audit_log().rfind("\tdelete\t")) << "one entry";
    // The request carries only the id, so the log gets a fixed text as its reason, and the actor
    // is the signed-in user, not the command line.
    EXPECT_TRUE(has_line_with(audit_log(), "\troot\tdelete\tsave 2 \"Plain lake\" by bob\tdeleted in Zubrik without a reason\n"))
        << audit_log();
}

TEST_P(ModerationTest, ReportsAreListedPerSaveUntilAnActionClosesThem) {
    std::string error;
    ASSERT_TRUE(store_choose(server.database, &error)) << error;
    StoreDb* db = store_open(server.data_dir.c_str(), &error);
    ASSERT_NE(db, nullptr) << error;
    // Called only once db is open, because user_id sets the choice of store back before it
    // returns; the open handle goes on being used after that.
    int64_t bob = user_id("bob"), root = user_id("root");
    int64_t hidden = std::stoll(hidden_id), other = std::stoll(other_id);
    EXPECT_EQ(store_report_add(db, bob, hidden, 0, "spam"), STORE_OK);
    // One user can report a save once. The second reason is dropped: the open report below still
    // gives "spam" and counts two reporters, bob and root.
    EXPECT_EQ(store_report_add(db, bob, hidden, 0, "again"), STORE_EXISTS);
    EXPECT_EQ(store_report_add(db, root, hidden, 0, "indeed"), STORE_OK);
    EXPECT_EQ(store_report_add(db, root, other, 0, "odd"), STORE_OK);
    EXPECT_EQ(store_report_add(db, root, 999, 0, "gone"), STORE_NOT_FOUND);
    std::vector<StoreReport> open;
    ASSERT_EQ(store_reports_open(db, 100, &open), STORE_OK);
    // Three reports were accepted, but the list has one row per save. The ASSERT also guards the
    // reads of open[0] below.
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].save_id, hidden);
    EXPECT_EQ(open[0].count, 2);
    EXPECT_EQ(open[0].reporter, "bob");
    EXPECT_EQ(open[0].reason, "spam");
    EXPECT_EQ(open[0].author, "alice");

    std::string out;
    ASSERT_EQ(moderate({"reports"}, &out), 0);
    EXPECT_TRUE(has_line_with(out, "\tsave 1 \"Secret volcano\" by alice\t2 reports, first by bob\tspam\n")) << out;
    // Hiding closes the reports on one save and dismissing closes those on the other, so either
    // kind of action empties its row.
    ASSERT_EQ(moderate({"hide", hidden_id, "spam"}), 0);
    ASSERT_EQ(moderate({"dismiss", other_id, "nothing wrong"}), 0);
    // Uses the handle opened before the tool ran, so it must see what another process has changed.
    // The vector still holds two rows from the earlier call, which this one has to replace.
    ASSERT_EQ(store_reports_open(db, 100, &open), STORE_OK);
    EXPECT_EQ(open.size(), 0u);
    // A hidden save cannot be reported by others any more; a dismissed one can be reported anew.
    EXPECT_EQ(store_report_add(db, bob, hidden, 0, "more"), STORE_NOT_FOUND);
    EXPECT_EQ(store_report_add(db, root, other, 0, "odd again"), STORE_OK);
    store_close(db);
    store_choose("", &error);
}

// Looks in the body only; headers such as cache-control are checked on their own.
bool has(const WebAnswer& a, const std::string& part) { return a.body.find(part) != std::string::npos; }

TEST_P(ModerationTest, OnTheWebAReportThenHideLeavesTheSaveToItsOwnerAndTheAdministrators) {
    WebVisitorClient bob(server), alice(server), root(server);
    ASSERT_TRUE(bob.sign_in("bob", "bob-pw"));
    ASSERT_TRUE(alice.sign_in("alice", "alice-pw"));
    ASSERT_TRUE(root.sign_in("root", "root-pw"));
    std::string save = "/save/" + hidden_id;
    // Fetched while bob can still open the page. He uses the same token after the hide, so the 404
    // answers there come from the hidden save and not from a missing token.
    std::string bob_token = bob.form_token(save);
    EXPECT_TRUE(has(bob.get(save), "action=\"" + save + "/report\""));
    EXPECT_FALSE(has(alice.get(save), "action=\"" + save + "/report\"")) << "nobody reports their own";
    EXPECT_TRUE(has(bob.post(save + "/report", {{"token", bob_token}, {"reason", "Spam <b>links</b>"}}), "Thank you"));
    EXPECT_TRUE(has(bob.post(save + "/report", {{"token", bob_token}, {"reason", "again"}}), "reported this already"));
    // An empty reason brings back a page instead of a redirect. Neither this nor the repeated
    // report adds to the count: the queue below still says 1 report.
    EXPECT_EQ(bob.post(save + "/report", {{"token", bob_token}, {"reason", ""}}).status, 200);

    WebAnswer queue = root.get("/moderation");
    ASSERT_EQ(queue.status, 200);
    EXPECT_TRUE(has(queue, "1 report, the first by bob")) << queue.body;
    EXPECT_TRUE(has(queue, "Spam &lt;b&gt;links&lt;/b&gt;")) << "reasons are text";
    std::string root_token = root.form_token("/moderation");
    // A moderation form that succeeds answers 303, sending the browser on to a page it can reload
    // without repeating the action.
    EXPECT_EQ(root.post("/moderation", {{"token", root_token}, {"action", "hide"}, {"save", hidden_id},
                                        {"reason", "spam links"}}).status,
              303);
    EXPECT_TRUE(has(root.get("/moderation"), "No open reports."));
    EXPECT_TRUE(has(root.get("/moderation"), "root: hide save 1 &quot;Secret volcano&quot; by alice (\"spam links\")"));

    // Asked without signing in, so this is a visitor's view; bob's signed-in view is checked next.
    EXPECT_EQ(places_showing(hidden_id, "lava"), std::vector<std::string>{});
    EXPECT_EQ(bob.get(save).status, 404);
    EXPECT_FALSE(has(bob.get("/user/alice"), save + "\""));
    EXPECT_EQ(bob.post(save + "/tags", {{"token", bob_token}, {"tag", "x"}}).status, 404);
    EXPECT_EQ(bob.post(save + "/report", {{"token", bob_token}, {"reason", "more"}}).status, 404);
    // Its owner still has it, told why; so do the administrators, who can bring it back.
    WebAnswer own = alice.get(save);
    EXPECT_EQ(own.status, 200);
    EXPECT_TRUE(has(own, "The moderators have hidden this simulation")) << own.body;
    EXPECT_TRUE(has(own, "spam links"));
    EXPECT_TRUE(has(alice.get("/user/alice"), "hidden by the moderators"));
    WebAnswer thumb = alice.get("/thumb/" + hidden_id + ".png");
    EXPECT_EQ(thumb.status, 200);
    // The same address answers 404 to others, so a shared cache must not keep the owner's copy and
    // hand it on.
    EXPECT_EQ(thumb.header("cache-control"), "private, no-store");
    EXPECT_EQ(alice.get("/download/" + hidden_id).status, 200);
    EXPECT_TRUE(has(root.get(save), "value=\"unhide\""));
    EXPECT_TRUE(has(root.get("/?q=volcano"), save + "\""));
    // The token from before the hide is used again: it belongs to the session and is not spent by
    // one form.
    EXPECT_EQ(root.post("/moderation", {{"token", root_token}, {"action", "unhide"}, {"save", hidden_id},
                                        {"reason", "fixed"}}).status,
              303);
    EXPECT_EQ(places_showing(hidden_id, "lava"), EVERY_PLACE);
    EXPECT_TRUE(has_line_with(audit_log(), "\troot\tunhide\tsave 1 \"Secret volcano\" by alice\tfixed\n"));
}

TEST_P(ModerationTest, OnTheWebABanEndsTheSessionsAndSigningInTellsWhy) {
    WebVisitorClient bob(server), root(server);
    ASSERT_TRUE(bob.sign_in("bob", "bob-pw"));
    ASSERT_TRUE(root.sign_in("root", "root-pw"));
    // Both tokens are fetched before the ban, so bob's later comment is refused although his form
    // was valid when he opened it.
    std::string bob_token = bob.form_token("/save/" + other_id);
    std::string root_token = root.form_token("/moderation");
    WebFields self_ban = {{"token", root_token}, {"action", "ban"}, {"user", "root"}, {"reason", "oops"}};
    // An administrator cannot ban their own account; root stays able to send the forms that
    // follow.
    EXPECT_EQ(root.post("/moderation", self_ban).status, 400);
    EXPECT_EQ(root.post("/moderation", {{"token", root_token}, {"action", "ban"}, {"user", "nobody"},
                                        {"reason", "x"}}).status,
              404);
    EXPECT_EQ(root.post("/moderation", {{"token", root_token}, {"action", "ban"}, {"user", "bob"},
                                        {"reason", "Spam comments."}}).status,
              303);

    EXPECT_FALSE(has(bob.get("/"), "Signed in as")) << "the ban ends bob's session";
    std::string before = database_snapshot(server);
    EXPECT_EQ(bob.post("/save/" + other_id + "/comments", {{"token", bob_token}, {"text", "hi"}}).status, 403);
    EXPECT_EQ(database_snapshot(server), before);
    // The ban ended bob's session, so the sign-in form is opened afresh for a token that goes with
    // it.
    WebAnswer form_page = bob.get("/signin");
    WebAnswer refused = bob.post("/signin", {{"token", input_value(form_page.body, "token")}, {"name", "bob"},
                                             {"password", "bob-pw"}});
    EXPECT_TRUE(has(refused, "This account is banned")) << refused.body;
    EXPECT_TRUE(has(refused, "Spam comments."));
    // Looks for the session cookie by name, so the refusal may set other cookies but must not
    // start a session.
    EXPECT_EQ(refused.header("set-cookie").find("zubrik_session="), std::string::npos);
    EXPECT_TRUE(has_line_with(audit_log(), "\troot\tban\tuser bob\tSpam comments.\n"));

    EXPECT_EQ(root.post("/moderation", {{"token", root_token}, {"action", "unban"}, {"user", "bob"},
                                        {"reason", "apologised"}}).status,
              303);
    EXPECT_TRUE(bob.sign_in("bob", "bob-pw"));
}

TEST_P(ModerationTest, CommentReportsAndEveryModerationFormNeedTheTokenTheSiteAndAnAdministrator) {
    WebVisitorClient bob(server), alice(server), root(server), nobody(server);
    ASSERT_TRUE(bob.sign_in("bob", "bob-pw"));
    ASSERT_TRUE(alice.sign_in("alice", "alice-pw"));
    ASSERT_TRUE(root.sign_in("root", "root-pw"));
    std::string save = "/save/" + other_id;
    ASSERT_EQ(bob.post(save + "/comments", {{"token", bob.form_token(save)}, {"text", "buy pills"}}).status, 303);
    std::string page = alice.get(save).body;
    // The text searched for is 12 characters long, so this cuts to just after it, and the next
    // line cuts at the closing quote: id="comment-7" gives "7".
    std::string comment = page.substr(page.find("id=\"comment-") + 12);
    comment = comment.substr(0, comment.find('"'));
    std::string alice_token = alice.form_token(save), root_token = root.form_token("/moderation");
    // The fields carry no token, so each set can be sent bare first and then with a token added to
    // a copy.
    WebFields hide = {{"action", "hide"}, {"save", other_id}, {"reason", "forged"}};
    WebFields ban = {{"action", "ban"}, {"user", "alice"}, {"reason", "forged"}};
    WebFields report = {{"reason", "forged"}};
    const std::pair<std::string, WebFields> forms[] = {
        {"/moderation", hide}, {"/moderation", ban}, {save + "/report", report},
        {save + "/comments/" + comment + "/report", report}};
    // Named variables because post takes the address of the Origin to send; the empty one stands
    // for a request without it.
    const std::string foreign = "http://evil.example", none = "";
    std::string before = database_snapshot(server);
    for (const auto& [path, fields] : forms) {
        SCOPED_TRACE(path);
        bool admin_form = path == "/moderation";
        // Each form is sent by someone who may use it, root for moderation and alice for reports
        // on bob's save, so a 403 can only come from the missing token, the Origin or the session.
        WebVisitorClient& sender = admin_form ? root : alice;
        WebFields with_token = fields;
        with_token.push_back({"token", admin_form ? root_token : alice_token});
        EXPECT_EQ(sender.post(path, fields).status, 403) << "without a token";
        EXPECT_EQ(sender.post(path, with_token, &foreign).status, 403) << "from another site";
        EXPECT_EQ(sender.post(path, with_token, &none).status, 403) << "without an Origin";
        EXPECT_EQ(nobody.post(path, with_token).status, 403) << "without the session";
    }
    WebFields bobs_hide = hide;
    // Bob's own valid token and session, so what is left to refuse him is that he is no
    // administrator.
    bobs_hide.push_back({"token", bob.form_token(save)});
    EXPECT_EQ(bob.post("/moderation", bobs_hide).status, 403) << "not an administrator";
    EXPECT_EQ(database_snapshot(server), before);
    EXPECT_EQ(bob.get("/moderation").status, 403);
    // A visitor who is not signed in is redirected, while bob, signed in without the rights, gets
    // 403.
    EXPECT_EQ(nobody.get("/moderation").status, 303);
    EXPECT_FALSE(has(bob.get("/"), "href=\"/moderation\""));
    EXPECT_TRUE(has(root.get("/"), "href=\"/moderation\""));

    // A reported comment, deleted from the moderation page.
    WebAnswer reported = alice.post(save + "/comments/" + comment + "/report", {{"token", alice_token}, {"reason", "spam"}});
    EXPECT_TRUE(has(reported, "Thank you")) << comment << " " << reported.status << reported.body;
    EXPECT_EQ(alice.post(save + "/comments/999/report", {{"token", alice_token}, {"reason", "spam"}}).status, 404);
    WebAnswer queue = root.get("/moderation");
    EXPECT_TRUE(has(queue, "#comment-" + comment + "\">A comment</a> on")) << queue.body;
    EXPECT_EQ(root.post("/moderation", {{"token", root_token}, {"action", "delete-comment"}, {"save", other_id},
                                        {"comment", comment}, {"reason", "spam"}}).status,
              303);
    EXPECT_FALSE(has(alice.get(save), "buy pills"));
    // Deleting the comment also closes the report on it.
    EXPECT_TRUE(has(root.get("/moderation"), "No open reports."));
    EXPECT_TRUE(has_line_with(audit_log(), "\tdelete-comment\tcomment " + comment + " by bob on save 2 \"Plain lake\" by bob\tspam\n"));
}

// In Chromium at a phone's width: reporting from the save page and hiding from the moderation page, through
// their forms, with no page scrolling sideways and every field labelled.
TEST_P(ModerationTest, InChromiumAtPhoneWidthAReportAndAHideGoThroughTheForms) {
    // A name of 63 letters without a space gives a line no place to break, which would widen a
    // narrow page that does not wrap it. This is the third upload, hence /save/3 below.
    ASSERT_EQ(form(server, "/zubrik/save.php", "alice", "alice-pw",
                   {{"name", std::string(63, 'W')}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}})
                  .body.substr(0, 3),
              "OK ");
    Browser browser;
    std::string error;
    ASSERT_TRUE(browser.start(&error)) << error;
    ASSERT_TRUE(browser.set_width(390));
    // How many pixels the content is wider than the window: content of 450 in a window of 390
    // gives "60", and "0" means nothing to scroll. It is made a string because eval's result is
    // compared as text.
    const char* const overflow =
        "String(Math.max(document.documentElement.scrollWidth, document.body.scrollWidth) - "
        "document.documentElement.clientWidth)";
    // Lists the names or ids of the fields without a label, so a failure shows which they are.
    // Hidden inputs are left out, as nobody sees them.
    const char* const unlabelled =
        "String(Array.from(document.querySelectorAll('input:not([type=hidden]), textarea, select'))"
        ".filter(e => !e.labels || e.labels.length === 0).map(e => e.name || e.id).join(' '))";
    // Marks the current window before sending the form. The next page has a new window without the
    // mark, so the wait cannot be satisfied by the old page, which is already complete.
    auto send = [&](const std::string& script) {
        browser.eval("window.zubrikSent = true; " + script + "; 'sent'");
        return browser.wait_for("!window.zubrikSent && document.readyState === 'complete'");
    };
    // An ASSERT in here returns from the lambda only; the test records the failure and goes on to
    // its next step.
    auto sign_in = [&](const std::string& name) {
        ASSERT_TRUE(browser.open(server.base_url + "/signin"));
        ASSERT_TRUE(send("document.getElementById('name').value = " + json_quote(name) +
                         "; document.getElementById('password').value = " + json_quote(name + "-pw") +
                         "; document.querySelector('main form').submit()"));
    };
    sign_in("bob");
    ASSERT_TRUE(browser.open(server.base_url + "/save/3"));
    EXPECT_EQ(browser.eval(overflow), "0");
    EXPECT_EQ(browser.eval(unlabelled), "");
    ASSERT_TRUE(send("document.querySelector('details.report').open = true; "
                     "document.getElementById('report-save').value = 'too long a name'; "
                     "document.querySelector('details.report form').submit()"));
    EXPECT_NE(browser.eval("document.querySelector('main').innerText").find("Thank you"), std::string::npos);

    ASSERT_TRUE(browser.open(server.base_url + "/"));
    // Sends the form in the header to sign bob out before root signs in, as both use the same
    // browser and its cookies.
    ASSERT_TRUE(send("document.querySelector('header .account form').submit()"));
    sign_in("root");
    ASSERT_TRUE(browser.open(server.base_url + "/moderation"));
    EXPECT_EQ(browser.eval(overflow), "0") << "the moderation page scrolls sideways";
    EXPECT_EQ(browser.eval(unlabelled), "");
    EXPECT_NE(browser.eval("document.querySelector('ol.reports').innerText").find("too long a name"),
              std::string::npos);
    // The button is clicked, not the form submitted by script, because submit() leaves out the
    // button's own value, and that value says which action to take.
    ASSERT_TRUE(send("document.getElementById('reason-1').value = 'name spam'; "
                     "document.querySelector('ol.reports button[value=hide]').click()"));
    EXPECT_EQ(browser.eval("location.pathname"), "/moderation");
    EXPECT_NE(browser.eval("document.querySelector('main').innerText").find("No open reports."), std::string::npos);
    EXPECT_EQ(get(server, "/save/3").status, 404);
    // Looks through the browser's events for script errors that no page caught, which the page
    // texts checked above would not show.
    for (const std::string& e : browser.events())
        EXPECT_EQ(e.find("\"Runtime.exceptionThrown\""), std::string::npos) << e;
}

// The move of a community starts from the SQLite store.
class ModerationMoveTest : public ModerationTest {};

// A class of its own lets this test be instantiated for SQLite alone, while the tests of
// ModerationTest run on both stores.
TEST_P(ModerationMoveTest, MovedFromSqliteToPostgresTheModerationStays) {
    std::string error;
    StoreDb* db = store_open(server.data_dir.c_str(), &error);
    ASSERT_NE(db, nullptr) << error;
    // Reported on bob's save, not alice's, because hiding hers would close the report and leave
    // none to move.
    ASSERT_EQ(store_report_add(db, user_id("bob"), std::stoll(other_id), 0, "odd"), STORE_OK);
    store_close(db);
    ASSERT_EQ(moderate({"hide", hidden_id, "spam"}), 0);
    ASSERT_EQ(moderate({"ban", "bob", "rude"}), 0);
    // Read from the old store before the server stops, to be compared word for word with what the
    // new store gives.
    std::string log = audit_log(), reports, moved_reports;
    ASSERT_EQ(moderate({"reports"}, &reports), 0);
    // Stopped before the move, so that nothing is written to the old store while it is being
    // copied.
    server.stop();

    std::string url = fresh_pg_database(&error);
    ASSERT_FALSE(url.empty()) << error;
    std::string out;
    ASSERT_EQ(server.tool({"migrate", "--to", url}, "", &out), 0) << out;
    EXPECT_NE(out.find("reports: 1 rows"), std::string::npos) << out;
    // The two rows are the hide and the ban above.
    EXPECT_NE(out.find("audit log: 2 rows"), std::string::npos) << out;
    // Set only after the move: until then the tool works on the old store, and from here the
    // server and the moderate calls use the new one.
    server.database = url;
    ASSERT_TRUE(server.start());
    EXPECT_EQ(audit_log(), log);
    ASSERT_EQ(moderate({"reports"}, &moved_reports), 0);
    EXPECT_EQ(moved_reports, reports);
    EXPECT_EQ(places_showing(hidden_id, "lava"), std::vector<std::string>{});
    EXPECT_EQ(form(server, "/zubrik/login.php", "bob", "bob-pw", {}).body,
              "This account is banned: it can neither sign in nor change anything. The moderators' reason: rude");
}

INSTANTIATE_TEST_SUITE_P(Stores, ModerationTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the variants, so a failing test ends in /Postgres or /Sqlite
                             // instead of an index.
                             return info.param ? std::string("Postgres") : std::string("Sqlite");
                         });

INSTANTIATE_TEST_SUITE_P(FromSqlite, ModerationMoveTest, ::testing::Values(false));

}  // namespace
