// The save dialog: name field, thumbnail preview at one quarter, and the CurrentSave changes of a confirmed name.
#include "screens/save_dialog.h"

#include <cstdlib>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/font.h"
#include "format/thumbnail.h"
#include "net/current_save.h"
#include "platform/platform.h"
#include "ui/modal.h"
#include "ui/text_field.h"

namespace {

// The identity before and after the last confirmed dialog, until the upload that follows takes it.
SaveIdentity before_dialog, after_dialog;
// Set by confirm and cleared by take_identity_before_save; a cancelled dialog leaves it as it was.
bool dialog_pending = false;

void draw_dialog(FrameBuffer& buf, const TextField& field, const uint8_t* preview, int preview_length) {
    draw_rect_inclusive(buf, 176, 110, 192, 164, 192, 192, 192);
    clear_rect(buf, 176, 110, 192, 164);   // x 177..367, y 111..273
    draw_text(buf, 184, 118, "New simulation name:", 255, 255, 255, 255);
    draw_glyph(buf, 186, 133, GLYPH_SAVE, 192, 192, 192, 255);
    draw_rect_inclusive(buf, 184, 130, 176, 16, 192, 192, 192);
    text_field_draw(buf, field);
    draw_rect_inclusive(buf, 202, 152, 139, 99, 128, 128, 128);
    if (preview) thumb_draw(preview, preview_length, false, buf, 204, 154, 4);
    draw_text(buf, 181, 263, "Save simulation", 255, 255, 255, 255);
    draw_rect_inclusive(buf, 176, 258, 192, 16, 192, 192, 192);
}

// Hit areas are the save icon and the bottom bar; bounds are inclusive, so the 192-wide bar at 176
// ends at 367.
bool on_confirm(const MouseState& m) {
    return (m.x >= 185 && m.x <= 198 && m.y >= 132 && m.y <= 145) ||
           (m.x >= 176 && m.x <= 367 && m.y >= 258 && m.y <= 273);
}

// The confirmed name decides between saving in place and a new save.
int confirm(const char* text) {
    char name[SAVE_NAME_SIZE];
    size_t n = strnlen(text, SAVE_NAME_SIZE - 1);
    std::memcpy(name, text, n);
    name[n] = '\0';
    // An empty name leaves before current_save or the stored identities are touched, so it equals
    // a cancel.
    if (n == 0) return 0;
    CurrentSave& cs = current_save;
    // Has to precede the writes below, since this is what a failed upload restores.
    before_dialog = current_save_identity();
    int result = 1;
    // Own "castle" confirmed as "castle" gives 1 and keeps its id; somebody else's "castle" under
    // the same name gives 2, as does any changed name.
    if (std::strcmp(name, cs.save_name) != 0 || !cs.is_own) {
        cs.save_id[0] = '\0';
        cs.save_tags[0] = '\0';
        cs.save_author[0] = '\0';
        result = 2;
    }
    std::memcpy(cs.save_name, name, n + 1);
    cs.is_online = true;
    cs.is_own = true;
    // Taken after the last write, so that take_identity_before_save can tell whether current_save
    // has changed since.
    after_dialog = current_save_identity();
    dialog_pending = true;
    return result;
}

}  // namespace

SaveIdentity take_identity_before_save() {
    bool from_dialog = dialog_pending && same_identity(after_dialog, current_save_identity());
    // Cleared whether or not the identities matched, so before_dialog is handed out at most once
    // per confirmed dialog.
    dialog_pending = false;
    return from_dialog ? before_dialog : current_save_identity();
}

namespace {

// The name of the last confirmed dialog, offered again when its upload failed.
char confirmed_name[SAVE_NAME_SIZE];

enum class DialogKey { Stay, Confirm, Cancel };

// The queued keys in order, into the field, up to Enter (confirm) or an Escape with the field unfocused
// (cancel); an Escape in the focused field only unfocuses it.
DialogKey dialog_keys(TextField& field) {
    while (next_key()) {
        text_field_key(field);
        if (key_is_enter(input.key_sym)) return DialogKey::Confirm;
        if (input.key_sym != KEY_ESCAPE) continue;
        if (!field.focused) return DialogKey::Cancel;
        field.focused = false;
    }
    return DialogKey::Stay;
}

int run_dialog(FrameBuffer& buf, const char* name) {
    int preview_length = 0;
    uint8_t* preview = thumb_build(false, &preview_length);
    wait_for_release();

    TextField field;
    text_field_init(field, 201, 135, 158, "[simulation name]", name, true);
    darken_screen(buf);

    int result = 0;
    unsigned prev = 0;
    for (;;) {
        if (poll_events()) break;
        MouseState m = read_mouse();
        draw_dialog(buf, field, preview, preview_length);
        present_modal(buf);
        text_field_pointer(m.x, m.y, m.buttons, field);
        DialogKey key = fresh_press(m.buttons, prev) && on_confirm(m) ? DialogKey::Confirm : dialog_keys(field);
        prev = m.buttons;
        if (key == DialogKey::Confirm) {
            std::memset(confirmed_name, 0, sizeof confirmed_name);
            std::memcpy(confirmed_name, field.text, strnlen(field.text, SAVE_NAME_SIZE - 1));
            result = confirm(field.text);
        }
        if (key != DialogKey::Stay) break;
    }
    std::free(preview);
    return result;
}

}  // namespace

int save_dialog(FrameBuffer& buf) { return run_dialog(buf, current_save.save_name); }

int save_dialog_again(FrameBuffer& buf) { return run_dialog(buf, confirmed_name); }

bool save_dialog_pending() { return dialog_pending; }
