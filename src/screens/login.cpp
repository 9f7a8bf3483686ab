// The login dialog: two fields over the darkened screen, icons that sign in when clicked, Tab, Enter and
// Escape, a Sign out bar while somebody is signed in; the sign-in request behind them shows its failure.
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

namespace {

void draw_glyph_pair(FrameBuffer& buf, int x, int y, unsigned char back, int r, int g, int b,
                     unsigned char front) {
    draw_glyph(buf, x, y, back, r, g, b, 255);
    draw_glyph(buf, x, y, front, 255, 255, 255, 255);
}

}  // namespace

bool login_sign_in(FrameBuffer& buf, const char* user, const char* password) {
    ServerProblem problem;
    if (session_sign_in(user, password, &problem)) return true;
    show_problem(buf, problem);
    return false;
}

namespace {

constexpr int SIGN_OUT_Y = 232;   // the Sign out bar, below Sign in, while somebody is signed in

void draw_dialog(FrameBuffer& buf, const TextField& user, const TextField& pass, bool offer_sign_out) {
    int height = offer_sign_out ? 96 : 80;
    draw_rect(buf, 176, 152, 192, height, 192, 192, 192);
    clear_rect(buf, 176, 152, 192, height);
    draw_text(buf, 184, 160, "Server login:", 255, 255, 255, 255);
    draw_glyph_pair(buf, 188, 175, GLYPH_PERSON_FILL, 32, 64, 128, GLYPH_PERSON);
    draw_rect(buf, 184, 172, 176, 16, 192, 192, 192);
    draw_glyph_pair(buf, 187, 196, GLYPH_KEY_FILL, 160, 144, 32, GLYPH_KEY);
    draw_rect(buf, 184, 192, 176, 16, 192, 192, 192);
    text_field_draw(buf, user);
    text_field_draw(buf, pass);
    draw_text(buf, 181, 221, "Sign in", 255, 255, 255, 255);
    draw_rect(buf, 176, 216, 192, 16, 192, 192, 192);
    if (offer_sign_out) {
        draw_text(buf, 181, SIGN_OUT_Y + 5, "Sign out", 255, 255, 255, 255);
        draw_rect(buf, 176, SIGN_OUT_Y, 192, 16, 192, 192, 192);
    }
}

bool on_sign_in_target(int x, int y) {
    return (x >= 185 && x <= 198 && y >= 174 && y <= 187) || (x >= 185 && x <= 198 && y >= 194 && y <= 207) ||
           (x >= 176 && x <= 367 && y >= 216 && y <= 232);
}

bool on_sign_out_target(int x, int y) { return x >= 176 && x <= 367 && y > SIGN_OUT_Y && y <= SIGN_OUT_Y + 16; }

// Tab moves the focus to the other field, Shift+Tab too (there are two); with neither focused, Tab goes to
// the name and Shift+Tab to the password.
void move_focus(TextField& user, TextField& pass, bool backwards) {
    bool to_user = user.focused || pass.focused ? !user.focused : !backwards;
    user.focused = to_user;
    pass.focused = !to_user;
}

// What one turn of the dialog decided.
enum class Turn { stay, sign_in, sign_out, close };

Turn keys_of_turn(TextField& user, TextField& pass) {
    if (input.key_sym == KEY_TAB) {
        move_focus(user, pass, (input.modifiers & MOD_SHIFT) != 0);
    } else if (key_is_enter(input.key_sym)) {
        if (!user.focused) return Turn::sign_in;
        user.focused = false;
        pass.focused = true;
    } else if (input.key_sym == KEY_ESCAPE) {
        if (!user.focused && !pass.focused) return Turn::close;
        user.focused = pass.focused = false;
    }
    return Turn::stay;
}

}  // namespace

LoginOutcome login_dialog(FrameBuffer& buf) {
    wait_for_release();
    bool offer_sign_out = server_session.logged_in;
    TextField user, pass;
    text_field_init(user, 201, 177, 158, "[user name]", server_session.user_name, true);
    text_field_init(pass, 201, 197, 158, "[password]", "", false, true);
    darken_screen(buf);
    unsigned prev = 0;
    Turn turn = Turn::stay;
    while (turn == Turn::stay) {
        if (poll_events()) {
            turn = Turn::sign_in;
            break;
        }
        MouseState m = read_mouse();
        draw_dialog(buf, user, pass, offer_sign_out);
        present_frame(buf);
        text_field_handle(m.x, m.y, m.buttons, user);
        text_field_handle(m.x, m.y, m.buttons, pass);
        bool click = fresh_press(m.buttons, prev);
        prev = m.buttons;
        if (click && on_sign_in_target(m.x, m.y)) turn = Turn::sign_in;
        else if (click && offer_sign_out && on_sign_out_target(m.x, m.y)) turn = Turn::sign_out;
        else turn = keys_of_turn(user, pass);
    }
    LoginOutcome outcome = LoginOutcome::unchanged;
    if (turn == Turn::sign_in) {
        outcome = login_sign_in(buf, user.text, pass.text) ? LoginOutcome::signed_in : LoginOutcome::refused;
    } else if (turn == Turn::sign_out) {
        session_sign_out();
        outcome = LoginOutcome::signed_out;
    }
    // The password lives nowhere once the request is made.
    std::memset(pass.text, 0, sizeof pass.text);
    wait_for_release();
    return outcome;
}
