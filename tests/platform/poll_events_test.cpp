// poll_events over the scripted backend: what a poll takes from the queue into the InputState, and what it leaves.
#include <gtest/gtest.h>
#include <string>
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
    EXPECT_EQ(input.key_sym, 0) << "no key in hand until one is taken";
    EXPECT_EQ(input.wheel, 2);
    EXPECT_EQ(input.modifiers, MOD_LCTRL);
    ASSERT_TRUE(next_key()) << "every key of the frame arrives, in the order pressed";
    EXPECT_EQ(input.key_sym, 'a');
    EXPECT_EQ(input.key_char, 'a');
    EXPECT_EQ(input.key_modifiers, MOD_LCTRL) << "a key carries the modifiers held with it";
    ASSERT_TRUE(next_key());
    EXPECT_EQ(input.key_sym, KEY_SPACE);
    EXPECT_EQ(input.key_char, ' ');
    EXPECT_FALSE(next_key());
    EXPECT_EQ(input.key_sym, 0);
    EXPECT_EQ(input.key_char, 0);
    EXPECT_EQ(input.key_modifiers, 0) << "no key, no key modifiers";
    EXPECT_FALSE(poll_events());
    EXPECT_FALSE(next_key()) << "keys taken are gone; the wheel is cleared by every poll";
    EXPECT_EQ(input.wheel, 0);
    EXPECT_EQ(input.modifiers, MOD_LCTRL);
    // Ctrl let go within the frame of its key: the key keeps it, the state read after the poll does not.
    sp.frame().mods(0).quick_key('s', MOD_LCTRL, 19);
    EXPECT_FALSE(poll_events());
    ASSERT_TRUE(next_key());
    EXPECT_EQ(input.key_modifiers, MOD_LCTRL);
    EXPECT_EQ(input.modifiers, 0);
}

TEST_F(Poll, KeysNotTakenWaitForTheNextPollAheadOfItsOwn) {
    sp.frame().key('a').key('b').key('c');
    sp.frame().key('d');
    sp.frame();
    ASSERT_FALSE(poll_events());
    EXPECT_TRUE(key_waiting('b'));
    ASSERT_TRUE(next_key());
    EXPECT_EQ(input.key_sym, 'a');
    EXPECT_FALSE(key_waiting('a')) << "a key taken no longer waits";
    ASSERT_FALSE(poll_events());
    std::string order;
    while (next_key()) order += (char)input.key_sym;
    EXPECT_EQ(order, "bcd");
    // A queue filled beyond its size keeps the first keys; none of them is lost to a later one.
    for (int i = 0; i < KEY_QUEUE_SIZE + 10; i++) sp.key('a' + i % 26);
    ASSERT_FALSE(poll_events());
    int n = 0;
    for (; next_key(); n++) ASSERT_EQ(input.key_sym, 'a' + n % 26);
    EXPECT_EQ(n, KEY_QUEUE_SIZE);
    sp.frame().key('x');
    ASSERT_FALSE(poll_events());
    drop_keys();
    EXPECT_FALSE(next_key());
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
    ASSERT_GT(input.key_count, 0);
    EXPECT_EQ(input.keys[input.key_count - 1].ch, 'Z');
}

TEST_F(Poll, CloseRequestReturnsAtOnceAndLeavesTheRestQueued) {
    sp.frame().key('a', 'a').quit().key(KEY_P).wheel(1);
    sp.frame().key(KEY_C);
    EXPECT_TRUE(poll_events());
    ASSERT_TRUE(next_key());
    EXPECT_EQ(input.key_sym, 'a');
    EXPECT_EQ(input.wheel, 0);
    EXPECT_FALSE(next_key());
    EXPECT_FALSE(poll_events());
    std::string order;
    while (next_key()) order += (char)input.key_sym;
    EXPECT_EQ(order, "pc") << "the events left behind come first, then the new ones";
    EXPECT_EQ(input.wheel, 1);
}

}  // namespace
