// Accounts with keys: the signup request of a server started with --signup, refusals of names and forged
// digests, the limit on signups per address, users without a password from an older database, and the
// memory of accepted digests that refuses one request's digest on another.
#include "server_harness.h"

#include "net/http/md5.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sqlite3.h>
#include <thread>

namespace {

const char* const WRONG_LOGIN = "Wrong user name or password.";
const char* const NO_ACCOUNT =
    "There is no account of that name. To make one, choose \"Create account\" in the login dialog.";
const char* const NO_SIGNUP = "This server does not offer account creation. Please ask its administrator for an account.";
const char* const NAME_TAKEN = "That user name is taken. Please choose another one.";
const char* const BAD_NAME = "A user name is 1 to 63 printable characters without spaces.";
const char* const NO_PASSWORD = "This account has no password yet. Please ask the server's administrator to set one.";
const char* const REPLAYED = "This signature was just used for another request. Please wait a few minutes and try again.";

std::string key_of(const std::string& password) {
    char key[33];
    md5_hex(key, password.c_str(), (uint32_t)password.size());
    return key;
}

// The signup request as the client sends it: a form with the name and the key, no signature.
Answer signup(const TestServer& server, const std::string& name, const std::string& password) {
    return raw(server, "/zubrik/signup.php", multipart_body({{"name", name}, {"key", key_of(password)}}),
               {{"Content-type", multipart_content_type()}});
}

Fields upload_fields(const std::string& name) {
    return {{"name", name}, {"data:save.bin", sample_save()}, {"thumb:thumb.bin", sample_thumb()}};
}

TEST(Accounts, SignupMakesAnAccountWhoseEveryDigestIsChecked) {
    TestServer server;
    ASSERT_TRUE(server.add_user("alice", "alice-pw"));
    ASSERT_TRUE(server.start({"--signup", "--limit", "signups=20/60"}));
    EXPECT_EQ(form(server, "/zubrik/login.php", "carol", "carol-pw", {}).body, NO_ACCOUNT);
    EXPECT_EQ(signup(server, "carol", "carol-pw").body, "OK");
    EXPECT_EQ(form(server, "/zubrik/login.php", "carol", "carol-pw", {}).body, "OK") << "never OK ADMIN";
    EXPECT_EQ(form(server, "/zubrik/login.php", "carol", "other", {}).body, WRONG_LOGIN);
    Answer a = form(server, "/zubrik/save.php", "carol", "carol-pw", upload_fields("Mine"));
    ASSERT_EQ(a.body.compare(0, 3, "OK "), 0) << a.body;
    const std::string id = a.body.substr(3);

    // Forged digests in carol's name change nothing of hers.
    const std::string before = database_snapshot(server);
    const std::string zeros(32, '0');
    for (const std::string& hash : {zeros, auth_hash("carol", "guess", {id})}) {
        a = raw(server, "/zubrik/delete.php", multipart_body({{"id", id}}),
                {{"Content-type", multipart_content_type()}, {"X-Auth-User", "carol"}, {"X-Auth-Objects", "id"},
                 {"X-Auth-Hash", hash}});
        EXPECT_EQ(a.body, WRONG_LOGIN);
    }
    EXPECT_EQ(form(server, "/zubrik/tagadd.php", "carol", "guess", {{"id", id}, {"tag", "x"}}).body, WRONG_LOGIN);
    EXPECT_EQ(database_snapshot(server), before);

    struct Case {
        const char* name;
        const char* answer;
    } refused[] = {
        {"CAROL", NAME_TAKEN}, {"Alice", NAME_TAKEN}, {"alice", NAME_TAKEN},
        {"two words", BAD_NAME}, {"", BAD_NAME},
    };
    for (const Case& c : refused) EXPECT_EQ(signup(server, c.name, "pw").body, c.answer) << c.name;
    EXPECT_EQ(form(server, "/zubrik/login.php", "CAROL", "carol-pw", {}).body, NO_ACCOUNT);
    a = raw(server, "/zubrik/signup.php", multipart_body({{"name", "dave"}, {"key", "not a key"}}),
            {{"Content-type", multipart_content_type()}});
    EXPECT_EQ(a.status, 400);
}

TEST(Accounts, WithoutSignupTheRequestIsRefusedWithASentence) {
    TestServer server;
    ASSERT_TRUE(server.start());
    EXPECT_EQ(signup(server, "carol", "carol-pw").body, NO_SIGNUP);
    EXPECT_EQ(form(server, "/zubrik/login.php", "carol", "carol-pw", {}).body, WRONG_LOGIN)
        << "no hint at accounts that cannot be made";
}

TEST(Accounts, SignupsPerAddressAreLimited) {
    TestServer server;
    ASSERT_TRUE(server.start({"--signup", "--limit", "signups=3/60"}));
    EXPECT_EQ(signup(server, "one", "pw").body, "OK");
    EXPECT_EQ(signup(server, "one", "pw").body, NAME_TAKEN) << "a refused attempt counts too";
    EXPECT_EQ(signup(server, "a name", "pw").body, BAD_NAME) << "and so does a name refused as malformed";
    Answer a = signup(server, "three", "pw");
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.body, "Too many new accounts from your address. Please try again later.");
    EXPECT_EQ(form(server, "/zubrik/login.php", "three", "pw", {}).body, NO_ACCOUNT);
}

TEST(Accounts, OpenSignupIsRefusedAtStartNamingSignup) {
    TestServer server;
    std::string out;
    EXPECT_EQ(server.tool({"--listen", "127.0.0.1:0", "--open-signup"}, "", &out), 2);
    EXPECT_NE(out.find("--signup"), std::string::npos) << out;
}

// Users that an older server made at their first login have no key: they keep their saves, and sign in
// again once an administrator gives them a password.
TEST(Accounts, KeylessUserOfAnOlderDatabaseKeepsItsSavesButCannotSignIn) {
    TestServer server;
    ASSERT_TRUE(server.add_user("newbie", "first"));
    ASSERT_TRUE(server.start());
    Answer a = form(server, "/zubrik/save.php", "newbie", "first", upload_fields("Old work"));
    ASSERT_EQ(a.body.compare(0, 3, "OK "), 0) << a.body;
    const std::string id = a.body.substr(3);
    ASSERT_EQ(server.stop(), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((server.data_dir + "/zubrik.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE users SET key = '', login_proof = 'a3f1c2' WHERE name = 'newbie'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    ASSERT_TRUE(server.start({"--signup"}));
    EXPECT_EQ(form(server, "/zubrik/login.php", "newbie", "first", {}).body, NO_PASSWORD);
    EXPECT_EQ(form(server, "/zubrik/delete.php", "newbie", "first", {{"id", id}}).body, NO_PASSWORD);
    EXPECT_EQ(signup(server, "newbie", "mine now").body, NAME_TAKEN);
    EXPECT_EQ(get(server, "/zubrik/saves/" + id).body, sample_save());
    std::string out;
    EXPECT_EQ(server.tool({"user", "list"}, "", &out), 0);
    EXPECT_EQ(out, "newbie no-password\n");

    EXPECT_EQ(server.tool({"user", "add", "newbie"}, "second\n", &out), 0) << out;
    EXPECT_EQ(form(server, "/zubrik/login.php", "newbie", "second", {}).body, "OK");
    EXPECT_NE(get(server, "/zubrik/search.php?q=user%3Anewbie").body.find(id + " newbie Old work"), std::string::npos);
}

// A digest covers the user, the fields and the key but not the request: a tag-add digest would fit the
// tag-delete request. The server refuses a digest on another request than the one it came with.
TEST(Replay, ADigestIsRefusedOnAnotherRequestWhileTheSameRequestIsAnsweredAgain) {
    TestServer server;
    ASSERT_TRUE(server.add_user("alice", "alice-pw"));
    ASSERT_TRUE(server.start({"--replay-seconds", "2"}));
    Answer a = form(server, "/zubrik/save.php", "alice", "alice-pw", upload_fields("Sim"));
    ASSERT_EQ(a.body.compare(0, 3, "OK "), 0);
    const std::string id = a.body.substr(3);
    Answer again = form(server, "/zubrik/save.php", "alice", "alice-pw", upload_fields("Sim"));
    ASSERT_EQ(again.body.compare(0, 3, "OK "), 0) << "the same upload again is a new save, as ever";
    EXPECT_NE(again.body, a.body);

    const Fields fields = {{"id", id}, {"tag", "hers"}};
    EXPECT_EQ(form(server, "/zubrik/tagadd.php", "alice", "alice-pw", fields).body, "OK hers");
    EXPECT_EQ(form(server, "/zubrik/tagadd.php", "alice", "alice-pw", fields).body, "OK hers");
    const std::string before = database_snapshot(server);
    // Exactly what someone who saw the tag-add would send: its headers and body, to another path.
    const Headers headers = {{"Content-type", multipart_content_type()}, {"X-Auth-User", "alice"},
                             {"X-Auth-Objects", "id tag"}, {"X-Auth-Hash", auth_hash("alice", "alice-pw", {id, "hers"})}};
    for (const char* path : {"/zubrik/tagdelete.php", "/zubrik/tagdown.php", "/zubrik/tagvote.php"}) {
        a = raw(server, path, multipart_body(fields), headers);
        EXPECT_EQ(a.body, REPLAYED) << path;
    }
    EXPECT_EQ(database_snapshot(server), before);
    EXPECT_EQ(raw(server, "/zubrik/tagadd.php", multipart_body(fields), headers).body, "OK hers");

    // Forgotten after its window (this is what the protocol cannot prevent: see the README).
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(raw(server, "/zubrik/tagdelete.php", multipart_body(fields), headers).body, "OK ");
}

}  // namespace
