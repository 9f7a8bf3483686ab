// Saving to the server: first save, quick save in place, renaming and saving somebody else's save against
// zubrik-server on loopback; what comes back loads into the same simulation; the answers our server never
// gives through a scripted peer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/save_format.h"
#include "gfx/display.h"
#include "net/current_save.h"
#include "net/http/http.h"
#include "screens/save_dialog.h"
#include "screens/server_requests.h"
#include "net/session.h"
#include "net/thumb_cache.h"
#include "net/save_tag_fixture.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/signs.h"
#include "sim/walls.h"

namespace savetag {
namespace {

// Uploads the running simulation with save_to_server and checks both sides: the global
// current_save, and what the server stores and lists. The server address and the signed-in user
// must be set before an upload. Where the dialog takes part it runs first, since it decides
// whether current_save still carries an id, and so whether the upload replaces a save or makes a
// new one. Three tests talk to a real local server, while the last feeds prepared answers from a
// peer and inspects the request it received.
class SaveUploadTest : public NetScreenTest {
protected:
    // Runs the dialog on a fresh script (the release wait, then the keys); what follows starts another.
    int dialog(void (*keys)(ScriptedPlatform&)) {
        DrivenPlatform& s = new_script();
        s.frame();
        keys(s);
        int r = save_dialog(buf);
        new_script(16);
        return r;
    }
    // Returns the stored file as raw bytes, to be compared with last_save. The status is checked
    // with EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function returning a string.
    std::string server_bytes(const std::string& base, const char* id) {
        Reply r = fetch(base, std::string("/zubrik/saves/") + id);
        EXPECT_EQ(r.status, 200);
        return r.body;
    }
    // The size is passed explicitly because a save is binary and may contain zero bytes, at which
    // a plain C string would end.
    std::string last_save() const {
        return std::string((const char*)current_save.last_save, (size_t)current_save.last_save_size);
    }
};

// Each call with another y adds 40 particles, x 100 to 139, so that the next upload differs from
// the one before.
void paint_dust_row(int y) {
    for (int x = 100; x < 140; x++) particle_create(-1, x, y, EL_DUST);
}

// The steps build on each other: every upload starts from the current_save the previous one left,
// and the ids and bytes kept on the way prove later that older saves were not touched.
TEST_F(SaveUploadTest, FirstSaveQuickSaveRenameAndSomebodyElsesSave) {
    LocalServer server;
    ASSERT_TRUE(server.start());
    use_server(server.base_url);
    sign_in(ALICE);

    // First save of a new simulation: no id is sent, the server gives one.
    paint_dust_row(50);
    ASSERT_EQ(dialog([](ScriptedPlatform& s) { s.text("Bridge").frame().key(KEY_RETURN); }), 2);
    save_to_server(buf);
    // Copied into a string because later uploads overwrite the id in current_save.
    std::string first_id = current_save.save_id;
    ASSERT_FALSE(first_id.empty());
    EXPECT_TRUE(current_save.is_own && current_save.is_online);
    EXPECT_EQ(server_bytes(server.base_url, first_id.c_str()), last_save());
    EXPECT_EQ(sp.presented_count, 0) << "no message";

    // Quick save after a change: the same id, the server copy replaced in place, its thumbnail dropped.
    thumb_cache_put(first_id.c_str(), (const uint8_t*)"old", 3);
    paint_dust_row(60);
    // Taken before the upload, which replaces last_save. Without the inequality below, a quick
    // save that sent nothing would also pass, as the old bytes would still match the server's.
    std::string before = last_save();
    save_to_server(buf);
    EXPECT_EQ(current_save.save_id, first_id);
    EXPECT_NE(last_save(), before);
    EXPECT_EQ(server_bytes(server.base_url, first_id.c_str()), last_save());
    uint8_t* cached = nullptr;
    int cached_length = 0;
    EXPECT_FALSE(thumb_cache_get(first_id.c_str(), &cached, &cached_length));
    // The query is "user:alice" with its colon percent-encoded. One entry means that the quick
    // save did not add a second save.
    EXPECT_EQ(listing(server.base_url, "user%3Aalice").size(), 1u);

    // Renaming in the dialog makes a second save; the first keeps its bytes.
    std::string first_bytes = last_save();
    // The typed "2" makes the name "Bridge2", which no longer matches, so the dialog answers 2 and
    // clears the id.
    ASSERT_EQ(dialog([](ScriptedPlatform& s) { s.text("2").frame().key(KEY_RETURN); }), 2);
    EXPECT_STREQ(current_save.save_id, "");
    // The change matters for the check of the first save below: with an identical simulation,
    // overwriting it by mistake would leave the same bytes and go unnoticed.
    paint_dust_row(70);
    save_to_server(buf);
    std::string second_id = current_save.save_id;
    ASSERT_FALSE(second_id.empty());
    EXPECT_NE(second_id, first_id);
    EXPECT_EQ(listing(server.base_url, "user%3Aalice").size(), 2u);
    EXPECT_EQ(server_bytes(server.base_url, first_id.c_str()), first_bytes);

    // Bob opened Alice's first save: saving it with the name unchanged makes a new save of his.
    sign_in(BOB);
    // Opening a save is imitated by setting these fields by hand. With is_own false, the dialog
    // answers 2 even though the name stays "Bridge".
    current_save.is_own = false;
    std::snprintf(current_save.save_id, SAVE_ID_SIZE, "%s", first_id.c_str());
    std::snprintf(current_save.save_name, SAVE_NAME_SIZE, "Bridge");
    ASSERT_EQ(dialog([](ScriptedPlatform& s) { s.frame().key(KEY_RETURN); }), 2);
    save_to_server(buf);
    std::string bobs_id = current_save.save_id;
    ASSERT_FALSE(bobs_id.empty());
    EXPECT_NE(bobs_id, first_id);
    EXPECT_TRUE(current_save.is_own);
    std::vector<std::string> bobs = listing(server.base_url, "user%3Abob");
    ASSERT_EQ(bobs.size(), 1u);
    // A listing line holds the id, the score, the author and the name, so this also proves that
    // the new save belongs to bob and starts at score 0.
    EXPECT_EQ(bobs[0], bobs_id + " 0 bob Bridge");
    EXPECT_EQ(server_bytes(server.base_url, first_id.c_str()), first_bytes);
    EXPECT_EQ(listing(server.base_url, "user%3Aalice").size(), 2u);
    EXPECT_EQ(sp.presented_count, 0) << "no message";
}

// Builds a simulation with walls, a fan, particles, a clone and a sign, uploads it, fetches the
// bytes back from the server, clears the simulation and loads them. The state before is copied
// first, since loading writes into the same globals.
TEST_F(SaveUploadTest, WhatWasUploadedLoadsBackTheSame) {
    LocalServer server;
    ASSERT_TRUE(server.start());
    use_server(server.base_url);
    sign_in(ALICE);

    // Cells are indexed as row * GRID_W + column, so this is column 7 of row 5.
    wall_map.code[5 * GRID_W + 7] = WALL_SOLID;
    wall_map.code[20 * GRID_W + 30] = WALL_CONDUCTOR;
    wall_map.code[21 * GRID_W + 30] = WALL_FAN;
    // The fan's velocity lives outside the wall map, at the same cell index. The two components
    // differ in size and sign, so swapping them or losing the sign would show.
    air.fan_vx[21 * GRID_W + 30] = 1.0f;
    air.fan_vy[21 * GRID_W + 30] = -0.5f;
    for (int x = 200; x < 260; x++) particle_create(-1, x, 300, EL_METL);
    for (int x = 200; x < 230; x++) particle_create(-1, x, 299, EL_WATR);
    int clone = particle_create(-1, 10, 10, EL_CLNE);
    ASSERT_GE(clone, 0);
    // The element a clone produces is in ctype, which the type maps below do not cover; it is
    // counted separately after loading.
    particles.p[clone].ctype = EL_WATR;
    signs[0] = Sign{150, 120, 1, "Hello server"};
    std::snprintf(current_save.save_name, SAVE_NAME_SIZE, "Round trip");
    current_save.is_online = current_save.is_own = true;

    save_to_server(buf);
    ASSERT_STRNE(current_save.save_id, "");
    std::string bytes = fetch(server.base_url, std::string("/zubrik/saves/") + current_save.save_id).body;
    ASSERT_FALSE(bytes.empty());

    static WallMap walls_before;
    walls_before = wall_map;
    static uint8_t types_before[SIM_W * SIM_H];
    std::memset(types_before, 0, sizeof types_before);
    // Types are recorded by pixel rather than by particle slot, so the comparison does not depend
    // on the order in which loading creates the particles.
    for (const Particle& p : particles.p)
        if (p.type) types_before[pixel_of(p.y) * SIM_W + pixel_of(p.x)] = (uint8_t)p.type;

    // Particles, walls and signs are emptied so that those found afterwards can only come from the
    // downloaded bytes.
    particle_clear_all();
    walls_clear();
    signs_clear();
    ASSERT_EQ(save_read((const uint8_t*)bytes.data(), (int)bytes.size(), true, 0, 0), LOAD_OK);

    EXPECT_EQ(std::memcmp(walls_before.code, wall_map.code, sizeof wall_map.code), 0);
    EXPECT_FLOAT_EQ(air.fan_vx[21 * GRID_W + 30], 1.0f);
    EXPECT_FLOAT_EQ(air.fan_vy[21 * GRID_W + 30], -0.5f);
    static uint8_t types_after[SIM_W * SIM_H];
    std::memset(types_after, 0, sizeof types_after);
    int clones = 0;
    for (const Particle& p : particles.p) {
        if (!p.type) continue;
        types_after[pixel_of(p.y) * SIM_W + pixel_of(p.x)] = (uint8_t)p.type;
        // The comparison adds 1 only for a clone that still holds water, so a clone that lost its
        // ctype leaves the count at 0.
        if (p.type == EL_CLNE) clones += p.ctype == EL_WATR;
    }
    EXPECT_EQ(std::memcmp(types_before, types_after, sizeof types_after), 0);
    EXPECT_EQ(clones, 1);
    EXPECT_EQ(signs[0].x, 150);
    EXPECT_EQ(signs[0].y, 120);
    EXPECT_EQ(signs[0].justification, 1);
    EXPECT_STREQ(signs[0].text, "Hello server");
}

// The same refusal is provoked twice, once after the dialog has changed current_save and once
// without a dialog. Both times the complete state of the opened save must be there afterwards,
// including author and last uploaded bytes.
TEST_F(SaveUploadTest, ARefusedUploadPutsBackTheCurrentSaveFromBeforeTheDialog) {
    LocalServer server;
    ASSERT_TRUE(server.start());
    use_server(server.base_url);
    // On screen: Bob's save "Tower", opened by Alice, who then signs in with a wrong password.
    auto open_towers = [] {
        // Starts from a reset so that nothing of an earlier upload or dialog remains in fields not
        // set below.
        current_save_reset();
        std::snprintf(current_save.save_id, SAVE_ID_SIZE, "5");
        std::snprintf(current_save.save_name, SAVE_NAME_SIZE, "Tower");
        std::snprintf(current_save.save_tags, SAVE_TAGS_SIZE, "steel");
        std::snprintf(current_save.save_author, SAVE_AUTHOR_SIZE, "bob");
        current_save.is_online = true;
        current_save.last_save = (unsigned char*)std::malloc(3);
        std::memcpy(current_save.last_save, "old", 3);
        current_save.last_save_size = 3;
    };
    // Captures this because box_shows belongs to the fixture. The ASSERT on the size leaves only
    // the lambda when it fails, and keeps memcmp from reading a block shorter than three bytes.
    auto expect_towers = [this] {
        EXPECT_TRUE(box_shows("Wrong user name or password.", "Error:"));
        EXPECT_STREQ(current_save.save_id, "5");
        EXPECT_STREQ(current_save.save_name, "Tower");
        EXPECT_STREQ(current_save.save_tags, "steel");
        EXPECT_STREQ(current_save.save_author, "bob");
        EXPECT_TRUE(current_save.is_online);
        EXPECT_FALSE(current_save.is_own);
        ASSERT_EQ(current_save.last_save_size, 3);
        EXPECT_EQ(std::memcmp(current_save.last_save, "old", 3), 0);
    };
    sign_in(User{"alice", "not her password", false});
    paint_dust_row(50);

    // Through the dialog, under a new name: the dialog made it a new own save, the refusal undoes that.
    open_towers();
    ASSERT_EQ(dialog([](ScriptedPlatform& s) { s.text(" 2").frame().key(KEY_RETURN); }), 2);
    // Proves that the dialog really changed the name, so that finding "Tower" again after the
    // refusal means it was restored.
    EXPECT_STREQ(current_save.save_name, "Tower 2");
    sp.frame().frame();   // the error box: release wait and one turn
    save_to_server(buf);
    expect_towers();

    // A later quick save that fails keeps what is there, not what an older dialog left behind.
    open_towers();
    current_save.is_own = false;
    sp.frame().frame();
    save_to_server(buf);
    expect_towers();
    // Neither attempt may have stored anything under Alice's name.
    EXPECT_TRUE(listing(server.base_url, "user%3Aalice").empty());
}

TEST_F(SaveUploadTest, AnswersOurServerNeverGives) {
    struct Case {
        const char* id_before;
        std::string answer;
        const char* objects;    // X-Auth-Objects sent
        const char* id_after;
        const char* box_title;  // null: no message
        std::string box_line;
    };
    const std::string no_id = "The server sent no ID for the save. Try saving again.";
    // An id is whatever follows "OK" and one separator: "OK 77" gives 77. The 19 digits after
    // "OK:" are cut to the first 15. An empty body is accepted only if an id was sent, which is
    // then kept; "OK " with nothing behind it fails even then. A body not starting with "OK" is
    // shown as the error itself, and a 503 gets a sentence of its own.
    const Case cases[] = {
        {"", http_answer(200, "OK 77"), "name data thumb", "77", nullptr, ""},
        {"42", http_answer(200, ""), "name data thumb id", "42", nullptr, ""},
        {"", http_answer(200, ""), "name data thumb", "", "Error:", no_id},
        {"", http_answer(200, "OK"), "name data thumb", "", "Error:", no_id},
        {"42", http_answer(200, "OK "), "name data thumb id", "42", "Error:", no_id},
        {"42", http_answer(200, "OK:1234567890123456789"), "name data thumb id", "123456789012345", nullptr, ""},
        {"42", http_answer(200, "Not today."), "name data thumb id", "42", "Error:", "Not today."},
        {"42", http_answer(503, "busy"), "name data thumb id", "42", "Error:",
         "The server failed: Service Unavailable (503). Try again later."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ScriptedPeer peer;
        ASSERT_TRUE(peer.start({c.answer}));
        use_server(peer.base_url);
        sign_in(ALICE);
        DrivenPlatform& s = new_script();
        // One kept frame is enough to examine the error box.
        s.keep = 1;
        s.frame().frame();   // room for one error box
        // The reset also leaves last_save null, which lets the check below tell an accepted upload
        // from a failed one.
        current_save_reset();
        std::snprintf(current_save.save_id, SAVE_ID_SIZE, "%s", c.id_before);
        std::snprintf(current_save.save_name, SAVE_NAME_SIZE, "Bridge");
        current_save.is_online = true;
        // A case with an id starts as an own save to be replaced, one without as a save not yet
        // owned, which only an accepted upload turns into an own one.
        current_save.is_own = c.id_before[0] != '\0';
        thumb_cache_put("42", (const uint8_t*)"old", 3);

        save_to_server(buf);
        peer.finish();
        ASSERT_EQ(peer.requests.size(), 1u);
        EXPECT_EQ(peer.requests[0].rfind("POST /zubrik/save.php ", 0), 0u);
        // The header names the parts sent, and "id" is among them only when current_save had one.
        EXPECT_EQ(header_of(peer.requests[0], "X-Auth-Objects"), c.objects);
        EXPECT_STREQ(current_save.save_id, c.id_after);
        bool accepted = c.box_title == nullptr;
        EXPECT_EQ(current_save.last_save != nullptr, accepted);   // a failure keeps what was there: nothing
        EXPECT_EQ(current_save.is_own, accepted || c.id_before[0] != '\0');
        uint8_t* cached = nullptr;
        int length = 0;
        bool still_cached = thumb_cache_get("42", &cached, &length);
        // A hit hands over a block that the caller frees; after a miss the pointer is still null,
        // which free accepts.
        std::free(cached);
        // Only the thumbnail of the id the save ends up with is dropped. When 42 becomes
        // 123456789012345, the entry for 42 therefore stays, as it does after every failure.
        EXPECT_EQ(still_cached, !(accepted && std::strcmp(c.id_after, "42") == 0));
        expect_message(s, c.box_title, c.box_line);
        platform_install(&sp);
    }
}

// A failed upload opens its dialog again with the name typed; confirmed, the upload goes out again under it
// and its success names the id and the save's page.
TEST_F(SaveUploadTest, AFailedUploadOpensTheDialogAgainWithTheNameTyped) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.start({http_answer(503, "busy"), http_answer(200, "OK 77")}));
    use_server(peer.base_url);
    sign_in(ALICE);
    current_save_reset();
    paint_dust_row(50);
    ASSERT_EQ(dialog([](ScriptedPlatform& s) { s.text("Bridge").frame().key(KEY_RETURN); }), 2);
    DrivenPlatform& s = new_script();
    s.frame().frame().key(KEY_RETURN).frame();   // the error box: release wait, Enter, release wait
    s.frame().frame().key(KEY_RETURN);           // the dialog again: release wait, Enter
    save_to_server(buf);
    peer.finish();
    EXPECT_TRUE(s.script.empty());
    ASSERT_EQ(peer.requests.size(), 2u);
    for (const std::string& r : peer.requests) EXPECT_NE(r.find("\r\n\r\nBridge\r\n"), std::string::npos);
    EXPECT_STREQ(current_save.save_id, "77");
    EXPECT_STREQ(current_save.save_name, "Bridge");
    EXPECT_EQ(std::string(notice_text), "Shared as 77\n" + peer.base_url + "/save/77");
    platform_install(&sp);
}

}  // namespace
}  // namespace savetag
