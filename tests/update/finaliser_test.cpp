// The update finaliser: the wait notice, then the failure box when the stored version is not older than the
// running one, else the success box, which closes on a click on OK, on Enter and on Escape.
#include "update_fixture.h"

using namespace update_test;

namespace {

class FinaliserTest : public UpdateTest {};

TEST_F(FinaliserTest, StoredVersionDecidesTheBox) {
    struct Case { int major, minor; bool success; };
    const auto failed = error_box_region(UPDATE_FAILED_TEXT);
    const auto success = region_of([](FrameBuffer& fb) {
        info_box(fb, "Update success", "You have successfully updated Zubrik!");
    });
    static FrameBuffer notice;
    std::memset(notice.pixels, 0, sizeof notice.pixels);
    {
        ScriptedPlatform ref;
        platform_install(&ref);
        wait_notice(notice, "Finalizing update...");
    }
    for (Case c : {Case{24, 9, false}, Case{24, 10, false}, Case{25, 0, false}, Case{24, 8, true},
                   Case{23, 99, true}, Case{0, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        std::memset(buf.pixels, 0, sizeof buf.pixels);
        ScriptedPlatform run;
        platform_install(&run);
        run.frame().frame().key(KEY_RETURN);
        update_finaliser(buf, c.major, c.minor);
        ASSERT_EQ(run.presented_count, 2) << "the notice, then one turn of the box";
        EXPECT_TRUE(std::equal(notice.pixels, notice.pixels + FB_W * FB_H, run.presented[0].begin()));
        EXPECT_TRUE(frame_shows(run.last_frame(), c.success ? success : failed));
    }
}

TEST_F(FinaliserTest, SuccessBoxClosesOnOkEnterAndEscape) {
    struct Case { const char* name; int x, y; unsigned buttons; int key; bool closes; };
    const Case cases[] = {
        {"click on OK", 200, 214, BUTTON_LEFT, 0, true},
        {"click on the OK bar's left end", 152, 206, BUTTON_LEFT, 0, true},
        {"click on the OK bar's right end", 391, 222, BUTTON_RIGHT, 0, true},
        {"Enter", 0, 0, 0, KEY_RETURN, true},
        {"keypad Enter", 0, 0, 0, KEY_KP_ENTER, true},
        {"Escape", 0, 0, 0, KEY_ESCAPE, true},
        {"click above the bar", 200, 205, BUTTON_LEFT, 0, false},
        {"click right of the bar", 392, 214, BUTTON_LEFT, 0, false},
        {"another key", 0, 0, 0, 'a', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPlatform run;
        platform_install(&run);
        run.frame().mouse(0, 0, 0);              // the release wait
        run.frame().mouse(c.x, c.y, c.buttons);  // the box's first turn
        if (c.key) run.key(c.key);
        for (int i = 0; i < 5; i++) run.frame().mouse(c.x, c.y, 0);
        update_finaliser(buf, 24, 8);
        // Closed at once: the release wait after it took one frame. Not closed: the box ran to the end.
        EXPECT_EQ(run.script.size(), c.closes ? 4u : 0u);
    }
}

TEST_F(FinaliserTest, HeldButtonMustBeReleasedFirst) {
    // The button that is still down when the box opens neither closes it nor counts as a press.
    sp.frame().mouse(200, 214, BUTTON_LEFT).frames(3);
    sp.frame().mouse(200, 214, 0);
    sp.frame().mouse(200, 214, 0);   // first turn of the box
    sp.frame().mouse(200, 214, BUTTON_LEFT);
    sp.frame().mouse(200, 214, 0).frames(3);
    update_finaliser(buf, 24, 8);
    EXPECT_EQ(sp.script.size(), 3u);
}

}  // namespace
