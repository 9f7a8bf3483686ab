// Script playback for the scripted backend.
#include "platform/scripted_platform.h"

// Builds a queue of input frames and plays it back one poll at a time. The building calls add to
// the last queued frame, which tail() makes when the queue is empty. begin_poll moves the front
// frame into current, and next_event then hands out its events by next_event_index. Whatever is
// added after a frame has been polled goes to a later frame.
ScriptFrame& ScriptedPlatform::tail() {
    if (script.empty()) frame();
    return script.back();
}

ScriptedPlatform& ScriptedPlatform::frame() {
    ScriptFrame f;
    if (!script.empty()) {
        // Mouse and modifiers are held state: after mouse(10, 20, 1) later frames keep that button
        // down until another mouse() call. Events are not copied, so a key goes down once.
        f.mouse = script.back().mouse;
        f.modifiers = script.back().modifiers;
    } else {
        // With the script played out, a new frame goes on from the state last polled.
        f.mouse = current.mouse;
        f.modifiers = current.modifiers;
    }
    script.push_back(f);
    return *this;
}

ScriptedPlatform& ScriptedPlatform::frames(int n) {
    for (int i = 0; i < n; i++) frame();
    return *this;
}

ScriptedPlatform& ScriptedPlatform::key(int sym, int unicode) {
    tail().events.push_back({PlatformEvent::KEY_DOWN, sym, unicode < 0 ? sym : unicode, 0});
    return *this;
}

ScriptedPlatform& ScriptedPlatform::quick_key(int sym, int mods, int unicode) {
    tail().events.push_back({PlatformEvent::KEY_DOWN, sym, unicode < 0 ? sym : unicode, 0, mods});
    return *this;
}

ScriptedPlatform& ScriptedPlatform::key_up(int sym) {
    tail().events.push_back({PlatformEvent::KEY_UP, sym, 0, 0});
    return *this;
}

ScriptedPlatform& ScriptedPlatform::text(const std::string& s) {
    // Each byte opens a frame of its own, the first one too. unsigned char keeps bytes above 127
    // from turning negative.
    for (unsigned char c : s) frame().key(c, c);
    return *this;
}

ScriptedPlatform& ScriptedPlatform::typed(const std::string& s) {
    for (unsigned char c : s) key(c, c);
    return *this;
}

ScriptedPlatform& ScriptedPlatform::wheel(int steps) {
    // wheel(-3) queues three presses of button 5, wheel(2) two of button 4; no releases follow.
    for (int i = 0; i < (steps < 0 ? -steps : steps); i++)
        tail().events.push_back({PlatformEvent::BUTTON_DOWN, 0, 0, steps > 0 ? 4 : 5});
    return *this;
}

ScriptedPlatform& ScriptedPlatform::mouse(int x, int y, unsigned buttons) {
    tail().mouse = {x * screen_scale, y * screen_scale, buttons};
    return *this;
}

ScriptedPlatform& ScriptedPlatform::mods(int m) {
    tail().modifiers = m;
    return *this;
}

ScriptedPlatform& ScriptedPlatform::quit() {
    tail().events.push_back({PlatformEvent::QUIT, 0, 0, 0});
    return *this;
}

ScriptedPlatform& ScriptedPlatform::event(const PlatformEvent& ev) {
    tail().events.push_back(ev);
    return *this;
}

bool ScriptedPlatform::open_window(int w, int h, const char* title, const unsigned char*, const char** error) {
    caption = title;
    window_w = w;
    window_h = h;
    if (open_error) {
        *error = open_error;
        return false;
    }
    return true;
}

void ScriptedPlatform::begin_poll() {
    polls++;
    // Events left behind by a poll that stopped at a close request stay queued, ahead of the new ones.
    std::vector<PlatformEvent> left(current.events.begin() + (long)next_event_index, current.events.end());
    next_event_index = 0;
    if (!script.empty()) {
        current = script.front();
        script.pop_front();
    } else {
        current.events.assign(1, {PlatformEvent::QUIT, 0, 0, 0});
        // The pointer position and modifiers stay as the last frame left them.
        current.mouse.buttons = 0;
    }
    current.events.insert(current.events.begin(), left.begin(), left.end());
}

bool ScriptedPlatform::cancel_pending() {
    if (script.empty()) return false;
    // Peeks at the front frame without taking it, so begin_poll still delivers these events.
    for (const PlatformEvent& ev : script.front().events)
        if (ev.kind == PlatformEvent::QUIT || (ev.kind == PlatformEvent::KEY_DOWN && ev.sym == KEY_ESCAPE)) return true;
    return false;
}

bool ScriptedPlatform::next_event(PlatformEvent& ev) {
    if (next_event_index >= current.events.size()) return false;
    ev = current.events[next_event_index++];
    // A key without modifiers of its own was pressed under the frame's modifier state.
    if ((ev.kind == PlatformEvent::KEY_DOWN || ev.kind == PlatformEvent::KEY_UP) && ev.mods == 0)
        ev.mods = current.modifiers;
    return true;
}

void ScriptedPlatform::present(const FrameBuffer& fb, int) {
    presented_count++;
    // Leaves before the erase below, which with keep at 0 would run on an empty list.
    if (keep == 0) return;
    if (presented.size() >= keep) presented.erase(presented.begin());
    presented.emplace_back(fb.pixels, fb.pixels + FB_W * FB_H);
}
