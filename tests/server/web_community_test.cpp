// Taking part on the web, on both stores: signing in and out, tags and votes that the protocol sees (and the
// other way round), comments shown as text and paged, an owner's delete, every state-changing form refused
// without its token or from another site with nothing changed, and the Atom feeds read by an independent XML
// parser.
#include "server_harness.h"
#include "web_client.h"

#include "store/limits.h"
#include "support/pg_cluster.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

// The paging test sends 1 + 6 + 20 + 1 = 28 comments from one address, so a limit below that could
// stop it halfway. The limit test counts its own loops from this constant.
constexpr int COMMENT_LIMIT = 30;

// The parameter picks the store: true for PostgreSQL, false for SQLite. Each test gets its own
// server with three users, alice's save "Lake" and the tag "water" on it, all made through the
// desktop protocol and not through the pages under test.
class WebCommunityTest : public ::testing::TestWithParam<bool> {
protected:
    TestServer server;
    std::string save_id;  // alice's

    void SetUp() override {
        if (GetParam()) {
            std::string error;
            // The database has to be chosen before the users are added, so that they and the
            // started server share one store.
            server.database = fresh_pg_database(&error);
            ASSERT_FALSE(server.database.empty()) << error;
        }
        ASSERT_TRUE(server.add_user("alice", "alice-pw"));
        ASSERT_TRUE(server.add_user("bob", "bob-pw"));
        ASSERT_TRUE(server.add_user("root", "root-pw", true));
        // Behind a "proxy" on loopback, so that a test can speak from several addresses.
        ASSERT_TRUE(server.start({"--trust-proxy", "127.0.0.1", "--limit",
                                  "comments=" + std::to_string(COMMENT_LIMIT) + "/600", "--limit", "logins=5/600"}));
        Answer a = form(server, "/zubrik/save.php", "alice", "alice-pw",
                        {{"name", "Lake"}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}});
        ASSERT_EQ(a.body.compare(0, 3, "OK "), 0) << a.body;
        // The upload answers "OK " and the id, so the id starts at the fourth character.
        save_id = a.body.substr(3);
        ASSERT_EQ(form(server, "/zubrik/tagadd.php", "alice", "alice-pw", {{"id", save_id}, {"tag", "water"}}).body,
                  "OK water");
    }

    std::string save_path() const { return "/save/" + save_id; }
    std::string tags() { return get(server, "/zubrik/tags.php?id=" + save_id).body; }
    // The save's vote count as the client's search lists it.
    std::string votes() {
        std::string listed = get(server, "/zubrik/search.php?n=1&v=1&q=user:alice").body;
        // The count is the second field of the listed line: for "1 2 alice Lake" the spaces are at
        // 1 and 3, and one character from position 2 gives "2".
        return listed.substr(listed.find(' ') + 1, listed.find(' ', listed.find(' ') + 1) - listed.find(' ') - 1);
    }
};

TEST_P(WebCommunityTest, SignInKeepsASessionUntilSignOut) {
    WebVisitorClient bob(server);
    EXPECT_FALSE(bob.sign_in("bob", "wrong"));
    EXPECT_NE(bob.get("/").body.find("href=\"/signin\""), std::string::npos);
    ASSERT_TRUE(bob.sign_in("bob", "bob-pw"));
    // A second session of the same user, kept aside to show at the end that signing out elsewhere
    // leaves it open.
    WebVisitorClient other(server);
    ASSERT_TRUE(other.sign_in("bob", "bob-pw"));
    // The cookie is random, only for this site's own requests, and the store keeps its hash only.
    std::string cookie;
    for (const auto& c : bob.cookies)
        if (c.first == "zubrik_session") cookie = c.second;
    EXPECT_EQ(cookie.size(), 64u);
    // A hit here would mean that a copy of the database is enough to take over a session.
    EXPECT_EQ(database_snapshot(server).find(cookie), std::string::npos);
    WebAnswer signed_in = bob.get(save_path());
    EXPECT_NE(signed_in.body.find("Signed in as <a class=\"me\" href=\"/user/bob\">bob</a>"), std::string::npos);
    EXPECT_NE(bob.get("/user/alice").body.find("Signed in as"), std::string::npos);

    // Signing in again replaces the session: the first cookie opens nothing any more.
    WebVisitorClient again(server);
    ASSERT_TRUE(again.sign_in("bob", "bob-pw"));
    // The first cookie is copied before the second sign-in, because the client drops it once the
    // new one arrives.
    std::string first;
    for (const auto& c : again.cookies)
        if (c.first == "zubrik_session") first = c.second;
    ASSERT_TRUE(again.sign_in("bob", "bob-pw"));
    // A fresh client holding just the old cookie shows that the server has dropped the session,
    // not merely that the browser has.
    WebVisitorClient replay(server);
    replay.cookies = {{"zubrik_session", first}};
    EXPECT_EQ(replay.get("/").body.find("Signed in as"), std::string::npos);
    EXPECT_NE(again.get("/").body.find("Signed in as"), std::string::npos);

    // Signing out ends this session only, and its cookie opens nothing afterwards.
    std::string token = bob.form_token();
    // An empty token would make the next post fail for another reason, so its length is checked
    // first.
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(bob.post("/signout", {{"token", token}}).status, 303);
    EXPECT_EQ(bob.get("/").body.find("Signed in as"), std::string::npos);
    // The cookie is put back by hand, since the client may have forgotten it when the answer to
    // the sign-out expired it.
    bob.cookies = {{"zubrik_session", cookie}};
    EXPECT_EQ(bob.get("/").body.find("Signed in as"), std::string::npos);
    EXPECT_NE(other.get("/").body.find("Signed in as"), std::string::npos);
}

TEST_P(WebCommunityTest, WrongSignInsCountAgainstTheAddressAsTheProtocolsLoginDoes) {
    WebVisitorClient web(server);
    web.extra_headers = {{"X-Real-IP", "10.1.1.1"}};
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(web.sign_in("bob", "nope"));
    // A name that has no account uses up the window like a wrong password does.
    EXPECT_FALSE(web.sign_in("nobody", "nope"));
    // Four wrong on the web and one in the protocol use up the window of five: the right password is refused too.
    raw(server, "/zubrik/login.php", "", {{"X-Auth-User", "bob"}, {"X-Auth-Hash", auth_hash("bob", "x", {})},
                                          {"X-Real-IP", "10.1.1.1"}});
    // sign_in() tells just yes or no, so the form is fetched and posted by hand to see the status
    // and the message.
    WebAnswer form_page = web.get("/signin");
    WebAnswer refused = web.post("/signin", {{"token", input_value(form_page.body, "token")}, {"name", "bob"},
                                             {"password", "bob-pw"}});
    EXPECT_EQ(refused.status, 429);
    EXPECT_NE(refused.body.find("Too many wrong sign-ins"), std::string::npos);
    // The same account from another address signs in at once: the count belongs to the address and
    // does not lock the user out.
    WebVisitorClient elsewhere(server);
    elsewhere.extra_headers = {{"X-Real-IP", "10.1.1.2"}};
    EXPECT_TRUE(elsewhere.sign_in("bob", "bob-pw"));
}

TEST_P(WebCommunityTest, TagsAndVotesOnThePageAreTheProtocolsAndBack) {
    WebVisitorClient bob(server);
    ASSERT_TRUE(bob.sign_in("bob", "bob-pw"));
    // One token serves all the posts below, as it belongs to the session and is not used up by a
    // form.
    std::string token = bob.form_token(save_path());
    EXPECT_EQ(bob.post(save_path() + "/tags", {{"token", token}, {"tag", "calm"}}).status, 303);
    EXPECT_EQ(tags(), "water calm");
    EXPECT_EQ(bob.post(save_path() + "/vote", {{"token", token}, {"tag", "calm"}, {"direction", "up"}}).status, 303);
    // The vote moves "calm" ahead of "water", so the order of the list shows that it counted.
    EXPECT_EQ(tags(), "calm water");
    EXPECT_EQ(votes(), "1");
    EXPECT_EQ(bob.post(save_path() + "/vote", {{"token", token}, {"tag", "calm"}, {"direction", "down"}}).status, 303);
    // Voting down after voting up leads back to 0 and not to -1.
    EXPECT_EQ(votes(), "0");
    // The protocol's refusals, as the desktop gets them.
    WebAnswer bad = bob.post(save_path() + "/tags", {{"token", token}, {"tag", "two words"}});
    EXPECT_NE(bad.body.find("A tag is one word"), std::string::npos);
    WebAnswer sideways = bob.post(save_path() + "/vote", {{"token", token}, {"tag", "calm"}, {"direction", "left"}});
    EXPECT_EQ(sideways.status, 400);
    // Both refused posts are covered by this check: the list holds neither a new tag nor a changed
    // order.
    EXPECT_EQ(tags(), "water calm");

    // What the desktop changes shows on the page.
    ASSERT_EQ(form(server, "/zubrik/tagadd.php", "alice", "alice-pw", {{"id", save_id}, {"tag", "<i>deep"}}).body,
              "OK water <i>deep calm");
    std::string page = bob.get(save_path()).body;
    EXPECT_NE(page.find("&lt;i&gt;deep"), std::string::npos);
    EXPECT_EQ(page.find("<i>deep"), std::string::npos);
}

TEST_P(WebCommunityTest, CommentsShowAsTextOldestFirstAndPaged) {
    WebVisitorClient bob(server), alice(server), root(server);
    ASSERT_TRUE(bob.sign_in("bob", "bob-pw"));
    ASSERT_TRUE(alice.sign_in("alice", "alice-pw"));
    ASSERT_TRUE(root.sign_in("root", "root-pw"));
    std::string token = bob.form_token(save_path());
    // Each call reads the token anew from the visitor's own session, so the same helper serves bob
    // and alice.
    auto comment = [&](WebVisitorClient& who, const std::string& text) {
        return who.post(save_path() + "/comments", {{"token", who.form_token(save_path())}, {"text", text}});
    };
    EXPECT_EQ(comment(bob, "<script>alert(1)</script>").status, 303);
    std::string page = bob.get(save_path()).body;
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // The escaped form being present is not enough: the raw markup must be absent as well.
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"/user/bob\">bob</a>, <time datetime=\""), std::string::npos);

    // What a comment may be: 1 to 1,000 characters (not bytes) of text.
    std::string thousand;
    // Each character takes two bytes, so this text has 1,000 characters in 2,000 bytes and would
    // fail a limit counted in bytes.
    for (int i = 0; i < 1000; ++i) thousand += "\xc3\xa9";
    const std::pair<std::string, bool> texts[] = {
        {thousand, true}, {thousand + "x", false}, {"  \r\n ", false}, {"bad \xff byte", false},
        {"line one\r\nline two", true}, {"bell\x07", false},
    };
    // Whether a text was taken is read from the database and not from the status, so a refusal
    // that still stored something would show. Blank text, bytes that are not UTF-8 and control
    // characters are refused; a line break is fine.
    for (const auto& [text, taken] : texts) {
        std::string before = database_snapshot(server);
        comment(bob, text);
        EXPECT_EQ(database_snapshot(server) != before, taken) << text.substr(0, 20);
    }
    // The form's CR LF is shown as a single newline.
    EXPECT_NE(bob.get(save_path()).body.find("line one\nline two"), std::string::npos);

    // Oldest first, twenty to a page.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(comment(alice, "number " + std::to_string(i)).status, 303);
    page = bob.get(save_path()).body;
    EXPECT_LT(page.find("alert(1)"), page.find("number 0"));
    // The bracket after the number marks the end of the comment's text, so a longer number cannot
    // match by its first digits.
    EXPECT_NE(page.find("number 16<"), std::string::npos);
    EXPECT_EQ(page.find("number 17<"), std::string::npos);
    EXPECT_NE(page.find("?c=1#comments\">Later comments"), std::string::npos);
    // A comment is followed to the page that shows it.
    WebAnswer latest = comment(alice, "number 20");
    EXPECT_EQ(latest.header("location").find(save_path() + "?c=1#comment-"), 0u) << latest.header("location");
    std::string second = bob.get(save_path() + "?c=1").body;
    EXPECT_NE(second.find("number 17<"), std::string::npos);
    EXPECT_NE(second.find("number 19<"), std::string::npos);
    EXPECT_NE(second.find("Earlier comments"), std::string::npos);

    // Only its author or an administrator deletes a comment.
    std::string first = page.substr(page.find("/comments/") + 10);
    first = first.substr(0, first.find('/'));
    std::string before = database_snapshot(server);
    // Alice's token is good for her own session, so what refuses her is that the comment is not
    // hers.
    EXPECT_EQ(alice.post(save_path() + "/comments/" + first + "/delete", {{"token", alice.form_token()}}).status, 403);
    EXPECT_EQ(database_snapshot(server), before);
    EXPECT_EQ(bob.post(save_path() + "/comments/" + first + "/delete", {{"token", token}}).status, 303);
    EXPECT_EQ(bob.get(save_path()).body.find("alert(1)"), std::string::npos);
    std::string now = bob.get(save_path()).body;
    // From the text ">line one" the search runs backwards to the nearest id attribute, which is
    // that of the same comment. The 12 is the length of id="comment- and leaves the number itself.
    size_t item = now.rfind("id=\"comment-", now.find(">line one")) + 12;
    std::string next = now.substr(item, now.find('"', item) - item);
    // Root did not write this comment: the delete succeeds because the account was added as an
    // administrator.
    EXPECT_EQ(root.post(save_path() + "/comments/" + next + "/delete", {{"token", root.form_token()}}).status, 303);
    EXPECT_EQ(bob.get(save_path()).body.find(">line one"), std::string::npos);
}

TEST_P(WebCommunityTest, CommentsAreLimitedPerUserAndPerAddress) {
    WebVisitorClient bob(server), alice(server);
    ASSERT_TRUE(bob.sign_in("bob", "bob-pw"));
    ASSERT_TRUE(alice.sign_in("alice", "alice-pw"));
    auto comment = [&](WebVisitorClient& who, const std::string& address) {
        // The address is set before the token is fetched, so both the page request and the post
        // come from it.
        who.extra_headers = {{"X-Real-IP", address}};
        return who.post(save_path() + "/comments", {{"token", who.form_token(save_path())}, {"text", "hi"}}).status;
    };
    // Bob writes from a new address for each comment: the limit per user stops him all the same.
    for (int i = 0; i < COMMENT_LIMIT; ++i) ASSERT_EQ(comment(bob, "10.2.0." + std::to_string(i)), 303) << i;
    // This address has sent nothing yet, so the refusal can come from the user's own count alone.
    EXPECT_EQ(comment(bob, "10.2.1.1"), 429);
    // Alice from one address of her own is not held up by bob; on an address bob used up she is.
    EXPECT_EQ(comment(alice, "10.3.0.1"), 303);
    // The loop starts at 1 because the comment above was the first: 1 + 29 makes the 30 allowed,
    // and the next one is refused.
    for (int i = 1; i < COMMENT_LIMIT; ++i) ASSERT_EQ(comment(alice, "10.3.0.1"), 303);
    EXPECT_EQ(comment(alice, "10.3.0.1"), 429);
}

// Each form is filled in so that it would succeed if sent properly: the tag exists, the comment is
// alice's own and the delete is confirmed. A 403 can then come just from the token or the origin.
// A new form that changes state belongs in this table.
TEST_P(WebCommunityTest, EveryFormIsRefusedWithoutItsTokenOrFromAnotherSite) {
    WebVisitorClient alice(server);
    ASSERT_TRUE(alice.sign_in("alice", "alice-pw"));
    std::string token = alice.form_token(save_path());
    ASSERT_EQ(alice.post(save_path() + "/comments", {{"token", token}, {"text", "mine"}}).status, 303);
    std::string page = alice.get(save_path()).body;
    std::string comment_id = page.substr(page.find("/comments/") + 10);
    comment_id = comment_id.substr(0, comment_id.find('/'));
    const std::pair<std::string, WebFields> forms[] = {
        {"/signout", {}},
        {save_path() + "/tags", {{"tag", "forged"}}},
        {save_path() + "/vote", {{"tag", "water"}, {"direction", "up"}}},
        {save_path() + "/comments", {{"text", "forged"}}},
        {save_path() + "/comments/" + comment_id + "/delete", {}},
        {save_path() + "/description", {{"description", "forged"}}},
        {save_path() + "/delete", {{"confirm", "yes"}}},
    };
    // These are named strings because post() takes the origin by pointer. The empty one sends no
    // Origin header, and "null" is what browsers send for an opaque origin.
    const std::string foreign = "http://evil.example", none = "", null_origin = "null";
    // The snapshot is taken after alice's comment is stored; each round has to leave exactly this
    // state.
    std::string before = database_snapshot(server);
    for (const auto& [path, fields] : forms) {
        SCOPED_TRACE(path);
        WebFields with_token = fields, with_other = fields;
        with_token.push_back({"token", token});
        // The wrong token has the right length, so its value must be compared for it to be
        // refused.
        with_other.push_back({"token", std::string(32, 'a')});
        EXPECT_EQ(alice.post(path, fields).status, 403) << "without a token";
        EXPECT_EQ(alice.post(path, with_other).status, 403) << "with another token";
        EXPECT_EQ(alice.post(path, with_token, &foreign).status, 403) << "from another site";
        EXPECT_EQ(alice.post(path, with_token, &null_origin).status, 403) << "from an opaque origin";
        EXPECT_EQ(alice.post(path, with_token, &none).status, 403) << "without an Origin";
        // Another visitor's page cannot lend its token: a session's token is its own.
        WebVisitorClient nobody(server);
        EXPECT_EQ(nobody.post(path, with_token).status, 403) << "without the session";
        EXPECT_EQ(database_snapshot(server), before);
    }
    // The list includes the sign-out form, so alice still being signed in shows that its refused
    // posts did not end the session.
    EXPECT_NE(alice.get("/").body.find("Signed in as"), std::string::npos);
}

TEST_P(WebCommunityTest, OnlyTheOwnerOrAnAdministratorDeletesASave) {
    WebVisitorClient bob(server), alice(server);
    ASSERT_TRUE(bob.sign_in("bob", "bob-pw"));
    ASSERT_TRUE(alice.sign_in("alice", "alice-pw"));
    // The page offers bob no delete form. The post below is sent all the same, because hiding the
    // form does not protect the address.
    EXPECT_EQ(bob.get(save_path()).body.find("/delete\""), std::string::npos);
    std::string before = database_snapshot(server);
    EXPECT_EQ(bob.post(save_path() + "/delete", {{"token", bob.form_token()}, {"confirm", "yes"}}).status, 403);
    // The owner with a good token still has to confirm; without that the answer is 400 and the
    // save stays.
    EXPECT_EQ(alice.post(save_path() + "/delete", {{"token", alice.form_token()}}).status, 400) << "unconfirmed";
    EXPECT_EQ(database_snapshot(server), before);
    WebAnswer done = alice.post(save_path() + "/delete", {{"token", alice.form_token()}, {"confirm", "yes"}});
    EXPECT_EQ(done.status, 303);
    EXPECT_EQ(done.header("location"), "/user/alice");
    // The save is gone for the web page and for the desktop's download alike.
    EXPECT_EQ(get(server, save_path()).status, 404);
    EXPECT_EQ(get(server, "/zubrik/saves/" + save_id).status, 404);
}

TEST_P(WebCommunityTest, TheOwnerDescribesTheSaveAndTheProtocolAnswersAsBefore) {
    WebVisitorClient bob(server), alice(server);
    ASSERT_TRUE(bob.sign_in("bob", "bob-pw"));
    ASSERT_TRUE(alice.sign_in("alice", "alice-pw"));
    // What the desktop gets is recorded before any description exists and compared at the end.
    std::string search = get(server, "/zubrik/search.php?q=Lake").body;
    std::string save_bytes = get(server, "/zubrik/saves/" + save_id).body;
    EXPECT_EQ(bob.get(save_path()).body.find(save_path() + "/description"), std::string::npos) << "not his to describe";
    std::string before = database_snapshot(server);
    EXPECT_EQ(bob.post(save_path() + "/description", {{"token", bob.form_token()}, {"description", "mine"}}).status,
              403);
    EXPECT_EQ(database_snapshot(server), before);

    // The text mixes markup, an ampersand and a CR LF, so escaping and line ends are checked at
    // once, both in the paragraph and in the preview's meta tag.
    std::string said = "Open the <b>valve</b> & watch\r\nthe flood";
    ASSERT_EQ(alice.post(save_path() + "/description", {{"token", alice.form_token()}, {"description", said}}).status,
              303);
    std::string page = bob.get(save_path()).body;
    EXPECT_NE(page.find("<p class=\"description\">Open the &lt;b&gt;valve&lt;/b&gt; &amp; watch\nthe flood</p>"),
              std::string::npos);
    EXPECT_NE(page.find("og:description\" content=\"Open the &lt;b&gt;valve&lt;/b&gt; &amp; watch\nthe flood\""),
              std::string::npos);
    // 1,000 characters are taken whatever bytes they take; one more is not.
    std::string thousand;
    // Three bytes for each character, so 1,000 characters are 3,000 bytes.
    for (int i = 0; i < 1000; ++i) thousand += "\xe2\x98\x83";
    EXPECT_EQ(alice.post(save_path() + "/description", {{"token", alice.form_token()}, {"description", thousand}}).status,
              303);
    EXPECT_NE(bob.get(save_path()).body.find(thousand), std::string::npos);
    before = database_snapshot(server);
    // The status is left open here; the unchanged database is what proves the refusal.
    alice.post(save_path() + "/description", {{"token", alice.form_token()}, {"description", thousand + "x"}});
    EXPECT_EQ(database_snapshot(server), before);
    // An empty description is a valid one and clears the old text, after which the page leaves the
    // paragraph out.
    EXPECT_EQ(alice.post(save_path() + "/description", {{"token", alice.form_token()}, {"description", ""}}).status,
              303);
    EXPECT_EQ(bob.get(save_path()).body.find("class=\"description\""), std::string::npos);
    // The desktop sees nothing of it.
    EXPECT_EQ(get(server, "/zubrik/search.php?q=Lake").body, search);
    EXPECT_EQ(get(server, "/zubrik/saves/" + save_id).body, save_bytes);
    EXPECT_EQ(tags(), "water");
}

TEST_P(WebCommunityTest, ASharedSaveIsCheckedAsAnUploadIs) {
    WebVisitorClient bob(server);
    ASSERT_TRUE(bob.sign_in("bob", "bob-pw"));
    std::string token = bob.form_token("/play");
    ASSERT_EQ(token.size(), 32u) << "the sandbox page carries the share form";
    // The thumbnail is good in each call, so a refusal comes from one of the four values given
    // here.
    auto share = [&](const std::string& name, const std::string& tags, const std::string& save, const std::string& t) {
        return bob.post_body("/share",
                             multipart_body({{"token", t}, {"name", name}, {"tags", tags}, {"save:save.zubrik", save},
                                             {"thumb:thumb.bin", sample_thumb()}}),
                             multipart_content_type());
    };
    std::string long_tags;  // eight tags of 32 letters: 263 characters joined, more than one save's list holds
    // The letters a to h give eight tags, each of an allowed length: 8 * 32 letters and 7 spaces
    // between them make 263.
    for (char c = 'a'; c < 'i'; ++c) long_tags += std::string(32, c) + " ";
    std::string hostile = sample_save();
    // Byte 20 lies past the 12-byte header, in the first bytes of the bzip2 stream, so the header
    // still looks right and the damage shows when the body is unpacked.
    hostile[20] ^= 0x5A;  // the compressed body no longer unpacks
    // Each row has a single fault. The rows with 400 carry the good token and fail on the save,
    // the name or the tags; the last two would be taken but for their token. The third save is one
    // byte over the size limit, and the fifth row has a tag of 33 letters after a good one.
    const struct {
        std::string name, tags, save, token;
        int status;
    } refused[] = {
        {"Bad", "", "fuCK but not a save at all", token, 400},
        {"Bad", "", hostile, token, 400},
        {"Bad", "", std::string(SAVE_BYTES_MAX + 1, 'x'), token, 400},
        {"  ", "", small_save(), token, 400},
        {"Bad", "two  ok " + std::string(33, 't'), small_save(), token, 400},
        {"Bad", long_tags, small_save(), token, 400},
        {"Good", "", small_save(), std::string(32, '0'), 403},
        {"Good", "", small_save(), "", 403},
    };
    std::string before = database_snapshot(server);
    for (const auto& c : refused) {
        WebAnswer a = share(c.name, c.tags, c.save, c.token);
        EXPECT_EQ(a.status, c.status) << c.name << " " << a.body;
    }
    const std::string other = "http://evil.example";
    EXPECT_EQ(bob.post("/share", {{"token", token}, {"name", "x"}}, &other).status, 403);
    // One comparison covers all the refusals above, so no part of a refused share, neither save
    // nor tags, may stay behind.
    EXPECT_EQ(database_snapshot(server), before);

    // The doubled space between the tags must not make an empty tag: the list read back is "sand
    // web".
    WebAnswer made = share("From the web", "sand  web", small_save(), token);
    ASSERT_EQ(made.status, 200) << made.body;
    ASSERT_EQ(made.body.compare(0, 3, "OK "), 0) << made.body;
    std::string id = made.body.substr(3);
    EXPECT_EQ(get(server, "/zubrik/search.php?q=From").body, id + " bob From the web\n");
    // The save and the thumbnail come back byte for byte as they were sent.
    EXPECT_EQ(get(server, "/zubrik/saves/" + id).body, small_save());
    EXPECT_EQ(get(server, "/zubrik/thumbs/" + id).body, sample_thumb());
    EXPECT_EQ(get(server, "/zubrik/tags.php?id=" + id).body, "sand web");
}

// Runs Debian's python3 on the script with the file; its exit status and output.
int run_python(const std::string& script, const std::string& file, std::string* output) {
    std::string command = "/usr/bin/python3 " + script + " " + file + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) output->append(chunk, n);
    return pclose(p);
}

TEST_P(WebCommunityTest, FeedsAreAtomWithPreviewPicturesAndPagesLinkThem) {
    // The tag and the name of the next save hold the characters that XML reserves, so a feed that
    // does not escape them fails in the parser.
    ASSERT_EQ(form(server, "/zubrik/tagadd.php", "alice", "alice-pw", {{"id", save_id}, {"tag", "<&>"}}).body.substr(0, 2),
              "OK");
    form(server, "/zubrik/save.php", "bob", "bob-pw",
         {{"name", "Tom & \"Jerry\" <3"}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}});
    // Each page is paired with the feed it must link to. In the last pair %3C%26%3E is the tag <&>
    // percent-encoded, and the link on the page has to use the same encoding.
    const std::pair<std::string, std::string> feeds[] = {
        {"/", "/feed.atom"}, {"/user/alice", "/user/alice/feed.atom"}, {"/tag/water", "/tag/water/feed.atom"},
        {"/tag/%3C%26%3E", "/tag/%3C%26%3E/feed.atom"},
    };
    for (const auto& [page_path, feed_path] : feeds) {
        SCOPED_TRACE(feed_path);
        std::string page = get(server, page_path).body;
        EXPECT_NE(page.find("<link rel=\"alternate\" type=\"application/atom+xml\""), std::string::npos);
        EXPECT_NE(page.find("href=\"" + feed_path + "\""), std::string::npos);
        Answer feed = get(server, feed_path);
        ASSERT_EQ(feed.status, 200);
        std::string file = server.root + "/feed.xml";
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the script opens it. Each feed overwrites the one before.
        std::ofstream(file, std::ios::binary) << feed.body;
        std::string out;
        EXPECT_EQ(run_python(std::string(ZUBRIK_SOURCE_DIR) + "/tests/server/atom_check.py", file, &out), 0) << out;
        // Every entry's picture is the preview PNG.
        size_t at = feed.body.find("rel=\"enclosure\" type=\"image/png\" href=\"");
        ASSERT_NE(at, std::string::npos);
        // The picture's address is absolute. Skipping the server's base URL leaves the path, which
        // is what get() takes.
        at = feed.body.find(server.base_url, at) + server.base_url.size();
        Answer picture = get(server, feed.body.substr(at, feed.body.find('"', at) - at));
        // These eight bytes are the signature that every PNG file starts with.
        EXPECT_EQ(picture.body.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    }
    EXPECT_EQ(get(server, "/user/nobody/feed.atom").status, 404);
    EXPECT_EQ(get(server, "/nothing.atom").status, 404);
}

// Each test above runs twice, once for each store, and the store's name becomes part of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Stores, WebCommunityTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "PostgreSQL" : "SQLite"; });

}  // namespace

namespace {

// The value of the content of <meta property|name="key" ...> on the page.
std::string meta_content(const std::string& page, const std::string& key) {
    size_t at = page.find("=\"" + key + "\" content=\"");
    if (at == std::string::npos) return "";
    // The 13 is the 2 characters before the key and the 11 from its closing quote through
    // content=" together. The value is returned with its HTML escapes, so callers compare with the
    // escaped text.
    at += key.size() + 13;
    return page.substr(at, page.find('"', at) - at);
}

TEST(WebLinks, PreviewsAndTheProgramsLinkNameThePublicAddress) {
    TestServer server;
    ASSERT_TRUE(server.add_user("alice", "alice-pw"));
    // The address is given with a slash at the end, and the links expected below have no doubled
    // slash, so it must be dropped.
    ASSERT_TRUE(server.start({"--public-url", "https://zubrik.example:8443/"}));
    Answer a = form(server, "/zubrik/save.php", "alice", "alice-pw",
                    {{"name", "Tom & \"Jerry\""}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}});
    std::string id = a.body.substr(3);
    std::string page = get(server, "/save/" + id).body;
    EXPECT_EQ(meta_content(page, "og:title"), "Tom &amp; &quot;Jerry&quot;");
    EXPECT_EQ(meta_content(page, "og:type"), "website");
    EXPECT_EQ(meta_content(page, "og:url"), "https://zubrik.example:8443/save/" + id);
    EXPECT_EQ(meta_content(page, "og:image"), "https://zubrik.example:8443/preview/" + id + ".png");
    EXPECT_EQ(meta_content(page, "twitter:card"), "summary_large_image");
    EXPECT_NE(meta_content(page, "og:description").find("alice"), std::string::npos);
    // The program's link swaps the scheme and keeps the public host and port.
    EXPECT_NE(page.find("href=\"zubrik://zubrik.example:8443/save/" + id + "\""), std::string::npos);
    // The picture the preview names is a PNG this server answers.
    Answer picture = get(server, "/preview/" + id + ".png");
    EXPECT_EQ(picture.body.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    // On an https site the session cookie is sent back over https only, and posts from the public origin count.
    WebVisitorClient alice(server);
    // sign_in() would send the loopback address as its origin, so this sign-in is posted by hand
    // with the public one.
    WebAnswer form_page = alice.get("/signin");
    std::string public_origin = "https://zubrik.example:8443";
    WebAnswer in = alice.post("/signin", {{"token", input_value(form_page.body, "token")}, {"name", "alice"},
                                          {"password", "alice-pw"}}, &public_origin);
    std::string cookie = in.header("set-cookie");
    EXPECT_TRUE(cookie.starts_with("zubrik_session=")) << cookie;
    // 1209600 seconds are 14 days of 86,400 seconds.
    for (const char* attribute : {"; Path=/", "; HttpOnly", "; SameSite=Lax", "; Max-Age=1209600", "; Secure"})
        EXPECT_NE(cookie.find(attribute), std::string::npos) << attribute;
    // A public URL that is not one is refused at start.
    TestServer other;
    std::string out;
    // In turn: a scheme other than http or https, no host, a space in the host, a path, and a port
    // that is not a number. Each must end the tool with exit code 2.
    for (const char* bad : {"ftp://x", "https://", "http://a b", "http://x/path", "https://x:port"})
        EXPECT_EQ(other.tool({"--public-url", bad, "user", "list"}, "", &out), 2) << bad;
}

TEST(WebLinks, WithoutAPublicAddressTheRequestsHostIsUsedWhenItIsPlain) {
    TestServer server;
    ASSERT_TRUE(server.add_user("alice", "alice-pw"));
    ASSERT_TRUE(server.start());
    Answer a = form(server, "/zubrik/save.php", "alice", "alice-pw",
                    {{"name", "Lake"}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}});
    std::string id = a.body.substr(3);
    std::string page = get(server, "/save/" + id).body;
    // With no public address set, the links are built from the Host header, which the test's
    // client fills with the server's own address.
    EXPECT_EQ(meta_content(page, "og:image"), server.base_url + "/preview/" + id + ".png");
    EXPECT_NE(page.find("zubrik://" + server.base_url.substr(7) + "/save/" + id), std::string::npos);
    WebVisitorClient forger(server);
    // A quote and a tag in the Host header would break out of an attribute if the page repeated
    // them. The page is still served, but without the host's text and without the program's link,
    // which needs a plain host.
    forger.host = "evil\"><script>";
    WebAnswer forged = forger.get("/save/" + id);
    EXPECT_EQ(forged.status, 200);
    EXPECT_EQ(forged.body.find("evil"), std::string::npos);
    EXPECT_EQ(forged.body.find("zubrik://"), std::string::npos);
}

}  // namespace
