// The event poll and screen output every loop uses, over whichever backend is installed.
#include "platform/platform.h"
#include "platform/frame_pacer.h"

// Turns backend events into the shared input snapshot and sends frames back out through the same
// backend. Each poll_events call moves untaken keys to the front and queues new ones behind them;
// loops then draw them one at a time with next_key. A backend must be installed before polling,
// reading the mouse or presenting, since those calls use it unchecked.
InputState input;
int screen_scale = 1;
int frame_pace = DEFAULT_FRAME_PACE;
static PlatformBackend* backend;

void platform_install(PlatformBackend* b) { backend = b; }
PlatformBackend* platform_backend() { return backend; }

bool cancel_pending() { return backend && backend->cancel_pending(); }

// The keys not yet taken move to the front of the queue.
static void keep_unread_keys() {
    const int left = input.key_count - input.key_read;
    // Copying upwards from index 0 never overwrites an unread key. With 5 queued and 3 read, keys
    // 3 and 4 move to 0 and 1, and the count becomes 2.
    for (int i = 0; i < left; i++) input.keys[i] = input.keys[input.key_read + i];
    input.key_count = left > 0 ? left : 0;
    input.key_read = 0;
}

static void queue_key(const PlatformEvent& ev) {
    // A full queue drops the new key and keeps the earlier ones in order.
    if (input.key_count >= KEY_QUEUE_SIZE) return;
    input.keys[input.key_count++] = {ev.sym, ev.unicode & 0xFFFF, ev.mods};
}

static void hold_key(const KeyPress& k) {
    input.key_sym = k.sym;
    input.key_char = k.ch;
    input.key_modifiers = k.mods;
}

bool next_key() {
    if (input.key_read >= input.key_count) {
        hold_key({0, 0, 0});
        return false;
    }
    hold_key(input.keys[input.key_read++]);
    return true;
}

bool key_waiting(int sym) {
    for (int i = input.key_read; i < input.key_count; i++)
        if (input.keys[i].sym == sym) return true;
    return false;
}

void drop_keys() {
    input.key_count = input.key_read = 0;
    hold_key({0, 0, 0});
}

bool poll_events() {
    input.wheel = 0;
    hold_key({0, 0, 0});
    keep_unread_keys();
    backend->begin_poll();
    PlatformEvent ev;
    while (backend->next_event(ev)) {
        switch (ev.kind) {
        case PlatformEvent::KEY_DOWN: {
            queue_key(ev);
            // Ctrl+Z is undo: its typed character is a control code, but a keyboard layer that still types
            // 'z' must not open the zoom window either.
            const int ch = ev.unicode & 0xFFFF;
            if ((ch == 'Z' || ch == 'z') && !(ev.mods & MOD_CTRL)) {
                input.zoom_key_down = true;
                // Releases are matched by symbol, not by character, so the key that typed the z is
                // remembered for KEY_UP.
                input.zoom_key_sym = ev.sym;
            }
            break;
        }
        case PlatformEvent::KEY_UP:
            if (ev.sym == input.zoom_key_sym) input.zoom_key_down = false;
            break;
        case PlatformEvent::BUTTON_DOWN:
            // Steps add up over one poll: two of button 4 and one of button 5 leave wheel at 1.
            if (ev.button == 4) input.wheel++;
            else if (ev.button == 5) input.wheel--;
            break;
        case PlatformEvent::BUTTON_UP:
            break;
        case PlatformEvent::QUIT:
            // Returns before the modifiers are refreshed, so input.modifiers keeps its value from
            // an earlier poll.
            return true;
        }
    }
    input.modifiers = backend->modifier_state();
    return false;
}

MouseState read_window_mouse() {
    MouseState m = backend->mouse_state();
    m.buttons &= BUTTONS_HELD;
    return m;
}

MouseState read_mouse() {
    MouseState m = read_window_mouse();
    // Integer division rounds towards zero: at scale 2, window pixels 640 and 641 both give 320.
    m.x /= screen_scale;
    m.y /= screen_scale;
    return m;
}

void present_frame(const FrameBuffer& fb) {
    backend->present(fb, screen_scale);
    backend->pace(frame_pace);
}
