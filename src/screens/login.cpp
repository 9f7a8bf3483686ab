// The login dialog: two fields over the darkened screen, icons that sign in when clicked, Enter and Escape;
// the sign-in request behind them shows its failure.
#include "screens/login.h"
#include <cstring>
#include "gfx/draw.h"
#include "gfx/font.h"
#include "net/server_reply.h"
#include "net/session.h"
#include "platform/platform.h"
#include "screens/server_requests.h"
#include "ui/modal.h"
#include "ui/text_field.h"

static void draw_glyph_pair(FrameBuffer& buf, int x, int y, unsigned char back, int r, int g, int b,
                            unsigned char front) {
    draw_glyph(buf, x, y, back, r, g, b, 255);
    draw_glyph(buf, x, y, front, 255, 255, 255, 255);
}

bool login_sign_in(FrameBuffer& buf, const char* user, const char* password) {
    ServerProblem problem;
    if (session_sign_in(user, password, &problem)) return true;
    show_problem(buf, problem);
    return false;
}

static void draw_dialog(FrameBuffer& buf, const TextField& user, const TextField& pass) {
    draw_rect(buf, 176, 152, 192, 80, 192, 192, 192);
    clear_rect(buf, 176, 152, 192, 80);
    draw_text(buf, 184, 160, "Server login:", 255, 255, 255, 255);
    draw_glyph_pair(buf, 188, 175, GLYPH_PERSON_FILL, 32, 64, 128, GLYPH_PERSON);
    draw_rect(buf, 184, 172, 176, 16, 192, 192, 192);
    draw_glyph_pair(buf, 187, 196, GLYPH_KEY_FILL, 160, 144, 32, GLYPH_KEY);
    draw_rect(buf, 184, 192, 176, 16, 192, 192, 192);
    text_field_draw(buf, user);
    text_field_draw(buf, pass);
    draw_text(buf, 181, 221, "Sign in", 255, 255, 255, 255);
    draw_rect(buf, 176, 216, 192, 16, 192, 192, 192);
}

static bool on_sign_in_target(int x, int y) {
    return (x >= 185 && x <= 198 && y >= 174 && y <= 187) || (x >= 185 && x <= 198 && y >= 194 && y <= 207) ||
           (x >= 176 && x <= 367 && y >= 216 && y <= 232);
}

void login_dialog(FrameBuffer& buf) {
    wait_for_release();
    TextField user, pass;
    text_field_init(user, 201, 177, 158, "[user name]", server_session.user_name, true);
    text_field_init(pass, 201, 197, 158, "[password]", "", false, true);
    darken_screen(buf);
    unsigned prev = 0;
    bool sign_in = false;
    for (;;) {
        if (poll_events()) {
            sign_in = true;
            break;
        }
        MouseState m = read_mouse();
        draw_dialog(buf, user, pass);
        present_frame(buf);
        text_field_handle(m.x, m.y, m.buttons, user);
        text_field_handle(m.x, m.y, m.buttons, pass);
        bool click = fresh_press(m.buttons, prev);
        prev = m.buttons;
        if (click && on_sign_in_target(m.x, m.y)) {
            sign_in = true;
            break;
        }
        if (key_is_enter(input.key_sym)) {
            if (!user.focused) {
                sign_in = true;
                break;
            }
            user.focused = false;
            pass.focused = true;
        } else if (input.key_sym == KEY_ESCAPE) {
            if (!user.focused && !pass.focused) break;
            user.focused = pass.focused = false;
        }
    }
    if (sign_in) login_sign_in(buf, user.text, pass.text);
    // The password lives nowhere once the request is made.
    std::memset(pass.text, 0, sizeof pass.text);
    wait_for_release();
}
