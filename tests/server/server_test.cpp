// zubrik-server driven over loopback by our own HTTP client: every endpoint's answer in the form the client
// parses, authentication, ownership, tags and votes, refusals that change nothing, and the process itself.
#include "server_harness.h"

#include "support/pg_cluster.h"

#include "net/http/form.h"
#include "net/http/http.h"
#include "net/http/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// These sentences are compared with the answer's body, because such refusals arrive with status
// 200, as a success does. A missing user or digest header gives SIGN_IN. A field list that does
// not cover exactly the fields sent gives BAD_SIGNATURE. A digest that does not fit the user and
// the signed values gives WRONG_LOGIN.
const char* const WRONG_LOGIN = "Wrong user name or password.";
const char* const SIGN_IN = "Please sign in first.";
const char* const BAD_SIGNATURE = "The request does not match its signature.";

// std::getline yields no extra line after a final line feed, so "a\n" and "a" both give one line
// and an empty body gives none. The tests count results by this size.
std::vector<std::string> lines_of(const std::string& body) {
    std::vector<std::string> lines;
    std::istringstream in(body);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Splits at any run of white space, so a save's name falls apart: "7 bob Big Volcano" gives four
// words. Index only the columns in front of the name, and check the size first when the line may
// be missing.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// The search URL as the server browser builds it: escaped query text behind "q=".
std::string search_path(int start, int count, const std::string& query, bool votes = false, int tags = 0) {
    // The buffer must start as an empty string because the helper appends to it. It is not told
    // the buffer's size, so a query has to fit into 1024 bytes after escaping, terminator
    // included.
    char q[1024] = "";
    url_escape_append(q, query.c_str());
    // Tags and votes are left out of the URL when not asked for. For example, (0, 16, "", true,
    // 30) gives "/zubrik/search.php?s=0&n=16&t=30&v=1&q=".
    std::string path = "/zubrik/search.php?s=" + std::to_string(start) + "&n=" + std::to_string(count);
    if (tags > 0) path += "&t=" + std::to_string(tags);
    if (votes) path += "&v=1";
    return path + "&q=" + q;
}

// Every test of this fixture runs once on each store: the answers must not tell them apart.
enum class Store { SQLITE, POSTGRES };
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Store.
// Without it a failure message would show the parameter as a bare value.
void PrintTo(Store store, std::ostream* out) { *out << (store == Store::SQLITE ? "SQLite" : "PostgreSQL"); }

// GoogleTest builds a new fixture object for each test, so users, saves and ids do not carry over
// from one test to the next. A test starts with three ordinary users and the administrator root,
// against a server that is already running.
class ServerTest : public ::testing::TestWithParam<Store> {
protected:
    // Its database member stays empty for SQLite and names the fresh database for PostgreSQL.
    // Tests that look at files on disk use this to tell the two stores apart.
    TestServer server;

    // The order matters: the store is chosen before the first user is added, and the users exist
    // before the server starts. A failed ASSERT here makes GoogleTest skip the test body, but
    // TearDown still runs.
    void SetUp() override {
        if (GetParam() == Store::POSTGRES) {
            std::string error;
            server.database = fresh_pg_database(&error);
            // An empty name is also what a SQLite run has, so going on after a failure here would
            // let a PostgreSQL run test the wrong store.
            ASSERT_FALSE(server.database.empty()) << error;
        }
        // The tool reads the password from standard input. The "name-pw" pattern has to match
        // password_of(), which the request helpers use to sign.
        ASSERT_EQ(server.tool({"user", "add", "alice"}, "alice-pw\n", nullptr), 0);
        ASSERT_EQ(server.tool({"user", "add", "bob"}, "bob-pw\n", nullptr), 0);
        ASSERT_EQ(server.tool({"user", "add", "carol"}, "carol-pw\n", nullptr), 0);
        ASSERT_EQ(server.tool({"user", "add", "root", "--admin"}, "root-pw\n", nullptr), 0);
        // The one second here belongs with the 1100 ms in after_replay_window(): a longer replay
        // time needs a longer sleep, or the votes and deletes that follow it would meet a digest
        // still remembered.
        ASSERT_TRUE(server.start({"--replay-seconds", "1"}));
    }
    // A user's digest for a save and tag is the same for every tag request: after a vote, the same user's
    // vote the other way (or a delete) waits until the first digest is forgotten.
    static void after_replay_window() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }
    void TearDown() override {
        server.stop();
    }

    // Holds for the users made in SetUp. A user added with another password, such as dave below,
    // has to sign through form() directly.
    static std::string password_of(const std::string& user) { return user + "-pw"; }

    // With an empty id the field is not sent at all, which asks for a new save; with an id the
    // request overwrites that save. The caller judges the answer, so this serves accepted and
    // refused saves alike.
    Answer save(const std::string& user, const std::string& name, const std::string& id = "",
                const std::string& data = sample_save()) {
        Fields fields = {{"name", name}, {"data:save.bin", data}, {"thumb:thumb.bin", sample_thumb()}};
        if (!id.empty()) fields.push_back({"id", id});
        return form(server, "/zubrik/save.php", user, password_of(user), fields);
    }
    // Uploads a new save and returns its id.
    std::string upload(const std::string& user, const std::string& name) {
        // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
        // "OK 17" returns "17". After a failed upload the caller goes on with an empty or
        // meaningless id, so look at the first failure reported.
        Answer a = save(user, name);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body.compare(0, 3, "OK "), 0) << a.body;
        return a.body.size() > 3 ? a.body.substr(3) : "";
    }
    // The action becomes part of the path, "add" giving /zubrik/tagadd.php, and is not among the
    // signed fields. That is why two different actions by one user on the same save and tag carry
    // the same digest.
    Answer tag(const std::string& user, const std::string& action, const std::string& id, const std::string& t) {
        return form(server, "/zubrik/tag" + action + ".php", user, password_of(user), {{"id", id}, {"tag", t}});
    }
    // The vote count the search answer gives the save, or -1 when it is not listed.
    int votes_of(const std::string& id) {
        // Asks with votes and without tags, so each line reads "id votes author name" and no TAG
        // lines get in between. Only the first 100 results are looked at; a save behind them would
        // also give -1.
        for (const std::string& line : lines_of(get(server, search_path(0, 100, "", true)).body)) {
            std::vector<std::string> w = words_of(line);
            if (w.size() >= 2 && w[0] == id) return std::stoi(w[1]);
        }
        return -1;
    }
};

// The file is changed twice while the server runs, so its text must be read anew for later
// requests. 24.9 is the answer both when there is no file and when its text is not a version
// number; the line feed after 25.3 is not sent.
TEST_P(ServerTest, VersionTextComesFromTheDataDirectory) {
    EXPECT_EQ(get(server, "/zubrik/version.txt").body, "24.9");
    FILE* f = std::fopen((server.data_dir + "/version.txt").c_str(), "w");
    std::fputs("25.3\n", f);
    std::fclose(f);
    Answer a = get(server, "/zubrik/version.txt");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "25.3");
    f = std::fopen((server.data_dir + "/version.txt").c_str(), "w");
    std::fputs("latest\n", f);
    std::fclose(f);
    EXPECT_EQ(get(server, "/zubrik/version.txt").body, "24.9");
}

TEST_P(ServerTest, UpdateFilesAreServedFromTheUpdateDirectoryOnly) {
    std::string dir = server.data_dir + "/update";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // The length 8 is needed because the literal contains zero bytes, at the first of which a
    // plain conversion to std::string would stop. The 48 bytes also show that a download is not
    // cut at a zero byte.
    std::string package = std::string("BuTT\x10\0\0\0", 8) + std::string(40, '\x5a');
    FILE* f = std::fopen((dir + "/zubrik-lin32-sse3.bin").c_str(), "wb");
    std::fwrite(package.data(), 1, package.size(), f);
    std::fclose(f);
    f = std::fopen((dir + "/zubrik-lin32-sse3.bin.sig").c_str(), "wb");
    std::fputs("signature", f);
    std::fclose(f);
    // The link's target is relative to the update directory, so it leads to zubrik.db in the data
    // directory. In the SQLite runs that is the real database file, which must not be served
    // through a link.
    ASSERT_EQ(symlink("../zubrik.db", (dir + "/db-link").c_str()), 0);

    Answer a = get(server, "/update/zubrik-lin32-sse3.bin");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, package);
    EXPECT_EQ(get(server, "/update/zubrik-lin32-sse3.bin.sig").body, "signature");
    // In order: a name that does not exist, a link leading outside, a climb out with an escaped
    // slash, a name starting with a dot, no name at all, and a plain climb out. All get the same
    // 404, which does not tell what lies behind the path.
    for (const char* path : {"/update/missing.bin", "/update/db-link", "/update/..%2Fzubrik.db", "/update/.sig",
                             "/update/", "/update/../zubrik.db"})
        EXPECT_EQ(get(server, path).status, 404) << path;
}

// Success and failure both have status 200, so the body decides. An unknown user and a wrong
// password get the same sentence. "Alice" fails although alice exists: the name must match in
// letter case too.
TEST_P(ServerTest, LoginAnswersOkOrOkAdmin) {
    struct Case {
        const char* user;
        const char* password;
        const char* answer;
    } cases[] = {
        {"alice", "alice-pw", "OK"},     {"root", "root-pw", "OK ADMIN"}, {"alice", "bob-pw", WRONG_LOGIN},
        {"Alice", "alice-pw", WRONG_LOGIN}, {"nobody", "x", WRONG_LOGIN},   {"alice", "", WRONG_LOGIN},
    };
    for (const Case& c : cases) {
        Answer a = form(server, "/zubrik/login.php", c.user, c.password, {});
        EXPECT_EQ(a.status, 200) << c.user;
        EXPECT_EQ(a.body, c.answer) << c.user << " / " << c.password;
    }
}

TEST_P(ServerTest, LoginWithoutOrWithBrokenHeadersIsRefused) {
    // A login has no fields, so its digest covers an empty list and depends on the user and
    // password alone. The same value can therefore be put into several of the hand-made requests.
    std::string good = auth_hash("alice", "alice-pw", {});
    // A missing header is told apart from a malformed digest: 31 digits or capitals count as a
    // wrong login, not as a missing sign-in. In the last case the digest is right, but the list
    // names a field that the request does not carry.
    struct Case {
        const char* what;
        Headers headers;
        const char* answer;
    } cases[] = {
        {"no headers", {}, SIGN_IN},
        {"no hash", {{"X-Auth-User", "alice"}}, SIGN_IN},
        {"no user", {{"X-Auth-Hash", good}}, SIGN_IN},
        {"short hash", {{"X-Auth-User", "alice"}, {"X-Auth-Hash", good.substr(0, 31)}}, WRONG_LOGIN},
        {"uppercase hash", {{"X-Auth-User", "alice"}, {"X-Auth-Hash", std::string(32, 'A')}}, WRONG_LOGIN},
        {"objects without fields",
         {{"X-Auth-User", "alice"}, {"X-Auth-Objects", "id"}, {"X-Auth-Hash", good}},
         BAD_SIGNATURE},
    };
    for (const Case& c : cases) {
        Answer a = raw(server, "/zubrik/login.php", "", c.headers);
        EXPECT_EQ(a.status, 200) << c.what;
        EXPECT_EQ(a.body, c.answer) << c.what;
    }
    // The counterpart to the table: the same digest with nothing missing or added is accepted, so
    // the refusals came from the changed headers.
    EXPECT_EQ(raw(server, "/zubrik/login.php", "", {{"X-Auth-User", "alice"}, {"X-Auth-Hash", good}}).body, "OK");
}

TEST_P(ServerTest, SearchFindsSavesByNameTagUserAndDateAndPages) {
    std::vector<std::string> alice_ids;
    // With bob's two saves this makes 23, and the page sizes checked below depend on that number.
    // The index in alice_ids is the order of uploading, so alice_ids[20] is her newest save.
    for (int i = 0; i < 21; ++i) alice_ids.push_back(upload("alice", "Sim number " + std::to_string(i)));
    std::string volcano = upload("bob", "Big Volcano");
    std::string lake = upload("bob", "Quiet lake");
    EXPECT_EQ(tag("bob", "add", lake, "water").body, "OK water");
    EXPECT_EQ(tag("alice", "add", alice_ids[3], "water").body, "OK water");
    EXPECT_EQ(tag("alice", "add", alice_ids[3], "fire").body, "OK water fire");

    // Without votes a save line is "id author name", the name running to the end of the line.
    std::vector<std::string> lines = lines_of(get(server, search_path(0, 21, "volcano")).body);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], volcano + " bob Big Volcano");

    // A tag matches as a whole word, in any letter case.
    lines = lines_of(get(server, search_path(0, 21, "WATER")).body);
    ASSERT_EQ(lines.size(), 2u);
    // The query names no sorting, so both id lists are sorted before comparing and the test does
    // not depend on the order of the answer.
    std::vector<std::string> found = {words_of(lines[0])[0], words_of(lines[1])[0]};
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = {lake, alice_ids[3]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    lines = lines_of(get(server, search_path(0, 21, "wat")).body);
    EXPECT_TRUE(lines.empty()) << "a part of a tag is no match";

    // user: and sort:date travel inside the query text.
    lines = lines_of(get(server, search_path(0, 21, " user:bob")).body);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& l : lines) EXPECT_EQ(words_of(l)[1], "bob");
    // The text and the user filter must both match: there is a save named "Quiet lake", but it is
    // bob's.
    lines = lines_of(get(server, search_path(0, 21, "lake user:alice")).body);
    EXPECT_TRUE(lines.empty());

    lines = lines_of(get(server, search_path(0, 21, " user:alice sort:date")).body);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(words_of(lines[0])[0], alice_ids[20]) << "newest first";
    EXPECT_EQ(words_of(lines[20])[0], alice_ids[0]);
    // The browser asks one more than a page shows: the 21st result is what reveals the next page.
    lines = lines_of(get(server, search_path(0, 21, "sim sort:date")).body);
    EXPECT_EQ(lines.size(), 21u);
    // 21 names contain "sim", so skipping 20 leaves one. With the newest first, that is alice's
    // first upload, number 0.
    lines = lines_of(get(server, search_path(20, 21, "sim sort:date")).body);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], alice_ids[0] + " alice Sim number 0");

    // Front page: TAG lines first, then saves with their votes ("id votes author name").
    lines = lines_of(get(server, search_path(0, 16, "", true, 30)).body);
    // The tag lines come on top of the 16 saves asked for and do not use up their count. "water"
    // is on two saves and "fire" on one, which gives both the numbers and the order.
    ASSERT_EQ(lines.size(), 2u + 16u);
    EXPECT_EQ(lines[0], "TAG water 2");
    EXPECT_EQ(lines[1], "TAG fire 1");
    // The name may hold spaces, so there are at least four words. Nobody has voted yet, so the
    // second one is 0.
    std::vector<std::string> w = words_of(lines[2]);
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(w[1], "0");
    // Past the front page the browser asks from 15 on, without tags.
    lines = lines_of(get(server, search_path(15, 21, "")).body);
    // Of 23 saves, 15 are skipped and 8 are left, fewer than the 21 asked for. A start beyond the
    // last save is no error and gives an empty body.
    EXPECT_EQ(lines.size(), 23u - 15u);
    EXPECT_EQ(get(server, search_path(500, 21, "")).body, "");
}

TEST_P(ServerTest, SavesThumbnailsAndTagsAreServedById) {
    std::string id = upload("alice", "Served");
    Answer a = get(server, "/zubrik/saves/" + id);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, sample_save());
    a = get(server, "/zubrik/thumbs/" + id);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, sample_thumb());
    // A save without tags answers 200 with an empty body, which sets it apart from an unknown
    // save, answered with 404 below.
    a = get(server, "/zubrik/tags.php?id=" + id);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "");
    // A well-formed id without a save gives 404. An id that is missing, zero, signed, mixed with
    // letters or 16 digits long gives 400. The same split holds for saves, thumbnails and tags.
    struct Case {
        const char* path;
        int status;
    } cases[] = {
        {"/zubrik/saves/999", 404},  {"/zubrik/thumbs/999", 404}, {"/zubrik/tags.php?id=999", 404},
        {"/zubrik/saves/1a", 400},   {"/zubrik/thumbs/-1", 400},  {"/zubrik/tags.php?id=x1", 400},
        {"/zubrik/tags.php", 400},   {"/zubrik/saves/0", 400},    {"/zubrik/saves/1234567890123456", 400},
        {"/zubrik/nothing.php", 404}, {"/zubrik/search.php?s=x", 400},
    };
    for (const Case& c : cases) EXPECT_EQ(get(server, c.path).status, c.status) << c.path;
}

TEST_P(ServerTest, SaveInPlaceOnlyForTheOwnersId) {
    std::string id = upload("alice", "First");
    // The answer repeats the old id. The new bytes differ from the first upload's, so reading them
    // back shows that the data was replaced and not just the name.
    Answer a = save("alice", "First, better", id, small_save());
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "OK " + id);
    EXPECT_EQ(get(server, "/zubrik/saves/" + id).body, small_save());
    EXPECT_EQ(get(server, search_path(0, 21, "better")).body, id + " alice First, better\n");

    // Taken after the accepted change, so the comparison below covers exactly the three refused
    // requests.
    std::string before = database_snapshot(server);
    a = save("bob", "Hijack", id);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "You can only overwrite your own simulations.");
    // An administrator may delete another user's save, as the next test shows, but may not
    // overwrite it.
    EXPECT_EQ(save("root", "Admin edit", id).body, "You can only overwrite your own simulations.");
    EXPECT_EQ(save("alice", "Gone", "999").status, 404);
    EXPECT_EQ(database_snapshot(server), before);

    // Without an id the same name makes a new save.
    std::string second = upload("alice", "First, better");
    EXPECT_NE(second, id);
}

TEST_P(ServerTest, DeleteByOwnerOrAdministratorOnly) {
    std::string first = upload("alice", "One");
    std::string second = upload("alice", "Two");
    // The tag gives the delete something to take along, so the test covers a save that has rows
    // belonging to it.
    EXPECT_EQ(tag("bob", "add", first, "doomed").body, "OK doomed");

    std::string before = database_snapshot(server);
    Answer a = form(server, "/zubrik/delete.php", "bob", "bob-pw", {{"id", first}});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "You can only delete your own simulations.");
    EXPECT_EQ(database_snapshot(server), before);

    EXPECT_EQ(form(server, "/zubrik/delete.php", "alice", "alice-pw", {{"id", first}}).body, "OK");
    for (const std::string& path : {"/zubrik/saves/" + first, "/zubrik/thumbs/" + first, "/zubrik/tags.php?id=" + first})
        EXPECT_EQ(get(server, path).status, 404) << path;
    EXPECT_EQ(form(server, "/zubrik/delete.php", "root", "root-pw", {{"id", second}}).body, "OK");
    EXPECT_EQ(get(server, "/zubrik/saves/" + second).status, 404);
    // The save is already gone, so even its owner gets 404 and not the sentence about ownership.
    EXPECT_EQ(form(server, "/zubrik/delete.php", "alice", "alice-pw", {{"id", second}}).status, 404);
    // No save is left at this point, so the id check below would also catch ids counted on from
    // the highest one still stored.
    EXPECT_EQ(get(server, search_path(0, 21, "")).body, "");
    // Ids are never given again, so a client's cached thumbnail cannot show another save.
    EXPECT_GT(std::stoll(upload("alice", "Three")), std::stoll(second));
}

// Follows one save through a fixed series of votes, so each expected list depends on the steps
// before it. Inserting or moving a request changes the later answers, and may need another wait
// for the replay window.
TEST_P(ServerTest, TagsAndVotesAnswerWithTheNewList) {
    std::string id = upload("alice", "Tagged");
    EXPECT_EQ(tag("carol", "add", id, "lava").body, "OK lava");
    // The first spelling stays: adding "LAVA" succeeds but leaves the list as it was.
    EXPECT_EQ(tag("alice", "add", id, "LAVA").body, "OK lava") << "a tag is there once, in any letter case";
    EXPECT_EQ(tag("carol", "add", id, "fire").body, "OK lava fire");
    EXPECT_EQ(votes_of(id), 0);

    // fire now has one vote and lava none, so fire moves to the front although lava was added
    // first.
    EXPECT_EQ(tag("bob", "vote", id, "fire").body, "OK fire lava");
    EXPECT_EQ(votes_of(id), 1);
    EXPECT_EQ(tag("bob", "vote", id, "fire").body, "OK fire lava");
    EXPECT_EQ(tag("bob", "vote", id, "lava").body, "OK lava fire") << "equal scores keep the order of adding";
    EXPECT_EQ(votes_of(id), 1) << "one user counts once per save, a repeated vote not at all";
    EXPECT_EQ(tag("alice", "vote", id, "lava").body, "OK lava fire");
    EXPECT_EQ(votes_of(id), 1) << "the owner's votes order the tags but do not rank the save";
    // root's vote against fire offsets bob's vote for the save, 1 - 1 = 0. lava, with votes from
    // bob and alice, stays in front.
    EXPECT_EQ(tag("root", "down", id, "fire").body, "OK lava fire");
    EXPECT_EQ(votes_of(id), 0);
    // bob voted for fire and lava moments ago. Voting them down sends the same user, id and tag,
    // and so the same digests.
    after_replay_window();
    EXPECT_EQ(tag("bob", "down", id, "fire").body, "OK lava fire");
    // bob and root have now both voted the save down, so a plain sum would be negative; the count
    // shown stops at 0.
    EXPECT_EQ(tag("bob", "down", id, "lava").body, "OK lava fire");
    EXPECT_EQ(votes_of(id), 0) << "never below zero";
    EXPECT_EQ(tag("bob", "vote", id, "smoke").body, "This simulation has no such tag.");

    // bob's delete of lava below would otherwise repeat the digest of the down vote he has just
    // sent.
    after_replay_window();
    std::string before = database_snapshot(server);
    EXPECT_EQ(tag("bob", "delete", id, "lava").body, "You can only delete tags of your own simulations.");
    EXPECT_EQ(tag("bob", "add", id, "two words").body, "A tag is one word of 1 to 32 printable characters.");
    EXPECT_EQ(tag("bob", "add", id, std::string(33, 't')).body, "A tag is one word of 1 to 32 printable characters.");
    EXPECT_EQ(tag("bob", "add", "999", "lava").status, 404);
    EXPECT_EQ(database_snapshot(server), before);

    EXPECT_EQ(tag("alice", "delete", id, "fire").body, "OK lava");
    // Removing a tag that is no longer there is no error; the answer is again the list as it
    // stands.
    EXPECT_EQ(tag("alice", "delete", id, "fire").body, "OK lava");
    EXPECT_EQ(get(server, "/zubrik/tags.php?id=" + id).body, "lava");
    // The emptied list still has its separator, so the client replaces its old list with nothing.
    EXPECT_EQ(tag("root", "delete", id, "lava").body, "OK ");
    EXPECT_EQ(get(server, "/zubrik/tags.php?id=" + id).body, "");
}

// Adds tags until one is refused. The limit is on the length of the joined list, which must not
// exceed 255 characters, so the number of tags that fit depends on how long they are.
TEST_P(ServerTest, TagListIsKeptWithinTheClientsField) {
    std::string id = upload("alice", "Many tags");
    std::string last;
    int added = 0;
    for (int i = 0; i < 40; ++i) {
        // The tags are 21 characters long for i below 10 and 22 from then on. Ten tags with nine
        // separators make 219 characters and the eleventh makes 242. A twelfth would make 265,
        // over 255, so the loop ends with added at 11.
        std::string t = std::string(20, (char)('a' + i % 26)) + std::to_string(i);
        last = tag("alice", "add", id, t).body;
        // On leaving here, last holds the refusal, which is checked after the loop. The bound of
        // 40 merely keeps the loop from running on if no refusal comes.
        if (last.compare(0, 3, "OK ") != 0) break;
        ++added;
        EXPECT_LE(last.size() - 3, 255u);
    }
    EXPECT_EQ(last, "This simulation has too many tags.");
    EXPECT_EQ(added, 11);
}

// The first table holds hand-made requests whose headers or body are wrong; the second holds
// properly signed ones with bad content. The store is compared after each case, so a failure names
// the request that changed something.
TEST_P(ServerTest, RefusedRequestsChangeNothing) {
    std::string id = upload("alice", "Keep me");
    EXPECT_EQ(tag("alice", "add", id, "safe").body, "OK safe");
    std::string data = sample_save(), thumb = sample_thumb();
    Fields fields = {{"name", "New"}, {"data:save.bin", data}, {"thumb:thumb.bin", thumb}};
    std::string body = multipart_body(fields);
    std::string type = multipart_content_type();
    // The digest covers the values in the order name, data, thumb. It fits a request only if
    // X-Auth-Objects lists the fields in that same order.
    std::string right = auth_hash("alice", "alice-pw", {"New", data, thumb});
    struct Case {
        const char* what;
        std::string path;
        std::string body;
        Headers headers;
        int status;
        const char* answer;  // nullptr: any
    };
    // The digest is checked in the order the header lists, so swapping two names gives a wrong
    // login. In the case that leaves a field out, the digest is right for the two fields named,
    // but the thumbnail in the body is unsigned, so the request is refused as BAD_SIGNATURE.
    std::vector<Case> cases = {
        {"wrong digest", "/zubrik/save.php", body,
         {{"X-Auth-User", "alice"}, {"X-Auth-Objects", "name data thumb"},
          {"X-Auth-Hash", auth_hash("alice", "bob-pw", {"New", data, thumb})}, {"Content-type", type}},
         200, WRONG_LOGIN},
        {"missing user header", "/zubrik/save.php", body,
         {{"X-Auth-Objects", "name data thumb"}, {"X-Auth-Hash", right}, {"Content-type", type}}, 200, SIGN_IN},
        {"missing hash header", "/zubrik/save.php", body,
         {{"X-Auth-User", "alice"}, {"X-Auth-Objects", "name data thumb"}, {"Content-type", type}}, 200, SIGN_IN},
        {"field list in another order than the digest", "/zubrik/save.php", body,
         {{"X-Auth-User", "alice"}, {"X-Auth-Objects", "name thumb data"}, {"X-Auth-Hash", right},
          {"Content-type", type}},
         200, WRONG_LOGIN},
        {"field list leaving a field out", "/zubrik/save.php", body,
         {{"X-Auth-User", "alice"}, {"X-Auth-Objects", "name data"},
          {"X-Auth-Hash", auth_hash("alice", "alice-pw", {"New", data})}, {"Content-type", type}},
         200, BAD_SIGNATURE},
        {"field list naming a field twice", "/zubrik/save.php", body,
         {{"X-Auth-User", "alice"}, {"X-Auth-Objects", "name data data"}, {"X-Auth-Hash", right},
          {"Content-type", type}},
         200, BAD_SIGNATURE},
        {"no field list", "/zubrik/save.php", body,
         {{"X-Auth-User", "alice"}, {"X-Auth-Hash", right}, {"Content-type", type}}, 200, BAD_SIGNATURE},
        {"body without its closing line", "/zubrik/save.php", body.substr(0, body.size() - 30),
         {{"X-Auth-User", "alice"}, {"X-Auth-Objects", "name data thumb"}, {"X-Auth-Hash", right},
          {"Content-type", type}},
         400, nullptr},
        {"not a form", "/zubrik/save.php", body,
         {{"X-Auth-User", "alice"}, {"X-Auth-Objects", "name data thumb"}, {"X-Auth-Hash", right},
          {"Content-type", "text/plain"}},
         400, nullptr},
    };
    std::string before = database_snapshot(server);
    for (const Case& c : cases) {
        Answer a = raw(server, c.path, c.body, c.headers);
        EXPECT_EQ(a.status, c.status) << c.what;
        if (c.answer) {
            EXPECT_EQ(a.body, c.answer) << c.what;
        }
        EXPECT_EQ(database_snapshot(server), before) << c.what;
    }

    // Correctly signed requests with bad content.
    std::string not_a_save = "fuCK" + std::string(200, '\x11');
    // The beginning is that of a real save and only the last 10 bytes are missing, so looking at
    // the first bytes would not be enough to refuse it.
    std::string cut_save = data.substr(0, data.size() - 10);
    struct FormCase {
        const char* what;
        std::string path;
        Fields fields;
        int status;
        const char* answer;
    };
    // Content a user could correct gets status 200 with a sentence to show; a form with missing,
    // unknown or malformed fields gets 400. The name limits are tested from both sides: 64
    // characters are too many, while 63 spaces have an allowed length and fail for being blank.
    std::vector<FormCase> form_cases = {
        {"body that is not a save", "/zubrik/save.php",
         {{"name", "X"}, {"data:save.bin", not_a_save}, {"thumb:thumb.bin", thumb}}, 200,
         "That is not a valid simulation."},
        {"save cut short", "/zubrik/save.php", {{"name", "X"}, {"data:save.bin", cut_save}, {"thumb:thumb.bin", thumb}},
         200, "That is not a valid simulation."},
        {"thumbnail that is a save", "/zubrik/save.php",
         {{"name", "X"}, {"data:save.bin", data}, {"thumb:thumb.bin", data}}, 200, "That is not a valid thumbnail."},
        {"name too long", "/zubrik/save.php",
         {{"name", std::string(64, 'n')}, {"data:save.bin", data}, {"thumb:thumb.bin", thumb}}, 200,
         "The simulation needs a name of 1 to 63 printable characters."},
        {"name with a line feed", "/zubrik/save.php",
         {{"name", "a\nb"}, {"data:save.bin", data}, {"thumb:thumb.bin", thumb}}, 200,
         "The simulation needs a name of 1 to 63 printable characters."},
        {"name of one space", "/zubrik/save.php", {{"name", " "}, {"data:save.bin", data}, {"thumb:thumb.bin", thumb}},
         200, "The simulation needs a name that is more than spaces."},
        {"empty name", "/zubrik/save.php", {{"name", ""}, {"data:save.bin", data}, {"thumb:thumb.bin", thumb}}, 200,
         "The simulation needs a name that is more than spaces."},
        {"name of spaces only", "/zubrik/save.php",
         {{"name", std::string(63, ' ')}, {"data:save.bin", data}, {"thumb:thumb.bin", thumb}}, 200,
         "The simulation needs a name that is more than spaces."},
        {"missing thumbnail", "/zubrik/save.php", {{"name", "X"}, {"data:save.bin", data}}, 400, nullptr},
        {"unknown field", "/zubrik/save.php",
         {{"name", "X"}, {"data:save.bin", data}, {"thumb:thumb.bin", thumb}, {"extra", "1"}}, 400, nullptr},
        {"id with letters on save", "/zubrik/save.php",
         {{"name", "X"}, {"data:save.bin", data}, {"thumb:thumb.bin", thumb}, {"id", id + "a"}}, 400, nullptr},
        {"id with letters on delete", "/zubrik/delete.php", {{"id", "x" + id}}, 400, nullptr},
        {"id with a space on tag add", "/zubrik/tagadd.php", {{"id", id + " "}, {"tag", "t"}}, 400, nullptr},
        {"oversized body", "/zubrik/save.php",
         {{"name", "X"}, {"data:save.bin", std::string(4 * 1024 * 1024, 'x')}, {"thumb:thumb.bin", thumb}}, 413,
         nullptr},
    };
    for (const FormCase& c : form_cases) {
        Answer a = form(server, c.path, "alice", "alice-pw", c.fields);
        EXPECT_EQ(a.status, c.status) << c.what;
        if (c.answer) {
            EXPECT_EQ(a.body, c.answer) << c.what;
        }
        EXPECT_EQ(database_snapshot(server), before) << c.what;
    }
    // save.php does not take a GET. Giving login.php a field turns the request into a POST, which
    // it does not take either. Both are answered with 405.
    EXPECT_EQ(get(server, "/zubrik/save.php").status, 405);
    EXPECT_EQ(form(server, "/zubrik/login.php", "alice", "alice-pw", {{"id", id}}).status, 405);
    EXPECT_EQ(database_snapshot(server), before);
}

TEST_P(ServerTest, KeptConnectionCarriesSeveralRequests) {
    std::string id = upload("alice", "Kept");
    HttpRequest* request = nullptr;
    const std::string paths[] = {search_path(0, 16, "", false, 30), "/zubrik/thumbs/" + id, "/zubrik/tags.php?id=" + id,
                                 search_path(0, 21, "kept")};
    for (const std::string& path : paths) {
        // The request returned by one round is passed into the next, starting from a null pointer,
        // so the same connection can be used again. The last argument asks to keep it open.
        request = http_start(request, (server.base_url + path).c_str(), nullptr, 0, true);
        int status = 0, length = 0;
        char* body = http_collect(request, &status, &length);
        EXPECT_EQ(status, 200) << path;
        // The collected body belongs to the caller and is freed in each round, while the request
        // itself lives on until http_close after the loop.
        free(body);
        EXPECT_TRUE(request->state == HTTP_READY) << "the connection stays open for the next request";
    }
    http_close(request);
}

TEST_P(ServerTest, SigtermKeepsCommittedSavesAndTheFilesArePrivate) {
    std::string id = upload("alice", "Durable");
    // A login's digest does not change between calls, so this is the value the next request sends,
    // and the log can be searched for it.
    std::string hash = auth_hash("alice", "alice-pw", {});
    EXPECT_EQ(form(server, "/zubrik/login.php", "alice", "alice-pw", {}).body, "OK");
    EXPECT_EQ(server.stop(), 0);

    struct stat st;
    // Only SQLite has a database file in the data directory. The directory's own mode is checked
    // for both stores.
    if (server.database.empty()) {
        ASSERT_EQ(stat((server.data_dir + "/zubrik.db").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ASSERT_EQ(stat(server.data_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // One line per request, naming the user, never the key or the digest.
    std::string log = read_file(server.log_path);
    // 32 hexadecimal digits and the terminating zero.
    char key[33];
    md5_hex(key, "alice-pw", 0);
    EXPECT_EQ(log.find(key), std::string::npos);
    EXPECT_EQ(log.find(hash), std::string::npos);
    EXPECT_EQ(log.find("alice-pw"), std::string::npos);
    int request_lines = 0;
    for (const std::string& line : lines_of(log))
        if (line.find(" target=/zubrik/") != std::string::npos) ++request_lines;
    // One upload and one login were sent before the stop. A further request added above has to be
    // counted here.
    EXPECT_EQ(request_lines, 2);
    EXPECT_NE(log.find(" method=POST route=save target=/zubrik/save.php status=200 "), std::string::npos);
    EXPECT_NE(log.find(" method=GET route=login target=/zubrik/login.php status=200 bytes=2 "),
              std::string::npos)
        << log;

    // The new process uses the same store, so reading the save back shows that it outlived the
    // first one.
    ASSERT_TRUE(server.start());
    EXPECT_EQ(get(server, "/zubrik/saves/" + id).body, sample_save());
}

TEST_P(ServerTest, UserCommandsManageTheUsers) {
    std::string out;
    EXPECT_EQ(server.tool({"user", "list"}, "", &out), 0);
    EXPECT_EQ(out, "alice\nbob\ncarol\nroot admin\n");
    // Exit status 1 means the command was understood but does not fit the users there are; 2 means
    // that the input itself is unusable, such as a name of two words or no password.
    EXPECT_EQ(server.tool({"user", "add", "ALICE"}, "x\n", nullptr), 1)
        << "names differing only in letter case would be look-alikes";
    EXPECT_EQ(server.tool({"user", "add", "two words"}, "x\n", nullptr), 2);
    EXPECT_EQ(server.tool({"user", "add", "dave"}, "", nullptr), 2)
        << "no password on standard input";
    // The password needs no line feed at its end and may contain a space. The login that follows
    // works without restarting the server.
    EXPECT_EQ(server.tool({"user", "add", "dave"}, "dave pw", nullptr), 0);
    EXPECT_EQ(form(server, "/zubrik/login.php", "dave", "dave pw", {}).body, "OK");

    std::string id = upload("bob", "Bob's");
    EXPECT_EQ(tag("root", "add", id, "liked").body, "OK liked");
    EXPECT_EQ(tag("alice", "vote", id, "liked").body, "OK liked");
    // The vote has to come from someone other than bob, since an owner's vote would not count. It
    // is 1 here so that the 0 after alice's removal means something.
    EXPECT_EQ(votes_of(id), 1);
    EXPECT_EQ(server.tool({"user", "del", "alice"}, "", nullptr), 0);
    EXPECT_EQ(form(server, "/zubrik/login.php", "alice", "alice-pw", {}).body, WRONG_LOGIN);
    EXPECT_EQ(votes_of(id), 0) << "a removed user's votes go with them";
    EXPECT_EQ(server.tool({"user", "del", "bob"}, "", nullptr), 0);
    EXPECT_EQ(get(server, "/zubrik/saves/" + id).status, 404) << "and so do their saves";
    EXPECT_EQ(server.tool({"user", "del", "bob"}, "", nullptr), 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerTest, ::testing::Values(Store::SQLITE, Store::POSTGRES),
                         [](const ::testing::TestParamInfo<Store>& info) {
                             // The text becomes part of the test's name, where GoogleTest allows
                             // only letters, digits and underscores.
                             return std::string(info.param == Store::SQLITE ? "SQLite" : "PostgreSQL");
                         });

// Needs no users and no choice of store, so it stands outside the fixture and has to stop its
// server itself.
TEST(ServerProcessTest, RefusesBadOptions) {
    TestServer server;
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--open-signup"}, 2},
        {{"--limit", "logins=3"}, 2},
        {{"--limit", "connections=0"}, 2},
        {{"--trust-proxy", "proxy.example"}, 2},
        {{"--body-budget", "-1"}, 2},
        {{"--listen", "localhost"}, 2},
        {{"--listen", "127.0.0.1:70000"}, 2},
        {{"--client-version", "new"}, 2},
        {{"--frobnicate"}, 2},
    };
    for (const Case& c : cases) {
        // Each run gets a usable data directory, so the option under test is what remains to be
        // refused.
        std::vector<std::string> args = {"--data", server.data_dir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run_server_program(args, "", nullptr), c.status) << c.args[0];
    }
    // The counterpart to the refused "new": a proper number is accepted by the same option and
    // replaces the 24.9 served otherwise.
    ASSERT_TRUE(server.start({"--client-version", "30.2"}));
    EXPECT_EQ(get(server, "/zubrik/version.txt").body, "30.2");
    server.stop();
}

}  // namespace
