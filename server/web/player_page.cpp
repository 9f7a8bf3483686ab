// The player block's markup and the replies of the player's files. The markup names every element the
// script finds by id; the script fills the palette and shows the controls once the module runs.
#include "web/player_page.h"

#include "web/player_assets.h"

namespace {

constexpr const char* CACHE_FOR_EVER = "public, max-age=31536000, immutable";
// What the player needs of a page's policy: its script file and compiling its module, and fetching the
// module and the save from this server.
constexpr const char* PLAYER_SCRIPT_SOURCES = "script-src 'self' 'wasm-unsafe-eval'";
constexpr const char* PLAYER_CONNECT_SOURCES = "connect-src 'self'";

std::string still_picture(const std::string& n, const std::string& name_html) {
    return "<img class=\"still\" id=\"player-still\" src=\"/preview/" + n + ".png\" width=\"544\" height=\"384\" alt=\"Preview of " +
           name_html + "\">\n";
}

// The buttons and counters above the palette, with the desktop's key beside each button.
const char* const PLAYER_CONTROLS =
    "<div class=\"player-controls\" id=\"player-controls\" hidden>\n"
    "<button type=\"button\" id=\"player-pause\" aria-pressed=\"false\">Pause</button><kbd>space</kbd>\n"
    "<button type=\"button\" id=\"player-step\">One frame</button><kbd>F</kbd>\n"
    "<button type=\"button\" id=\"player-mode\">Display</button><kbd>C</kbd>\n"
    "<button type=\"button\" id=\"player-restart\">Restart</button>\n"
    "<span class=\"counts\"><span>Frame <output id=\"player-frame\">0</output></span>"
    "<span>Particles <output id=\"player-live\">0</output></span>"
    "<span>Brush <output id=\"player-radius\">2</output> <kbd>wheel</kbd></span></span>\n"
    "<a id=\"player-link\" href=\"\">Link to this frame</a><span id=\"player-link-note\" hidden>"
    "A link would show the save without your painting.</span>\n"
    "</div>\n"
    "<p class=\"player-tools\" id=\"player-tools\" hidden>Left button: <span class=\"pick-left\" id=\"player-left\"></span>, "
    "right button: <span class=\"pick-right\" id=\"player-right\"></span>. Click a tool to paint it with the left "
    "button, right-click it for the right button.</p>\n"
    "<div class=\"palette\" id=\"player-palette\" role=\"group\" aria-label=\"Elements and walls\" hidden></div>\n";

}  // namespace

std::string player_block(int64_t id, const std::string& name_html) {
    std::string n = std::to_string(id);
    if (!player_available()) return "<div class=\"player\">\n" + still_picture(n, name_html) + "</div>\n";
    std::string out = "<link rel=\"stylesheet\" href=\"" + player_asset(PLAYER_STYLE).path + "\">\n";
    out += "<section class=\"player\" id=\"player\" aria-label=\"The simulation, playing\" data-save=\"/download/" + n +
           "\" data-module=\"" + player_asset(PLAYER_MODULE).path + "\">\n<div class=\"stage\">\n" +
           still_picture(n, name_html) +
           "<canvas id=\"player-canvas\" width=\"544\" height=\"384\" tabindex=\"0\" hidden aria-label=\"" + name_html +
           ", playing. Space pauses, F steps one frame, C changes the display mode, the wheel sizes the brush.\">"
           "</canvas>\n</div>\n<p class=\"player-status\" id=\"player-status\" role=\"status\">"
           "The simulation plays here with JavaScript on.</p>\n";
    out += PLAYER_CONTROLS;
    out += "<script src=\"" + player_asset(PLAYER_SCRIPT).path + "\" defer></script>\n</section>\n";
    return out;
}

std::string player_content_policy(const std::string& base) {
    if (!player_available()) return base;
    std::string out;
    bool script = false, connect = false;
    size_t at = 0;
    while (at < base.size()) {
        size_t end = base.find(';', at);
        if (end == std::string::npos) end = base.size();
        std::string directive = base.substr(at, end - at);
        directive.erase(0, directive.find_first_not_of(' '));
        at = end + 1;
        if (directive.empty()) continue;
        if (directive.starts_with("script-src")) {
            directive = PLAYER_SCRIPT_SOURCES;
            script = true;
        } else if (directive.starts_with("connect-src")) {
            directive = PLAYER_CONNECT_SOURCES;
            connect = true;
        }
        out += (out.empty() ? "" : "; ") + directive;
    }
    if (!script) out += std::string("; ") + PLAYER_SCRIPT_SOURCES;
    if (!connect) out += std::string("; ") + PLAYER_CONNECT_SOURCES;
    return out;
}

Reply player_file(const Request& request) {
    Reply r;
    const PlayerAsset* asset = player_asset_at(request.path);
    if (!asset || asset->bytes.empty()) {
        r.status = 404;
        r.body = "No such file.\n";
        return r;
    }
    r.content_type = asset->content_type;
    r.headers = {{"ETag", asset->etag}, {"Cache-Control", CACHE_FOR_EVER}, {"X-Content-Type-Options", "nosniff"}};
    if (request.if_none_match.present && request.if_none_match.text == asset->etag) {
        r.status = 304;
        return r;
    }
    r.body = std::string(asset->bytes);
    return r;
}
