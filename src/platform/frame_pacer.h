// Keeps a loop at a steady number of frames a second by sleeping until each frame's deadline.
#pragma once
#include <cstdint>

// Frames a second the interactive program shows unless told otherwise; 0 means flat out (no sleeping).
constexpr int DEFAULT_FRAME_PACE = 60;
constexpr int MAX_FRAME_PACE = 1000;

class FramePacer {
public:
    // Sleeps until one frame at `fps` has passed since the previous call's deadline. A loop that falls
    // more than a frame behind starts counting again from now instead of hurrying to catch up. fps 0
    // returns at once.
    void wait(int fps);
    // Monotonic clock in nanoseconds.
    static int64_t now_ns();

private:
    int64_t deadline_ns = 0;
    int last_fps = 0;
};
