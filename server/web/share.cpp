// The share post: its form fields, the upload's checks, the server-drawn thumbnail, the save and its tags.
#include "web/share.h"

#include "httpd/multipart.h"
#include "protocol/check.h"
#include "web/page_frame.h"
#include "web/web_pages.h"

#include "format/save_format.h"
#include "format/thumbnail.h"
#include "sim/sim_frame.h"

#include <cstdlib>
#include <mutex>

namespace {

// The sentences of a refused share, as the desktop's upload and tag requests word them.
constexpr const char* MSG_TOO_MANY_UPLOADS = "Too many uploads from your address. Please wait a few minutes and try again.";
constexpr const char* MSG_BAD_NAME = "The simulation needs a name of 1 to 63 printable characters.";
constexpr const char* MSG_BAD_SAVE = "That is not a valid simulation.";
constexpr const char* MSG_BAD_TAG = "A tag is one word of 1 to 32 printable characters.";
constexpr const char* MSG_TOO_MANY_TAGS = "This simulation has too many tags.";
constexpr const char* MSG_NOT_SIGNED_IN =
    "Please sign in first; the form must come from this site's own page. Nothing was shared.";

Reply plain(int status, const std::string& sentence) {
    Reply r;
    r.status = status;
    r.body = sentence + "\n";
    return r;
}

const FormPart* part(const std::vector<FormPart>& parts, const char* name) {
    for (const FormPart& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

// The tags typed, split at spaces; false when one is not a tag or they do not fit a save's list.
bool tags_of(const std::string& text, std::vector<std::string>* tags, const char** refusal) {
    size_t joined = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string tag = text.substr(at, end - at);
        at = end + 1;
        if (tag.empty()) continue;
        if (!valid_tag(tag)) return *refusal = MSG_BAD_TAG, false;
        joined += (joined ? 1 : 0) + tag.size();
        tags->push_back(tag);
    }
    if (joined > TAG_LIST_MAX) return *refusal = MSG_TOO_MANY_TAGS, false;
    return true;
}

// Reads the form: exactly the four fields, the save as a file; false with the reply otherwise.
bool read_share_form(const Request& request, std::vector<FormPart>* parts) {
    std::string boundary;
    if (!request.content_type.present || !multipart_boundary_of(request.content_type.text.c_str(), &boundary) ||
        !multipart_parse(request.body, boundary, parts) || parts->size() != 4)
        return false;
    for (const char* name : {"name", "tags", "token", "save"})
        if (!part(*parts, name)) return false;
    return true;
}

}  // namespace

const char* const SHARE_SCRIPT = R"js(// Sends what is on the player's canvas as a new shared save: the bytes from the player's save writer, the
// form's name and tags, and its token; the answer is the new save's page, or the sentence of a refusal.
"use strict";
(() => {
  const form = document.getElementById("share");
  if (!form) return;
  const said = document.getElementById("share-said");
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const bytes = typeof window.zubrikPlayerSave === "function" ? window.zubrikPlayerSave() : null;
    if (!bytes) {
      said.textContent = "The simulation cannot be written yet: wait until it plays, then try again.";
      return;
    }
    const body = new FormData();
    body.append("name", form.elements.name.value);
    body.append("tags", form.elements.tags.value);
    body.append("token", form.elements.token.value);
    body.append("save", new Blob([bytes], { type: "application/x-zubrik-save" }), "save.zubrik");
    said.textContent = "Sharing...";
    try {
      const answer = await fetch(form.action, { method: "POST", body, credentials: "same-origin" });
      if (answer.ok && answer.redirected) {
        location.assign(answer.url);
        return;
      }
      said.textContent = (await answer.text()).trim() || "The server did not take it (" + answer.status + ").";
    } catch (error) {
      said.textContent = "The server cannot be reached. Please try again.";
    }
  });
})();
)js";

std::string share_form(const WebVisitor& visitor, const std::string& back_path) {
    if (!visitor.signed_in)
        return "<p><a href=\"/signin?next=" + html_escape(back_path) + "\">Sign in</a> to share what you make here.</p>\n";
    return "<h2>Share it</h2>\n<form id=\"share\" class=\"stacked\" method=\"post\" action=\"/share\">" +
           form_token_field(visitor) +
           "\n<label for=\"share-name\">Name</label>\n<input id=\"share-name\" name=\"name\" required maxlength=\"63\">\n"
           "<label for=\"share-tags\">Tags (words separated by spaces)</label>\n"
           "<input id=\"share-tags\" name=\"tags\" maxlength=\"255\">\n"
           "<button type=\"submit\">Share the simulation</button>\n<p id=\"share-said\" role=\"status\"></p></form>\n" +
           std::string("<script src=\"") + SHARE_SCRIPT_PATH + "\" defer></script>\n";
}

bool thumbnail_of_save(const std::string& save, std::string* thumb) {
    // The thumbnail writer reads the simulation's tables, which this process has one of: one share at a time.
    static std::mutex tables;
    std::lock_guard<std::mutex> held(tables);
    simulation_reset();
    bool loaded = save_read((const uint8_t*)save.data(), (int)save.size(), true, 0, 0) == LOAD_OK;
    int length = 0;
    uint8_t* bytes = loaded ? thumb_build(true, &length) : nullptr;
    if (bytes) thumb->assign((const char*)bytes, (size_t)length);
    std::free(bytes);
    simulation_reset();
    return bytes != nullptr;
}

Reply share_request(StoreDb* db, const Request& request, const WebVisitor& visitor) {
    std::vector<FormPart> parts;
    bool is_form = read_share_form(request, &parts);
    if (!web_post_trusted(request, visitor, is_form ? &part(parts, "token")->data : nullptr))
        return plain(403, MSG_NOT_SIGNED_IN);
    if (!is_form) return plain(400, "The form could not be read. Please try again.");
    if (!store_event_try(db, STORE_EVENT_UPLOAD, request.client_address, g_server.limits.uploads))
        return plain(429, MSG_TOO_MANY_UPLOADS);
    const std::string& name = part(parts, "name")->data;
    const std::string& save = part(parts, "save")->data;
    std::vector<std::string> tags;
    const char* refusal = nullptr;
    if (!valid_save_name(name)) return plain(422, MSG_BAD_NAME);
    if (!tags_of(part(parts, "tags")->data, &tags, &refusal)) return plain(422, refusal);
    std::string thumb;
    if (!save_bytes_ok(save) || !thumbnail_of_save(save, &thumb) || !thumb_bytes_ok(thumb))
        return plain(422, MSG_BAD_SAVE);
    int64_t id = 0;
    StoreResult result = store_save_create(db, visitor.user.id, name, save, thumb, &id);
    std::vector<std::string> list;
    for (size_t i = 0; result == STORE_OK && i < tags.size(); ++i)
        result = store_tag_add(db, id, tags[i], TAG_LIST_MAX, &list);
    if (result != STORE_OK) return failure_page(visitor, result);
    Reply r = redirect_to("/save/" + std::to_string(id));
    r.user = visitor.user.name;
    return r;
}
