// The seam to the machine: the event poll, the mouse, the window and the screen output. Only the SDL backend
// (platform/sdl) talks to SDL; tests install the scripted backend (platform/scripted_platform.h) instead.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"

// Key symbols and modifier bits, with the same values as SDL 1.2's SDLKey and SDLMod.
enum : int {
    KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_RETURN = 13, KEY_ESCAPE = 27, KEY_SPACE = 32, KEY_DELETE = 127,
    KEY_KP_ENTER = 271, KEY_UP = 273, KEY_DOWN = 274, KEY_RIGHT = 275, KEY_LEFT = 276, KEY_HOME = 278,
    KEY_END = 279, KEY_KP_MINUS = 269, KEY_KP_PLUS = 270, KEY_F1 = 282,
    KEY_PLUS = '+', KEY_MINUS = '-', KEY_EQUALS = '=',
    KEY_C = 'c', KEY_F = 'f', KEY_G = 'g', KEY_H = 'h', KEY_K = 'k', KEY_L = 'l', KEY_O = 'o', KEY_P = 'p',
    KEY_Q = 'q', KEY_S = 's', KEY_Y = 'y', KEY_Z = 'z',
};
enum : int {
    MOD_LSHIFT = 0x0001, MOD_RSHIFT = 0x0002, MOD_LCTRL = 0x0040, MOD_RCTRL = 0x0080,
    MOD_LALT = 0x0100, MOD_RALT = 0x0200,
    MOD_SHIFT = MOD_LSHIFT | MOD_RSHIFT, MOD_CTRL = MOD_LCTRL | MOD_RCTRL, MOD_ALT = MOD_LALT | MOD_RALT,
};
// Mouse button masks as SDL_BUTTON(n): left 1, middle 2, right 4. The wheel's buttons 4 and 5 (masks 8 and
// 16) are steps, not held buttons: they never reach a button mask.
enum : unsigned { BUTTON_LEFT = 1, BUTTON_MIDDLE = 2, BUTTON_RIGHT = 4 };
constexpr unsigned BUTTONS_HELD = BUTTON_LEFT | BUTTON_MIDDLE | BUTTON_RIGHT;

// One key press: its symbol, its typed character (16 bits; 0 for none) and the modifiers held with it.
struct KeyPress {
    int sym, ch, mods;
};
// Keys a poll can hold: far more than a person or a typing tool can press between two frames.
constexpr int KEY_QUEUE_SIZE = 64;

// Input snapshot of the current frame, filled by poll_events. The keys of a frame wait in `keys`, in the order
// they were pressed; next_key takes them one at a time into key_sym, key_char and key_modifiers.
struct InputState {
    int key_sym;         // the key in hand (0 when none)
    int key_char;        // its typed character
    int wheel;
    int modifiers;
    int key_modifiers;   // the modifiers held when key_sym was pressed (they may be let go in the same frame)
    bool zoom_key_down;
    int zoom_key_sym = KEY_Z;
    KeyPress keys[KEY_QUEUE_SIZE];
    int key_count;       // keys queued
    int key_read;        // of which taken by next_key
};

struct PlatformEvent {
    enum Kind { KEY_DOWN, KEY_UP, BUTTON_DOWN, BUTTON_UP, QUIT } kind;
    int sym;        // key symbol (key events)
    int unicode;    // translated character (key down)
    int button;     // SDL button number 1..5 (button events)
    int mods = 0;   // modifier state with the key (key events)
};

struct MouseState {
    int x, y;           // window pixels
    unsigned buttons;   // BUTTON_* mask
};

// What a backend provides. One is installed at a time.
class PlatformBackend {
public:
    virtual ~PlatformBackend() = default;
    // Starts the video system (shutdown registered to run at exit); false with a message when it cannot.
    virtual bool init(const char** /*error*/) { return true; }
    // Opens the window of w x h pixels with its caption and a 32 x 32 icon of 24-bit pixels (red, green, blue;
    // rows of 96 bytes) and turns on Unicode key translation; false (with a message in *error) when it cannot.
    virtual bool open_window(int w, int h, const char* caption, const unsigned char* icon_rgb,
                             const char** error) = 0;
    // Called once at the start of every poll_events.
    virtual void begin_poll() {}
    virtual bool next_event(PlatformEvent& ev) = 0;
    virtual int modifier_state() = 0;
    virtual MouseState mouse_state() = 0;
    virtual void present(const FrameBuffer& fb, int scale) = 0;
    // Called after every present: waits until the next frame is due at `fps` frames a second (0: at once).
    virtual void pace(int /*fps*/) {}
    // Whether an Escape key press or a close request waits among the pending events; it stays queued, so the
    // screen that was waiting sees it too.
    virtual bool cancel_pending() { return false; }
};

extern InputState input;
extern int screen_scale;   // 1 or 2: window pixels per frame-buffer pixel
extern int frame_pace;     // frames a second every present keeps to (0: flat out); DEFAULT_FRAME_PACE at start

void platform_install(PlatformBackend* backend);
PlatformBackend* platform_backend();

// Whether the person has asked to cancel what the program waits for (Escape, or the window's close), without
// taking any event.
bool cancel_pending();
// Takes every pending event into `input`; true when the window was asked to close (the rest stay queued).
// Keys no loop took from the last poll stay queued ahead of the new ones; the key in hand is none.
bool poll_events();
// Takes the next queued key into key_sym, key_char and key_modifiers; false (and all three 0) when none is
// left.
bool next_key();
// A key of this symbol waits in the queue (not yet taken).
bool key_waiting(int sym);
// Forgets the keys still queued (a screen that ends the run or drops what was typed before it).
void drop_keys();
// The mouse in frame-buffer pixels (window pixels divided by screen_scale), with the held buttons.
MouseState read_mouse();
// The mouse in window pixels, with the held buttons.
MouseState read_window_mouse();
// Shows the frame, then waits for the next frame at frame_pace.
void present_frame(const FrameBuffer& fb);
