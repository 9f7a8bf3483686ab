// The palette, the command bar, the tool tips and the command-bar clicks.
#include "app/menu.h"
#include <cmath>
#include <cstring>
#include "app/last_session.h"
#include "app/loop_state.h"
#include "sim/tools.h"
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

// ---- The command-bar actions: no-ops until app_startup points them at the real screens (and tests at
// recorders) ----

static void hook_server_browser() {}
static void hook_reload_save(const unsigned char*, int) {}
// Returning 0 counts as a cancelled dialog, so button_press does not go on to save_to_server while
// this hook is in place.
static int hook_save_dialog() { return 0; }
static void hook_save_to_server() {}
static void hook_tag_dialog() {}
static void hook_login_dialog() {}
static void hook_write_preferences() {}

// The initialisers are matched to MenuActions by position, so they must stay in the order of its
// fields. Several hooks share the signature void(), and swapping two of those would still compile.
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

// Casting to unsigned turns a negative coordinate into a huge value, so one comparison per axis
// rejects both sides. A pixel outside the buffer is dropped silently.
static inline void put(FrameBuffer& buf, int x, int y, uint32_t c) {
    if ((unsigned)x < (unsigned)FB_W && (unsigned)y < (unsigned)FB_H) buf.pixels[y * FB_W + x] = c;
}

// One-glyph string drawn like any text.
static void draw_icon(FrameBuffer& buf, int x, int y, unsigned char code, int r, int g, int b) {
    const char text[2] = {(char)code, '\0'};
    draw_text(buf, x, y, text, r, g, b, 255);
}

// Odd rows are empty and even rows light every second column, shifted by one from one even row to
// the next. Row 2 has k / 2 = 1 and lights columns 2, 4, 6; row 4 has k / 2 = 2 and lights 1, 3,
// 5.
static bool dot_at(int s, int k) {
    if (k % 2 == 0) return false;
    int first = (k / 2) % 2 == 0 ? 1 : 2;
    return s >= first && (s - first) % 2 == 0;
}

// Colour of swatch column s (1..26), row k (1..14) of a tool, before the glyphs and the cross.
static uint32_t swatch_pixel(Swatch swatch, int s, int k, uint32_t c) {
    switch (swatch) {
    // The tool's colour shows only where row and column are both even, which leaves single pixels
    // between grey lines.
    case Swatch::Grid:
        return k % 2 == 1 || s % 2 == 1 ? GREY : c;
    case Swatch::Diagonal: {
        // The edge moves one column right per row, from column 6 in row 1 to column 19 in row 14.
        // Even rows are solid up to it and black beyond. Odd rows light even columns up to it and
        // odd columns after it: row 3 has its edge at 8, so it lights 2, 4, 6, 8 and then 9, 11
        // and on to 25.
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
        // Columns 1 to 12 are dotted, column 13 stays black as a gap, and 14 to 26 are solid.
        if (s <= 12) return dot_at(s, k) ? c : 0;
        return s >= 14 ? c : 0;
    case Swatch::Plain:
        break;
    }
    return c;
}

// The layers go down in a fixed order: swatch, glyphs, cross, name, selection frame. Each later
// layer covers the earlier ones where they meet. The index addresses PALETTE_SLOTS and TOOLS
// alike, without a check, so it must be a valid tool index.
void draw_palette_item(FrameBuffer& buf, int index, int left_tool, int right_tool, uint32_t colour) {
    const int x0 = PALETTE_SLOTS[index].x, y0 = PALETTE_SLOTS[index].y;
    const Tool& tool = TOOLS[index];
    for (int k = 1; k <= 14; k++)
        for (int s = 1; s <= 26; s++) put(buf, x0 + 2 + s, y0 + 2 + k, swatch_pixel(tool.swatch, s, k, colour));
    if (index == TOOL_STREAMLINE) {
        draw_icon(buf, x0 + 6, y0 + 5, GLYPH_BULLET, 255, 255, 255);
        // One cosine wave, begun at column 9 to the right of the bullet. The cast truncates toward
        // zero, so the offset stays within -3 to 3: column 9 gives 3.9 * cos(2.7), about -3.5, and
        // lands on row y0 + 7.
        for (int s = 9; s <= 26; s++)
            put(buf, x0 + 2 + s, y0 + 10 + (int)(3.9f * std::cos(0.3f * (float)s)), 0xFFFFFF);
    } else if (index == TOOL_SIGN) {
        draw_icon(buf, x0 + 11, y0 + 5, GLYPH_SIGN_FILL, 32, 64, 128);
        draw_icon(buf, x0 + 11, y0 + 5, GLYPH_SIGN, 255, 255, 255);
    }
    if (tool_erases(index)) {
        // Two diagonals, each two pixels wide, cross over eight rows. At t = 0 they cover x0 + 12,
        // 13 and x0 + 19, 20; at t = 7 they have changed sides.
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
        // A weighted brightness picks white text on dark swatches and black on bright ones. Pure
        // red gives 510 and gets white, pure green gives 765 and gets black, and white gives 1530
        // and gets black.
        int level = b + 2 * r + 3 * g < 544 ? 255 : 0;
        draw_text(buf, x0 + 16 - text_width(name) / 2, y0 + 6, name, level, level, level, 255);
    }
    // Zero means no frame. Nothing here erases an old frame, so the slot has to be cleared before
    // it is redrawn with another selection; menu_draw_band does that for the whole band.
    uint32_t frame = 0;
    bool left = index == left_tool, right = index == right_tool;
    if (left && right) frame = 0xFF00FF;
    else if (left) frame = RED;
    else if (right) frame = 0x0000FF;
    if (frame)
        draw_rect_inclusive(buf, x0 + 1, y0 + 1, SLOT_W - 3, SLOT_H - 3, (int)(frame >> 16), (int)(frame >> 8) & 0xFF,
                            (int)frame & 0xFF);
}

int palette_index_at(int x, int y) {
    for (int i = 0; i < TOOL_COUNT; i++) {
        const Slot& s = PALETTE_SLOTS[i];
        // The far edges are excluded, so slots that touch do not both claim the pixel where they
        // meet.
        if (x >= s.x && x < s.x + SLOT_W && y >= s.y && y < s.y + SLOT_H) return i;
    }
    return -1;
}

void palette_press(int x, int y, unsigned buttons) {
    // A stroke dragged down over the palette must not change the tool it is painting with.
    if (loop.stroke_button != 0 || buttons == 0) return;
    int i = palette_index_at(x, y);
    if (i < 0) return;
    loop.current_tool = i;
    // The left button wins when several are held: only left_tool changes then.
    if (buttons & BUTTON_LEFT) loop.left_tool = i;
    else loop.right_tool = i;
}

// ---- Command bar ----

// The button's frame in grey `level`.
static void button_frame(FrameBuffer& buf, const BarButton& b, int level) {
    draw_rect_inclusive(buf, b.x, BAR_FRAME_Y, b.w, BAR_FRAME_H, level, level, level);
}
static void button_icon(FrameBuffer& buf, const BarButton& b, unsigned char glyph, int r, int g, int b_) {
    draw_icon(buf, b.icon_x, b.icon_y, glyph, r, g, b_);
}
static void grey_text(FrameBuffer& buf, int x, const char* text, int level) {
    draw_text(buf, x, BAR_TEXT_Y, text, level, level, level, 255);
}

// The icon of the display mode on its button.
static void draw_display_mode_icon(FrameBuffer& buf, const BarButton& b) {
    // Modes without a case leave the button's frame empty. The fire icon is two glyphs, and the
    // core has to follow the flame so that it lies on top.
    switch (display_mode) {
    case DisplayMode::Velocity: button_icon(buf, b, GLYPH_VELOCITY, 128, 160, 255); break;
    case DisplayMode::Pressure: button_icon(buf, b, GLYPH_PRESSURE, 255, 212, 32); break;
    case DisplayMode::Persistent: button_icon(buf, b, GLYPH_PERSISTENT, 212, 212, 212); break;
    case DisplayMode::Fire:
        button_icon(buf, b, GLYPH_FLAME, 255, 0, 0);
        button_icon(buf, b, GLYPH_FLAME_CORE, 255, 255, 64);
        break;
    default: break;
    }
}

// One button, lit (255) where it acts in this state and grey (128) where it does not.
static void draw_bar_button(FrameBuffer& buf, const BarButton& b) {
    const ServerSession& user = server_session;
    const CurrentSave& save = current_save;
    int level = 255;
    switch (b.command) {
    case Command::Open:
        button_frame(buf, b, 255);
        button_icon(buf, b, GLYPH_OPEN, 255, 255, 255);
        break;
    case Command::Reload:
        level = save.is_online ? 255 : 128;
        button_frame(buf, b, level);
        button_icon(buf, b, GLYPH_RELOAD, level, level, level);
        break;
    case Command::Save:
        level = user.logged_in ? 255 : 128;
        button_frame(buf, b, level);
        button_icon(buf, b, GLYPH_SAVE, level, level, level);
        grey_text(buf, b.text_x, save.save_name[0] ? save.save_name : "[untitled simulation]", level);
        // The dotted line stands at the column where button_press splits the button: a press up to
        // it saves straight to the server, and one beyond it opens the dialog. It appears only for
        // the user's own online save, the one case with two halves.
        if (save.is_online && save.is_own)
            draw_dotted_vline(buf, QUICK_SAVE_LAST, BAR_FRAME_Y + 1, BAR_FRAME_H - 2, level, level, level, 255);
        break;
    case Command::Tags:
        level = user.logged_in && save.is_online ? 255 : 128;
        button_frame(buf, b, level);
        button_icon(buf, b, GLYPH_TAGS, level, level, level);
        if (save.save_tags[0])
            draw_text_clipped(buf, b.text_x, BAR_TEXT_Y, TAGS_TEXT_WIDTH, save.save_tags, level, level, level, 255);
        else grey_text(buf, b.text_x, "[no tags set]", level);
        break;
    case Command::Clear:
        button_frame(buf, b, 255);
        button_icon(buf, b, GLYPH_PAGE, 255, 255, 255);
        break;
    case Command::SignIn:
        button_frame(buf, b, 255);
        button_icon(buf, b, GLYPH_KEY, 255, 255, 255);
        grey_text(buf, b.text_x, user.logged_in ? user.user_name : "[sign in]", 255);
        break;
    case Command::DisplayMode:
        draw_display_mode_icon(buf, b);
        button_frame(buf, b, 255);
        break;
    case Command::Pause:
        if (!paused) {
            button_icon(buf, b, GLYPH_PAUSE, 255, 255, 255);
            button_frame(buf, b, 255);
        } else {
            // While paused the button is inverted: a white block with a black glyph. The loops
            // include both end columns and rows and write pixels directly, without the bounds test
            // of put, so the button must lie inside the buffer.
            for (int y = BAR_FRAME_Y; y <= BAR_FRAME_Y + BAR_FRAME_H; y++)
                for (int x = b.x; x <= b.x + b.w; x++) buf.pixels[y * FB_W + x] = 0xFFFFFF;
            button_icon(buf, b, GLYPH_PAUSE, 0, 0, 0);
        }
        break;
    }
}

void draw_command_bar(FrameBuffer& buf) {
    for (const BarButton& b : COMMAND_BAR) draw_bar_button(buf, b);
    // The administrator mark takes precedence; the two marks are never drawn together.
    if (server_session.is_admin) {
        draw_icon(buf, ADMIN_MARK_X, ADMIN_MARK_Y, GLYPH_PYRAMID_FILL, 0, 32, 0);
        draw_icon(buf, ADMIN_MARK_X, ADMIN_MARK_Y, GLYPH_PYRAMID, 0, 255, 127);
    } else if (cpu_is_amd) {
        draw_icon(buf, AMD_MARK_X, AMD_MARK_Y, GLYPH_ANGULAR_ARROW, 0, 230, 153);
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
    // Any new state that the palette or the bar is drawn from must be added here and in
    // read_band_inputs. Otherwise menu_draw_band sees no difference and keeps copying back the
    // outdated pixels.
    int left_tool, right_tool, mode;
    bool paused, online, own, logged_in, admin, amd;
    char save_name[sizeof CurrentSave::save_name];
    char save_tags[sizeof CurrentSave::save_tags];
    char user_name[sizeof ServerSession::user_name];
};

static void read_band_inputs(BandInputs& in) {
    // This also zeroes any padding between the fields, which memcmp in menu_draw_band compares
    // along with them.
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

// The rows from SIM_H down are full width and contiguous in the buffer, so the band can be cleared
// and copied as a single block.
constexpr int BAND_WORDS = FB_W * (FB_H - SIM_H);
static uint32_t band_pixels[BAND_WORDS];
static BandInputs band_drawn_from;
// False until the first draw, so that the zeroed band_drawn_from is not taken for a real match
// with an empty band_pixels.
static bool band_kept;

// Both paths overwrite every row of the band, so anything meant to lie on top of it must be drawn
// after this call.
void menu_draw_band(FrameBuffer& buf) {
    BandInputs now;
    read_band_inputs(now);
    uint32_t* band = buf.pixels + SIM_H * FB_W;
    if (band_kept && std::memcmp(&now, &band_drawn_from, sizeof now) == 0) {
        std::memcpy(band, band_pixels, sizeof band_pixels);
        return;
    }
    // The drawing sets only some of the pixels. Without the clear, an old selection frame or the
    // tail of a longer save name would stay visible and be kept in band_pixels.
    std::memset(band, 0, sizeof band_pixels);
    menu_draw(buf);
    std::memcpy(band_pixels, band, sizeof band_pixels);
    band_drawn_from = now;
    band_kept = true;
}

// ---- Hover and tool tips ----

static void tip_rise() {
    // The timer stops at FADE_FRAMES, 51, where menu_draw_tip's 5 * timer reaches exactly 255,
    // full opacity.
    if (loop.tip_timer < FADE_FRAMES) loop.tip_timer++;
}
static void tip_fall() {
    if (loop.tip_timer > 0) loop.tip_timer--;
}

// The hint of button b in this state, for the pointer at window column mx (scale s); -1 where it has none.
static int button_hint(const BarButton& b, int mx, int s) {
    const ServerSession& user = server_session;
    const CurrentSave& save = current_save;
    switch (b.command) {
    case Command::Open: return tip_of(Hint::Open);
    case Command::Reload: return save.is_online ? tip_of(Hint::Reload) : -1;
    case Command::Save:
        if (!user.logged_in) return -1;
        // The pointer is in window pixels here, so the dividing column is multiplied by the scale,
        // whereas button_press compares frame-buffer columns.
        return tip_of(save.is_online && save.is_own && mx <= QUICK_SAVE_LAST * s ? Hint::QuickSave : Hint::SaveAs);
    case Command::Tags:
        if (!(user.logged_in && save.is_online)) return -1;
        return tip_of(save.is_own ? Hint::EditTags : Hint::AddTags);
    case Command::Clear: return tip_of(Hint::Clear);
    case Command::SignIn:
        // The administrator test comes first, because the logged-in test would otherwise hide that
        // hint.
        return tip_of(user.is_admin ? Hint::Admin : user.logged_in ? Hint::SignInAgain : Hint::SignIn);
    case Command::DisplayMode: return tip_of(Hint::DisplayMode);
    case Command::Pause: return tip_of(paused ? Hint::Resume : Hint::Pause);
    }
    return -1;
}

// The hint of the command-bar button under window column mx, or -1: the first button answering to the
// column whose hint applies in this state.
static int command_bar_tip(int mx, int s) {
    for (const BarButton& b : COMMAND_BAR) {
        // The first column is always included; the last one is left out for buttons with
        // tip_stops_short set.
        const bool within = mx >= b.hit_first * s && (b.tip_stops_short ? mx < b.hit_last * s : mx <= b.hit_last * s);
        if (!within) continue;
        const int hint = button_hint(b, mx, s);
        // A button without a hint in this state does not end the search, so a later button
        // covering the same column can still answer.
        if (hint >= 0) return hint;
    }
    return -1;
}

void menu_hover(int wx, int wy) {
    const int s = screen_scale;
    // The palette is tried first and needs frame-buffer pixels, hence the division. Only a miss
    // there falls through to the command bar, which takes the undivided column.
    int id = wy >= PALETTE_Y * s ? palette_index_at(wx / s, wy / s) : -1;
    if (id < 0 && wy >= COMMAND_BAR_Y * s) id = command_bar_tip(wx, s);
    if (id < 0) {
        // tip_id is left as it was, so the last text stays readable while it fades out. Moving
        // straight to another item swaps the text at once and the timer keeps rising.
        tip_fall();
        return;
    }
    loop.tip_id = id;
    tip_rise();
}

static const HintRow* hint_row(int tip_id) {
    // Hint ids are the row number in HINTS plus TIP_HINT_BASE; an id outside that range gives
    // nullptr.
    const int h = tip_id - TIP_HINT_BASE;
    return h >= 0 && h < HINT_COUNT ? &HINTS[h] : nullptr;
}

const char* tool_tip_text(int tip_id) {
    if (tip_id >= 0 && tip_id < TOOL_COUNT) return tool_tip(tip_id);
    const HintRow* hint = hint_row(tip_id);
    if (!hint) return nullptr;
    if (hint->hint == Hint::BrushRadius) {
        // The radius is formatted anew on each call into one shared buffer, so the pointer
        // returned for this hint shows the new text after the next such call. The hint's text
        // serves as the format and must take exactly one int.
        static char radius[32];
        std::snprintf(radius, sizeof radius, hint->text, loop.brush_radius);
        return radius;
    }
    return hint->text;
}

void menu_draw_tip(FrameBuffer& buf) {
    if (loop.tip_timer == 0) return;
    const char* text = tool_tip_text(loop.tip_id);
    if (!text) return;
    const HintRow* hint = hint_row(loop.tip_id);
    const uint32_t c = hint ? hint->colour : 0xFFFFFF;
    draw_text(buf, TIP_X, TIP_Y, text, (int)(c >> 16), (int)(c >> 8) & 0xFF, (int)c & 0xFF, 5 * loop.tip_timer);
}

// ---- Command-bar clicks ----

// Empties the whole simulation: signs, air, walls and charges, particles, the server identity, trails and
// glow. The pause state, the display mode and the tools are kept.
static void clear_everything() {
    simulation_reset();
    current_save_clear_identity();
    clear_fire_and_trails();
}

// What a press at column x does to button b; `fresh` when no button was held the frame before. Returns false
// when the buttons count as released for the rest of the frame (after a save).
static bool button_press(const BarButton& b, int x, unsigned buttons, bool fresh) {
    // These are references to the live globals, so state changed by a dialog is seen by the lines
    // after it.
    const ServerSession& user = server_session;
    CurrentSave& save = current_save;
    switch (b.command) {
    case Command::Open:
        menu_actions.server_browser();
        clear_fire_and_trails();
        break;
    case Command::Reload:
        // Both conditions are needed: being online does not by itself show that there are bytes to
        // reload.
        if (save.is_online && save.last_save) menu_actions.reload_save(save.last_save, save.last_save_size);
        break;
    case Command::Save:
        if (!user.logged_in) break;
        if (save.is_online && save.is_own && x <= QUICK_SAVE_LAST) menu_actions.save_to_server();
        else if (menu_actions.save_dialog() != 0) menu_actions.save_to_server();
        // The buttons are awaited here and then reported as released, so menu_click clears
        // loop.buttons and the same press cannot act again. This runs after a cancelled dialog
        // too.
        wait_for_release();
        return false;
    case Command::Tags:
        if (user.logged_in && save.is_online) menu_actions.tag_dialog();
        break;
    case Command::Clear:
        // The action runs on every frame while a button is held; without this test one long press
        // would clear again and again.
        if (!fresh) break;
        // The clear sits between undo_begin and undo_commit so that it becomes one undo step, and
        // the session is marked as changed only when the commit reports true.
        undo_begin();
        clear_everything();
        if (undo_commit("Clear")) last_session_changed();
        break;
    case Command::SignIn:
        menu_actions.login_dialog();
        // Read after the dialog has returned, so a sign-in that just succeeded counts and the
        // preferences are written.
        if (user.logged_in) menu_actions.write_preferences();
        break;
    case Command::DisplayMode:
        if (!fresh) break;
        // Left steps forward, middle and right step back. The two tests are independent, so a
        // press with both kinds of button takes both steps.
        if (buttons & BUTTON_LEFT) set_display_mode(next_display_mode(display_mode, 1));
        if (buttons & (BUTTON_MIDDLE | BUTTON_RIGHT)) set_display_mode(next_display_mode(display_mode, -1));
        menu_actions.write_preferences();
        break;
    case Command::Pause:
        // Only a fresh press toggles; a held button would otherwise flip the pause on every frame.
        if (fresh) paused = !paused;
        break;
    }
    return true;
}

void menu_click() {
    if (loop.buttons == 0 || loop.stroke_button != 0 || loop.mouse_y < COMMAND_BAR_Y || loop.mouse_y >= FB_H) return;
    const int x = loop.mouse_x;
    // Adding a second button while one is already down is not fresh, since prev_buttons is then
    // not zero.
    const bool fresh = loop.prev_buttons == 0;
    for (const BarButton& b : COMMAND_BAR) {
        // Both end columns belong to the button. The loop does not stop at the first match, so
        // buttons whose ranges overlapped would all act on one press.
        if (x < b.hit_first || x > b.hit_last) continue;
        if (!button_press(b, x, loop.buttons, fresh)) {
            // The frame loop keeps this as the next frame's prev_buttons, so the next press counts
            // as fresh.
            loop.buttons = 0;
            return;
        }
    }
}
