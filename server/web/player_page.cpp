// The player block's markup and the replies of the player's files. The markup names every element the
// script finds by id; the script fills the palette and shows the controls once the module runs.
#include "web/player_page.h"

#include <algorithm>

#include "web/page_frame.h"
#include "web/player_assets.h"
#include "web/share.h"
#include "web/web_pages.h"

#include "io/local_library.h"
#include "protocol/check.h"

namespace {

// A year, without asking again. This holds only because a file's path carries its hash: changed
// bytes get a new path, and an old cached answer is never asked for under it.
constexpr const char* CACHE_FOR_EVER = "public, max-age=31536000, immutable";
// What the player needs of a page's policy: its script file and compiling its module, and fetching the
// module and the save from this server.
constexpr const char* PLAYER_SCRIPT_SOURCES = "script-src 'self' 'wasm-unsafe-eval'";
// Covers both fetches of the script, the module under /player/ and the save under /download/, as
// both paths are on this server.
constexpr const char* PLAYER_CONNECT_SOURCES = "connect-src 'self'";

// Empty for the sandbox, which has no stored save to show. name_html goes into the alt attribute
// as it is, so the caller must have escaped it already.
std::string still_picture(int64_t id, const std::string& name_html) {
    if (id <= 0) return "";
    return "<img class=\"still\" id=\"player-still\" src=\"/preview/" + std::to_string(id) +
           ".png\" width=\"544\" height=\"384\" alt=\"Preview of " + name_html + "\">\n";
}

// The buttons and counters above the palette, with the desktop's key beside each button; a save page adds
// the links to its frames.
const char* const PLAYER_CONTROLS =
    "<div class=\"player-controls\" id=\"player-controls\" hidden>\n"
    "<button type=\"button\" id=\"player-pause\" aria-pressed=\"false\">Pause</button><kbd>space</kbd>\n"
    "<button type=\"button\" id=\"player-step\">One frame</button><kbd>F</kbd>\n"
    "<button type=\"button\" id=\"player-mode\">Display</button><kbd>C</kbd>\n"
    "<button type=\"button\" id=\"player-restart\">Restart</button>\n"
    "<button type=\"button\" id=\"player-keep\">Save to a file</button>\n"
    "<span class=\"counts\"><span>Frame <output id=\"player-frame\">0</output></span>"
    "<span>Particles <output id=\"player-live\">0</output></span>"
    "<span>Brush <output id=\"player-radius\">2</output> <kbd>wheel</kbd></span></span>\n";
const char* const FRAME_LINKS =
    "<a id=\"player-link\" href=\"\">Link to this frame</a> <a id=\"player-remix\" href=\"\">Remix from this frame</a>"
    "<span id=\"player-link-note\" hidden>Links show the save without your painting; save it to a file to keep "
    "it.</span>\n";
// Closes the div that PLAYER_CONTROLS leaves open, so that FRAME_LINKS can go inside it. The three
// pieces must be written in this order, with this one present even when the links are left out.
const char* const PLAYER_PALETTE_START = "</div>\n";
// The palette's div is empty and hidden here. It stays so without JavaScript, as do the tools
// line, the controls and the canvas, leaving the still picture and the status line.
const char* const PLAYER_PALETTE =
    "<p class=\"player-tools\" id=\"player-tools\" hidden>Left button: <span class=\"pick-left\" "
    "id=\"player-left\"></span>, right button: <span class=\"pick-right\" id=\"player-right\"></span>. Click a tool "
    "to paint it with the left button, right-click it for the right button.</p>\n"
    "<div class=\"palette\" id=\"player-palette\" role=\"group\" aria-label=\"Elements and walls\" hidden></div>\n";

// Whether the request's Accept-Encoding names gzip without refusing it ("gzip;q=0").
bool takes_gzip(const Request& request) {
    // Without the header the plain bytes are sent, which every client can read.
    if (!request.accept_encoding.present) return false;
    const std::string& text = request.accept_encoding.text;
    size_t at = 0;
    // Takes one comma-separated coding at a time. Stepping past the comma before any test ends the
    // loop on every path, a trailing comma or an empty item included.
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        std::string coding = text.substr(at, end - at);
        at = end + 1;
        // Spaces go first, so "gzip; q=0.5" is compared as "gzip;q=0.5".
        coding.erase(std::remove(coding.begin(), coding.end(), ' '), coding.end());
        // Position 7 is just past "gzip;q=". In "0.5" the 5 is neither a zero nor a point, so gzip
        // is taken; "0" and "0.000" hold nothing else, so it is refused.
        if (coding == "gzip" || (coding.starts_with("gzip;q=") && coding.find_first_not_of("0.", 7) != std::string::npos))
            return true;
    }
    return false;
}

}  // namespace

// Three outcomes: without the module, a message for the sandbox or the still picture alone for a
// save; with it, the whole section. file_name is escaped here, while name_html and share_html go
// in as HTML, so the caller must have made them ready.
std::string player_block(const PlayerSource& source) {
    if (!player_available() && source.id <= 0)
        return "<p class=\"message\">This server was built without the player, so the sandbox cannot run here.</p>\n";
    if (!player_available()) return "<div class=\"player\">\n" + still_picture(source.id, source.name_html) + "</div>\n";
    // The module's download starts with the page's; the script's fetch of it then takes the same answer.
    std::string out = "<link rel=\"stylesheet\" href=\"" + player_asset(PLAYER_STYLE).path + "\">\n<link rel=\"preload\" href=\"" +
                      player_asset(PLAYER_MODULE).path + "\" as=\"fetch\" crossorigin>\n";
    // The data attributes carry what the script needs from the server: the module's hashed path
    // and the name for a saved file, and for a stored save also its download path and its id.
    out += "<section class=\"player\" id=\"player\" aria-label=\"The simulation, playing\" data-module=\"" +
           player_asset(PLAYER_MODULE).path + "\" data-file=\"" + html_escape(source.file_name) + "\"";
    // The sandbox has neither attribute, which is how the markup tells it from a save.
    if (source.id > 0) out += " data-save=\"/download/" + std::to_string(source.id) + "\" data-id=\"" + std::to_string(source.id) + "\"";
    out += ">\n<div class=\"stage\">\n" + still_picture(source.id, source.name_html) +
           "<canvas id=\"player-canvas\" width=\"544\" height=\"384\" tabindex=\"0\" hidden aria-label=\"" +
           source.name_html + ", playing. Space pauses, F steps one frame, C changes the display mode, the wheel sizes "
           "the brush.\"></canvas>\n</div>\n<p class=\"player-status\" id=\"player-status\" role=\"status\">"
           "The simulation plays here with JavaScript on.</p>\n";
    out += PLAYER_CONTROLS;
    // False unless the caller sets it; sandbox_page() leaves it so, for a sandbox as for a remix.
    if (source.frame_links) out += FRAME_LINKS;
    out += PLAYER_PALETTE_START;
    out += source.share_html;
    out += PLAYER_PALETTE;
    // A module script runs only after the document is parsed, so every element above and after it
    // exists when it looks them up by id.
    out += "<script type=\"module\" src=\"" + player_asset(PLAYER_SCRIPT).path + "\"></script>\n</section>\n";
    return out;
}

// Splits base at the semicolons, swaps the two directives the player needs and copies the others
// in their order. For example "default-src 'none'; script-src 'self'" keeps its first part, gets
// the player's script sources in place of the second, and has connect-src added at the end.
std::string player_content_policy(const std::string& base) {
    if (!player_available()) return base;
    std::string out;
    bool script = false, connect = false;
    size_t at = 0;
    while (at < base.size()) {
        size_t end = base.find(';', at);
        if (end == std::string::npos) end = base.size();
        std::string directive = base.substr(at, end - at);
        // Drops the space after a semicolon, so that the name tests below match. A piece of spaces
        // alone becomes empty and is skipped.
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
    // A missing directive would fall back to default-src, which may forbid what the player does,
    // so it is added outright.
    if (!script) out += std::string("; ") + PLAYER_SCRIPT_SOURCES;
    if (!connect) out += std::string("; ") + PLAYER_CONNECT_SOURCES;
    return out;
}

// Looks the path up among the known assets, so no file system path is ever made from the request.
// An asset with no bytes answers like an unknown name.
Reply player_file(const Request& request) {
    Reply r;
    const PlayerAsset* asset = player_asset_at(request.path);
    if (!asset || asset->bytes.empty()) {
        r.status = 404;
        r.body = "No such file.\n";
        return r;
    }
    // Decided before the validator is chosen, because the ETag must name the body this request
    // would get.
    bool gzip = !asset->gzip_bytes.empty() && takes_gzip(request);
    const std::string& etag = gzip ? asset->gzip_etag : asset->etag;
    r.content_type = asset->content_type;
    r.headers = {{"ETag", etag}, {"Cache-Control", CACHE_FOR_EVER}, {"X-Content-Type-Options", "nosniff"}};
    // Sent with the plain answer too. Otherwise a shared cache could hand the gzip body to a
    // client that did not ask for it, or keep giving the plain one to all.
    if (!asset->gzip_bytes.empty()) r.headers.push_back({"Vary", "Accept-Encoding"});
    if (gzip) r.headers.push_back({"Content-Encoding", "gzip"});
    // The header must equal the one validator chosen above. The 304 carries the same headers but
    // no body.
    if (request.if_none_match.present && request.if_none_match.text == etag) {
        r.status = 304;
        return r;
    }
    r.body = std::string(gzip ? asset->gzip_bytes : asset->bytes);
    return r;
}

// Both cases fill a PlayerSource and the lead text m, then share the page and its policy. Each
// passes its own path to share_form().
Reply sandbox_page(StoreDb* db, const Request& request, const WebVisitor& visitor) {
    PlayerSource source;
    std::string m;
    const std::string* from = arg(request, "from");
    if (!from) {
        source.name_html = "The sandbox";
        source.share_html = share_form(visitor, "/play");
        source.file_name = std::string("sandbox") + LOCAL_SAVE_EXTENSION;
        m = "<h1>Sandbox</h1>\n<p>An empty sandbox: pick an element or a wall below and paint.</p>\n";
    } else {
        StoreSaveInfo info;
        // Fills source.id as it checks the text, so everything below builds its links from the
        // parsed number and not from what the visitor typed.
        if (!parse_save_id(*from, &source.id)) return not_found_page(visitor, "There is no such simulation.");
        StoreResult result = store_save_info(db, source.id, &info);
        if (result != STORE_OK) return failure_page(visitor, result);
        // Escaped once here; the heading, the picture's text and the canvas's label then use it as
        // it is.
        source.name_html = html_escape(info.name);
        source.file_name = "remix-" + std::to_string(source.id) + LOCAL_SAVE_EXTENSION;
        source.share_html = share_form(visitor, "/play?from=" + std::to_string(source.id));
        m = "<h1>Remix of " + source.name_html + "</h1>\n<p>Go on from <a href=\"/save/" + std::to_string(source.id) +
            "\">the shared simulation</a>: paint into it, and save it to a file to keep what you made.</p>\n";
    }
    Reply r = html(200, page(visitor, from ? "Remix" : "Sandbox", "", m + player_block(source)));
    // The policy is widened on this one reply after html() has set the common headers, so other
    // pages keep the narrower one. The loop needs references to change the header in place.
    for (auto& [header, value] : r.headers)
        if (header == "Content-Security-Policy") value = player_content_policy(value);
    return r;
}
