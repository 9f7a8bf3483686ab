// A sign placed with the editor travels through a save and back.
#include <cstdlib>
#include "format/save_format.h"
#include "sim/signs.h"
#include "ui/sign_editor.h"
#include "support/screen_fixture.h"

namespace {

using SignSave = ScreenTest;

TEST_F(SignSave, PlacedSignSurvivesASaveRoundTrip) {
    signs_clear();
    sp.frame().text("Hot water").frame().frame().mouse(226, 200, BUTTON_LEFT).frame().mouse(0, 0, 0);
    sp.frame().key(KEY_RETURN);
    sign_editor(buf, 123, 77);
    ASSERT_STREQ(signs[0].text, "Hot water");
    Sign placed = signs[0];

    int length = 0;
    uint8_t* data = save_write(0, 0, SIM_W, SIM_H, &length);
    ASSERT_NE(data, nullptr);
    signs_clear();
    EXPECT_EQ(save_read(data, length, true, 0, 0), LOAD_OK);
    std::free(data);

    EXPECT_STREQ(signs[0].text, placed.text);
    EXPECT_EQ(signs[0].x, 123);
    EXPECT_EQ(signs[0].y, 77);
    EXPECT_EQ(signs[0].justification, 0);
    for (int i = 1; i < SIGN_COUNT; i++) EXPECT_EQ(signs[i].text[0], 0) << i;
    // And it is drawn where it was: its box starts at the anchor, above it.
    draw_signs(buf);
    EXPECT_EQ(px(123, 59), 0xC0C0C0u);
}

}  // namespace
