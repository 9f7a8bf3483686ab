// The player's part of a save page: the canvas that plays the save, with the still picture in its place
// until it plays (or for good, without WebAssembly), the controls, and the files and policy it needs.
#pragma once
#include <cstdint>
#include <string>

#include "httpd/server.h"

// The player block for save id; name is the save's name, already escaped for HTML. Without the module in
// this build, the still picture alone.
std::string player_block(int64_t id, const std::string& name_html);

// The page policy base with its script-src and connect-src directives (added when missing) widened for the
// player: its script and module from this server, compiled here. Base as it is in a build without the module.
std::string player_content_policy(const std::string& base);

// "/player/NAME-HASH.EXT": the module, the script or the style sheet, kept by caches for a year; 304 to a
// request that names the file's validator; 404 for any other name.
Reply player_file(const Request& request);
