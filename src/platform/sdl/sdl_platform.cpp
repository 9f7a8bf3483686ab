// SDL 1.2 window, events, mouse and the blit of the frame buffer at scale 1 or 2.
#include "platform/sdl/sdl_platform.h"
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include "platform/frame_pacer.h"

namespace {

class SdlPlatform : public PlatformBackend {
public:
    SDL_Surface* surface = nullptr;

    bool open_window(int w, int h, const char* caption, const unsigned char* icon_rgb,
                     const char** error) override {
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
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) < 0) return;
        auto* dst = static_cast<uint8_t*>(surface->pixels);
        const int pitch = surface->pitch;
        if (scale == 2) {
            for (int y = 0; y < FB_H; y++) {
                const uint32_t* src = fb.pixels + y * FB_W;
                auto* row = reinterpret_cast<uint32_t*>(dst + (size_t)(2 * y) * pitch);
                for (int x = 0; x < FB_W; x++) row[2 * x] = row[2 * x + 1] = src[x];
                std::memcpy(dst + (size_t)(2 * y + 1) * pitch, row, sizeof(uint32_t) * 2 * FB_W);
            }
        } else {
            for (int y = 0; y < FB_H; y++)
                std::memcpy(dst + (size_t)y * pitch, fb.pixels + y * FB_W, sizeof(uint32_t) * FB_W);
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateRect(surface, 0, 0, 0, 0);
    }

    void pace(int fps) override { pacer.wait(fps); }

private:
    FramePacer pacer;
};

SdlPlatform sdl_backend;

}  // namespace

PlatformBackend* sdl_platform() { return &sdl_backend; }

SDL_Surface* sdl_platform_surface() { return sdl_backend.surface; }
