// Reports and the moderators' page: every action goes through store_moderate, which writes the audit log.
#include "web/moderation_pages.h"

#include "protocol/check.h"
#include "web/free_text.h"
#include "web/page_frame.h"

namespace {

// Takes reports from visitors and carries out the administrators' actions on saves, comments and
// users. The small builders make one kind of form, and the forms on a save's page and on the
// moderation page post to /moderation with the same field names, which moderation_of turns into
// one StoreModeration for store_moderate. Such a post passes the checks for sign-in,
// administrator, form token and fields, in that order, before the store is asked to act. Reports
// go through report_post instead, which checks neither sign-in nor token, so its caller must have
// done so.
constexpr int REPORTS_SHOWN = 200;  // open reports on the moderation page, oldest first
constexpr int AUDIT_SHOWN = 50;     // the latest actions on the moderation page
constexpr const char* MSG_TOO_MANY_REPORTS = "Too many reports from your address. Please try again later.";
constexpr const char* MSG_ADMINS_ONLY = "Only the server's administrators can moderate.";

// Why a reason was refused.
std::string bad_reason() {
    // The limit comes from REASON_MAX, as the field's maxlength does, so the sentence and the form
    // cannot disagree.
    return "A reason is 1 to " + std::to_string(REASON_MAX) + " printable characters (letters, digits, punctuation).";
}

// The reason field of a form; id names it for its label.
std::string reason_field(const std::string& id) {
    // The id must be unique on the page, or the label would lead to another form's field; the name
    // stays "reason" in each form because the posts are read by it.
    return "<label for=\"" + id + "\">Reason</label>\n<input id=\"" + id + "\" name=\"reason\" required maxlength=\"" +
           std::to_string(REASON_MAX) + "\">\n";
}

std::string hidden_field(const char* name, const std::string& value) {
    return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + html_escape_text(value) + "\">";
}

// A browser sends the value of the pressed button only, so one form can offer several actions. The
// value must be a word that store_mod_action_of knows, or the post is refused as unreadable.
std::string action_button(const char* action, const char* label, bool danger = false) {
    return std::string("<button type=\"submit\" name=\"action\" value=\"") + action + "\"" +
           (danger ? " class=\"danger\"" : "") + ">" + label + "</button>\n";
}

// A form of the moderation page for one thing: its hidden fields, a reason, and a button per action.
std::string action_form(const WebVisitor& visitor, const std::string& id, const std::string& fields,
                        const std::string& buttons) {
    // Fields and buttons go in as finished HTML, so the caller must have escaped the values in
    // them. The fixed path lets the same form work from a save's page too.
    return "<form class=\"inline\" method=\"post\" action=\"/moderation\">" + form_token_field(visitor) + fields +
           "\n" + reason_field(id) + buttons + "</form>\n";
}

Reply message_page(const WebVisitor& visitor, int status, const std::string& title, const std::string& sentence,
                   int64_t save_id) {
    std::string m = "<h1>" + html_escape_text(title) + "</h1>\n<p class=\"message" + (status == 200 ? " done" : "") +
                    "\" role=\"status\">" + html_escape_text(sentence) + "</p>\n";
    // A save_id of 0 means there is no save to go back to.
    if (save_id) m += "<p><a href=\"/save/" + std::to_string(save_id) + "\">Back to the simulation</a></p>\n";
    return html(status, page(visitor, title, "", m));
}

std::string report_item(const WebVisitor& visitor, const StoreReport& r) {
    std::string save = std::to_string(r.save_id);
    std::string what = "<a href=\"/save/" + save + "\">" + html_escape_text(r.save_name) + "</a> by " +
                       html_escape_text(r.author);
    // For a comment the link to the save is kept and put after a link to the comment's own anchor,
    // so the line reads "A comment on NAME by AUTHOR".
    if (r.comment_id) what = "<a href=\"/save/" + save + "#comment-" + std::to_string(r.comment_id) +
                             "\">A comment</a> on " + what;
    // One item stands for count reports of the same thing; the reporter, date and reason shown are
    // those of the first.
    std::string m = "<li><p>" + what + ": " + std::to_string(r.count) + (r.count == 1 ? " report" : " reports") +
                    ", the first by " + html_escape_text(r.reporter) + " on <time datetime=\"" +
                    date_attribute(r.created) + "\">" + date_text(r.created) + "</time>: \"" +
                    html_escape_text(r.reason) + "\"</p>\n";
    // A report on the save itself sends comment "0", which moderation_of takes as no comment. The
    // user field is read only by the actions on a user, such as the ban button below.
    std::string fields = hidden_field("save", save) + hidden_field("comment", std::to_string(r.comment_id)) +
                         hidden_field("user", r.author);
    // Many of these forms share the page, so the report's number makes the id: report 12 gives
    // "reason-12", which cannot meet "reason-save" or "reason-user" further down.
    std::string id = "reason-" + std::to_string(r.id);
    if (r.comment_id)
        return m + action_form(visitor, id, fields,
                               action_button("delete-comment", "Delete the comment", true) +
                                   action_button("dismiss", "Dismiss")) + "</li>\n";
    return m + action_form(visitor, id, fields,
                           action_button("hide", "Hide") + action_button("delete", "Delete", true) +
                               action_button("dismiss", "Dismiss") + action_button("ban", "Ban the author", true)) +
           "</li>\n";
}

std::string audit_item(const StoreAuditEntry& e) {
    return "<li><time datetime=\"" + date_attribute(e.at) + "\">" + date_text(e.at) + "</time> " +
           html_escape_text(e.actor) + ": " + html_escape_text(e.action) + " " + html_escape_text(e.target) +
           " (\"" + html_escape_text(e.reason) + "\")</li>\n";
}

Reply moderation_page(StoreDb* db, const WebVisitor& visitor) {
    std::vector<StoreReport> reports;
    std::vector<StoreAuditEntry> log;
    // Both lists are read before any HTML is written, so a failure of either gives the failure
    // page and not half a page. The second is read only if the first succeeded.
    StoreResult result = store_reports_open(db, REPORTS_SHOWN, &reports);
    if (result == STORE_OK) result = store_audit_log(db, AUDIT_SHOWN, &log);
    if (result != STORE_OK) return failure_page(visitor, result);
    std::string m = "<h1>Moderation</h1>\n<h2>Open reports</h2>\n";
    if (reports.empty()) m += "<p>No open reports.</p>\n";
    else m += "<ol class=\"reports\">\n";
    for (const StoreReport& r : reports) m += report_item(visitor, r);
    if (!reports.empty()) m += "</ol>\n";
    // This form has no comment field, so its actions concern the save as a whole. The pattern only
    // helps in the browser; parse_save_id judges the number again when the post arrives.
    m += "<h2>A simulation</h2>\n" +
         action_form(visitor, "reason-save",
                     "\n<label for=\"save-id\">Simulation number</label>\n<input id=\"save-id\" name=\"save\" required "
                     "inputmode=\"numeric\" pattern=\"[0-9]{1,15}\">",
                     action_button("hide", "Hide") + action_button("unhide", "Unhide") +
                         action_button("delete", "Delete", true));
    m += "<h2>A user</h2>\n" +
         action_form(visitor, "reason-user",
                     "\n<label for=\"user-name\">User name</label>\n<input id=\"user-name\" name=\"user\" required "
                     "maxlength=\"63\">",
                     action_button("ban", "Ban", true) + action_button("unban", "Unban"));
    m += "<h2>Latest actions</h2>\n";
    if (log.empty()) m += "<p>None yet.</p>\n";
    else m += "<ol class=\"audit\" reversed>\n";
    // The log is walked from its last entry to its first, and the "reversed" list counts down to 1
    // to match.
    for (auto e = log.rbegin(); e != log.rend(); ++e) m += audit_item(*e);
    if (!log.empty()) m += "</ol>\n";
    return html(200, page(visitor, "Moderation", "", m));
}

// The action a moderation post asks for; false with the sentence that refuses it.
bool moderation_of(const WebForm& fields, const WebVisitor& visitor, StoreModeration* m, std::string* refusal) {
    // An empty refusal is the sign of success, so it must come in empty. After the first test the
    // checks go on past a failure and a later sentence replaces an earlier one: with a bad reason
    // and a bad user name, the visitor reads about the name.
    const std::string* action = form_value(fields, "action");
    const std::string* reason = form_value(fields, "reason");
    if (!action || !store_mod_action_of(*action, &m->action) || !reason) {
        *refusal = "The form could not be read. Please try again.";
        return false;
    }
    m->reason = *reason;
    // The actor comes from the session and not from the form, so a post cannot put another name to
    // the action.
    m->actor = visitor.user.name;
    if (!valid_reason(m->reason)) *refusal = bad_reason();
    // Actions on a user return here, and the save and comment fields that a report's form also
    // sends are ignored.
    if (store_mod_on_user(m->action)) {
        const std::string* user = form_value(fields, "user");
        m->user = user ? *user : "";
        // Only a ban is refused for one's own name; the comparison runs only once the name is
        // known to be valid.
        if (!valid_user_name(m->user)) *refusal = "There is no user of that name.";
        else if (m->user == visitor.user.name && m->action == STORE_MOD_BAN) *refusal = "You cannot ban yourself.";
        return refusal->empty();
    }
    const std::string* save = form_value(fields, "save");
    const std::string* comment = form_value(fields, "comment");
    // The save is required for an action on a comment as well. A missing comment field and "0"
    // both leave comment_id untouched.
    if (!save || !parse_save_id(*save, &m->save_id)) *refusal = "There is no simulation of that number.";
    if (comment && *comment != "0" && !parse_save_id(*comment, &m->comment_id)) *refusal = "There is no such comment.";
    return refusal->empty();
}

Reply moderation_post(StoreDb* db, const Request& request, const WebVisitor& visitor) {
    WebForm fields;
    read_web_form(request, &fields);
    // The token is checked before the fields are judged, so a post from elsewhere learns nothing
    // about them and changes nothing.
    if (!web_post_trusted(request, visitor, form_value(fields, "token"))) return forbidden_page(visitor);
    StoreModeration m;
    std::string refusal;
    if (!moderation_of(fields, visitor, &m, &refusal)) return message_page(visitor, 400, "Not done", refusal, 0);
    StoreResult result = store_moderate(db, m);
    // Handled here because failure_page would speak of a simulation even when the missing thing is
    // a user.
    if (result == STORE_NOT_FOUND)
        return message_page(visitor, 404, "Not done",
                            store_mod_on_user(m.action) ? "There is no user of that name." : "There is no such simulation or comment.", 0);
    if (result != STORE_OK) return failure_page(visitor, result);
    // The redirect makes the browser load the page anew, with the action already in its log, and a
    // reload does not send the form again.
    Reply r = redirect_to("/moderation");
    r.user = visitor.user.name;
    return r;
}

}  // namespace

// The visitor is not tested here: the caller decides who gets to see a hidden save's page.
std::string hidden_notice(const StoreSaveInfo& info) {
    if (!info.hidden) return "";
    return "<p class=\"message\" role=\"status\">The moderators have hidden this simulation: only its author and the "
           "administrators see it. Their reason: \"" + html_escape_text(info.hidden_reason) + "\"</p>\n";
}

std::string report_form(const WebVisitor& visitor, int64_t save_id, int64_t comment_id, int64_t author_id) {
    if (!visitor.signed_in || visitor.user.id == author_id) return "";
    std::string path = "/save/" + std::to_string(save_id) +
                       (comment_id ? "/comments/" + std::to_string(comment_id) : std::string()) + "/report";
    // The form is repeated for each comment, so comment 12 gets the id "report-12" and the save
    // "report-save".
    std::string id = comment_id ? "report-" + std::to_string(comment_id) : "report-save";
    return std::string("<details class=\"report\"><summary>Report this ") + (comment_id ? "comment" : "simulation") +
           " to the moderators</summary>\n<form class=\"inline\" method=\"post\" action=\"" + path + "\">" +
           form_token_field(visitor) + "\n" + reason_field(id) +
           "<button type=\"submit\">Send the report</button></form></details>\n";
}

std::string moderator_forms(const WebVisitor& visitor, const StoreSaveInfo& info) {
    if (!visitor.signed_in || !visitor.user.is_admin) return "";
    // The same field names as in a report's form, but without a comment, so moderation_of reads an
    // action on the save or its author.
    std::string fields = hidden_field("save", std::to_string(info.id)) + hidden_field("user", info.author);
    std::string buttons = info.hidden ? action_button("unhide", "Unhide") : action_button("hide", "Hide");
    buttons += action_button("delete", "Delete", true);
    // An administrator's own save has no ban button, in step with moderation_of, which refuses a
    // ban of oneself.
    if (info.author != visitor.user.name) buttons += action_button("ban", "Ban the author", true);
    return "<h2>Moderation</h2>\n" + action_form(visitor, "moderation-reason", fields, buttons);
}

Reply report_post(StoreDb* db, const Request& request, const WebVisitor& visitor, int64_t save_id,
                  int64_t comment_id, const WebForm& fields) {
    const std::string* reason = form_value(fields, "reason");
    // A bad reason is answered before the limit is asked, so a mistyped form does not count
    // against the address.
    if (!reason || !valid_reason(*reason)) return message_page(visitor, 200, "Not reported", bad_reason(), save_id);
    // The limit is kept by client address, not by user, so changing accounts does not get round
    // it. It comes before the report is added, so repeated reports pass through it too.
    if (!store_event_try(db, STORE_EVENT_REPORT, request.client_address, g_server.limits.reports))
        return message_page(visitor, 429, "Not reported", MSG_TOO_MANY_REPORTS, save_id);
    StoreResult result = store_report_add(db, visitor.user.id, save_id, comment_id, *reason);
    if (result == STORE_NOT_FOUND)
        return not_found_page(visitor, comment_id ? "There is no such comment." : "There is no such simulation.");
    // STORE_EXISTS is no failure: the visitor has reported this before and gets a sentence of its
    // own below.
    if (result != STORE_OK && result != STORE_EXISTS) return failure_page(visitor, result);
    Reply r = message_page(visitor, 200, "Reported",
                           result == STORE_EXISTS ? "You have reported this already. The moderators will look at it."
                                                  : "Thank you. The moderators will look at it.",
                           save_id);
    r.user = visitor.user.name;
    return r;
}

// The only place that checks sign-in and administrator; moderation_page and moderation_post rely
// on it and must not be reached another way. A signed-out GET is sent to sign in and then back
// here, but a signed-out POST is refused, since a redirect would lose its fields.
Reply moderation_request(StoreDb* db, const Request& request, const WebVisitor& visitor) {
    bool post = request.method == "POST";
    if (!visitor.signed_in) return post ? forbidden_page(visitor) : redirect_to("/signin?next=/moderation");
    if (!visitor.user.is_admin) return message_page(visitor, 403, "Not allowed", MSG_ADMINS_ONLY, 0);
    return post ? moderation_post(db, request, visitor) : moderation_page(db, visitor);
}
