// The login dialog: two fields over the darkened screen, icons that sign in when clicked, Tab, Enter and
// Escape, a Sign out bar while somebody is signed in, and a Create account bar that turns it into the account
// form; the sign-in and signup requests behind them show their failure.
#include "screens/login.h"
#include <cstring>
#include <initializer_list>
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
constexpr int BAR_H = 16;
constexpr const char* PASSWORDS_DIFFER = "The two passwords differ. Type the same password twice.";

// The Create account bar: below Sign in, or below Sign out when that is offered.
int create_bar_y(bool offer_sign_out) { return offer_sign_out ? SIGN_OUT_Y + BAR_H : SIGN_OUT_Y; }
int dialog_height(bool offer_sign_out) { return create_bar_y(offer_sign_out) + BAR_H - 152; }

void draw_bar(FrameBuffer& buf, int y, const char* label) {
    draw_text(buf, 181, y + 5, label, 255, 255, 255, 255);
    draw_rect_inclusive(buf, 176, y, 192, BAR_H, 192, 192, 192);
}

bool on_bar(int x, int y, int bar_y) { return x >= 176 && x <= 367 && y > bar_y && y <= bar_y + BAR_H; }

void draw_dialog(FrameBuffer& buf, const TextField& user, const TextField& pass, bool offer_sign_out) {
    int height = dialog_height(offer_sign_out);
    draw_rect_inclusive(buf, 176, 152, 192, height, 192, 192, 192);
    clear_rect(buf, 176, 152, 192, height);
    draw_text(buf, 184, 160, "Server login:", 255, 255, 255, 255);
    draw_glyph_pair(buf, 188, 175, GLYPH_PERSON_FILL, 32, 64, 128, GLYPH_PERSON);
    draw_rect_inclusive(buf, 184, 172, 176, 16, 192, 192, 192);
    draw_glyph_pair(buf, 187, 196, GLYPH_KEY_FILL, 160, 144, 32, GLYPH_KEY);
    draw_rect_inclusive(buf, 184, 192, 176, 16, 192, 192, 192);
    text_field_draw(buf, user);
    text_field_draw(buf, pass);
    draw_text(buf, 181, 221, "Sign in", 255, 255, 255, 255);
    draw_rect_inclusive(buf, 176, 216, 192, 16, 192, 192, 192);
    if (offer_sign_out) draw_bar(buf, SIGN_OUT_Y, "Sign out");
    draw_bar(buf, create_bar_y(offer_sign_out), "Create account");
}

bool on_sign_in_target(int x, int y) {
    return (x >= 185 && x <= 198 && y >= 174 && y <= 187) || (x >= 185 && x <= 198 && y >= 194 && y <= 207) ||
           (x >= 176 && x <= 367 && y >= 216 && y <= 232);
}

bool on_sign_out_target(int x, int y) { return on_bar(x, y, SIGN_OUT_Y); }

// Tab moves the focus to the other field, Shift+Tab too (there are two); with neither focused, Tab goes to
// the name and Shift+Tab to the password.
void move_focus(TextField& user, TextField& pass, bool backwards) {
    bool to_user = user.focused || pass.focused ? !user.focused : !backwards;
    user.focused = to_user;
    pass.focused = !to_user;
}

// What the dialog's turns decided.
enum class Turn { stay, sign_in, sign_out, create, close, quit };

// The queued keys in order, into the fields: Tab moves the focus, Enter in the name field moves to the
// password and elsewhere signs in, Escape unfocuses both fields (with neither focused it closes).
Turn keys_of_turn(TextField& user, TextField& pass) {
    while (next_key()) {
        text_field_key(user);
        text_field_key(pass);
        if (input.key_sym == KEY_TAB) {
            move_focus(user, pass, (input.key_modifiers & MOD_SHIFT) != 0);
        } else if (key_is_enter(input.key_sym)) {
            if (!user.focused) return Turn::sign_in;
            user.focused = false;
            pass.focused = true;
        } else if (input.key_sym == KEY_ESCAPE) {
            if (!user.focused && !pass.focused) return Turn::close;
            user.focused = pass.focused = false;
        }
    }
    return Turn::stay;
}

// One text field focused (the one at fault after an error), the others not.
void focus_only(TextField& chosen, std::initializer_list<TextField*> fields) {
    for (TextField* f : fields) f->focused = f == &chosen;
}

void forget_password(TextField& f) {
    std::memset(f.text, 0, sizeof f.text);
    f.cursor = 0;
}

// The account form over the same darkened screen, as tall as the login dialog it replaces: name, password,
// password again and the Create account bar.
struct AccountForm {
    TextField user, pass, again;
    int height;
};

void draw_account_form(FrameBuffer& buf, const AccountForm& f) {
    draw_rect_inclusive(buf, 176, 152, 192, f.height, 192, 192, 192);
    clear_rect(buf, 176, 152, 192, f.height);
    draw_text(buf, 184, 160, "Create account:", 255, 255, 255, 255);
    draw_glyph_pair(buf, 188, 175, GLYPH_PERSON_FILL, 32, 64, 128, GLYPH_PERSON);
    draw_rect_inclusive(buf, 184, 172, 176, 16, 192, 192, 192);
    for (int y : {192, 212}) {
        draw_glyph_pair(buf, 187, y + 4, GLYPH_KEY_FILL, 160, 144, 32, GLYPH_KEY);
        draw_rect_inclusive(buf, 184, y, 176, 16, 192, 192, 192);
    }
    text_field_draw(buf, f.user);
    text_field_draw(buf, f.pass);
    text_field_draw(buf, f.again);
    draw_bar(buf, 152 + f.height - BAR_H, "Create account");
}

// The queued keys in order, into the fields: the focus runs name, password, password again with Tab and
// Enter; Enter in the last field (or with none focused) confirms, Escape unfocuses (with none focused it
// closes).
Turn account_keys(AccountForm& f) {
    TextField* order[] = {&f.user, &f.pass, &f.again};
    while (next_key()) {
        for (TextField* t : order) text_field_key(*t);
        int focused = -1;
        for (int i = 0; i < 3; i++)
            if (order[i]->focused) focused = i;
        int next = focused;
        if (input.key_sym == KEY_TAB) {
            bool back = (input.key_modifiers & MOD_SHIFT) != 0;
            next = focused < 0 ? (back ? 2 : 0) : (focused + (back ? 2 : 1)) % 3;
        } else if (key_is_enter(input.key_sym)) {
            if (focused == 2 || focused < 0) return Turn::create;
            next = focused + 1;
        } else if (input.key_sym == KEY_ESCAPE) {
            if (focused < 0) return Turn::close;
            next = -1;
        }
        for (int i = 0; i < 3; i++) order[i]->focused = i == next;
    }
    return Turn::stay;
}

// The form's turns until it is confirmed (Turn::create), closed or the window asked to close.
Turn account_turns(FrameBuffer& buf, AccountForm& f) {
    unsigned prev = 0;
    wait_for_release();
    for (;;) {
        if (poll_events()) return Turn::quit;
        MouseState m = read_mouse();
        draw_account_form(buf, f);
        present_modal(buf);
        for (TextField* t : {&f.user, &f.pass, &f.again}) text_field_pointer(m.x, m.y, m.buttons, *t);
        bool click = fresh_press(m.buttons, prev);
        prev = m.buttons;
        Turn turn = click && on_bar(m.x, m.y, 152 + f.height - BAR_H) ? Turn::create : account_keys(f);
        if (turn != Turn::stay) return turn;
    }
}

// Runs the account form; on confirmation with matching passwords asks the server for the account. After an
// error the form stays with what was typed: two different passwords are both typed again, a refused name is
// corrected with the passwords kept.
LoginOutcome account_form(FrameBuffer& buf, const char* name, int height) {
    AccountForm f;
    f.height = height;
    text_field_init(f.user, 201, 177, 158, "[user name]", name, !name[0]);
    text_field_init(f.pass, 201, 197, 158, "[password]", "", name[0] != 0, true);
    text_field_init(f.again, 201, 217, 158, "[password again]", "", false, true);
    LoginOutcome outcome = LoginOutcome::unchanged;
    ServerProblem problem;
    while (account_turns(buf, f) == Turn::create) {
        if (std::strcmp(f.pass.text, f.again.text) != 0) {
            problem_set(&problem, 0, PASSWORDS_DIFFER);
            show_problem(buf, problem);
            forget_password(f.pass);
            forget_password(f.again);
            focus_only(f.pass, {&f.user, &f.pass, &f.again});
        } else if (session_sign_up(f.user.text, f.pass.text, &problem)) {
            outcome = LoginOutcome::signed_in;
            break;
        } else {
            show_problem(buf, problem);
            outcome = server_session.logged_in ? LoginOutcome::unchanged : LoginOutcome::refused;
            focus_only(f.user, {&f.user, &f.pass, &f.again});
            text_field_select_all(f.user);
        }
        restore_backdrop(buf);
    }
    forget_password(f.pass);
    forget_password(f.again);
    return outcome;
}

// The dialog's turns until one decides something.
Turn login_turns(FrameBuffer& buf, TextField& user, TextField& pass, bool offer_sign_out) {
    unsigned prev = 0;
    for (;;) {
        if (poll_events()) return Turn::quit;
        MouseState m = read_mouse();
        draw_dialog(buf, user, pass, offer_sign_out);
        present_modal(buf);
        text_field_pointer(m.x, m.y, m.buttons, user);
        text_field_pointer(m.x, m.y, m.buttons, pass);
        bool click = fresh_press(m.buttons, prev);
        prev = m.buttons;
        Turn turn = keys_of_turn(user, pass);
        if (click && on_sign_in_target(m.x, m.y)) turn = Turn::sign_in;
        else if (click && offer_sign_out && on_sign_out_target(m.x, m.y)) turn = Turn::sign_out;
        else if (click && on_bar(m.x, m.y, create_bar_y(offer_sign_out))) turn = Turn::create;
        if (turn != Turn::stay) return turn;
    }
}

}  // namespace

LoginOutcome login_dialog(FrameBuffer& buf) {
    wait_for_release();
    bool offer_sign_out = server_session.logged_in;
    TextField user, pass;
    text_field_init(user, 201, 177, 158, "[user name]", server_session.user_name, true);
    text_field_init(pass, 201, 197, 158, "[password]", "", false, true);
    darken_screen(buf);
    keep_backdrop(buf);
    LoginOutcome outcome = LoginOutcome::unchanged;
    bool refused_before = false;
    for (;;) {
        Turn turn = login_turns(buf, user, pass, offer_sign_out);
        if (turn == Turn::quit && refused_before) break;   // closed after a refusal: nothing more is asked
        if (turn == Turn::sign_in || turn == Turn::quit) {
            if (login_sign_in(buf, user.text, pass.text)) {
                outcome = LoginOutcome::signed_in;
                break;
            }
            // Refused: the dialog stays with the name, and the password is typed again. A refusal of the
            // sign-in that a window-close request asked for closes it.
            outcome = server_session.logged_in ? LoginOutcome::unchanged : LoginOutcome::refused;
            if (turn == Turn::quit) break;
            refused_before = true;
            forget_password(pass);
            focus_only(pass, {&user, &pass});
            restore_backdrop(buf);
            wait_for_release();
            continue;
        }
        if (turn == Turn::sign_out) {
            session_sign_out();
            outcome = LoginOutcome::signed_out;
        } else if (turn == Turn::create) {
            outcome = account_form(buf, user.text, dialog_height(offer_sign_out));
        }
        break;
    }
    // The password lives nowhere once the request is made.
    forget_password(pass);
    wait_for_release();
    return outcome;
}
