// The frame pacer over the monotonic clock and an absolute sleep.
#include "platform/frame_pacer.h"
#include <cerrno>
#include <ctime>

int64_t FramePacer::now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

void FramePacer::wait(int fps) {
    if (fps <= 0) {
        last_fps = 0;
        return;
    }
    const int64_t period = 1000000000 / fps;
    const int64_t now = now_ns();
    if (fps != last_fps || now - deadline_ns > period) {
        // A new pace, or more than a frame late: this frame's deadline is one period from now.
        deadline_ns = now;
        last_fps = fps;
    }
    deadline_ns += period;
    timespec until{(time_t)(deadline_ns / 1000000000), (long)(deadline_ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
