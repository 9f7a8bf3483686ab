// The "moderate" command: the moderators' actions of the web's moderation page, from a shell.
#include "admin/moderate.h"

#include "protocol/check.h"
#include "store/store.h"

#include <cstdio>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int LOG_ENTRIES_MAX = 1000000;  // "moderate log" prints the whole log up to this many entries
constexpr int REPORTS_MAX = 10000;

const char* const USAGE =
    "usage: zubrik-server [--data DIR] moderate hide|unhide|delete|dismiss ID REASON\n"
    "       zubrik-server [--data DIR] moderate ban|unban NAME REASON\n"
    "       zubrik-server [--data DIR] moderate log|reports\n";

// Gives UTC whatever the shell's time zone: 86400 becomes "1970-01-02 00:00:00 UTC", 23 characters
// in a buffer of 40.
std::string utc(int64_t seconds) {
    const time_t t = (time_t)seconds;
    struct tm when;
    gmtime_r(&t, &when);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &when);
    return text;
}

// The words from the third on, joined by spaces: a reason may come quoted or as several words.
std::string reason_of(const std::vector<std::string>& words) {
    // The first three words are the command, the verb and the target. For {moderate, hide, 12,
    // spam, links} the loop adds "spam" without a space at i = 3, then " links" at i = 4.
    std::string reason;
    for (size_t i = 3; i < words.size(); ++i) reason += (i > 3 ? " " : "") + words[i];
    return reason;
}

// Reads the action's target and reason from the words; false (after a message) when malformed.
bool parse_action(const std::vector<std::string>& words, StoreModeration* m) {
    // The size is tested first, so words[1] and words[2] exist from here on. A verb and target
    // without a reason make only three words and end in the usage text.
    if (words.size() < 4 || !store_mod_action_of(words[1], &m->action)) {
        std::fputs(USAGE, stderr);
        return false;
    }
    // The action decides how the third word is read: as a user name into m->user, or as a number
    // into m->save_id. act() and done_text() choose between the two fields by the same action.
    if (store_mod_on_user(m->action)) {
        m->user = words[2];
        if (!valid_user_name(m->user)) {
            std::fprintf(stderr, "zubrik-server: '%s' is not a user name\n", m->user.c_str());
            return false;
        }
    } else if (!parse_save_id(words[2], &m->save_id)) {
        std::fprintf(stderr, "zubrik-server: '%s' is not a save id\n", words[2].c_str());
        return false;
    }
    m->reason = reason_of(words);
    // Checked after joining, so the spaces put between the words count towards the limit too.
    if (!valid_reason(m->reason)) {
        std::fprintf(stderr, "zubrik-server: a reason is 1 to %zu printable characters\n", REASON_MAX);
        return false;
    }
    m->actor = command_line_actor();
    return true;
}

// What the action did, for standard output.
std::string done_text(const StoreModeration& m) {
    std::string save = "save " + std::to_string(m.save_id);
    // The default branch words every action without a case of its own as an unban, so a new action
    // needs its own case here.
    switch (m.action) {
    case STORE_MOD_HIDE: return "hid " + save;
    case STORE_MOD_UNHIDE: return "unhid " + save;
    case STORE_MOD_DELETE: return "deleted " + save;
    case STORE_MOD_DISMISS: return "dismissed the reports on " + save;
    case STORE_MOD_BAN: return "banned user " + m.user;
    default: return "unbanned user " + m.user;
    }
}

int act(StoreDb* db, const StoreModeration& m) {
    StoreResult r = store_moderate(db, m);
    if (r == STORE_OK) {
        std::printf("%s\n", done_text(m).c_str());
        return 0;
    }
    // A missing target and a failed database both exit with 1 and differ only in the message; the
    // action's kind tells whether m.user or m.save_id names what was not found.
    if (r == STORE_NOT_FOUND && store_mod_on_user(m.action))
        std::fprintf(stderr, "zubrik-server: no user named %s\n", m.user.c_str());
    else if (r == STORE_NOT_FOUND)
        std::fprintf(stderr, "zubrik-server: there is no save %lld\n", (long long)m.save_id);
    else
        std::fprintf(stderr, "zubrik-server: the database failed; nothing was changed\n");
    return 1;
}

// One line per entry, oldest first: time, actor, action, target and reason, separated by tabs.
int print_log(StoreDb* db) {
    std::vector<StoreAuditEntry> entries;
    if (store_audit_log(db, LOG_ENTRIES_MAX, &entries) != STORE_OK) return 1;
    for (const StoreAuditEntry& e : entries)
        std::printf("%s\t%s\t%s\t%s\t%s\n", utc(e.at).c_str(), e.actor.c_str(), e.action.c_str(), e.target.c_str(),
                    e.reason.c_str());
    return 0;
}

// One line per reported save or comment, oldest first.
int print_reports(StoreDb* db) {
    std::vector<StoreReport> reports;
    if (store_reports_open(db, REPORTS_MAX, &reports) != STORE_OK) return 1;
    for (const StoreReport& r : reports) {
        std::string what = "save " + std::to_string(r.save_id) + " \"" + r.save_name + "\" by " + r.author;
        // A nonzero comment_id means that the comment was reported and not the save itself, giving
        // for example: comment 7 on save 12 "Name" by author.
        if (r.comment_id) what = "comment " + std::to_string(r.comment_id) + " on " + what;
        std::printf("%s\t%s\t%d report%s, first by %s\t%s\n", utc(r.created).c_str(), what.c_str(), r.count,
                    r.count == 1 ? "" : "s", r.reporter.c_str(), r.reason.c_str());
    }
    return 0;
}

}  // namespace

// The effective user id counts, so a command run as root through sudo is logged as root. A uid
// without a passwd entry appears as its number; the temporary string behind that c_str() lives
// until the whole expression ends, long enough to be copied.
std::string command_line_actor() {
    const passwd* pw = getpwuid(geteuid());
    return std::string("command line (") + (pw && pw->pw_name ? pw->pw_name : std::to_string(geteuid()).c_str()) +
           ")";
}

int moderate_command(const std::string& data_dir, const std::vector<std::string>& words) {
    bool listing = words.size() == 2 && (words[1] == "log" || words[1] == "reports");
    StoreModeration m;
    // Parsing comes before store_open, so a malformed command exits with 2 without opening the
    // database.
    if (!listing && !parse_action(words, &m)) return 2;
    std::string error;
    StoreDb* db = store_open(data_dir.c_str(), &error);
    if (!db) {
        std::fprintf(stderr, "zubrik-server: %s\n", error.c_str());
        return 1;
    }
    int status = !listing ? act(db, m) : words[1] == "log" ? print_log(db) : print_reports(db);
    store_close(db);
    return status;
}
