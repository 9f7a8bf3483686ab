// Deleting server saves against zubrik-server on loopback: who may delete, what is shown, the simulation on
// screen turning local when its save goes, and the delete icon of the server browser, which searches again
// so that the save is gone from the next listing.
#include <unistd.h>

#include <cstring>
#include <string>

#include "screens/browser.h"
#include "net/current_save.h"
#include "net/http/http.h"
#include "screens/server_requests.h"
#include "net/session.h"
#include "net/save_tag_fixture.h"

namespace savetag {
namespace {

class SaveDeleteTest : public NetScreenTest {
protected:
    // The simulation on screen names the save being deleted.
    void name_on_screen(const std::string& id) {
        std::snprintf(current_save.save_id, SAVE_ID_SIZE, "%s", id.c_str());
        std::snprintf(current_save.save_name, SAVE_NAME_SIZE, "Bridge");
        std::snprintf(current_save.save_tags, SAVE_TAGS_SIZE, "steel");
        current_save.is_online = current_save.is_own = true;
    }
    void expect_on_screen(const std::string& id) {
        EXPECT_EQ(current_save.save_id, id);
        EXPECT_STREQ(current_save.save_name, "Bridge");
        EXPECT_STREQ(current_save.save_tags, "steel");
        EXPECT_TRUE(current_save.is_online && current_save.is_own);
    }
    // The simulation stays on screen as a local one: no server identity.
    void expect_local() {
        EXPECT_STREQ(current_save.save_id, "");
        EXPECT_STREQ(current_save.save_name, "");
        EXPECT_STREQ(current_save.save_tags, "");
        EXPECT_FALSE(current_save.is_online || current_save.is_own);
    }
};

bool listed(const std::string& base, const std::string& id) {
    for (const std::string& line : listing(base, ""))
        if (line.rfind(id + " ", 0) == 0) return true;
    return false;
}

TEST_F(SaveDeleteTest, WhoMayDeleteAndWhatIsShown) {
    LocalServer server;
    ASSERT_TRUE(server.start());
    use_server(server.base_url);
    struct Case {
        const char* what;
        User deleter;
        bool unknown_id;
        bool removed;
        const char* box_title;   // null: no message
        std::string box_line;
        bool on_screen = true;   // the simulation on screen is the save deleted
    };
    const Case cases[] = {
        {"the owner", ALICE, false, true, nullptr, ""},
        {"another user", BOB, false, false, "Error:", "You can only delete your own simulations."},
        {"an admin", ROOT, false, true, nullptr, ""},
        {"an id the server does not know", ALICE, true, false, "Error:",
         "The server does not have it: Not Found (404). It may have been deleted."},
        {"the owner, another save than the one on screen", ALICE, false, true, nullptr, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string id = upload_as(ALICE, "Bridge");
        ASSERT_FALSE(id.empty());
        std::string target = c.unknown_id ? "999999" : id;
        std::string on_screen = c.on_screen ? target : upload_as(ALICE, "Other");
        name_on_screen(on_screen);
        sign_in(c.deleter);
        DrivenPlatform& s = new_script();
        s.frame().frame();   // room for one error box
        delete_online_save(buf, target.c_str());
        EXPECT_EQ(listed(server.base_url, id), !c.removed);
        if (c.removed && c.on_screen) expect_local();
        else expect_on_screen(on_screen);
        expect_message(s, c.box_title, c.box_line);
    }
    platform_install(&sp);
}

// Gives the loopback server time to answer between the browser's frames.
class PacedPlatform : public ScriptedPlatform {
public:
    void begin_poll() override {
        usleep(2000);
        ScriptedPlatform::begin_poll();
    }
};

TEST_F(SaveDeleteTest, DeleteFromTheBrowserLeavesItOutOfTheNextListing) {
    LocalServer server;
    ASSERT_TRUE(server.start());
    use_server(server.base_url);
    std::string older = upload_as(ALICE, "Older");
    std::string newer = upload_as(ALICE, "Newer");
    ASSERT_FALSE(older.empty() || newer.empty());
    name_on_screen(newer);
    browser_delete_save = delete_online_save;

    // The front page lists the newer save first: tile 0 of row 1, its delete icon at (95, 132).
    PacedPlatform p;
    platform_install(&p);
    p.keep = 1;
    p.frame().frames(250);
    p.frame().mouse(100, 137, BUTTON_LEFT);
    p.frame().mouse(100, 137, 0);           // the confirmation box's release wait
    p.frame().key(KEY_RETURN);              // "Delete"
    p.frame().mouse(540, 300, 0).frames(250);   // the box's release wait, the new search
    server_browser(buf);                    // the script ends: closed by the window-close request
    browser_delete_save = nullptr;

    EXPECT_FALSE(listed(server.base_url, newer));
    EXPECT_TRUE(listed(server.base_url, older));
    // The last frame shown lists one save: tile 0's outline, none of tile 1's.
    sp.presented = p.presented;
    EXPECT_EQ(shown(95 - 88, 132 + 4), 0x808080u);
    EXPECT_EQ(shown(203 - 88, 132 + 4), 0u);
    expect_local();   // the save on screen was the one deleted
    platform_install(&sp);
}

}  // namespace
}  // namespace savetag
