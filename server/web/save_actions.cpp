// The forms of a save's page and the posts they send: tags and votes through the protocol's own rules,
// deleting a save and editing its description for its owner, and the comments' posts handed on.
#include "web/save_actions.h"

#include "protocol/check.h"
#include "protocol/handlers.h"
#include "store/limits.h"
#include "web/comments.h"
#include "web/free_text.h"
#include "web/moderation_pages.h"
#include "web/page_frame.h"
#include "web/web_forms.h"
#include "web/web_pages.h"

namespace {

// One sentence for both, since tag_post() counts new tags and votes against the same limit.
constexpr const char* MSG_TOO_MANY_TAGS_REQUESTS =
    "Too many tag changes and votes from your address. Please wait a few minutes and try again.";

// Builds the addresses that save_action_request() takes apart again, so the action words here and
// there must agree: save 12 and "vote" give "/save/12/vote".
std::string action_path(int64_t save_id, const char* action) {
    return "/save/" + std::to_string(save_id) + "/" + action;
}

// The page that tells why an action was refused, with the way back.
Reply refused_page(const WebVisitor& visitor, int64_t save_id, int status, const std::string& sentence) {
    // The sentence may be the protocol's own answer and not fixed text, so it is escaped.
    std::string m = "<h1>Not done</h1>\n<p class=\"message\" role=\"alert\">" + html_escape_text(sentence) +
                    "</p>\n<p><a href=\"/save/" + std::to_string(save_id) + "\">Back to the simulation</a></p>\n";
    return html(status, page(visitor, "Not done", "", m));
}

// One form per tag with its two votes, as the program's tag dialog offers them to everyone but the owner.
std::string vote_forms(const WebVisitor& visitor, const StoreSaveInfo& info, const std::vector<std::string>& tags) {
    // An owner gets no vote buttons unless they are an administrator too. This only shapes the
    // page; whether a vote counts is decided by tag_action() when the post arrives.
    if (tags.empty() || (visitor.user.id == info.owner && !visitor.user.is_admin)) return "";
    std::string m = "<ul class=\"votes\">\n";
    for (const std::string& tag : tags) {
        // The tag goes both into attributes and into text, so one escaped copy serves every place.
        std::string t = html_escape(tag);
        // Both buttons share the name "direction", and a browser sends only the value of the one
        // pressed, so a single form carries either vote.
        m += "<li><form method=\"post\" action=\"" + action_path(info.id, "vote") + "\">" + form_token_field(visitor) +
             "<input type=\"hidden\" name=\"tag\" value=\"" + t + "\"><span class=\"tag\">" + t +
             "</span> <button type=\"submit\" name=\"direction\" value=\"up\" aria-label=\"Vote " + t +
             " up\">Up</button> <button type=\"submit\" name=\"direction\" value=\"down\" aria-label=\"Vote " + t +
             " down\">Down</button></form></li>\n";
    }
    return m + "</ul>\n";
}

// The owner's and an administrator's forms: the description and deleting the save.
std::string owner_forms(const WebVisitor& visitor, const StoreSaveInfo& info, const std::string& description) {
    // An administrator gets the same forms for anyone's save. The right is tested again when a
    // form is posted, because delete_post() and description_post() pass the user on to the store's
    // calls and handle their STORE_DENIED.
    bool own = visitor.user.id == info.owner;
    if (!own && !visitor.user.is_admin) return "";
    std::string m = "<form class=\"stacked\" method=\"post\" action=\"" + action_path(info.id, "description") + "\">" +
                    form_token_field(visitor) +
                    "\n<label for=\"description\">Description (up to 1,000 characters)</label>\n"
                    "<textarea id=\"description\" name=\"description\" rows=\"4\" maxlength=\"1000\">" +
                    html_escape_text(description) +
                    "</textarea>\n<button type=\"submit\">Save the description</button></form>\n";
    m += "<form class=\"stacked\" method=\"post\" action=\"" + action_path(info.id, "delete") + "\">" +
         form_token_field(visitor) +
         "\n<label><input type=\"checkbox\" name=\"confirm\" value=\"yes\" required> Yes, delete this simulation for "
         "good</label>\n<button type=\"submit\" class=\"danger\">Delete the simulation</button></form>\n";
    return m;
}

// Serves new tags and both votes; only the action handed to tag_action() differs. The order
// matters: a form without a tag costs nothing, but every other try is counted before its tag is
// judged, so refused tags use up the limit as well.
Reply tag_post(StoreDb* db, const Request& request, const WebVisitor& visitor, int64_t save_id, const WebForm& fields,
               RequestId action) {
    const std::string* tag = form_value(fields, "tag");
    if (!tag) return refused_page(visitor, save_id, 400, "The form could not be read. Please try again.");
    if (!store_event_try(db, STORE_EVENT_TAG, request.client_address, g_server.limits.tags)) {
        Reply r = refused_page(visitor, save_id, 429, MSG_TOO_MANY_TAGS_REQUESTS);
        // Names the limit that was reached, beside the 429 the visitor sees.
        r.limit = "tags";
        return r;
    }
    Reply answer = tag_action(db, save_id, *tag, action, visitor.user);
    if (answer.status == 404) return not_found_page(visitor, "There is no such simulation.");
    // A 200 alone is not success: the body must also begin with "OK". Any other body is the reason
    // for the refusal and is shown as the page's sentence, under the status the answer had.
    if (answer.status != 200 || !answer.body.starts_with("OK"))
        return refused_page(visitor, save_id, answer.status, answer.body);
    // A redirect instead of a page, so that reloading the save's page does not send the vote or
    // tag again.
    Reply r = redirect_to("/save/" + std::to_string(save_id));
    r.user = visitor.user.name;
    return r;
}

// Asks for the ticked box again, since the "required" in the form binds only browsers that honour
// it. The save's own page is gone afterwards, so the redirect leads to the page of the user who
// deleted it.
Reply delete_post(StoreDb* db, const WebVisitor& visitor, int64_t save_id, const WebForm& fields) {
    const std::string* confirm = form_value(fields, "confirm");
    if (!confirm || *confirm != "yes")
        return refused_page(visitor, save_id, 400, "Please tick the box to confirm the deletion.");
    StoreResult result = delete_save_as(db, save_id, visitor.user, "on the simulation's page");
    if (result == STORE_DENIED) return refused_page(visitor, save_id, 403, "You can only delete your own simulations.");
    if (result != STORE_OK) return failure_page(visitor, result);
    Reply r = redirect_to("/user/" + url_part(visitor.user.name));
    r.user = visitor.user.name;
    return r;
}

// The owner's (or an administrator's) new description; empty removes it. The protocol never shows it.
Reply description_post(StoreDb* db, const WebVisitor& visitor, int64_t save_id, const WebForm& fields) {
    const std::string* text = form_value(fields, "description");
    std::string cleaned;
    // A missing field is refused, while an empty one may pass on to remove the description. What
    // is stored is the cleaned text, not the text as it was sent.
    if (!text || !free_text_ok(*text, SAVE_DESCRIPTION_MAX, true, &cleaned))
        return refused_page(visitor, save_id, 200, "A description is at most 1,000 characters of text.");
    StoreResult result = store_set_save_description(db, save_id, visitor.user.id, visitor.user.is_admin, cleaned);
    if (result == STORE_DENIED)
        return refused_page(visitor, save_id, 403, "You can only describe your own simulations.");
    // The store's own refusal of the length gets the same sentence as the check above, so the
    // visitor sees one rule.
    if (result == STORE_FULL)
        return refused_page(visitor, save_id, 200, "A description is at most 1,000 characters of text.");
    if (result != STORE_OK) return failure_page(visitor, result);
    Reply r = redirect_to("/save/" + std::to_string(save_id));
    r.user = visitor.user.name;
    return r;
}

}  // namespace

// A visitor who is not signed in gets only the link, which brings them back to this save through
// "next". The owner comparisons further on therefore run for signed-in users alone.
std::string save_action_forms(const WebVisitor& visitor, const StoreSaveInfo& info,
                              const std::vector<std::string>& tags, const std::string& description) {
    if (!visitor.signed_in)
        return "<p><a href=\"/signin?next=/save/" + std::to_string(info.id) +
               "\">Sign in</a> to tag, vote and comment.</p>\n";
    std::string m = "<h2>Tags and votes</h2>\n" + vote_forms(visitor, info, tags);
    // The pattern spans the characters from "!" to "~", printable ASCII without the space, so a
    // tag is one word. These attributes help the browser; the posted tag still goes through
    // tag_action().
    m += "<form class=\"inline\" method=\"post\" action=\"" + action_path(info.id, "tags") + "\">" +
         form_token_field(visitor) +
         "\n<label for=\"new-tag\">Add a tag</label>\n<input id=\"new-tag\" name=\"tag\" required maxlength=\"32\" "
         "pattern=\"[!-~]+\" title=\"one word of printable characters\">\n<button type=\"submit\">Add</button></form>\n";
    std::string own = owner_forms(visitor, info, description);
    // owner_forms() returns nothing for other visitors, so they see no heading either. An
    // administrator who owns the save gets the owner's heading.
    if (!own.empty())
        m += std::string(visitor.user.id == info.owner ? "<h2>Your simulation</h2>\n" : "<h2>Administration</h2>\n") + own;
    return m;
}

// The one entry for posts under a save, with rest being what follows "/save/": "12/vote" splits
// into save 12 and the action "vote". The checks run in a fixed order, id, form token, then
// whether the visitor may see the save, and only then is an action chosen, so none of the
// functions called below has to repeat them.
Reply save_action_request(StoreDb* db, const Request& request, const WebVisitor& visitor, const std::string& rest) {
    size_t slash = rest.find('/');
    int64_t save_id;
    if (!parse_save_id(rest.substr(0, slash), &save_id)) return not_found_page(visitor, "There is no such simulation.");
    // Without a slash, npos + 1 wraps to 0 and the action becomes the whole of rest. "12" then
    // matches no action and ends at the last line.
    std::string action = rest.substr(slash + 1);
    WebForm fields;
    read_web_form(request, &fields);
    // Stands before any lookup of the save or any change, so a refused form learns nothing about
    // the save and leaves no trace in the tag limit.
    if (!web_post_trusted(request, visitor, form_value(fields, "token"))) return forbidden_page(visitor);
    // A hidden save is not there for anyone but its owner and the administrators.
    StoreSaveInfo info;
    if (StoreResult seen = store_save_info(db, save_id, &info, web_viewer(visitor)); seen != STORE_OK)
        return failure_page(visitor, seen);
    // Comment 0 means the save itself is reported; the branch at the end passes a comment's own
    // id.
    if (action == "report") return report_post(db, request, visitor, save_id, 0, fields);
    if (action == "tags") return tag_post(db, request, visitor, save_id, fields, RequestId::TAG_ADD);
    if (action == "vote") {
        const std::string* direction = form_value(fields, "direction");
        // Settled before tag_post(), so that a malformed vote is not counted against the limit.
        if (!direction || (*direction != "up" && *direction != "down"))
            return refused_page(visitor, save_id, 400, "A vote is up or down.");
        RequestId vote = *direction == "up" ? RequestId::TAG_VOTE_UP : RequestId::TAG_VOTE_DOWN;
        return tag_post(db, request, visitor, save_id, fields, vote);
    }
    if (action == "delete") return delete_post(db, visitor, save_id, fields);
    if (action == "description") return description_post(db, visitor, save_id, fields);
    if (action == "comments") return comment_post(db, request, visitor, save_id, fields);
    const std::string comment_prefix = "comments/";
    // The id is what remains between the prefix of 9 characters and the ending of 7:
    // "comments/34/delete" has 18, and 18 - 9 - 7 leaves the 2 of "34". It is handed on as text.
    if (action.starts_with(comment_prefix) && action.ends_with("/delete"))
        return comment_delete(db, visitor, save_id,
                              action.substr(comment_prefix.size(), action.size() - comment_prefix.size() - 7));
    // Set only by parse_save_id(), the last test of the condition, and so read only when that
    // succeeded. "/report" has 7 characters like "/delete", hence the same sum; an id that does
    // not parse falls through to the 404.
    int64_t comment_id;
    if (action.starts_with(comment_prefix) && action.ends_with("/report") &&
        parse_save_id(action.substr(comment_prefix.size(), action.size() - comment_prefix.size() - 7), &comment_id))
        return report_post(db, request, visitor, save_id, comment_id, fields);
    return not_found_page(visitor, "There is no such page.");
}
