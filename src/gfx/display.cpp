// Display modes and fire glow (placeholder bodies until the display modes are built).
#include "gfx/display.h"
#include <cstring>

FireGrid fire_grid;
int display_mode = DISPLAY_FIRE;
uint32_t persistence_buffer[SIM_W * SIM_H];
int persist_phase;
char notice_text[64] = "[?]";
int notice_timer;
int glow_kernel[10][10];

void set_display_mode(int mode) { display_mode = mode; }
void draw_air_view(FrameBuffer&, const float*, const float*, const float*) {}
void draw_persist_background(FrameBuffer& buf) {
    std::memcpy(buf.pixels, persistence_buffer, sizeof persistence_buffer);
}
void store_persist(FrameBuffer&) {}
void render_fire(FrameBuffer&) {}
void draw_mode_notice(FrameBuffer&) {}
void init_glow_kernel() {}
void clear_fire_and_trails() {
    std::memset(persistence_buffer, 0, sizeof persistence_buffer);
    std::memset(&fire_grid, 0, sizeof fire_grid);
}
