// The local save dialog: one name field over the darkened screen, Enter or the Save bar to keep it, Escape to
// leave; then the replace question and the write.
#include "screens/local_save_dialog.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "gfx/draw.h"
#include "gfx/font.h"
#include "io/local_library.h"
#include "format/save_format.h"
#include "net/current_save.h"
#include "platform/platform.h"
#include "sim/particles.h"
#include "ui/message_box.h"
#include "ui/modal.h"
#include "ui/text_field.h"

namespace {

void draw_dialog(FrameBuffer& buf, const TextField& field) {
    draw_rect_inclusive(buf, 176, 160, 192, 64, 192, 192, 192);
    clear_rect(buf, 176, 160, 192, 64);   // x 177..367, y 161..223
    draw_text(buf, 184, 168, "Save on this computer as:", 255, 255, 255, 255);
    draw_glyph(buf, 186, 183, 0x82, 192, 192, 192, 255);
    draw_rect_inclusive(buf, 184, 180, 176, 16, 192, 192, 192);
    text_field_draw(buf, field);
    draw_text(buf, 181, 213, "Save", 255, 255, 255, 255);
    draw_rect_inclusive(buf, 176, 208, 192, 16, 192, 192, 192);
}

bool on_confirm(const MouseState& m) {
    return (m.x >= 185 && m.x <= 198 && m.y >= 182 && m.y <= 195) ||
           (m.x >= 176 && m.x <= 367 && m.y >= 208 && m.y <= 223);
}

enum class DialogKey { Stay, Confirm, Leave };

// The queued keys in order, into the field, up to Enter (keep) or an Escape with the field unfocused (leave);
// an Escape in the focused field only unfocuses it.
DialogKey dialog_keys(TextField& field) {
    while (next_key()) {
        text_field_key(field);
        if (key_is_enter(input.key_sym)) return DialogKey::Confirm;
        if (input.key_sym != KEY_ESCAPE) continue;
        if (!field.focused) return DialogKey::Leave;
        field.focused = false;
    }
    return DialogKey::Stay;
}

// The name typed, or empty when the dialog was left. The field starts with `offered`, selected, so that
// typing replaces it.
std::string ask_name(FrameBuffer& buf, const std::string& offered) {
    wait_for_release();
    TextField field;
    text_field_init(field, 201, 185, 158, "[simulation name]", offered.c_str(), true);
    text_field_select_all(field);
    darken_screen(buf);
    unsigned prev = 0;
    DialogKey key = DialogKey::Stay;
    while (key == DialogKey::Stay) {
        if (poll_events()) break;
        MouseState m = read_mouse();
        draw_dialog(buf, field);
        present_modal(buf);
        text_field_pointer(m.x, m.y, m.buttons, field);
        key = fresh_press(m.buttons, prev) && on_confirm(m) ? DialogKey::Confirm : dialog_keys(field);
        prev = m.buttons;
    }
    wait_for_release();
    if (key != DialogKey::Confirm) return "";
    std::string name = field.text;
    if (name.size() > (size_t)LOCAL_NAME_MAX) name.resize(LOCAL_NAME_MAX);
    return name;
}

// Writes the whole simulation area under name; false after showing why not.
bool write_simulation(FrameBuffer& buf, const std::string& name) {
    int length = 0;
    uint8_t* bytes = save_write(0, 0, SIM_W, SIM_H, &length);
    if (!bytes) {
        error_box(buf, 0, "Zubrik could not compress the simulation, so nothing was saved. Try again.");
        return false;
    }
    std::string error;
    bool ok = local_save_write(name, bytes, length, &error);
    std::free(bytes);
    if (!ok) error_box(buf, 0, error.c_str());
    return ok;
}

// Asks for the name (again after a failed write, holding what was typed) until the simulation is kept or the
// dialog is left. The name kept, or empty.
std::string keep_under_a_name(FrameBuffer& buf) {
    std::string offered = current_save.save_name;
    for (;;) {
        std::string name = ask_name(buf, offered);
        if (name.empty()) return "";
        bool own_name = name == current_save.save_name;
        if (!own_name && local_save_exists(name) &&
            !confirm_box(buf, "Replace the kept simulation?", name.c_str(), "Replace"))
            return "";
        if (write_simulation(buf, name)) return name;
        offered = name;
    }
}

}  // namespace

bool local_save_dialog(FrameBuffer& buf, std::string* saved_as) {
    std::string name = keep_under_a_name(buf);
    if (name.empty()) return false;
    // A local simulation now goes by that name; an online one keeps its server identity.
    if (!current_save.is_online) std::snprintf(current_save.save_name, SAVE_NAME_SIZE, "%s", name.c_str());
    *saved_as = name;
    return true;
}
