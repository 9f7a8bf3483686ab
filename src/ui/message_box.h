// The modal message boxes (error, information, confirmation) and the non-modal wait notice. All draw over
// whatever the frame buffer holds and leave the rest of the screen as it is.
#pragma once
#include "gfx/frame_buffer.h"

constexpr int MESSAGE_TEXT_SIZE = 1024;   // a message as laid out, line breaks included

// The message as the boxes show it, in out (MESSAGE_TEXT_SIZE bytes): broken at spaces (inside a word only when
// the word alone is too wide) into lines that fit the box. Returns the number of lines; a box of more than one
// line grows downwards by FONT_LINE_PITCH a line, its buttons with it.
int message_box_lines(const char* message, char* out);

// "HTTP error:" with "%03d %s" of code and message when code is not 0, else "Error:" with the message.
void error_box(FrameBuffer& buf, int code, const char* message);
void info_box(FrameBuffer& buf, const char* title, const char* message);
// 1 when confirmed (the button or Enter), 0 for Cancel, Escape or a window-close request.
int confirm_box(FrameBuffer& buf, const char* title, const char* message, const char* button_text);
// A confirmation box that a press anywhere outside it also answers 0 (the quit question).
int question_box(FrameBuffer& buf, const char* title, const char* message, const char* button_text);
// A notice of words over the sandbox (show_notice), up long enough to read: 2.5 s at the pace in force (flat
// out counts as the fastest pace), then the fade.
void announce(const char* text);
// Draws a framed one-line text centred on the simulation area, presents the frame and returns at once.
void wait_notice(FrameBuffer& buf, const char* text);
