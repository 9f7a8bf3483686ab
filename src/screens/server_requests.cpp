// The screens' side of the server requests: the wait notice before and the error box after.
#include "screens/server_requests.h"
#include <string>
#include "net/current_save.h"
#include "net/server_config.h"
#include "net/open_save.h"
#include "net/save_upload.h"
#include "net/server_reply.h"
#include "screens/save_dialog.h"
#include "ui/message_box.h"

void show_problem(FrameBuffer& buf, const ServerProblem& problem) { error_box(buf, 0, problem.text); }

// "Shared as ID" and the address of its page in the web gallery.
static void announce_shared() {
    char link[SERVER_URL_MAX + SAVE_ID_SIZE + 8];
    std::string page = std::string("/save/") + current_save.save_id;
    if (!server_url(link, (int)sizeof link, page.c_str())) link[0] = '\0';
    announce((std::string("Shared as ") + current_save.save_id + "\n" + link).c_str());
}

void save_to_server(FrameBuffer& buf) {
    // A failed upload that a dialog led to opens that dialog again with the name typed, until the upload
    // succeeds or the dialog is left.
    for (;;) {
        const bool from_dialog = save_dialog_pending();
        ServerProblem problem;
        if (upload_current_save(take_identity_before_save(), &problem)) {
            announce_shared();
            return;
        }
        show_problem(buf, problem);
        if (!from_dialog || save_dialog_again(buf) == 0) return;
    }
}

void delete_online_save(FrameBuffer& buf, const char* id) {
    ServerProblem problem;
    if (!delete_save_request(id, &problem)) show_problem(buf, problem);
}

bool open_online_save(FrameBuffer& buf, int index) {
    // Checked before the notice, so an unlisted index draws nothing and sends no request.
    if (!online_save_listed(index)) return false;
    wait_notice(buf, "Loading...");
    ServerProblem problem;
    // problem is read only after a failure; success returns without an error box.
    if (load_online_save(index, &problem)) return true;
    show_problem(buf, problem);
    return false;
}

bool open_linked_save(FrameBuffer& buf, const char* link) {
    wait_notice(buf, "Loading...");
    ServerProblem problem;
    if (load_linked_save(link, &problem)) return true;
    show_problem(buf, problem);
    return false;
}
