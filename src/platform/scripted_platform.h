// A backend that plays a script of input frame by frame and keeps what was presented: the frame loop and every
// modal screen run in tests through it, with no window.
#pragma once
#include <deque>
#include <string>
#include <vector>
#include "platform/platform.h"

struct ScriptFrame {
    std::vector<PlatformEvent> events;
    MouseState mouse{0, 0, 0};   // window pixels
    int modifiers = 0;
};

class ScriptedPlatform : public PlatformBackend {
public:
    // Each poll_events consumes one script frame. Once the script is used up, every poll sees a window-close
    // request with no button held, so every loop ends by itself.
    std::deque<ScriptFrame> script;
    std::vector<std::vector<uint32_t>> presented;   // the last `keep` presented frames, oldest first
    size_t keep = 4;
    long presented_count = 0;
    long polls = 0;
    int window_w = 0, window_h = 0;
    const char* open_error = nullptr;   // set to make open_window fail with this text

    // Script building: frame() appends a frame that starts with the mouse and modifiers of the one before.
    ScriptedPlatform& frame();
    ScriptedPlatform& frames(int n);                  // n quiet frames
    ScriptedPlatform& key(int sym, int unicode = -1); // key down in the current frame (unicode defaults to sym)
    ScriptedPlatform& key_up(int sym);
    // A key pressed with mods held that are let go within the same frame (xdotool, a fast typist): the key
    // carries them, the frame's modifier state does not.
    ScriptedPlatform& quick_key(int sym, int mods, int unicode = -1);
    ScriptedPlatform& text(const std::string& s);     // one frame per character
    ScriptedPlatform& typed(const std::string& s);    // every character in the current frame, in order
    ScriptedPlatform& wheel(int steps);
    ScriptedPlatform& mouse(int x, int y, unsigned buttons); // frame-buffer pixels (scaled to window pixels)
    ScriptedPlatform& mods(int m);
    ScriptedPlatform& quit();
    ScriptedPlatform& event(const PlatformEvent& ev);   // any raw event in the current frame

    const std::vector<uint32_t>& last_frame() const { return presented.back(); }
    uint32_t last_pixel(int x, int y) const { return presented.back()[(size_t)y * FB_W + x]; }

    std::string caption;
    bool open_window(int w, int h, const char* caption, const unsigned char* icon_rgb, const char** error) override;
    void begin_poll() override;
    bool next_event(PlatformEvent& ev) override;
    int modifier_state() override { return current.modifiers; }
    MouseState mouse_state() override { return current.mouse; }
    void present(const FrameBuffer& fb, int scale) override;
    // True when the next script frame holds an Escape press or a close request.
    bool cancel_pending() override;

private:
    ScriptFrame& tail();
    ScriptFrame current;
    size_t next_event_index = 0;
};
