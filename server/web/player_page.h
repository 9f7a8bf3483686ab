// The player's part of a save page: the canvas that plays the save, with the still picture in its place
// until it plays (or for good, without WebAssembly), the controls, and the files and policy it needs.
#pragma once
#include <cstdint>
#include <string>

#include "httpd/server.h"
#include "store/store.h"
#include "web/session.h"

// What a player block plays: a stored save or the empty sandbox, and what the page offers with it.
struct PlayerSource {
    int64_t id = 0;             // the save, or 0 for the empty sandbox
    std::string name_html;      // its name, escaped for HTML (the still picture's and the canvas's text)
    std::string file_name;      // the name "Save to a file" gives the file
    bool frame_links = false;   // links to the frame on screen and a remix from it (a save's own page)
    std::string share_html;     // the share form (or its sign-in link) under the controls
};

// The player block; with a save, its still picture stands in the canvas's place until the first frame (and
// for good without the module in this build).
std::string player_block(const PlayerSource& source);

// The page policy base with its script-src and connect-src directives (added when missing) widened for the
// player: its script and module from this server, compiled here. Base as it is in a build without the module.
std::string player_content_policy(const std::string& base);

// "/player/NAME-HASH.EXT": the module, the script or the style sheet, kept by caches for a year; 304 to a
// request that names the file's validator; 404 for any other name.
Reply player_file(const Request& request);

// "/play": the empty sandbox in the player; "/play?from=ID": a remix, the player going on from save ID.
Reply sandbox_page(StoreDb* db, const Request& request, const WebVisitor& visitor);
