// SDL 1.2 window, events, mouse and the blit of the frame buffer at scale 1 or 2.
#include "platform/sdl/sdl_platform.h"
#include <SDL.h>
#include <X11/Xlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include "gfx/worker_pool.h"
#include "platform/frame_pacer.h"

namespace {

// Copies `words` pixels (a multiple of 4, dst 16-byte aligned) past the caches. The window surface is memory the
// X server reads from its own core: a plain copy first takes every line back from there, stores that go
// straight to memory do not (0.06 -> 0.03 ms a picture). fence_streaming orders them before the surface is
// handed on.
void copy_streaming(uint32_t* dst, const uint32_t* src, int words) {
#if defined(__SSE2__)
    auto* d = reinterpret_cast<__m128i*>(dst);
    const auto* s = reinterpret_cast<const __m128i*>(src);
    for (int k = 0; k < words / 4; k++) _mm_stream_si128(d + k, _mm_loadu_si128(s + k));
#else
    std::memcpy(dst, src, sizeof(uint32_t) * (size_t)words);
#endif
}

void fence_streaming() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Copies the picture into the window surface (each pixel doubled at scale 2) and has SDL show it.
void blit(SDL_Surface* surface, const FrameBuffer& fb, int scale) {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) < 0) return;
    auto* dst = static_cast<uint8_t*>(surface->pixels);
    const int pitch = surface->pitch;
    const bool aligned = (uintptr_t)dst % 16 == 0 && pitch % 16 == 0;
    auto put_row = [&](int y, const uint32_t* row, int words) {
        uint32_t* to = reinterpret_cast<uint32_t*>(dst + (size_t)y * pitch);
        if (aligned) copy_streaming(to, row, words);
        else std::memcpy(to, row, sizeof(uint32_t) * (size_t)words);
    };
    for (int y = 0; y < FB_H; y++) {
        const uint32_t* src = fb.pixels + y * FB_W;
        if (scale == 2) {
            uint32_t doubled[2 * FB_W];
            for (int x = 0; x < FB_W; x++) doubled[2 * x] = doubled[2 * x + 1] = src[x];
            put_row(2 * y, doubled, 2 * FB_W);
            put_row(2 * y + 1, doubled, 2 * FB_W);
        } else {
            put_row(y, src, FB_W);
        }
    }
    fence_streaming();
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateRect(surface, 0, 0, 0, 0);
}

// The blit on a thread of its own. hand_over copies the frame into `staging` and returns, and the next frame
// is worked out while the thread waits for the X server (the surface's lock waits for the last picture's
// copy) and blits; a picture handed over while the last is still on its way waits for it first.
class Presenter {
public:
    // False when no thread can be started (the caller then blits itself).
    bool hand_over(SDL_Surface* surface, const FrameBuffer& fb, int scale) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!worker && !start()) return false;
        changed.wait(lock, [this] { return !busy; });
        std::memcpy(staging.pixels, fb.pixels, sizeof staging.pixels);   // stays in this core's caches: the quickest
        target = surface;
        target_scale = scale;
        busy = true;
        changed.notify_all();
        return true;
    }
    // Returns once no picture is on its way.
    void wait_idle() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return !busy; });
    }
    // Ends the thread (at exit, before SDL shuts down: SDL_Quit was registered with atexit before it).
    static void stop_at_exit();

private:
    bool start() {
        try {
            worker = new std::thread([this] { run(); });
        } catch (const std::exception&) {   // out of threads or memory
            return false;
        }
        std::atexit(stop_at_exit);
        return true;
    }
    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return busy || stopping; });
            if (stopping) return;
            lock.unlock();
            blit(target, staging, target_scale);
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool busy = false, stopping = false;
    SDL_Surface* target = nullptr;
    int target_scale = 1;
    FrameBuffer staging;
    std::thread* worker = nullptr;
};

Presenter presenter;

void Presenter::stop_at_exit() {
    {
        std::unique_lock<std::mutex> lock(presenter.mutex);
        presenter.changed.wait(lock, [] { return !presenter.busy; });
        presenter.stopping = true;
        presenter.changed.notify_all();
    }
    presenter.worker->join();
    delete presenter.worker;
    presenter.worker = nullptr;
}

// -1: as the frame's threads say; else as a test set it.
int present_on_thread = -1;
// Whether Xlib locks its connection for calls from several threads (XInitThreads before SDL opens the display):
// the blit thread and the frame's event polling both talk to the X server.
bool xlib_threads = false;

// The blit waits for the X server (the lock of the last picture, the put of this one) and gains from a thread
// of its own where the window is an X11 one (other drivers only copy into memory) and the frame runs on more
// than one thread (the threads setting; one on a machine of one core).
bool use_present_thread() {
    if (present_on_thread >= 0) return present_on_thread == 1;
    static const bool x11 = [] {
        char driver[32] = "";
        return SDL_VideoDriverName(driver, sizeof driver) && std::strcmp(driver, "x11") == 0;
    }();
    return x11 && xlib_threads && worker_pool_threads() > 1;
}

class SdlPlatform : public PlatformBackend {
public:
    SDL_Surface* surface = nullptr;

    bool open_window(int w, int h, const char* caption, const unsigned char* icon_rgb,
                     const char** error) override {
        presenter.wait_idle();   // a picture on its way goes to the old surface first
        // SDL 1.2 takes the icon only before the first SDL_SetVideoMode.
        SDL_Surface* icon = icon_rgb ? SDL_CreateRGBSurfaceFrom(const_cast<unsigned char*>(icon_rgb), 32, 32, 24,
                                                                96, 0x0000FF, 0x00FF00, 0xFF0000, 0)
                                     : nullptr;
        if (icon) {
            SDL_WM_SetIcon(icon, nullptr);
            SDL_FreeSurface(icon);
        }
        // An asynchronous blit hands the picture to the X server and goes on with the next frame while the
        // server copies it; the next lock of the surface waits for that copy, so no frame is torn.
        surface = SDL_SetVideoMode(w, h, 32, SDL_SWSURFACE | SDL_ASYNCBLIT);
        if (!surface) {
            *error = SDL_GetError();
            return false;
        }
        SDL_WM_SetCaption(caption, caption);
        SDL_EnableUNICODE(1);
        return true;
    }

    bool cancel_pending() override {
        SDL_PumpEvents();
        SDL_Event pending[64];
        int n = SDL_PeepEvents(pending, 64, SDL_PEEKEVENT, SDL_EVENTMASK(SDL_QUIT) | SDL_EVENTMASK(SDL_KEYDOWN));
        for (int i = 0; i < n; i++)
            if (pending[i].type == SDL_QUIT || pending[i].key.keysym.sym == SDLK_ESCAPE) return true;
        return false;
    }

    bool next_event(PlatformEvent& ev) override {
        SDL_Event e;
        // Event types without a case, such as mouse motion, are skipped here; returning false for
        // them would end the poll with events still queued.
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_KEYDOWN:
                ev = {PlatformEvent::KEY_DOWN, (int)e.key.keysym.sym, (int)e.key.keysym.unicode, 0,
                      (int)e.key.keysym.mod};
                return true;
            case SDL_KEYUP:
                ev = {PlatformEvent::KEY_UP, (int)e.key.keysym.sym, 0, 0};
                return true;
            case SDL_MOUSEBUTTONDOWN:
                ev = {PlatformEvent::BUTTON_DOWN, 0, 0, (int)e.button.button};
                return true;
            case SDL_MOUSEBUTTONUP:
                ev = {PlatformEvent::BUTTON_UP, 0, 0, (int)e.button.button};
                return true;
            case SDL_QUIT:
                ev = {PlatformEvent::QUIT, 0, 0, 0};
                return true;
            default:
                break;
            }
        }
        return false;
    }

    bool init(const char** error) override {
        xlib_threads = XInitThreads() != 0;
        if (SDL_Init(SDL_INIT_VIDEO) < 0) {
            *error = SDL_GetError();
            return false;
        }
        std::atexit(SDL_Quit);
        return true;
    }

    int modifier_state() override { return (int)SDL_GetModState(); }

    MouseState mouse_state() override {
        int x = 0, y = 0;
        Uint8 b = SDL_GetMouseState(&x, &y);
        return {x, y, (unsigned)b};
    }

    void present(const FrameBuffer& fb, int scale) override {
        if (!surface) return;
        if (use_present_thread()) {
            if (presenter.hand_over(surface, fb, scale)) return;
            present_on_thread = 0;   // no thread to be had: this one blits from now on
        }
        blit(surface, fb, scale);
    }

    void pace(int fps) override { pacer.wait(fps); }

private:
    FramePacer pacer;
};

SdlPlatform sdl_backend;

}  // namespace

PlatformBackend* sdl_platform() { return &sdl_backend; }

SDL_Surface* sdl_platform_surface() {
    presenter.wait_idle();
    return sdl_backend.surface;
}

void sdl_platform_present_on_thread(bool on) {
    presenter.wait_idle();
    present_on_thread = on ? 1 : 0;
}
