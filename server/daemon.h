// Runs zubrik-server's HTTP daemon until SIGTERM or SIGINT.
#pragma once
#include <string>

// Serves g_server on the address with a pool of threads; returns the exit status.
int serve(const std::string& listen, int threads);
