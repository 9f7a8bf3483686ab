// zubrik: the application's entry point over the SDL backend.
#include "app/app.h"
#include "platform/sdl/sdl_platform.h"

int main(int argc, char** argv) {
    int code = app_startup(argc, argv, sdl_platform());
    if (code >= 0) return code;
    while (app_frame()) {
    }
    return app_exit();
}
