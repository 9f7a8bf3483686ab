// What an operator watches: the health answer (also on the main address) and the listener of its own that
// serves /metrics (Prometheus text) and /healthz.
#pragma once
#include <string>

#include "httpd/server.h"

// GET /healthz: 200 "OK" when the storage answers now, else 503 with a sentence.
Reply health_reply();
// The metrics text with the gauges read now.
std::string metrics_now();

// Starts the listener on ADDRESS:PORT (port 0: the system chooses); false after a message. The address used is
// printed as "zubrik-server: metrics on http://ADDRESS:PORT".
bool watch_start(const std::string& listen);
void watch_stop();

// Parses "IPv4-ADDRESS:PORT" for either listener; false when it is not one.
struct sockaddr_in;
bool parse_listen(const std::string& text, sockaddr_in* address);
