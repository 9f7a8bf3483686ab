// Hand-made TCP connections to a test server from any loopback address, for the tests of what the server does
// with slow, silent or hostile clients.
#pragma once
#include "support/test_server.h"

#include <string>

int port_of(const TestServer& server);
// A TCP connection to 127.0.0.1:port from the loopback address `from` (any of 127.0.0.0/8); -1 on failure.
int connect_from_port(int port, const char* from);
int connect_from(const TestServer& server, const char* from);
bool send_text(int fd, const std::string& text);
// Reads until the peer closes or the time is up: what arrived, and whether the connection ended.
std::string read_until_closed(int fd, int max_ms, bool* closed);
// One request on a connection of its own from `from` ("Connection: close" is added): the whole answer, or
// empty when none came within max_ms; *ms the time it took.
std::string exchange_from(const TestServer& server, const char* from, const std::string& request_head,
                          int max_ms, double* ms);
