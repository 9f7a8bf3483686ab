// Start-up, the frame loop and exit.
#include "app/app.h"
#include <cstdio>
#include <cstring>
#include "app/cpu_check.h"
#include "app/icon.h"
#include "app/intro.h"
#include "app/loop_state.h"
#include "gfx/display.h"
#include "gfx/font.h"
#include "platform/platform.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/sim_frame.h"
#include "sim/update.h"

FrameBuffer frame_buffer;
LoopState loop;
int frame_dump_number;
bool cpu_is_amd;

static const char NEW_VERSION_TEXT[] = "A new version is available - click here!";
static int new_version_text_w;
char proxy_text[256];

static void parse_arguments(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "scale:", 6) == 0) {
            screen_scale = arg[6] == '2' ? 2 : 1;
        } else if (std::strncmp(arg, "proxy:", 6) == 0) {
            std::memset(proxy_text, 0, sizeof proxy_text);
            std::strncpy(proxy_text, arg + 6, sizeof proxy_text - 1);
        }
    }
}

int app_startup(int argc, char** argv, PlatformBackend* backend) {
    platform_install(backend);
    std::memset(frame_buffer.pixels, 0, sizeof frame_buffer.pixels);
    new_version_text_w = text_width(NEW_VERSION_TEXT);
    particle_clear_all();
    std::memset(persistence_buffer, 0, sizeof persistence_buffer);
    // Signs are cleared here once the sign table exists; the preferences are read here.
    parse_arguments(argc, argv);
    // The preferences are written back here with the update flag cleared.
    air_init_kernel();
    init_glow_kernel();
    // The stamp index is loaded here.

    const char* error = "";
    if (!backend->init(&error)) {
        std::fprintf(stderr, "Initializing SDL: %s\n", error);
        return 1;
    }
    if (!backend->open_window(FB_W * screen_scale, FB_H * screen_scale, "Zubrik", window_icon(), &error)) {
        std::fprintf(stderr, "Creating window: %s\n", error);
        return 1;
    }
    // The HTTP engine is initialised here with proxy_text.

    CpuInfo cpu = cpu_identify();
    cpu_is_amd = std::strcmp(cpu.vendor, "AuthenticAMD") == 0;
    if (!cpu.sse3) {
        // Until the message boxes exist the processor failure is reported on standard error.
        std::fprintf(stderr, "Unsupported CPU. Try another version.\n");
        return 1;
    }
    // The version check is started here.
    loop = LoopState{};
    return -1;
}

void write_frame_dump() {
    char name[32];
    std::snprintf(name, sizeof name, "frame%04d.ppm", frame_dump_number);
    FILE* f = std::fopen(name, "wb");
    if (f) {
        static unsigned char rgb[SIM_W * SIM_H * 3];
        for (int i = 0; i < SIM_W * SIM_H; i++) {
            uint32_t c = frame_buffer.pixels[i];
            rgb[i * 3 + 0] = (unsigned char)(c >> 16);
            rgb[i * 3 + 1] = (unsigned char)(c >> 8);
            rgb[i * 3 + 2] = (unsigned char)c;
        }
        std::fprintf(f, "P6\n%d %d\n255\n", SIM_W, SIM_H);
        std::fwrite(rgb, 1, sizeof rgb, f);
        std::fclose(f);
    }
    frame_dump_number++;
}

// Step 12: the keys of this frame. Returns false when the key ends the run.
static bool handle_keys() {
    int k = input.key_sym;
    if (k == KEY_ESCAPE || k == KEY_Q) return false;
    if (k == KEY_K || k == KEY_L) {
        // Stamp loading goes here.
    } else if (k == KEY_S) {
        // Stamp copy mode goes here.
        if (loop.intro_timer > 50) loop.intro_timer = 50;
    } else if (k == KEY_SPACE) {
        paused = !paused;
    } else if (k == KEY_P) {
        write_frame_dump();
    } else if (k == KEY_C) {
        set_display_mode((display_mode + 1) % 4);
        if (loop.intro_timer > 50) loop.intro_timer = 50;
    }
    return true;
}

static void draw_intro() {
    if (loop.intro_timer == 0) return;
    loop.intro_timer--;
    int alpha = loop.intro_timer <= FADE_FRAMES ? 5 * loop.intro_timer : 255;
    draw_text(frame_buffer, 16, 20, intro_text, 255, 255, 255, alpha);
}

bool app_frame() {
    if (poll_events()) return false;                         // 1
    simulate_frame(frame_buffer);                            // 2..7
    // 8: signs.
    std::memset(frame_buffer.pixels + SIM_H * FB_W, 0, sizeof(uint32_t) * FB_W * (FB_H - SIM_H));  // 9
    // 10: palette and command bar.  11: version poll.
    if (!handle_keys()) return false;                        // 12
    // 13: wheel.
    MouseState m = read_mouse();                             // 14
    loop.mouse_x = m.x;
    loop.mouse_y = m.y;
    loop.buttons = m.buttons;
    // 15..21: update finaliser, new-version click, tool tips, drawing and menus, cursor, zoom, notice.
    draw_mode_notice(frame_buffer);
    draw_intro();                                            // 22
    // 23: new-version notice.
    present_frame(frame_buffer);                             // 24
    loop.prev_buttons = loop.buttons;                        // 25
    return true;
}

int app_exit() {
    // The HTTP engine is shut down here.
    return 0;
}
