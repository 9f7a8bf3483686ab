// "zubrik zubrik://HOST:PORT/save/ID", as a web page's "Open in Zubrik" starts it: the save of that id opened
// from that server at start, as the server browser opens one, in one edit that Ctrl+Z takes back.
#include "app_fixture.h"

#include "app/snapshot.h"
#include "app/undo.h"
#include "format/save_format.h"
#include "gfx/display.h"
#include "net/current_save.h"
#include "net/http/http.h"
#include "net/open_save.h"
#include "net/server_config.h"
#include "support/test_server.h"

#include <cstdlib>

namespace {

class OpenLink : public AppFixture {};

// Compares two routes to the same state: the simulation left by starting with the link, and the
// one save_read builds from bytes fetched straight from the server. The later checks cover what
// opening leaves besides particles: the current save's fields, the server address, the notice and
// the undo step.
TEST_F(OpenLink, ALinkOnTheCommandLineOpensThatSaveFromThatServer) {
    TestServer server;
    ASSERT_EQ(server.tool({"seed"}), 0);
    ASSERT_TRUE(server.start());
    start({"zubrik://" + server.base_url.substr(7) + "/save/5"});
    std::vector<uint8_t> opened, expected;
    // Must be taken before save_read below, which loads into the same simulation and would
    // overwrite what the link opened.
    snapshot_take(opened);
    // Two empty simulations would also compare equal, so the particle count is checked on both
    // sides of the comparison.
    EXPECT_GT(live_particles(), 0);
    // The simulation is the server's save 5, as loading its bytes gives it.
    int status = 0, length = 0;
    char* stored = http_get((server.base_url + "/zubrik/saves/5").c_str(), &status, &length);
    ASSERT_EQ(status, 200);
    ASSERT_EQ(save_read((const uint8_t*)stored, length, true, 0, 0), LOAD_OK);
    std::free(stored);
    snapshot_take(expected);
    EXPECT_TRUE(opened == expected);
    EXPECT_GT(live_particles(), 0);
    EXPECT_STREQ(current_save.save_id, "5");
    EXPECT_TRUE(current_save.is_online);
    EXPECT_FALSE(current_save.is_own);
    EXPECT_STREQ(current_save.save_tags, "volcano lava fire");
    EXPECT_EQ(std::string(server_base_url()), server.base_url) << "the rest of the run talks to that server";
    // find returning 0 means the notice begins with this text; more may follow the newline.
    EXPECT_EQ(std::string(notice_text).find("Opened simulation 5\n"), 0u) << notice_text;
    // A single Ctrl+Z has to empty the sandbox, so an opening recorded as several edits would
    // leave particles behind and fail here.
    sp.frame().mods(MOD_LCTRL).key(KEY_Z, 26).frame().mods(0);
    run();
    EXPECT_EQ(live_particles(), 0) << "opening the link is an edit of the empty sandbox";
}

TEST_F(OpenLink, ALinkThatCannotBeOpenedChangesNothing) {
    TestServer server;
    ASSERT_TRUE(server.start());
    const std::string links[] = {
        "zubrik://" + server.base_url.substr(7) + "/save/99",  // no such save
        "zubrik://127.0.0.1:9/save/5",                         // nobody answers
        "zubrik://" + server.base_url.substr(7) + "/save/5x",  // not a link to a save
    };
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        // All links share one test process, so each pass starts from an empty simulation and
        // particles from an earlier link can't be counted against this one.
        simulation_reset();
        start({link});
        run();
        EXPECT_EQ(live_particles(), 0);
        EXPECT_STREQ(current_save.save_id, "");
        EXPECT_STREQ(server_base_url(), "http://127.0.0.1:9") << "the server of the run stays";
        // A failed opening must not leave an undo step either, or Ctrl+Z would appear to do
        // nothing.
        EXPECT_EQ(undo_step_count(), 0);
    }
}

TEST(SaveLink, OnlyAHostAPortAndAnIdMakeALink) {
    // The second value is the base address, a space and the id, as joined below; nullptr marks a
    // text that must be refused. The limits are tested from both sides: port 65535 passes and
    // 65536 fails, 15 digits pass and 16 fail.
    const std::pair<const char*, const char*> links[] = {
        {"zubrik://example.org:8765/save/42", "http://example.org:8765 42"},
        {"zubrik://127.0.0.1:1/save/123456789012345", "http://127.0.0.1:1 123456789012345"},
        {"zubrik://my-host.local:65535/save/7", "http://my-host.local:65535 7"},
        {"zubrik://example.org/save/42", nullptr},          // no port
        {"zubrik://example.org:0/save/42", nullptr},
        {"zubrik://example.org:65536/save/42", nullptr},
        {"zubrik://example.org:80/save/", nullptr},
        {"zubrik://example.org:80/save/1234567890123456", nullptr},  // 16 digits
        {"zubrik://example.org:80/save/42/../../x", nullptr},
        {"zubrik://user@example.org:80/save/42", nullptr},
        {"zubrik://ex ample:80/save/42", nullptr},
        {"zubrik://:80/save/42", nullptr},
        {"http://example.org:80/save/42", nullptr},
        {"zubrik://example.org:80/saves/42", nullptr},
    };
    for (const auto& [text, expected] : links) {
        char base[600], id[SAVE_ID_SIZE];
        bool parsed = parse_save_link(text, base, (int)sizeof base, id, (int)sizeof id);
        EXPECT_EQ(parsed, expected != nullptr) << text;
        // The buffers are read only after a successful parse, and a null expected must not reach
        // the string comparison.
        if (parsed && expected) {
            EXPECT_EQ(std::string(base) + " " + id, expected) << text;
        }
    }
}

}  // namespace
