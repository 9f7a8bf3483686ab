// Signs on the simulation area: their box geometry, their drawing every frame, and the modal sign editor that
// the sign tool opens.
#pragma once
#include "gfx/frame_buffer.h"
#include "sim/signs.h"

struct SignBox {
    int x, y;   // top-left corner of the outline
    int w;      // outline extent: text width + 4 (the outline spans x .. x + w)
};
constexpr int SIGN_BOX_H = 14;   // outline extent in y: y .. y + 14

bool sign_in_use(const Sign& s);
SignBox sign_box(const Sign& s);
// The first sign in use whose box (right and bottom edges included) contains (x, y), or -1.
int sign_at(int x, int y);

// Draws every sign in use in slot order.
void draw_signs(FrameBuffer& buf);
// Edits the sign under (mx, my) or places a new one there; does nothing when all slots are in use.
void sign_editor(FrameBuffer& buf, int mx, int my);
