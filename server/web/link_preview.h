// How a save's page shows when its link is shared: the Open Graph and card metadata of its head (title,
// description, absolute URLs of the page and its preview picture), the "Copy link" control with its small
// script file, and the desktop program's link "zubrik://HOST:PORT/save/ID".
#pragma once
#include "httpd/server.h"
#include "store/store.h"

#include <string>

// The <meta> lines of the save page's head; description may be empty.
std::string link_preview_head(const Request& request, const StoreSaveInfo& info, const std::string& description);
// The "Copy link" control for the save page's absolute URL (a read-only field that keeps working without the
// script, and a button the script wires).
std::string copy_link_control(const Request& request, int64_t save_id);
// "zubrik://HOST:PORT/save/ID" for this site: the program opens the save from this server.
std::string open_in_zubrik_link(const Request& request, int64_t save_id);

// The path and text of the script file the control uses.
constexpr const char* COPY_LINK_SCRIPT_PATH = "/copy-link.js";
extern const char* const COPY_LINK_SCRIPT;
