// The event poll and screen output every loop uses, over whichever backend is installed.
#include "platform/platform.h"
#include "platform/frame_pacer.h"

InputState input;
int screen_scale = 1;
int frame_pace = DEFAULT_FRAME_PACE;
static PlatformBackend* backend;

void platform_install(PlatformBackend* b) { backend = b; }
PlatformBackend* platform_backend() { return backend; }

bool cancel_pending() { return backend && backend->cancel_pending(); }

bool poll_events() {
    input.key_char = 0;
    input.wheel = 0;
    input.key_sym = 0;
    input.key_modifiers = 0;
    backend->begin_poll();
    PlatformEvent ev;
    while (backend->next_event(ev)) {
        switch (ev.kind) {
        case PlatformEvent::KEY_DOWN:
            input.key_sym = ev.sym;
            input.key_char = ev.unicode & 0xFFFF;
            input.key_modifiers = ev.mods;
            // Ctrl+Z is undo: its typed character is a control code, but a keyboard layer that still types
            // 'z' must not open the zoom window either.
            if ((input.key_char == 'Z' || input.key_char == 'z') && !(ev.mods & MOD_CTRL)) {
                input.zoom_key_down = true;
                input.zoom_key_sym = ev.sym;
            }
            break;
        case PlatformEvent::KEY_UP:
            if (ev.sym == input.zoom_key_sym) input.zoom_key_down = false;
            break;
        case PlatformEvent::BUTTON_DOWN:
            if (ev.button == 4) input.wheel++;
            else if (ev.button == 5) input.wheel--;
            break;
        case PlatformEvent::BUTTON_UP:
            break;
        case PlatformEvent::QUIT:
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
    m.x /= screen_scale;
    m.y /= screen_scale;
    return m;
}

void present_frame(const FrameBuffer& fb) {
    backend->present(fb, screen_scale);
    backend->pace(frame_pace);
}
