// Where the Simulation Server lives: the base URL every server request is built on.
#pragma once

constexpr char DEFAULT_SERVER_URL[] = "http://127.0.0.1:8765";
constexpr int SERVER_URL_MAX = 511;

// Takes the base URL from the last "server:" argument, else the ZUBRIK_SERVER environment variable, else the
// default. Trailing slashes are dropped so that paths can be appended as they are.
void server_config_init(int argc, char** argv);
// The base URL in force (the default until server_config_init runs).
const char* server_base_url();
// Writes the base URL followed by path (which starts with "/") into out; false when it does not fit.
bool server_url(char* out, int size, const char* path);
// Makes the base URL the one of this run (the server a link named); trailing slashes are dropped.
void server_config_set(const char* url);
// Resets the setting to the default.
void server_config_reset();
