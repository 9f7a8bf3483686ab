// Signing in to the Simulation Server: the modal login dialog and the sign-in request run from a screen.
#pragma once
#include "gfx/frame_buffer.h"

// Runs the dialog; when confirmed, signs in. The outcome is the state of server_session: signed in, or signed
// out with both texts empty after a refused or failed attempt. Escape without a focused field changes nothing.
void login_dialog(FrameBuffer& buf);

// session_sign_in with its failure shown in the error box. True when signed in.
bool login_sign_in(FrameBuffer& buf, const char* user, const char* password);
