// Signing in to the Simulation Server: the modal login dialog and the sign-in request run from a screen.
#pragma once
#include "gfx/frame_buffer.h"

enum class LoginOutcome {
    unchanged,    // closed with Escape (no field focused): nothing changed
    signed_in,
    refused,      // the sign-in failed; signed out with both texts empty
    signed_out,   // the Sign out bar (offered while somebody is signed in)
};

// Runs the dialog; when confirmed, signs in. Tab and Shift+Tab move between the fields, Enter in the name
// field moves to the password. The "Create account" bar turns it into the account form (name, password,
// password again) whose confirmation asks the server for the account and signs in with it. The outcome is
// also the state of server_session.
LoginOutcome login_dialog(FrameBuffer& buf);

// session_sign_in with its failure shown in the error box. True when signed in.
bool login_sign_in(FrameBuffer& buf, const char* user, const char* password);
