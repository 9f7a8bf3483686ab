// Signing in to the Simulation Server: the modal login dialog and the signed login request. Only the MD5 of
// the password (the user's key) is kept and used; the password itself is never sent or stored.
#pragma once
#include "gfx/frame_buffer.h"

// Runs the dialog; when confirmed, signs in. The outcome is the state of server_session: signed in, or signed
// out with both texts empty after a refused or failed attempt. Escape without a focused field changes nothing.
void login_dialog(FrameBuffer& buf);

// The sign-in request for a user and password: on success server_session is signed in (admin exactly for
// "OK ADMIN"); otherwise the error box shows why and the session is signed out. True when signed in.
bool login_sign_in(FrameBuffer& buf, const char* user, const char* password);
