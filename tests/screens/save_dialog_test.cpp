// The save dialog through the scripted platform: its results and CurrentSave changes, and what it draws.
#include <functional>
#include <string>

#include "net/current_save.h"
#include "screens/save_dialog.h"
#include "net/save_tag_fixture.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/walls.h"

namespace savetag {
namespace {

// Plays scripted input frames into save_dialog and checks its result together with the global
// current_save it leaves behind. Result 0 means nothing was confirmed and the identity stays as it
// was, 1 keeps the id for saving in place, and 2 turns the simulation into an own online save with
// empty id and tags. Each table case sets the identity, queues its frames and only then runs the
// dialog, which consumes them. The second test instead reads pixels of the frame the dialog
// presented.
class SaveDialogTest : public NetScreenTest {};

struct Identity {
    bool online, own;
    const char* id;
    const char* name;
    const char* tags;
};

void set_identity(const Identity& s) {
    current_save.is_online = s.online;
    current_save.is_own = s.own;
    std::snprintf(current_save.save_id, SAVE_ID_SIZE, "%s", s.id);
    std::snprintf(current_save.save_name, SAVE_NAME_SIZE, "%s", s.name);
    std::snprintf(current_save.save_tags, SAVE_TAGS_SIZE, "%s", s.tags);
}

void expect_identity(const Identity& s) {
    EXPECT_EQ(current_save.is_online, s.online);
    EXPECT_EQ(current_save.is_own, s.own);
    EXPECT_STREQ(current_save.save_id, s.id);
    EXPECT_STREQ(current_save.save_name, s.name);
    EXPECT_STREQ(current_save.save_tags, s.tags);
}

using Script = std::function<void(ScriptedPlatform&)>;

// Text is appended to the name already in the field, so " 2" on "Bridge" gives "Bridge 2", and an
// empty text leaves the name unchanged. The lambda copies the string because it runs long after
// the argument is gone.
Script type_then_enter(const std::string& text) {
    return [=](ScriptedPlatform& s) {
        if (!text.empty()) s.text(text);
        s.frame().key(KEY_RETURN);
    };
}

// The press alone decides, with no release queued. A press that hits nothing leaves the dialog
// open until the script ends, which closes it with result 0.
Script click(int x, int y) {
    return [=](ScriptedPlatform& s) { s.frame().mouse(x, y, BUTTON_LEFT); };
}

const Identity NEW_SIM{false, false, "", "", ""};
const Identity OWN{true, true, "12", "Bridge", "steel truss"};
const Identity THEIRS{true, false, "7", "Theirs", "red"};

TEST_F(SaveDialogTest, ResultsAndIdentity) {
    struct Case {
        const char* what;
        Identity before;
        Script script;
        int result;
        Identity after;
    };
    const Case cases[] = {
        {"a new simulation gets its first name", NEW_SIM, type_then_enter("Bridge"), 2,
         {true, true, "", "Bridge", ""}},
        {"own, name unchanged: save in place", OWN, type_then_enter(""), 1, OWN},
        {"own, renamed: a new save", OWN, type_then_enter(" 2"), 2, {true, true, "", "Bridge 2", ""}},
        {"somebody else's, name unchanged: a new own save", THEIRS, type_then_enter(""), 2,
         {true, true, "", "Theirs", ""}},
        {"the save icon confirms", OWN, click(190, 138), 1, OWN},
        {"the Save simulation bar confirms", OWN, click(300, 265), 1, OWN},
        {"a click beside the bar does not", OWN, click(300, 275), 0, OWN},
        {"confirmed empty name changes nothing", OWN,
         [](ScriptedPlatform& s) {
             // Ctrl with Backspace leaves the one-word name "Bridge" empty. The modifier is
             // cleared in the next frame so that Enter arrives plain.
             s.frame().mods(MOD_LCTRL).key(KEY_BACKSPACE);
             s.frame().mods(0).key(KEY_RETURN);
         },
         0, OWN},
        {"Escape in the focused field only unfocuses", OWN,
         [](ScriptedPlatform& s) {
             // Had this Escape closed the dialog, the Enter after it would not be read and the
             // result would be 0 instead of 1.
             s.frame().key(KEY_ESCAPE);
             s.frame().key(KEY_RETURN);
         },
         1, OWN},
        {"the second Escape cancels", NEW_SIM,
         [](ScriptedPlatform& s) {
             s.text("Lost");
             s.frame().key(KEY_ESCAPE);
             s.frame().key(KEY_ESCAPE);
             s.frame().key(KEY_RETURN);   // never reached
         },
         0, NEW_SIM},
        {"a window-close request cancels", NEW_SIM,
         [](ScriptedPlatform& s) {
             s.text("Lost");
             s.frame().quit();
         },
         0, NEW_SIM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case may end with frames unread, like the Enter after the second Escape, so each one
        // gets its own script.
        DrivenPlatform& fresh = new_script();
        set_identity(c.before);
        fresh.frame();   // the release wait
        c.script(fresh);
        EXPECT_EQ(save_dialog(buf), c.result);
        expect_identity(c.after);
    }
}

TEST_F(SaveDialogTest, WaitsForReleaseAndDrawsOverTheDarkenedScreen) {
    for (uint32_t& p : buf.pixels) p = 0x808080;
    // The preview shrinks four to one with its origin at (204, 154): this wall cell lands on
    // preview pixel (10, 10), and the dust at (100, 60) on (25, 15).
    wall_map.code[10 * GRID_W + 10] = WALL_SOLID;           // pixels 40..43, 40..43
    ASSERT_GE(particle_create(-1, 100, 60, EL_DUST), 0);    // alone in its 4 x 4 block
    // Still held from the command bar: the first fresh press only comes after a release.
    sp.frame().mouse(300, 265, BUTTON_LEFT).frame();
    sp.frame().mouse(300, 265, 0);
    sp.frame().mouse(300, 265, BUTTON_LEFT);
    set_identity(OWN);
    EXPECT_EQ(save_dialog(buf), 1);
    EXPECT_EQ(sp.presented_count, 1);

    EXPECT_EQ(shown(10, 10), 0x1F1F1Fu);                 // 128 * 63 / 256, outside the dialog
    EXPECT_EQ(shown(176, 110), 0xC0C0C0u);               // outline
    EXPECT_EQ(shown(178, 112), 0u);                      // cleared inside
    EXPECT_EQ(shown(202, 152), 0x808080u);               // preview frame
    EXPECT_EQ(shown(204 + 10, 154 + 10), 0x808080u);     // the wall cell at one quarter
    // One dust pixel among sixteen still gives the full element colour, not a shade mixed with the
    // empty ones, and the neighbouring preview pixel stays black.
    EXPECT_EQ(shown(204 + 25, 154 + 15), elements.colour[EL_DUST]);
    EXPECT_EQ(shown(204 + 26, 154 + 15), 0u);
    EXPECT_GT(count_colour(0xFFFFFF, 201, 135, 340, 144), 10);   // the name in the field
}

}  // namespace
}  // namespace savetag
