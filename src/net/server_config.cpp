// The Simulation Server's base URL setting: command line, environment, or the local default.
#include "net/server_config.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Holds the one base URL that server_url puts before each request path. Setting it strips trailing
// slashes, so a path starting with a slash does not double them, and an empty result falls back to
// the default.
static char base_url[SERVER_URL_MAX + 1];   // empty: the default

static void set_base_url(const char* url) {
    std::snprintf(base_url, sizeof base_url, "%s", url);
    size_t n = std::strlen(base_url);
    while (n > 0 && base_url[n - 1] == '/') base_url[--n] = 0;
}

void server_config_reset() { set_base_url(DEFAULT_SERVER_URL); }

void server_config_set(const char* url) { set_base_url(url); }

void server_config_init(int argc, char** argv) {
    const char* chosen = nullptr;
    for (int i = 1; i < argc; i++)
        if (std::strncmp(argv[i], "server:", 7) == 0) chosen = argv[i] + 7;
    // The last server: argument wins; an empty one counts as not given, so the environment is
    // tried next.
    if (!chosen || !*chosen) chosen = std::getenv("ZUBRIK_SERVER");
    if (!chosen || !*chosen) chosen = DEFAULT_SERVER_URL;
    set_base_url(chosen);
}

const char* server_base_url() { return base_url[0] ? base_url : DEFAULT_SERVER_URL; }

bool server_url(char* out, int size, const char* path) {
    int n = std::snprintf(out, (size_t)size, "%s%s", server_base_url(), path);
    return n >= 0 && n < size;
}
