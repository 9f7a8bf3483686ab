// The signed-in state of the Simulation Server client: who is signed in and the key their requests are signed
// with; and the sign-in request that sets it. Only the MD5 of the password (the user's key) is kept and used;
// the password itself is never sent or stored.
#pragma once

struct ServerProblem;

constexpr int SESSION_TEXT_SIZE = 64;   // room for 63 characters and the terminator

struct ServerSession {
    char user_name[SESSION_TEXT_SIZE];  // empty when nobody is signed in
    char auth_key[SESSION_TEXT_SIZE];   // MD5 of the password as 32 lowercase hex digits; empty when signed out
    bool logged_in;
    bool is_admin;
};

extern ServerSession server_session;

// Signed out: both texts empty, both flags cleared.
void session_reset();

// Signed out, and the simulation on screen no longer counts as the user's own.
void session_sign_out();

// The sign-in request for a user and password: on success server_session is signed in (admin exactly for
// "OK ADMIN") and the simulation on screen counts as own exactly when it is that user's server save;
// otherwise *problem says why, whoever was signed in before stays signed in, and with nobody signed in before
// the session is signed out. True when signed in.
bool session_sign_in(const char* user, const char* password, ServerProblem* problem);
// The signup request: asks the server to make an account of this name whose key is the password's MD5. On
// "OK" server_session is signed in with it (never admin); otherwise *problem holds the server's sentence (for
// example a taken name, or a server that offers no signup) or the failure, and the session is as after a
// failed sign-in.
bool session_sign_up(const char* user, const char* password, ServerProblem* problem);
