// The single-line text field and the icon toggle button shared by the modal screens (immediate-mode: the
// screen owns the record, hands it the input once per frame and draws it every frame).
#pragma once
#include "gfx/font.h"
#include "gfx/frame_buffer.h"

constexpr int TEXT_FIELD_SIZE = 256;
constexpr unsigned char PASSWORD_GLYPH = GLYPH_BULLET;
constexpr unsigned char CLEAR_MARK_GLYPH = GLYPH_CIRCLE_CROSS;

struct TextField {
    int x, y;                    // pen position of the text, frame-buffer pixels
    int width;                   // field width; the last 11 pixels hold the clear mark
    int left_margin;             // pixels left of x still inside the field
    char text[TEXT_FIELD_SIZE];  // NUL-terminated printable ASCII
    const char* placeholder;     // grey hint while empty and unfocused
    bool focused;
    int cursor;                  // caret, 0..strlen(text)
    bool hidden;                 // password field: shown as dots
    bool selected;               // the whole text is selected: a typed character replaces it
};

// Sets up a field with the given text (cut to 255 characters) and the caret at its end.
void text_field_init(TextField& field, int x, int y, int width, const char* placeholder, const char* text,
                     bool focused, bool hidden = false);
// The pointer (frame-buffer pixels, held buttons): focus, the clear mark and the caret.
void text_field_pointer(int mx, int my, unsigned buttons, TextField& field);
// The key in hand (input.key_sym, key_char, key_modifiers), when the field is focused. A character the font
// lacks is refused with NAMES_RULE as the modal notice. Enter, Escape, Tab and the other control keys are the
// screen's.
void text_field_key(TextField& field);
// A screen whose only keys are the field's: the pointer, then every queued key.
void text_field_handle(int mx, int my, unsigned buttons, TextField& field);
// The whole text selected, the caret at its end: typing replaces it.
void text_field_select_all(TextField& field);
void text_field_draw(FrameBuffer& buf, const TextField& field);
// The text as shown: the text itself, or one dot per character for a hidden field. `out` holds 256 bytes.
void text_field_displayed(const TextField& field, char* out);

// A 16 x 16 icon button; the screen does its own hit test on the square at (x, y).
void draw_toggle_button(FrameBuffer& buf, int x, int y, unsigned char glyph, bool selected);
