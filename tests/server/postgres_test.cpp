// zubrik-server on PostgreSQL: the same answers as on SQLite for one sequence of requests, two processes on one
// database changing the same rows at once, an SQLite community moved over, the database stopped under a
// running server, and three processes behind the nginx configuration of deploy/ with one killed under load.
#include "server_harness.h"

#include "store/store.h"
#include "support/nginx_front.h"
#include "support/pg_cluster.h"

#include "net/http/form.h"
#include "net/http/http.h"
#include "net/http/md5.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

// Compared whole against the body of a 503 while the database is stopped, so the wording and the
// closing newline are part of what is tested.
const char* const UNAVAILABLE = "The database cannot be reached at the moment. Please try again in a minute.\n";

// A failure is only recorded here, since a function that returns a value cannot use ASSERT. The
// caller then goes on with an empty URL, and its own later checks have to end the test.
std::string new_database() {
    std::string error;
    std::string url = fresh_pg_database(&error);
    EXPECT_FALSE(url.empty()) << error;
    return url;
}

// Cuts the id out of an upload's answer: "OK 7" gives "7". Any other answer gives an empty string,
// which callers test for as a failed upload. A body shorter than three characters is no special
// case, because compare stops at its end.
std::string id_of(const Answer& a) { return a.body.compare(0, 3, "OK ") == 0 ? a.body.substr(3) : ""; }

// Signs in with the password rule of add_users, the name followed by "-pw", so the user must have
// been made that way. With an id the same request replaces that save in place; without one it
// makes a new save.
Answer upload(const TestServer& s, const std::string& user, const std::string& name, const std::string& data,
              const std::string& id = "") {
    Fields fields = {{"name", name}, {"data:save.bin", data}, {"thumb:thumb.bin", sample_thumb()}};
    if (!id.empty()) fields.push_back({"id", id});
    return form(s, "/zubrik/save.php", user, user + "-pw", fields);
}

// The action becomes part of the path: "add" goes to /zubrik/tagadd.php, "down" to
// /zubrik/tagdown.php. An unknown action would therefore show up as an odd answer, not as an error
// here.
Answer tag(const TestServer& s, const std::string& user, const std::string& action, const std::string& id,
           const std::string& t) {
    return form(s, "/zubrik/tag" + action + ".php", user, user + "-pw", {{"id", id}, {"tag", t}});
}

// An ASSERT that fails in here leaves only this helper; a plain test calling it runs on. In a
// fixture's SetUp the recorded fatal failure keeps the test body from running.
void add_users(const TestServer& s) {
    for (const char* u : {"alice", "bob", "Carol"}) ASSERT_TRUE(s.add_user(u, std::string(u) + "-pw"));
    ASSERT_TRUE(s.add_user("root", "root-pw", true));
}

// A small community made through requests: saves, tags in several letter cases, votes up and down, a save in
// place and a deletion. Every answer is appended to the transcript.
void build_community(const TestServer& s, std::string* transcript) {
    // Refusals are noted like successes, status and body, so the two stores must also agree on how
    // they say no.
    auto note = [&](const Answer& a) { *transcript += std::to_string(a.status) + " " + a.body + "\n"; };
    std::vector<std::string> ids;
    // The third name holds a percent sign and an underscore, which are wildcards in an SQL LIKE.
    // read_everything searches for both characters, so a store that does not escape them lists
    // other saves.
    const char* names[] = {"Big Volcano", "volcano 2", "50% water_basin", "Circuit", "reactor", "Quiet lake"};
    const char* owners[] = {"alice", "bob", "alice", "Carol", "bob", "alice"};
    for (int i = 0; i < 6; ++i) {
        Answer a = upload(s, owners[i], names[i], i % 2 ? small_save() : sample_save());
        note(a);
        // Pushed even when the upload failed and the id is empty, so that ids[i] goes on matching
        // names[i] and owners[i] below.
        ids.push_back(id_of(a));
    }
    note(tag(s, "alice", "add", ids[0], "Fire"));
    note(tag(s, "bob", "add", ids[1], "fire"));
    note(tag(s, "bob", "add", ids[1], "FIRE"));  // already there in another letter case
    note(tag(s, "Carol", "add", ids[3], "spark"));
    note(tag(s, "Carol", "add", ids[3], "Zap"));
    note(tag(s, "alice", "add", ids[3], "_x"));
    note(tag(s, "alice", "add", ids[2], "water"));
    note(tag(s, "bob", "add", ids[2], "Water2"));
    note(tag(s, "bob", "vote", ids[0], "fire"));
    note(tag(s, "Carol", "vote", ids[0], "Fire"));
    note(tag(s, "alice", "down", ids[1], "fire"));
    note(tag(s, "bob", "vote", ids[3], "Zap"));
    note(tag(s, "bob", "down", ids[3], "spark"));
    note(tag(s, "alice", "vote", ids[3], "_x"));
    note(tag(s, "alice", "vote", ids[3], "_x"));
    // The save has no such tag, so this covers a vote for something absent.
    note(tag(s, "Carol", "vote", ids[3], "nothing"));
    note(tag(s, "alice", "delete", ids[3], "zap"));  // not hers
    // root neither owns save ids[2] nor added the tag; the extra argument in add_users is what
    // sets this account apart.
    note(tag(s, "root", "delete", ids[2], "water2"));
    note(upload(s, "bob", "Volcano renamed", sample_save(), ids[1]));
    // ids[1] is bob's save, so alice tries to overwrite somebody else's.
    note(upload(s, "alice", "not mine", sample_save(), ids[1]));
    note(form(s, "/zubrik/delete.php", "alice", "alice-pw", {{"id", ids[5]}}));
    // ids[4] belongs to bob, so this deletion must leave it standing. Of the six saves only ids[5]
    // goes, which is why the migration test counts five rows.
    note(form(s, "/zubrik/delete.php", "alice", "alice-pw", {{"id", ids[4]}}));
}

// The answers of every reading request the client makes, for the community above.
std::string read_everything(const TestServer& s) {
    std::string out;
    auto note = [&](const std::string& path) {
        Answer a = get(s, path);
        out += path + " -> " + std::to_string(a.status) + " " + a.body + "\n";
    };
    // The queries are already percent-encoded: "50%25" searches for 50% and "user%3Aalice" for
    // user:alice. Several differ from the stored text only in letter case, where two databases
    // easily disagree.
    for (const char* q : {"", "volcano", "FIRE", "50%25", "water_", "_", "user%3Aalice", "user%3AALICE",
                          "sort%3Adate", "x%20user%3Abob", "spark%20circuit", "%25", "zap"}) {
        note(std::string("/zubrik/search.php?s=0&n=21&t=30&v=1&q=") + q);
        note(std::string("/zubrik/search.php?s=1&n=2&q=") + q);
    }
    // Goes past the ids in use on purpose: in the community above 6 is deleted and 7 and 8 were
    // never given out, so the answers for missing saves are compared as well.
    for (int id = 1; id <= 8; ++id) {
        std::string n = std::to_string(id);
        note("/zubrik/tags.php?id=" + n);
        Answer save = get(s, "/zubrik/saves/" + n), thumb = get(s, "/zubrik/thumbs/" + n);
        // Size and hash stand in for the binary bytes, which keeps a failed comparison readable.
        // std::hash need only agree with itself within one run of a program, and both transcripts
        // are made in the same run.
        out += n + ": save " + std::to_string(save.status) + " " + std::to_string(save.body.size()) + " " +
               std::to_string(std::hash<std::string>()(save.body)) + ", thumb " + std::to_string(thumb.status) +
               " " + std::to_string(std::hash<std::string>()(thumb.body)) + "\n";
    }
    for (const char* u : {"alice", "bob", "Carol", "root"})
        out += std::string(u) + " login " + form(s, "/zubrik/login.php", u, std::string(u) + "-pw", {}).body + "\n";
    return out;
}

TEST(PostgresStore, AnswersTheSameRequestsByteForByteAsSqlite) {
    std::string transcripts[2];
    // Round 0 leaves the database unset and runs on SQLite, round 1 on PostgreSQL. The database
    // has to be set before add_users, which already writes to the store.
    for (int store = 0; store < 2; ++store) {
        TestServer s;
        if (store == 1) s.database = new_database();
        add_users(s);
        ASSERT_TRUE(s.start());
        build_community(s, &transcripts[store]);
        transcripts[store] += read_everything(s);
        std::string users;
        EXPECT_EQ(s.tool({"user", "list"}, "", &users), 0);
        transcripts[store] += users;
    }
    // Two stores failing in the same way would also compare equal. Looking for one line that must
    // be there shows that the transcript holds real answers.
    EXPECT_NE(transcripts[0].find("TAG Fire 2"), std::string::npos) << transcripts[0];
    EXPECT_EQ(transcripts[1], transcripts[0]);
}

// The web gallery's pages and pictures for the same community, with the times of day taken out (the two
// communities are made a moment apart).
std::string gallery(const TestServer& s) {
    std::string out;
    // The list includes the deleted save 6 and a user who does not exist, so the pages for missing
    // things are compared too.
    for (std::string path : {"/", "/?q=fire", "/?q=sort%3Adate", "/user/alice", "/user/Carol", "/tag/fire",
                             "/tag/Zap", "/save/1", "/save/4", "/save/6", "/thumb/1.png", "/preview/2.png",
                             "/download/3", "/user/nobody"}) {
        Answer a = get(s, path);
        std::string body = a.body;
        // Each pass removes one time element, so the search can start from the front again. The
        // second argument of erase is a length: with "<time" at 10 and "</time>" at 30 it is 30 +
        // 7 - 10 = 27, which ends just after the closing tag. Without a closing tag the rest of
        // the body goes, and the loop still ends.
        for (size_t at; (at = body.find("<time")) != std::string::npos;) {
            size_t end = body.find("</time>", at);
            body.erase(at, end == std::string::npos ? std::string::npos : end + 7 - at);
        }
        out += path + " -> " + std::to_string(a.status) + " " + std::to_string(body.size()) + "\n" + body + "\n";
    }
    return out;
}

TEST(PostgresStore, TheWebGalleryShowsTheSameAsOnSqlite) {
    std::string pages[2];
    for (int store = 0; store < 2; ++store) {
        TestServer s;
        if (store == 1) s.database = new_database();
        add_users(s);
        // One public address for both, so that the pages' absolute links agree.
        ASSERT_TRUE(s.start({"--public-url", "http://zubrik.test"}));
        std::string ignored;
        build_community(s, &ignored);
        pages[store] = gallery(s);
    }
    EXPECT_NE(pages[0].find("/save/1 -> 200"), std::string::npos);
    EXPECT_EQ(pages[1], pages[0]);
}

TEST(PostgresStore, SeedingGivesTheSameCommunityAsOnSqlite) {
    std::string answers[2];
    for (int store = 0; store < 2; ++store) {
        TestServer s;
        if (store == 1) s.database = new_database();
        std::string out;
        ASSERT_EQ(s.tool({"seed"}, "", &out), 0);
        ASSERT_EQ(s.tool({"seed"}, "", &out), 0);
        answers[store] = out;  // the second seeding adds nothing
        ASSERT_TRUE(s.start());
        answers[store] += read_everything(s);
        // read_everything stops at id 8, so the tags of the next four ids are read here.
        for (int id = 9; id <= 12; ++id) answers[store] += get(s, "/zubrik/tags.php?id=" + std::to_string(id)).body;
    }
    EXPECT_NE(answers[0].find("added 0 and updated 0 sample"), std::string::npos) << answers[0];
    EXPECT_EQ(answers[1], answers[0]);
}

// Every run of the tool has to open the store, so six of them meet a database without tables at
// the same moment. All must succeed, and zubrik_schema must end up with a single row; a second
// migration adding its own row would make the count 2.
TEST(PostgresStore, ProcessesStartingTogetherOnANewDatabaseMigrateItOnce) {
    TestServer s;
    s.database = new_database();
    std::atomic<int> failed{0};
    std::vector<std::thread> starters;
    for (int i = 0; i < 6; ++i)
        starters.emplace_back([&] {
            if (s.tool({"user", "list"}) != 0) ++failed;
        });
    for (std::thread& t : starters) t.join();
    EXPECT_EQ(failed.load(), 0);
    // The database's name is what follows the last slash of the URL; the cluster's query function
    // takes the name, not the URL.
    std::string name = s.database.substr(s.database.rfind('/') + 1);
    EXPECT_EQ(shared_pg_cluster(nullptr)->query(name, "SELECT COUNT(*) FROM zubrik_schema"), "1");
}

TEST(PostgresStore, RefusesASchemaNewerThanItKnowsAndAPasswordInTheUrl) {
    TestServer s;
    s.database = new_database();
    // Adding a user first makes the program create its tables, so that there is a zubrik_schema
    // row to change.
    ASSERT_TRUE(s.add_user("alice", "alice-pw"));
    PgCluster* cluster = shared_pg_cluster(nullptr);
    std::string name = s.database.substr(s.database.rfind('/') + 1);
    EXPECT_EQ(cluster->query(name, "UPDATE zubrik_schema SET version = 99"), "");
    std::string out;
    EXPECT_EQ(s.tool({"user", "list"}, "", &out), 1);
    EXPECT_FALSE(s.start());
    EXPECT_NE(read_file(s.log_path).find("newer zubrik-server"), std::string::npos) << read_file(s.log_path);

    std::string with_password = s.database;
    // Turns user@host into user:secret@host.
    with_password.insert(with_password.find('@'), ":secret");
    // Run directly, to give a --database other than the harness's own. The expected 2 is the code
    // for a command line that is refused; the schema is still at version 99, so a URL that was
    // accepted would not end in 2 but fail later with 1, as above.
    EXPECT_EQ(run_server_program({"--data", s.data_dir, "--database", with_password, "user", "list"}, "", nullptr), 2);
    EXPECT_EQ(run_server_program({"--data", s.data_dir, "--database", "mysql://x/y", "user", "list"}, "", nullptr), 2);
}

// Two processes on one database, with many requests of each at once.
struct TwoProcesses : ::testing::Test {
    TestServer a, b;
    void SetUp() override {
        // One URL for both, which is the whole point of the fixture: the users added through a
        // exist for b as well.
        a.database = b.database = new_database();
        add_users(a);
        // The same user votes one way and the other at once: the same digest on two requests, which only a
        // server that remembers no digests takes.
        ASSERT_TRUE(a.start({"--replay-seconds", "0"}));
        ASSERT_TRUE(b.start({"--replay-seconds", "0"}));
    }
    // Runs f(server, round) from one thread per process, rounds times each, at the same moments.
    template <class F>
    void at_once(int rounds, F f) {
        // A barrier for the start: each thread counts itself in and waits until both are there. It
        // is passed once, so later rounds run freely and may drift apart; a test that needs every
        // round lined up calls at_once(1, ...) repeatedly. f runs in both threads at once, so
        // whatever it changes must be atomic or locked.
        std::atomic<int> ready{0};
        auto worker = [&](const TestServer* s) {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            for (int r = 0; r < rounds; ++r) f(*s, r);
        };
        std::thread ta(worker, &a), tb(worker, &b);
        ta.join();
        tb.join();
    }
};

TEST_F(TwoProcesses, TheSameVoteFromBothAtOnceCountsOnce) {
    std::string id = id_of(upload(a, "alice", "Voted", sample_save()));
    ASSERT_EQ(tag(a, "alice", "add", id, "hot").body, "OK hot");
    std::atomic<int> refused{0};
    // Each round ends with an up vote, since the rounds that vote down (4, 9, ... 39) vote up
    // again straight after. Whichever thread finishes last therefore leaves bob's vote at +1, and
    // the result is fixed although the order is not.
    at_once(40, [&](const TestServer& s, int round) {
        // Now and then a tag added and removed beside it, so that the save's row is fought over too.
        Answer v = tag(s, "bob", round % 5 == 4 ? "down" : "vote", id, "hot");
        if (v.body.compare(0, 3, "OK ") != 0) ++refused;
        if (round % 5 == 4) tag(s, "bob", "vote", id, "hot");
    });
    EXPECT_EQ(refused.load(), 0);
    // The 1 is bob's single vote; alice's adding of the tag counts for nothing.
    EXPECT_EQ(get(a, "/zubrik/search.php?s=0&n=5&v=1&q=voted").body, id + " 1 alice Voted\n");
    PgCluster* cluster = shared_pg_cluster(nullptr);
    std::string db = a.database.substr(a.database.rfind('/') + 1);
    // Checks the rows beneath the listing: one row with the value 1. If both processes had
    // inserted a vote of their own this would read "2 2".
    EXPECT_EQ(cluster->query(db, "SELECT COUNT(*) || ' ' || SUM(value) FROM votes"), "1 1");
}

TEST_F(TwoProcesses, TwoSavesInPlaceAtOnceOneWinsWhole) {
    std::string id = id_of(upload(a, "alice", "start", sample_save()));
    ASSERT_FALSE(id.empty());
    const std::string versions[2] = {sample_save(), small_save()};
    std::atomic<int> failed{0};
    for (int round = 0; round < 15; ++round) {
        // One round per call, so that the barrier lines up every pair of uploads. Both must be
        // answered OK, as the later one simply replaces the earlier.
        at_once(1, [&](const TestServer& s, int) {
            bool first = &s == &a;
            Answer r = upload(s, "alice", first ? "from a" : "from b", versions[first ? 0 : 1], id);
            if (r.body != "OK " + id) ++failed;
        });
        // The name, the search listing and the bytes all tell of the same one of the two uploads.
        std::string listed = get(b, "/zubrik/search.php?s=0&n=5&q=from").body;
        std::string bytes = get(b, "/zubrik/saves/" + id).body;
        // The listing decides which upload won, and the bytes are then held against that one. A
        // name from a with the data from b, each fine by itself, fails the test.
        bool a_won = listed == id + " alice from a\n";
        EXPECT_TRUE(a_won || listed == id + " alice from b\n") << listed;
        EXPECT_EQ(bytes, versions[a_won ? 0 : 1]) << "round " << round;
    }
    EXPECT_EQ(failed.load(), 0);
}

// The per-address windows and the memory of digests live in the database: every process sees the same ones.
TEST(PostgresStore, LimitsAndReplayHoldAcrossProcesses) {
    TestServer a, b;
    a.database = b.database = new_database();
    ASSERT_TRUE(a.add_user("alice", "alice-pw"));
    for (TestServer* s : {&a, &b}) ASSERT_TRUE(s->start({"--limit", "logins=3/60", "--replay-seconds", "60"}));
    std::string id = id_of(upload(a, "alice", "Shared", small_save()));
    ASSERT_FALSE(id.empty());
    // The digest is made from the user, the password and the values of id and tag, not from the
    // path. The same fields sent to tagdelete.php therefore carry the very digest that tagadd.php
    // has just used.
    const Fields fields = {{"id", id}, {"tag", "hers"}};
    ASSERT_EQ(form(a, "/zubrik/tagadd.php", "alice", "alice-pw", fields).body, "OK hers");
    const Headers headers = {{"Content-type", multipart_content_type()}, {"X-Auth-User", "alice"},
                             {"X-Auth-Objects", "id tag"}, {"X-Auth-Hash", auth_hash("alice", "alice-pw", {id, "hers"})}};
    // b never received the first request, so it can know the digest only through the database.
    // Using it for another action is refused, while the next line repeats the original request and
    // gets its answer again.
    EXPECT_EQ(raw(b, "/zubrik/tagdelete.php", multipart_body(fields), headers).body,
              "This signature was just used for another request. Please wait a few minutes and try again.");
    EXPECT_EQ(raw(b, "/zubrik/tagadd.php", multipart_body(fields), headers).body, "OK hers");

    // Two wrong sign-ins go to a and one to b. Neither process alone has seen three, so the 429
    // below, for the right password, needs a shared count.
    for (TestServer* s : {&a, &b, &a})
        EXPECT_EQ(form(*s, "/zubrik/login.php", "alice", "guess", {}).body, "Wrong user name or password.");
    Answer refused = form(b, "/zubrik/login.php", "alice", "alice-pw", {});
    EXPECT_EQ(refused.status, 429) << "three wrong sign-ins over two processes reach a limit of three";
}

// Each per-address window, counted in the database, refuses past its count and lifts after its time.
TEST(PostgresStore, EveryLimitRefusesPastItsCountAndLiftsAfterItsWindow) {
    TestServer s;
    s.database = new_database();
    ASSERT_TRUE(s.start({"--signup", "--limit", "signups=2/60", "--limit", "uploads=2/60", "--limit", "tags=2/60",
                         "--limit", "logins=2/2"}));
    // Signs up with the MD5 of the password in place of the password itself, following the "-pw"
    // rule so that upload and tag can sign in afterwards. The buffer holds 32 hex digits and the
    // closing zero.
    auto signup = [&](const std::string& name) {
        char key[33];
        md5_hex(key, (name + "-pw").c_str(), 0);
        return raw(s, "/zubrik/signup.php", multipart_body({{"name", name}, {"key", key}}),
                   {{"Content-type", multipart_content_type()}});
    };
    EXPECT_EQ(signup("alice").body, "OK");
    // A refused name uses up the window too: with a limit of two, this attempt is the second and
    // bob's is the one turned away. It also shows that names differing only in letter case clash.
    EXPECT_EQ(signup("ALICE").body, "That user name is taken. Please choose another one.");
    EXPECT_EQ(signup("bob").status, 429);

    std::string id;
    for (int i = 0; i < 2; ++i) EXPECT_FALSE((id = id_of(upload(s, "alice", "Sim", small_save()))).empty());
    EXPECT_EQ(upload(s, "alice", "Sim", small_save()).status, 429);
    EXPECT_EQ(tag(s, "alice", "add", id, "a").body, "OK a");
    EXPECT_EQ(tag(s, "alice", "add", id, "b").body, "OK a b");
    EXPECT_EQ(tag(s, "alice", "add", id, "c").status, 429);

    // A wrong password is answered with status 200 and a message in the body, so 429 tells the
    // limit apart from a failed sign-in. The right password on the next line is refused as well.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(form(s, "/zubrik/login.php", "alice", "guess", {}).status, 200);
    EXPECT_EQ(form(s, "/zubrik/login.php", "alice", "alice-pw", {}).status, 429);
    // Just over the two seconds of "logins=2/2". The other windows last 60 seconds, so only this
    // one is seen to lift.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(form(s, "/zubrik/login.php", "alice", "alice-pw", {}).body, "OK");
}

TEST(PostgresStore, MigrateMovesACommunityThatAnswersExactlyAsBefore) {
    TestServer lite;
    add_users(lite);
    ASSERT_TRUE(lite.start());
    std::string ignored;
    build_community(lite, &ignored);
    // The highest id (6) was deleted: the moved store must not give it out again.
    std::string before = read_everything(lite);
    // The server is stopped first, since the folder is opened directly below and then read by the
    // migration.
    lite.stop();
    // A description, which no request reads, moves too.
    std::string error;
    ASSERT_TRUE(store_choose("", &error));
    StoreDb* lite_db = store_open(lite.data_dir.c_str(), &error);
    ASSERT_NE(lite_db, nullptr) << error;
    ASSERT_EQ(store_set_save_description(lite_db, 1, 0, true, "Pour water on it."), STORE_OK);
    // Closed before the migration, a process of its own, opens the same folder.
    store_close(lite_db);

    std::string url = new_database();
    PgCluster* cluster = shared_pg_cluster(nullptr);
    std::string name = url.substr(url.rfind('/') + 1);
    std::string out;
    // The socket folder form of the URL.
    ASSERT_EQ(lite.tool({"migrate", "--to", cluster->socket_url(name)}, "", &out), 0) << out;
    // Four users are alice, bob, Carol and root; five saves are the six uploads less the deleted
    // one.
    EXPECT_NE(out.find("users: 4 rows"), std::string::npos) << out;
    EXPECT_NE(out.find("saves: 5 rows"), std::string::npos) << out;
    EXPECT_NE(out.find("counts and sums match"), std::string::npos) << out;
    EXPECT_EQ(cluster->query(name, "SELECT description FROM saves WHERE id = 1"), "Pour water on it.");

    TestServer moved;
    moved.database = url;
    ASSERT_TRUE(moved.start());
    EXPECT_EQ(read_everything(moved), before);
    Answer fresh = upload(moved, "bob", "After the move", small_save());
    // The highest id still present is 5, so counting on from the rows would give 6, the id of the
    // deleted save. Only a moved counter gives 7.
    EXPECT_EQ(fresh.body, "OK 7") << "ids go on after the highest ever given out";
    EXPECT_EQ(tag(moved, "bob", "add", "1", "new").body, "OK Fire new") << "tags keep their order";
    moved.stop();

    EXPECT_EQ(lite.tool({"migrate", "--to", url}, "", &out), 1) << "a second move into the same database";
    // Five moved saves and the one uploaded since: the refused second move has neither added rows
    // nor taken the new one away.
    EXPECT_EQ(cluster->query(name, "SELECT COUNT(*) FROM saves"), "6");
    EXPECT_EQ(lite.tool({"migrate"}, "", &out), 2);
}

TEST(PostgresStore, ADatabaseStoppedUnderTheServerIsAnswered503AndComesBack) {
    // A cluster of this test's own, since it is stopped in the middle.
    PgCluster cluster;
    std::string error;
    ASSERT_TRUE(cluster.start(&error)) << error;
    TestServer s;
    s.database = cluster.create_database("faults", &error);
    ASSERT_FALSE(s.database.empty()) << error;
    add_users(s);
    ASSERT_TRUE(s.start({"--db-connections", "2"}));
    std::string id = id_of(upload(s, "alice", "Before", small_save()));
    ASSERT_FALSE(id.empty());

    ASSERT_TRUE(cluster.stop());
    // The second path is spelled out as a std::string because both elements of the list must have
    // one type for the loop to deduce it.
    for (const std::string& path : {"/zubrik/saves/" + id, std::string("/zubrik/search.php?s=0&n=5&q=")}) {
        Answer a = get(s, path);
        EXPECT_EQ(a.status, 503) << path;
        EXPECT_EQ(a.body, UNAVAILABLE);
    }
    Answer refused = upload(s, "alice", "During", small_save());
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, UNAVAILABLE);
    EXPECT_EQ(form(s, "/zubrik/login.php", "alice", "alice-pw", {}).status, 503);

    // The server was never restarted and still holds the old URL, so the cluster has to come back
    // at the same place with its data.
    ASSERT_TRUE(cluster.start(&error)) << error;
    EXPECT_EQ(get(s, "/zubrik/saves/" + id).body, small_save()) << "the lost connections are made again";
    EXPECT_EQ(upload(s, "alice", "After", small_save()).body.compare(0, 3, "OK "), 0);
    EXPECT_EQ(s.stop(), 0);
}

TEST(PostgresBehindNginx, OneOfThreeProcessesKilledUnderLoadLosesNoAnsweredUpload) {
    std::string url = new_database();
    TestServer servers[3];
    std::vector<std::string> upstreams;
    for (TestServer& s : servers) {
        s.database = url;
        // Once is enough, as all three share the database.
        if (&s == &servers[0]) add_users(s);
        // All the load comes from one address (nginx's): far above the per-address limits.
        ASSERT_TRUE(s.start({"--limit", "uploads=1000000/60", "--limit", "connections=1000"}));
        upstreams.push_back(s.base_url.substr(7));
    }
    NginxFront nginx(servers[0].root, upstreams);
    ASSERT_TRUE(nginx.error.empty()) << nginx.error;
    TestServer front;  // only its base_url: the requests go to nginx
    front.base_url = nginx.base_url;

    const std::string versions[2] = {sample_save(), small_save()};
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> answered;  // id, version
    std::atomic<int> refused{0}, after_kill{0};
    std::atomic<bool> killed{false};
    // The kill comes about 0.7 seconds in, which leaves some 1.8 seconds of load on the two
    // remaining processes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    auto client = [&](int c) {
        const char* users[] = {"alice", "bob", "Carol"};
        for (int i = 0; i < 400 && std::chrono::steady_clock::now() < deadline; ++i) {
            // Neighbouring uploads alternate between the two contents: client 5 sends versions[1]
            // for i = 2 and versions[0] for i = 3. The number is kept with the id, so that the
            // reading back knows which bytes to expect.
            int v = (c + i) % 2;
            Answer a = upload(front, users[c % 3], "load " + std::to_string(c) + " " + std::to_string(i), versions[v]);
            if (a.status == 200 && a.body.compare(0, 3, "OK ") == 0) {
                std::lock_guard<std::mutex> lock(mutex);
                answered.push_back({a.body.substr(3), v});
                if (killed) ++after_kill;
            } else {
                ++refused;
            }
        }
    };
    std::vector<std::thread> clients;
    for (int c = 0; c < 12; ++c) clients.emplace_back(client, c);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The middle one, because servers[2] is read from directly later on and nginx was set up with
    // the root of servers[0].
    servers[1].kill_now();
    killed = true;
    for (std::thread& t : clients) t.join();

    EXPECT_GT(after_kill.load(), 20) << "the others go on answering";
    // Each client sends one upload at a time, so at most 12 are under way when the process dies.
    // The bound allows twice that.
    EXPECT_LT(refused.load(), 24) << "only uploads under way in the killed process may fail";
    // Read back through nginx and from one of the others directly, several readers at once.
    std::atomic<int> lost{0};
    std::vector<std::thread> readers;
    // Reader r takes entries r, r + 8, r + 16 and so on, so each entry is read by one thread. No
    // lock is needed, because the clients have been joined and the list no longer changes.
    for (size_t r = 0; r < 8; ++r)
        readers.emplace_back([&, r] {
            for (size_t i = r; i < answered.size(); i += 8) {
                const auto& [id, v] = answered[i];
                if (get(front, "/zubrik/saves/" + id).body != versions[v]) ++lost;
                if (get(servers[2], "/zubrik/thumbs/" + id).body != sample_thumb()) ++lost;
            }
        });
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(lost.load(), 0) << "of " << answered.size() << " uploads answered OK";
    std::printf("behind nginx: %zu uploads answered OK, %d after the kill, %d refused\n", answered.size(), after_kill.load(), refused.load());
}

// The command line of the deployment's systemd unit starts a server: its options as written there, with the
// data folder, the port and the database of the test.
TEST(PostgresBehindNginx, TheSystemdUnitsCommandLineStartsAServer) {
    std::string unit = read_file(std::string(ZUBRIK_SOURCE_DIR) + "/deploy/systemd/zubrik-server@.service");
    // The newline in front ties the match to the start of a line, so a commented-out ExecStart or
    // an ExecStartPre is not taken. The 11 below is the length of this search text.
    size_t at = unit.find("\nExecStart=");
    ASSERT_NE(at, std::string::npos);
    std::string line;
    for (at += 11; at < unit.size() && unit[at] != '\n'; ++at) {
        if (unit[at] == '\\' && at + 1 < unit.size() && unit[at + 1] == '\n') ++at;  // a continued line
        else line += unit[at];
    }
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    ASSERT_GT(words.size(), 1u);
    EXPECT_EQ(words[0], "/usr/local/bin/zubrik-server");
    TestServer s;
    std::vector<std::string> args;
    for (size_t i = 1; i < words.size(); ++i) {
        // An option has a value when the next word does not itself begin with two dashes.
        bool valued = i + 1 < words.size() && words[i].compare(0, 2, "--") == 0 && words[i + 1].compare(0, 2, "--") != 0;
        if (words[i] == "--data" || words[i] == "--listen") {
            EXPECT_TRUE(valued) << words[i];
            ++i;  // the test's own
        } else if (words[i] == "--database") {
            EXPECT_EQ(words[i + 1].compare(0, 13, "postgresql://"), 0);
            // The unit's option is kept but pointed at a new database. It goes through args
            // because s.database stays unset here.
            args.push_back(words[i]);
            args.push_back(new_database());
            ++i;
        } else {
            // Flags, other options and their values pass through one word at a time, in the order
            // of the unit file.
            args.push_back(words[i]);
        }
    }
    ASSERT_TRUE(s.start(args)) << read_file(s.log_path);
    EXPECT_EQ(get(s, "/zubrik/search.php?s=0&n=5&q=").status, 200);
}

}  // namespace
