// Runs zubrik-server's HTTP daemon until SIGTERM or SIGINT.
#pragma once
#include <string>

// Parses "ADDRESS:PORT" (IPv4); tells whether the address is a loopback one.
bool listen_address_ok(const std::string& text, bool* loopback);
// Serves g_server on the address with a pool of threads; returns the exit status.
int serve(const std::string& listen, int threads);
