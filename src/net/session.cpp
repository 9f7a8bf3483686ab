// The one ServerSession of the program.
#include "net/session.h"
#include <cstring>

ServerSession server_session;

void session_reset() { std::memset(&server_session, 0, sizeof server_session); }
