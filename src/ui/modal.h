// Shared pieces of the modal screens' own loops: the wait for released buttons, the keys they all know, and
// the short notice a screen shows over its picture (a refused letter, for one).
#pragma once
#include "platform/platform.h"

// Polls and reads the mouse until no button is held. Returns true when a window-close request ended the wait
// early (the request is consumed here).
bool wait_for_release();

// Enter on either the main keyboard or the keypad.
inline bool key_is_enter(int sym) { return sym == KEY_RETURN || sym == KEY_KP_ENTER; }

// A press that started this turn: buttons down now and none in the previous turn.
inline bool fresh_press(unsigned buttons, unsigned prev_buttons) { return buttons != 0 && prev_buttons == 0; }

// How long a modal screen's notice stays readable.
constexpr int64_t MODAL_NOTICE_NS = 3'000'000'000;

// Shows `text` (one line) near the bottom of the simulation area over whatever modal screen is running, for
// MODAL_NOTICE_NS. The notice is drawn on the picture presented, never into the screen's frame buffer.
void modal_notice(const char* text);
// The text of the notice showing now, or null.
const char* modal_notice_showing();
// Forgets the notice.
void modal_notice_clear();
// present_frame for a modal screen: the frame buffer with the notice over it while one shows.
void present_modal(const FrameBuffer& buf);

// The picture a dialog is drawn over (the darkened screen), kept so that the dialog can put it back after an
// error box drew over it. One at a time.
void keep_backdrop(const FrameBuffer& buf);
void restore_backdrop(FrameBuffer& buf);
