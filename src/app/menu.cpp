// The palette, the command bar, the tool tips and the command-bar clicks.
#include "app/menu.h"
#include <cmath>
#include <cstring>
#include "app/last_session.h"
#include "app/loop_state.h"
#include "app/tools.h"
#include "app/undo.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "net/current_save.h"
#include "net/session.h"
#include "platform/platform.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/signs.h"
#include "sim/sim_frame.h"
#include "sim/update.h"
#include "sim/walls.h"
#include "ui/modal.h"

// ---- Actions that open screens of later subsystems: no-ops until those screens exist ----

static void hook_server_browser() {}
static void hook_reload_save(const unsigned char*, int) {}
static int hook_save_dialog() { return 0; }
static void hook_save_to_server() {}
static void hook_tag_dialog() {}
static void hook_login_dialog() {}
static void hook_write_preferences() {}

static const MenuActions NO_OP_ACTIONS = {
    hook_server_browser, hook_reload_save, hook_save_dialog, hook_save_to_server,
    hook_tag_dialog,     hook_login_dialog, hook_write_preferences,
};
MenuActions menu_actions = NO_OP_ACTIONS;

void menu_actions_reset() { menu_actions = NO_OP_ACTIONS; }

// ---- Palette ----

constexpr uint32_t RED = 0xFF0000;
constexpr uint32_t GREY = 0x808080;
constexpr uint32_t BORDER_GREY = 0xA0A0A0;

static inline void put(FrameBuffer& buf, int x, int y, uint32_t c) {
    if ((unsigned)x < (unsigned)FB_W && (unsigned)y < (unsigned)FB_H) buf.pixels[y * FB_W + x] = c;
}

// One-glyph string drawn like any text.
static void draw_icon(FrameBuffer& buf, int x, int y, unsigned char code, int r, int g, int b) {
    const char text[2] = {(char)code, '\0'};
    draw_text(buf, x, y, text, r, g, b, 255);
}

static bool dot_at(int s, int k) {
    if (k % 2 == 0) return false;
    int first = (k / 2) % 2 == 0 ? 1 : 2;
    return s >= first && (s - first) % 2 == 0;
}

// Colour of swatch column s (1..26), row k (1..14) of a tool, before the glyphs and the cross.
static uint32_t swatch_pixel(Swatch swatch, int s, int k, uint32_t c) {
    switch (swatch) {
    case Swatch::Grid:
        return k % 2 == 1 || s % 2 == 1 ? GREY : c;
    case Swatch::Diagonal: {
        int boundary = k + 5;
        if (k % 2 == 0) return s <= boundary ? c : 0;
        bool lit = s <= boundary ? s % 2 == 0 : s % 2 == 1;
        return lit ? c : 0;
    }
    case Swatch::Dots:
        return dot_at(s, k) ? c : 0;
    case Swatch::Frame:
        return k == 1 || k == 14 || s == 1 || s == 26 ? BORDER_GREY : 0;
    case Swatch::Sparse:
        return k % 2 == 0 && s % 2 == 0 ? c : 0;
    case Swatch::HalfDots:
        if (s <= 12) return dot_at(s, k) ? c : 0;
        return s >= 14 ? c : 0;
    case Swatch::Plain:
        break;
    }
    return c;
}

void draw_palette_item(FrameBuffer& buf, int index, int left_tool, int right_tool, uint32_t colour) {
    int x0 = (index / 2) * 32, y0 = PALETTE_Y + (index % 2) * 20;
    const Tool& tool = TOOLS[index];
    for (int k = 1; k <= 14; k++)
        for (int s = 1; s <= 26; s++) put(buf, x0 + 2 + s, y0 + 2 + k, swatch_pixel(tool.swatch, s, k, colour));
    if (index == TOOL_STREAMLINE) {
        draw_icon(buf, x0 + 6, y0 + 5, GLYPH_BULLET, 255, 255, 255);
        for (int s = 9; s <= 26; s++)
            put(buf, x0 + 2 + s, y0 + 10 + (int)(3.9f * std::cos(0.3f * (float)s)), 0xFFFFFF);
    } else if (index == TOOL_SIGN) {
        draw_icon(buf, x0 + 11, y0 + 5, GLYPH_SIGN_FILL, 32, 64, 128);
        draw_icon(buf, x0 + 11, y0 + 5, GLYPH_SIGN, 255, 255, 255);
    }
    if (tool_erases(index)) {
        for (int t = 0; t <= 7; t++) {
            put(buf, x0 + 12 + t, y0 + 6 + t, RED);
            put(buf, x0 + 13 + t, y0 + 6 + t, RED);
            put(buf, x0 + 19 - t, y0 + 6 + t, RED);
            put(buf, x0 + 20 - t, y0 + 6 + t, RED);
        }
    }
    if (tool.kind == ToolKind::Element && tool.code != EL_NONE) {
        const char* name = elements.name[tool.code];
        int r = (int)(colour >> 16) & 0xFF, g = (int)(colour >> 8) & 0xFF, b = (int)colour & 0xFF;
        int level = b + 2 * r + 3 * g < 544 ? 255 : 0;
        draw_text(buf, x0 + 16 - text_width(name) / 2, y0 + 6, name, level, level, level, 255);
    }
    uint32_t frame = 0;
    bool left = index == left_tool, right = index == right_tool;
    if (left && right) frame = 0xFF00FF;
    else if (left) frame = RED;
    else if (right) frame = 0x0000FF;
    if (frame) draw_rect(buf, x0 + 1, y0 + 1, 29, 17, (int)(frame >> 16), (int)(frame >> 8) & 0xFF, (int)frame & 0xFF);
}

int palette_index_at(int x, int y) {
    if (x < 0 || x >= FB_W || y < PALETTE_Y || y >= COMMAND_BAR_Y) return -1;
    int i = (y - PALETTE_Y) / 20 + (x / 32) * 2;
    return i < TOOL_COUNT ? i : -1;
}

void palette_press(int x, int y, unsigned buttons) {
    if (loop.stroke_button != 0 || buttons == 0) return;
    int i = palette_index_at(x, y);
    if (i < 0) return;
    loop.current_tool = i;
    if (buttons & BUTTON_LEFT) loop.left_tool = i;
    else loop.right_tool = i;
}

// ---- Command bar ----

static void grey_rect(FrameBuffer& buf, int x, int w, int level) { draw_rect(buf, x, 426, w, 14, level, level, level); }
static void grey_text(FrameBuffer& buf, int x, int y, const char* text, int level) {
    draw_text(buf, x, y, text, level, level, level, 255);
}

void draw_command_bar(FrameBuffer& buf) {
    const ServerSession& user = server_session;
    const CurrentSave& save = current_save;

    grey_rect(buf, 1, 16, 255);
    draw_icon(buf, 4, 428, GLYPH_OPEN, 255, 255, 255);

    int level = save.is_online ? 255 : 128;
    grey_rect(buf, 19, 16, level);
    draw_icon(buf, 23, 428, GLYPH_RELOAD, level, level, level);

    level = user.logged_in ? 255 : 128;
    grey_rect(buf, 37, 150, level);
    draw_icon(buf, 40, 428, GLYPH_SAVE, level, level, level);
    grey_text(buf, 58, 430, save.save_name[0] ? save.save_name : "[untitled simulation]", level);
    if (save.is_online && save.is_own) draw_dotted_vline(buf, 55, 427, 12, level, level, level, 255);

    level = user.logged_in && save.is_online ? 255 : 128;
    grey_rect(buf, 189, 176, level);
    draw_icon(buf, 192, 428, GLYPH_TAGS, level, level, level);
    if (save.save_tags[0]) draw_text_clipped(buf, 210, 430, 154, save.save_tags, level, level, level, 255);
    else grey_text(buf, 210, 430, "[no tags set]", level);

    grey_rect(buf, 367, 16, 255);
    draw_icon(buf, 371, 428, GLYPH_PAGE, 255, 255, 255);

    grey_rect(buf, 385, 91, 255);
    draw_icon(buf, 388, 429, GLYPH_KEY, 255, 255, 255);
    grey_text(buf, 406, 430, user.logged_in ? user.user_name : "[sign in]", 255);

    if (!paused) {
        draw_icon(buf, 496, 428, GLYPH_PAUSE, 255, 255, 255);
        grey_rect(buf, 494, 14, 255);
    } else {
        for (int y = 426; y <= 440; y++)
            for (int x = 494; x <= 508; x++) buf.pixels[y * FB_W + x] = 0xFFFFFF;
        draw_icon(buf, 496, 428, GLYPH_PAUSE, 0, 0, 0);
    }

    switch (display_mode) {
    case DisplayMode::Velocity: draw_icon(buf, 481, 429, GLYPH_VELOCITY, 128, 160, 255); break;
    case DisplayMode::Pressure: draw_icon(buf, 481, 429, GLYPH_PRESSURE, 255, 212, 32); break;
    case DisplayMode::Persistent: draw_icon(buf, 481, 429, GLYPH_PERSISTENT, 212, 212, 212); break;
    case DisplayMode::Fire:
        draw_icon(buf, 481, 429, GLYPH_FLAME, 255, 0, 0);
        draw_icon(buf, 481, 429, GLYPH_FLAME_CORE, 255, 255, 64);
        break;
    default: break;
    }
    grey_rect(buf, 478, 14, 255);

    if (user.is_admin) {
        draw_icon(buf, 463, 428, GLYPH_PYRAMID_FILL, 0, 32, 0);
        draw_icon(buf, 463, 428, GLYPH_PYRAMID, 0, 255, 127);
    } else if (cpu_is_amd) {
        draw_icon(buf, 465, 429, GLYPH_ANGULAR_ARROW, 0, 230, 153);
    }
}

void menu_draw(FrameBuffer& buf) {
    for (int i = 0; i < TOOL_COUNT; i++) draw_palette_item(buf, i, loop.left_tool, loop.right_tool, tool_colour(i));
    draw_command_bar(buf);
}

// ---- The band kept as drawn pixels ----

// Everything the palette and the command bar are drawn from (the tools' colours are fixed); while it stays
// the same, so does the band. Zeroed whole before it is filled, so that two compare equal byte for byte.
struct BandInputs {
    int left_tool, right_tool, mode;
    bool paused, online, own, logged_in, admin, amd;
    char save_name[sizeof CurrentSave::save_name];
    char save_tags[sizeof CurrentSave::save_tags];
    char user_name[sizeof ServerSession::user_name];
};

static void read_band_inputs(BandInputs& in) {
    std::memset(&in, 0, sizeof in);
    in.left_tool = loop.left_tool;
    in.right_tool = loop.right_tool;
    in.mode = (int)display_mode;
    in.paused = paused;
    in.online = current_save.is_online;
    in.own = current_save.is_own;
    in.logged_in = server_session.logged_in;
    in.admin = server_session.is_admin;
    in.amd = cpu_is_amd;
    // (whole fields: bytes after a terminator can only cause a needless fresh draw)
    std::memcpy(in.save_name, current_save.save_name, sizeof in.save_name);
    std::memcpy(in.save_tags, current_save.save_tags, sizeof in.save_tags);
    std::memcpy(in.user_name, server_session.user_name, sizeof in.user_name);
}

constexpr int BAND_WORDS = FB_W * (FB_H - SIM_H);
static uint32_t band_pixels[BAND_WORDS];
static BandInputs band_drawn_from;
static bool band_kept;

void menu_draw_band(FrameBuffer& buf) {
    BandInputs now;
    read_band_inputs(now);
    uint32_t* band = buf.pixels + SIM_H * FB_W;
    if (band_kept && std::memcmp(&now, &band_drawn_from, sizeof now) == 0) {
        std::memcpy(band, band_pixels, sizeof band_pixels);
        return;
    }
    std::memset(band, 0, sizeof band_pixels);
    menu_draw(buf);
    std::memcpy(band_pixels, band, sizeof band_pixels);
    band_drawn_from = now;
    band_kept = true;
}

// ---- Hover and tool tips ----

static void tip_rise() {
    if (loop.tip_timer < FADE_FRAMES) loop.tip_timer++;
}
static void tip_fall() {
    if (loop.tip_timer > 0) loop.tip_timer--;
}

// Hint of the command-bar button under window x, or -1; the first matching row wins.
static int command_bar_tip(int mx, int s) {
    const ServerSession& user = server_session;
    const CurrentSave& save = current_save;
    auto within = [mx, s](int lo, int hi) { return mx >= lo * s && mx <= hi * s; };
    if (within(189, 365) && user.logged_in && save.is_online) return save.is_own ? 257 : 256;
    if (mx >= 367 * s && mx < 383 * s) return 266;
    if (within(37, 187) && user.logged_in) return save.is_online && save.is_own && mx <= 55 * s ? 258 : 259;
    if (within(385, 476)) return user.is_admin ? 268 : user.logged_in ? 261 : 260;
    if (within(1, 17)) return 262;
    if (within(494, 509)) return paused ? 264 : 263;
    if (within(476, 491)) return 267;
    if (within(19, 35) && save.is_online) return 265;
    return -1;
}

void menu_hover(int wx, int wy) {
    int s = screen_scale;
    int id = -1;
    if (wy >= PALETTE_Y * s && wy < COMMAND_BAR_Y * s) {
        int i = (wy / s - PALETTE_Y) / 20 + ((wx / s) / 32) * 2;
        if (i >= 0 && i < TOOL_COUNT) id = i;
    } else if (wy >= COMMAND_BAR_Y * s) {
        id = command_bar_tip(wx, s);
    }
    if (id < 0) {
        tip_fall();
        return;
    }
    loop.tip_id = id;
    tip_rise();
}

static const char* const COMMAND_TIPS[] = {
    "Add simulation tags.",                                   // 256
    "Add and remove simulation tags.",
    "Save the simulation under the current name.",
    "Save the simulation under a new name.",
    "Sign into the Simulation Server.",                       // 260
    "Sign into the Simulation Server under a new name.",
    "Find & open a simulation",
    "Pause the simulation",
    "Resume the simulation",
    "Reload the simulation",                                  // 265
    "Erase all particles and walls",
    "Change display mode",
    "Annuit C\245ptis",
    "Click-and-drag to specify a rectangle to copy (right click = cancel).",   // 269
};

const char* tool_tip_text(int tip_id) {
    if (tip_id >= 0 && tip_id < TOOL_COUNT) return tool_tip(tip_id);
    if (tip_id >= 256 && tip_id <= TIP_COPY_HINT) return COMMAND_TIPS[tip_id - 256];
    return nullptr;
}

void menu_draw_tip(FrameBuffer& buf) {
    if (loop.tip_timer == 0) return;
    const char* text = tool_tip_text(loop.tip_id);
    if (!text) return;
    int a = 5 * loop.tip_timer;
    if (loop.tip_id == TIP_COPY_HINT) draw_text(buf, 16, 360, text, 255, 216, 32, a);
    else draw_text(buf, 16, 360, text, 255, 255, 255, a);
}

// ---- Command-bar clicks ----

// Empties the whole simulation: signs, air, walls and charges, particles, the server identity, trails and
// glow. The pause state, the display mode and the tools are kept.
static void clear_everything() {
    simulation_reset();
    current_save_clear_identity();
    clear_fire_and_trails();
}

void menu_click() {
    unsigned b = loop.buttons;
    if (b == 0 || loop.stroke_button != 0 || loop.mouse_y < COMMAND_BAR_Y || loop.mouse_y >= FB_H) return;
    int x = loop.mouse_x;
    bool fresh = loop.prev_buttons == 0;
    const ServerSession& user = server_session;
    CurrentSave& save = current_save;

    if (x >= 189 && x <= 365 && user.logged_in && save.is_online) menu_actions.tag_dialog();
    if (x >= 367 && x <= 383 && fresh) {
        undo_begin();
        clear_everything();
        if (undo_commit("Clear")) last_session_changed();
    }
    if (x >= 385 && x <= 476) {
        menu_actions.login_dialog();
        if (user.logged_in) menu_actions.write_preferences();
    }
    if (x >= 37 && x <= 187 && user.logged_in) {
        if (save.is_online && save.is_own && x <= 55) menu_actions.save_to_server();
        else if (menu_actions.save_dialog() != 0) menu_actions.save_to_server();
        wait_for_release();
        loop.buttons = b = 0;
    }
    if (x >= 1 && x <= 17) {
        menu_actions.server_browser();
        clear_fire_and_trails();
    }
    if (x >= 19 && x <= 35 && save.is_online && save.last_save)
        menu_actions.reload_save(save.last_save, save.last_save_size);
    if (x >= 476 && x <= 491 && fresh && b != 0) {
        if (b & BUTTON_LEFT) set_display_mode(next_display_mode(display_mode, 1));
        if (b & (BUTTON_MIDDLE | BUTTON_RIGHT)) set_display_mode(next_display_mode(display_mode, -1));
        menu_actions.write_preferences();
    }
    if (x >= 494 && x <= 509 && fresh && b != 0) paused = !paused;
}
