// The SDL 1.2 backend: the one place that calls SDL.
#pragma once
#include "platform/platform.h"

// The backend over the SDL window, for platform_install.
PlatformBackend* sdl_platform();

struct SDL_Surface;
// The window surface once open (tests read the blit back from it).
SDL_Surface* sdl_platform_surface();
