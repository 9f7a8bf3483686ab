// The one entry of zubrik-server's request handling, which the daemon, the tests and the fuzz targets call.
#pragma once
#include "httpd/server.h"

// Answers one request; db is the calling thread's storage connection (nullptr: none could be had).
Reply handle_request(StoreDb* db, const Request& request);
