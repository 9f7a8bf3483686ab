// The tag dialog through the scripted platform: its icons by ownership and admin rights, and adding, deleting,
// voting and refusals against zubrik-server on loopback.
#include <cstring>
#include <string>

#include "net/current_save.h"
#include "net/server_reply.h"
#include "net/tags.h"
#include "net/session.h"
#include "screens/tag_dialog.h"
#include "net/save_tag_fixture.h"

namespace savetag {
namespace {

// The icon backgrounds as they end up under the white symbol glyph, whose uncovered pixels still blend with
// opacity 0: (160, 48, 32), (32, 144, 32) and (144, 48, 32) times 255 / 256.
constexpr uint32_t DELETE_RED = 0x9F2F1F;
constexpr uint32_t UP_GREEN = 0x1F8F1F;
constexpr uint32_t DOWN_RED = 0x8F2F1F;
constexpr uint32_t VOTED_UP = 0x30C030;     // " - voted!"
constexpr uint32_t TAG_GREY = 0xC0C0C0;

class TagDialogTest : public NetScreenTest {
protected:
    // The colours of row k's icon squares in the last presented frame, with the icons shifted by o.
    int delete_icon(int k) const { return count_colour(DELETE_RED, 194, 99 + 16 * k, 209, 110 + 16 * k); }
    int up_icon(int k, int o) const { return count_colour(UP_GREEN, 194 + o, 99 + 16 * k, 209 + o, 110 + 16 * k); }
    int down_icon(int k, int o) const { return count_colour(DOWN_RED, 208 + o, 99 + 16 * k, 223 + o, 110 + 16 * k); }
    int row_text(int k) const { return count_colour(TAG_GREY, 224, 100 + 16 * k, 300, 109 + 16 * k); }

    ServerProblem problem{};
};

void click(ScriptedPlatform& s, int x, int y) {
    s.frame().mouse(x, y, BUTTON_LEFT);
    s.frame().mouse(x, y, 0);
}

TEST_F(TagDialogTest, IconsByOwnershipAndAdminRights) {
    struct Case {
        const char* what;
        bool own, admin;
        bool deletes, votes;
    };
    const Case cases[] = {
        {"own save", true, false, true, false},
        {"somebody else's save", false, false, false, true},
        {"admin, own save", true, true, true, true},
        {"admin, somebody else's save", false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrivenPlatform& s = new_script();
        s.frames(2);
        sign_in(c.admin ? ROOT : BOB);
        current_save.is_online = true;
        current_save.is_own = c.own;
        std::snprintf(current_save.save_tags, SAVE_TAGS_SIZE, "alpha beta");
        tag_dialog(buf);
        int o = c.deletes ? 14 : 0;
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(delete_icon(k) > 0, c.deletes) << "row " << k;
            EXPECT_EQ(up_icon(k, o) > 0, c.votes) << "row " << k;
            EXPECT_EQ(down_icon(k, o) > 0, c.votes) << "row " << k;
            EXPECT_GT(row_text(k), 0) << "row " << k;
        }
        EXPECT_EQ(row_text(2), 0);
        EXPECT_STREQ(current_save.save_tags, "alpha beta");
    }
    platform_install(&sp);
}

TEST_F(TagDialogTest, AddShowsTheNewListInTheNextFrameAndDeleteRemoves) {
    LocalServer server;
    ASSERT_TRUE(server.start());
    use_server(server.base_url);
    std::string id = upload_as(ALICE, "Bridge");
    ASSERT_FALSE(id.empty());
    // The tag deleted below was added by someone else: the owner's own digest of adding a tag is refused on
    // deleting that same tag for a while (it would be the same digest).
    ASSERT_EQ(tag_add_as(server.base_url, BOB, id, "old"), "OK old");
    std::snprintf(current_save.save_tags, SAVE_TAGS_SIZE, "old");

    click(sp, 250, 288);                 // focus the new-tag field
    sp.text("truss");
    sp.frame().key(KEY_RETURN);          // add "truss" after this frame is shown
    sp.frame();                          // the next frame shows it
    click(sp, 250, 288);
    sp.text("steel");
    click(sp, 190, 288);                 // the add icon
    click(sp, 200, 98 + 5);              // delete icon of row 0
    sp.frame();
    sp.frame().mouse(300, 310, BUTTON_LEFT);   // held on Close
    sp.frame().mouse(300, 310, 0);             // the release wait
    sp.keep = 64;
    tag_dialog(buf);

    EXPECT_TRUE(sp.script.empty());
    EXPECT_STREQ(current_save.save_tags, "truss steel");
    EXPECT_EQ(fetch(server.base_url, "/zubrik/tags.php?id=" + id).body, "truss steel");
    // Frames: 2 focus, 5 letters, Enter, next, 2 focus, 5 letters, 2 add, 2 delete, 1, Close.
    ASSERT_EQ(sp.presented.size(), 22u);
    auto row_text_in = [&](size_t frame, int k) {
        std::vector<std::vector<uint32_t>> all = sp.presented;
        sp.presented = {all[frame]};
        int n = count_colour(TAG_GREY, 238, 100 + 16 * k, 320, 109 + 16 * k);
        sp.presented = all;
        return n;
    };
    EXPECT_EQ(row_text_in(7, 1), 0) << "Enter frame: only the old tag";
    EXPECT_GT(row_text_in(8, 1), 0) << "next frame: old truss";
    EXPECT_GT(row_text_in(17, 2), 0) << "after the add icon: old truss steel";
    EXPECT_EQ(row_text_in(21, 2), 0) << "after the delete: two rows";
    EXPECT_GT(row_text_in(21, 1), 0);
}

TEST_F(TagDialogTest, VoteMarksTheRowAndHidesItsIconsUntilReopened) {
    LocalServer server;
    ASSERT_TRUE(server.start());
    use_server(server.base_url);
    std::string id = upload_as(ALICE, "Bridge");
    ASSERT_TRUE(tag_request(TAG_ADD, "truss", &problem));
    ASSERT_TRUE(tag_request(TAG_ADD, "steel", &problem));

    // Bob opened Alice's save.
    sign_in(BOB);
    current_save.is_own = false;
    sp.frame();
    click(sp, 200, 98 + 5);   // vote up row 0
    sp.frame();
    tag_dialog(buf);
    EXPECT_STREQ(current_save.save_tags, "truss steel");
    EXPECT_GT(count_colour(VOTED_UP, 224, 100, 340, 109), 0);
    EXPECT_EQ(up_icon(0, 0) + down_icon(0, 0), 0);
    EXPECT_GT(up_icon(1, 0), 0) << "the other row keeps its icons";
    std::vector<std::string> alices = listing(server.base_url, "user%3Aalice");
    ASSERT_EQ(alices.size(), 1u);
    EXPECT_EQ(alices[0], id + " 1 alice Bridge");

    DrivenPlatform& again = new_script();
    again.frames(1);
    tag_dialog(buf);
    EXPECT_GT(up_icon(0, 0), 0);
    EXPECT_GT(down_icon(0, 0), 0);
    EXPECT_EQ(count_colour(VOTED_UP, 224, 100, 340, 109), 0);
    platform_install(&sp);
}

TEST_F(TagDialogTest, EnterOrEscapeWithTheFieldUnfocusedClosesWithoutRequest) {
    struct Case {
        const char* what;
        void (*keys)(ScriptedPlatform&);
    };
    const Case cases[] = {
        {"Enter", [](ScriptedPlatform& s) { s.frame().key(KEY_RETURN); }},
        {"Escape", [](ScriptedPlatform& s) { s.frame().key(KEY_ESCAPE); }},
        {"a button down in the first frame is the press that opened the dialog",
         [](ScriptedPlatform& s) {
             s.frame().mouse(190, 288, BUTTON_LEFT);   // over the add icon
             s.frame().mouse(190, 288, 0).key(KEY_ESCAPE);
         }},
        {"Escape empties the focused field, the next closes",
         [](ScriptedPlatform& s) {
             click(s, 250, 288);
             s.text("x");
             s.frame().key(KEY_ESCAPE);
             s.frame().key(KEY_RETURN);   // unfocused now: closes
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        peer.idle_ms = 300;
        ASSERT_TRUE(peer.start({http_answer(200, "OK x")}));
        use_server(peer.base_url);
        sign_in(ALICE);
        std::snprintf(current_save.save_id, SAVE_ID_SIZE, "5");
        std::snprintf(current_save.save_tags, SAVE_TAGS_SIZE, "old");
        current_save.is_online = current_save.is_own = true;
        DrivenPlatform& s = new_script();
        c.keys(s);
        s.frames(2);   // the release wait takes one; one is left
        tag_dialog(buf);
        EXPECT_EQ(s.script.size(), 1u);
        peer.finish();
        EXPECT_TRUE(peer.requests.empty());
        EXPECT_STREQ(current_save.save_tags, "old");
    }
    platform_install(&sp);
}

TEST_F(TagDialogTest, RefusalShowsTheServersSentenceAndClosesWithTheTagsUnchanged) {
    LocalServer server;
    ASSERT_TRUE(server.start());
    use_server(server.base_url);
    upload_as(ALICE, "Bridge");
    ASSERT_TRUE(tag_request(TAG_ADD, "truss", &problem));

    click(sp, 250, 288);
    sp.text("two words");
    sp.frame().key(KEY_RETURN);
    sp.frame().frame();            // the error box: release wait, one turn
    sp.frame().key(KEY_ESCAPE);    // dismissed
    sp.frame();                    // the box's release wait
    sp.frames(2);                  // the dialog's release wait takes one
    tag_dialog(buf);
    EXPECT_TRUE(box_shows("A tag is one word of 1 to 32 printable characters.", "Error:"));
    EXPECT_EQ(sp.script.size(), 1u) << "the dialog closed";
    EXPECT_STREQ(current_save.save_tags, "truss");
}

}  // namespace
}  // namespace savetag
