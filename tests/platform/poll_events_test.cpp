// poll_events over the scripted backend: what a poll takes from the queue into the InputState, and what it leaves.
#include <gtest/gtest.h>
#include "platform/platform.h"
#include "platform/scripted_platform.h"

namespace {

class Poll : public ::testing::Test {
protected:
    void SetUp() override {
        input = InputState{};
        platform_install(&sp);
    }
    ScriptedPlatform sp;
};

TEST_F(Poll, KeysWheelAndModifiersOfOneFrame) {
    sp.frame().key('a', 'a').key(KEY_SPACE).wheel(3).wheel(-1).mods(MOD_LCTRL);
    sp.event({PlatformEvent::BUTTON_DOWN, 0, 0, 1}).event({PlatformEvent::BUTTON_DOWN, 0, 0, 3});  // state, not events
    sp.frame();
    EXPECT_FALSE(poll_events());
    EXPECT_EQ(input.key_sym, KEY_SPACE) << "the last key pressed wins";
    EXPECT_EQ(input.key_char, ' ');
    EXPECT_EQ(input.wheel, 2);
    EXPECT_EQ(input.modifiers, MOD_LCTRL);
    EXPECT_EQ(input.key_modifiers, MOD_LCTRL) << "a key carries the modifiers held with it";
    EXPECT_FALSE(poll_events());
    EXPECT_EQ(input.key_sym, 0) << "key, character and wheel are cleared by every poll";
    EXPECT_EQ(input.key_char, 0);
    EXPECT_EQ(input.wheel, 0);
    EXPECT_EQ(input.modifiers, MOD_LCTRL);
    EXPECT_EQ(input.key_modifiers, 0) << "no key, no key modifiers";
    // Ctrl let go within the frame of its key: the key keeps it, the state read after the poll does not.
    sp.frame().mods(0).quick_key('s', MOD_LCTRL, 19);
    EXPECT_FALSE(poll_events());
    EXPECT_EQ(input.key_modifiers, MOD_LCTRL);
    EXPECT_EQ(input.modifiers, 0);
}

TEST_F(Poll, ZoomKeyIsTheTypedZAndIsReleasedBySameSymbol) {
    EXPECT_EQ(input.zoom_key_sym, 122);
    // A layout where the key with symbol 'y' types 'z'.
    sp.frame().key('y', 'z');
    sp.frame().key_up('z');          // another key's release leaves the zoom key held
    sp.frame().key_up('y');
    sp.frame().key('z', 'Z' | 0x10000);   // only the 16 bits of the character count
    ASSERT_FALSE(poll_events());
    EXPECT_TRUE(input.zoom_key_down);
    EXPECT_EQ(input.zoom_key_sym, 'y');
    ASSERT_FALSE(poll_events());
    EXPECT_TRUE(input.zoom_key_down);
    ASSERT_FALSE(poll_events());
    EXPECT_FALSE(input.zoom_key_down);
    ASSERT_FALSE(poll_events());
    EXPECT_TRUE(input.zoom_key_down);
    EXPECT_EQ(input.zoom_key_sym, 'z');
    EXPECT_EQ(input.key_char, 'Z');
}

TEST_F(Poll, CloseRequestReturnsAtOnceAndLeavesTheRestQueued) {
    sp.frame().key('a', 'a').quit().key(KEY_P).wheel(1);
    sp.frame().key(KEY_C);
    EXPECT_TRUE(poll_events());
    EXPECT_EQ(input.key_sym, 'a');
    EXPECT_EQ(input.wheel, 0);
    EXPECT_FALSE(poll_events());
    EXPECT_EQ(input.key_sym, KEY_C) << "the keys left behind come first, then the new ones";
    EXPECT_EQ(input.wheel, 1);
}

}  // namespace
