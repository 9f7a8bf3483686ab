// Link previews, the copy control and the program's link of a save page.
#include "web/link_preview.h"

#include "web/page_frame.h"
#include "web/web_forms.h"

namespace {

// Builds what a save's page adds for sharing: metadata for its head, a field with a copy button,
// and a link in the desktop program's own scheme. All of them start from the site's origin and the
// save's number, so they point to the same server. The button and the script meet only in the
// data-copy attribute, which holds the id of the field to copy.
constexpr size_t PREVIEW_TEXT_MAX = 300;  // bytes of the description a preview carries

// Cuts the text to at most max bytes, at a character boundary, with "..." when something was cut.
std::string shortened(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    // Three bytes are kept for the dots, so max must be at least 3. With max 300 and a three-byte
    // character at bytes 295 to 297, end steps back from 297 to 295 and the whole character is
    // dropped, giving 298 bytes.
    size_t end = max - 3;
    while (end > 0 && ((unsigned char)text[end] & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}

// Only the content is escaped; attribute and name go in as they are and must be literals.
std::string meta(const char* attribute, const char* name, const std::string& content) {
    return std::string("<meta ") + attribute + "=\"" + name + "\" content=\"" + html_escape_text(content) + "\">\n";
}

}  // namespace

// The script shows a button only when its field exists. Where the clipboard is absent or refuses,
// it selects the field's text so the visitor can copy it by hand.
const char* const COPY_LINK_SCRIPT = R"js(// Copies the link of a field named by data-copy into the clipboard.
"use strict";
for (const button of document.querySelectorAll("button[data-copy]")) {
  const field = document.getElementById(button.dataset.copy);
  if (!field) continue;
  button.hidden = false;
  button.addEventListener("click", () => {
    const done = () => { button.textContent = "Copied"; };
    if (navigator.clipboard) {
      navigator.clipboard.writeText(field.value).then(done, () => { field.select(); });
    } else {
      field.select();
    }
  });
}
)js";

std::string link_preview_head(const Request& request, const StoreSaveInfo& info, const std::string& description) {
    std::string id = std::to_string(info.id);
    std::string summary = description.empty() ? "A simulation by " + info.author + " in Zubrik, the physics sandbox."
                                              : shortened(description, PREVIEW_TEXT_MAX);
    std::string out = meta("property", "og:type", "website");
    out += meta("property", "og:site_name", "Zubrik");
    out += meta("property", "og:title", info.name);
    out += meta("property", "og:description", summary);
    // The URLs are absolute because the tags are read away from this site, where a bare path would
    // lead nowhere.
    out += meta("property", "og:url", site_url(request, "/save/" + id));
    out += meta("property", "og:image", site_url(request, "/preview/" + id + ".png"));
    out += meta("property", "og:image:type", "image/png");
    out += meta("property", "og:image:alt", "Preview of " + info.name);
    out += meta("name", "twitter:card", "summary_large_image");
    out += meta("name", "twitter:title", info.name);
    out += meta("name", "twitter:description", summary);
    out += meta("name", "twitter:image", site_url(request, "/preview/" + id + ".png"));
    out += meta("name", "description", summary);
    out += "<link rel=\"canonical\" href=\"" + html_escape_text(site_url(request, "/save/" + id)) + "\">\n";
    out += std::string("<script src=\"") + COPY_LINK_SCRIPT_PATH + "\" defer></script>\n";
    return out;
}

std::string copy_link_control(const Request& request, int64_t save_id) {
    // The id "save-link" ties label, field and button together, so the control fits on a page
    // once.
    return "<div class=\"copy-link\"><label for=\"save-link\">Link</label>\n<input id=\"save-link\" readonly value=\"" +
           html_escape_text(site_url(request, "/save/" + std::to_string(save_id))) +
           "\">\n<button type=\"button\" data-copy=\"save-link\" hidden>Copy link</button></div>\n";
}

std::string open_in_zubrik_link(const Request& request, int64_t save_id) {
    std::string origin = site_origin(request);
    size_t at = origin.find("://");
    if (at == std::string::npos) return "";
    std::string host = origin.substr(at + 3);
    // Without a colon the host has no port, so the scheme's default is added: an https origin with
    // the host "box" becomes "box:443", while "box:8080" stays as it is.
    if (host.find(':') == std::string::npos) host += origin.starts_with("https:") ? ":443" : ":80";
    return "zubrik://" + host + "/save/" + std::to_string(save_id);
}
