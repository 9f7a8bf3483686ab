// Shared pieces of the modal screens' own loops: the wait for released buttons and the keys they all know.
#pragma once
#include "platform/platform.h"

// Polls and reads the mouse until no button is held. Returns true when a window-close request ended the wait
// early (the request is consumed here).
bool wait_for_release();

// Enter on either the main keyboard or the keypad.
inline bool key_is_enter(int sym) { return sym == KEY_RETURN || sym == KEY_KP_ENTER; }

// A press that started this turn: buttons down now and none in the previous turn.
inline bool fresh_press(unsigned buttons, unsigned prev_buttons) { return buttons != 0 && prev_buttons == 0; }
