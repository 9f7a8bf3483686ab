// Copies between the preferences record and the variables the program runs with.
#include "net/live_prefs.h"
#include <cstdio>
#include "gfx/display.h"
#include "net/session.h"
#include "platform/platform.h"

// Moves settings between the stored record and the globals of the display, the session and the
// proxy. Loading spreads a record out over them, and saving gathers them into a fresh one. Texts
// are copied by copy_text, which cuts them to the destination's size and always terminates them.
char proxy_text[PREFS_PROXY_MAX + 1];

static void copy_text(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src); }

Preferences load_live_preferences(const char* path) {
    Preferences p;
    prefs_read(p, path);
    // Anything but 2 becomes 1 here, while the returned record keeps the number as read.
    screen_scale = p.screen_scale == 2 ? 2 : 1;
    display_mode = display_mode_from_number(p.display_mode);
    copy_text(server_session.user_name, sizeof server_session.user_name, p.user_name);
    copy_text(server_session.auth_key, sizeof server_session.auth_key, p.auth_key);
    server_session.logged_in = p.logged_in;
    server_session.is_admin = p.is_admin;
    copy_text(proxy_text, sizeof proxy_text, p.proxy_text);
    return p;
}

bool save_live_preferences(int update_flag, const char* path) {
    Preferences p;
    // Defaults come first, so fields without a live variable are not written uninitialised.
    prefs_defaults(p);
    copy_text(p.user_name, sizeof p.user_name, server_session.user_name);
    copy_text(p.auth_key, sizeof p.auth_key, server_session.auth_key);
    p.logged_in = server_session.logged_in;
    p.is_admin = server_session.is_admin;
    p.screen_scale = screen_scale;
    p.display_mode = (int)display_mode;
    copy_text(p.proxy_text, sizeof p.proxy_text, proxy_text);
    return prefs_write(p, update_flag, path);
}
