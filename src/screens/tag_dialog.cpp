// The tag dialog over the CurrentSave's tags, with a tag request behind its icons and its add row.
#include "screens/tag_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/font.h"
#include "net/current_save.h"
#include "net/server_reply.h"
#include "net/session.h"
#include "net/tags.h"
#include "platform/platform.h"
#include "screens/server_requests.h"
#include "ui/modal.h"
#include "ui/text_field.h"

namespace {

constexpr int VOTES_MAX = SAVE_TAGS_SIZE / 2;   // more tags than fit in save_tags

// The tags voted on in one opening of the dialog.
struct VoteList {
    char tags[VOTES_MAX][SAVE_TAGS_SIZE];
    int count;
};

VoteList voted_up, voted_down;

bool voted(const VoteList& list, const char* tag) {
    for (int i = 0; i < list.count; i++)
        if (std::strcmp(list.tags[i], tag) == 0) return true;
    return false;
}

void remember_vote(VoteList& list, const char* tag) {
    if (voted(list, tag) || list.count == VOTES_MAX) return;
    std::snprintf(list.tags[list.count++], SAVE_TAGS_SIZE, "%s", tag);
}

void draw_icon(FrameBuffer& buf, int x, int y, unsigned char back, int r, int g, int b, unsigned char front) {
    draw_glyph(buf, x, y, back, r, g, b, 255);
    draw_glyph(buf, x, y, front, 255, 255, 255, 255);
}

// An action picked by a click on a row, sent once the frame has been shown.
struct Pending {
    const RequestId* action;   // null when nothing was picked
    char tag[SAVE_TAGS_SIZE];
};

// Draws the tag rows and notes the action of a click on one of their icons.
void draw_rows(FrameBuffer& buf, const MouseState& m, bool click, Pending& pending) {
    const CurrentSave& cs = current_save;
    bool may_delete = cs.is_own || server_session.is_admin;
    int o = may_delete ? 14 : 0;
    char tag[SAVE_TAGS_SIZE];
    const char* s = cs.save_tags;
    for (int k = 0; *s;) {
        if (*s == ' ') {
            s++;
            continue;
        }
        size_t n = std::strcspn(s, " ");
        std::memcpy(tag, s, n);
        tag[n] = '\0';
        s += n;

        int top = 98 + 16 * k++;
        bool hit = click && m.y >= top && m.y <= top + 13;
        bool up = voted(voted_up, tag), down = voted(voted_down, tag);
        const RequestId* action = nullptr;
        if (may_delete) {
            draw_icon(buf, 196, top + 1, GLYPH_DISC, 160, 48, 32, GLYPH_CIRCLE_BAR);
            if (hit && m.x >= 194 && m.x <= 207) action = &TAG_DELETE;
        }
        if ((!up && !down && !cs.is_own) || server_session.is_admin) {
            draw_icon(buf, 196 + o, top + 1, GLYPH_SQUARE_FILL, 32, 144, 32, GLYPH_SQUARE_UP);
            draw_icon(buf, 210 + o, top + 1, GLYPH_SQUARE_FILL, 144, 48, 32, GLYPH_SQUARE_DOWN);
            if (hit && m.x >= 194 + o && m.x <= 207 + o) {
                action = &TAG_VOTE_UP;
                remember_vote(voted_up, tag);
            } else if (hit && m.x >= 208 + o && m.x <= 221 + o) {
                action = &TAG_VOTE_DOWN;
                remember_vote(voted_down, tag);
            }
        }
        if (action) {
            pending.action = action;
            std::memcpy(pending.tag, tag, n + 1);
        }
        int pen = draw_text(buf, 224 + o, top + 2, tag, 192, 192, 192, 255);
        if (voted(voted_up, tag)) pen = draw_text(buf, pen, top + 2, " - voted!", 48, 192, 48, 255);
        if (voted(voted_down, tag)) draw_text(buf, pen, top + 2, " - voted.", 192, 64, 32, 255);
    }
}

void draw_frame(FrameBuffer& buf) {
    draw_rect_inclusive(buf, 176, 64, 192, 256, 192, 192, 192);
    clear_rect(buf, 176, 64, 192, 256);   // x 177..367, y 65..319
    draw_text(buf, 184, 72, "Current tags:", 255, 255, 255, 255);
}

void draw_add_row(FrameBuffer& buf, const TextField& field) {
    draw_icon(buf, 187, 283, GLYPH_DISC, 32, 144, 32, GLYPH_CIRCLE_PLUS);
    draw_rect_inclusive(buf, 184, 280, 176, 16, 192, 192, 192);
    text_field_draw(buf, field);
    draw_text(buf, 181, 309, "Close", 255, 255, 255, 255);
    draw_rect_inclusive(buf, 176, 304, 192, 16, 192, 192, 192);
}

// A tag request whose failure is shown over buf; true on success.
bool send_tag_request(FrameBuffer& buf, RequestId action, const char* tag) {
    ServerProblem problem;
    if (tag_request(action, tag, &problem)) return true;
    show_problem(buf, problem);
    return false;
}

// The add row's request: the field's text as the new tag; the field is emptied either way.
bool add_tag(FrameBuffer& buf, TextField& field) {
    char tag[TEXT_FIELD_SIZE];
    std::memcpy(tag, field.text, sizeof tag);
    field.text[0] = '\0';
    field.cursor = 0;
    return send_tag_request(buf, TAG_ADD, tag);
}

// The queued keys in order: into the field; Enter adds its tag (with the field unfocused it closes), Escape
// empties and unfocuses the field (unfocused, it closes). False when the dialog closes.
bool tag_keys(FrameBuffer& buf, TextField& field) {
    while (next_key()) {
        text_field_key(field);
        if (key_is_enter(input.key_sym) && (!field.focused || !add_tag(buf, field))) return false;
        if (input.key_sym != KEY_ESCAPE) continue;
        if (!field.focused) return false;
        field.focused = false;
        field.text[0] = '\0';
        field.cursor = 0;
    }
    return true;
}

}  // namespace

void tag_dialog(FrameBuffer& buf) {
    TextField field;
    text_field_init(field, 201, 285, 158, "[new tag]", "", false);
    voted_up.count = voted_down.count = 0;
    darken_screen(buf);

    unsigned prev = BUTTON_LEFT;   // counts as held: the press that opened the dialog is no click
    for (;;) {
        if (poll_events()) break;
        MouseState m = read_mouse();
        bool click = fresh_press(m.buttons, prev);
        prev = m.buttons;

        Pending pending{};
        draw_frame(buf);
        draw_rows(buf, m, click, pending);
        draw_add_row(buf, field);
        present_modal(buf);
        text_field_pointer(m.x, m.y, m.buttons, field);

        if (m.buttons && m.x >= 176 && m.x <= 368 && m.y >= 304 && m.y <= 319) break;
        if (pending.action && !send_tag_request(buf, *pending.action, pending.tag)) break;
        if (click && m.x >= 185 && m.x <= 198 && m.y >= 282 && m.y <= 295 && !add_tag(buf, field)) break;
        if (!tag_keys(buf, field)) break;
    }
    wait_for_release();
    voted_up.count = voted_down.count = 0;
}
