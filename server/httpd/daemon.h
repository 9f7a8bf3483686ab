// Runs zubrik-server's HTTP daemon until SIGTERM or SIGINT.
#pragma once
#include <string>

#include "httpd/server.h"

// Serves g_server on the address with a pool of threads, each request answered by the handler; returns the
// exit status.
int serve(const std::string& listen, int threads, RequestHandler handler);
