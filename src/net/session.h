// The signed-in state of the Simulation Server client: who is signed in and the key their requests are signed with.
#pragma once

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
