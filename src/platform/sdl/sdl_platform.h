// The SDL 1.2 backend: the one place that calls SDL.
#pragma once
#include "platform/platform.h"

// The backend over the SDL window, for platform_install.
PlatformBackend* sdl_platform();

struct SDL_Surface;
// The window surface once open (tests read the blit back from it), after any picture on its way has reached it.
SDL_Surface* sdl_platform_surface();
// Whether the blit runs on a thread of its own (by default: for an X11 window while the frame runs on more than
// one thread, gfx/worker_pool.h); tests and benchmarks set it either way.
void sdl_platform_present_on_thread(bool on);
