// Zoom window state, pointer mapping and drawing.
#include "app/zoom.h"
#include "gfx/draw.h"

// Keeps one shared state for the magnifier, with the corners of its source square and window.
// zoom_follow sets the corners; mapping and drawing read them later. Drawing does not test the
// state, so its caller must.
ZoomState zoom;

void zoom_reset() { zoom = ZoomState{}; }

void zoom_map_pointer(int& mx, int& my, int s) {
    if (zoom.state == ZoomView::Off) return;
    if (mx < zoom.win_x * s || mx >= (zoom.win_x + 128) * s) return;
    if (my < zoom.win_y * s || my >= (zoom.win_y + 128) * s) return;
    // With s = 2, win_x = 0 and src_x = 300, mx = 50 gives column 3 of the source, so mx becomes
    // 606.
    mx = ((mx / s - zoom.win_x) / ZOOM_FACTOR + zoom.src_x) * s;
    my = ((my / s - zoom.win_y) / ZOOM_FACTOR + zoom.src_y) * s;
}

void zoom_key_transitions(bool key_down, int key_sym, int zoom_key_sym) {
    // Tested before the pinned case, so a window unpinned below is not switched off in the same
    // call.
    if (!key_down && zoom.state == ZoomView::Following) zoom.state = ZoomView::Off;
    if (key_sym == zoom_key_sym && zoom.state == ZoomView::Pinned) zoom.state = ZoomView::Following;
}

void zoom_follow(int x, int y, unsigned buttons, unsigned prev_buttons) {
    int sx = x - 8, sy = y - 8;
    zoom.src_x = sx < 0 ? 0 : sx > SIM_W - ZOOM_SOURCE ? SIM_W - ZOOM_SOURCE : sx;
    zoom.src_y = sy < 0 ? 0 : sy > SIM_H - ZOOM_SOURCE ? SIM_H - ZOOM_SOURCE : sy;
    // The window takes the side away from the source, since drawing reads its source from the
    // buffer it paints.
    zoom.win_x = zoom.src_x < SIM_W / 2 ? SIM_W - 128 : 0;
    zoom.win_y = 0;
    zoom.state = buttons == 0 && prev_buttons != 0 ? ZoomView::Pinned : ZoomView::Following;
}

void draw_zoom_window(FrameBuffer& buf) {
    const int wx = zoom.win_x, wy = zoom.win_y, sx = zoom.src_x, sy = zoom.src_y;
    draw_rect_inclusive(buf, wx - 2, wy - 2, 130, 130, 192, 192, 192);
    draw_rect_inclusive(buf, wx - 1, wy - 1, 128, 128, 0, 0, 0);
    for (int y = wy + 1; y <= wy + 127; y++)
        for (int x = wx + 1; x <= wx + 127; x++) buf.pixels[y * FB_W + x] = 0;
    for (int i = 0; i < ZOOM_SOURCE; i++)
        for (int j = 0; j < ZOOM_SOURCE; j++) {
            uint32_t c = buf.pixels[(sy + i) * FB_W + sx + j];
            // Seven of eight pixels are filled, leaving a grid line: i = 2 covers window rows 16
            // to 22.
            for (int y = 0; y < 7; y++)
                for (int x = 0; x < 7; x++) buf.pixels[(wy + 8 * i + y) * FB_W + wx + 8 * j + x] = c;
        }
    auto mark = [&buf](int x, int y) {
        if (x >= 0 && x < SIM_W && y >= 0 && y < SIM_H) contrast_pixel(&buf.pixels[y * FB_W + x]);
    };
    for (int x = sx - 1; x <= sx + 16; x++) {
        mark(x, sy - 1);
        mark(x, sy + 16);
    }
    for (int y = sy; y <= sy + 15; y++) {
        mark(sx - 1, y);
        mark(sx + 16, y);
    }
}
