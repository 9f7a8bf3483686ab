// The screens' side of the server requests: the wait notice before and the error box after.
#include "screens/server_requests.h"
#include "net/open_save.h"
#include "net/save_upload.h"
#include "net/server_reply.h"
#include "screens/save_dialog.h"
#include "ui/message_box.h"

void show_problem(FrameBuffer& buf, const ServerProblem& problem) { error_box(buf, 0, problem.text); }

void save_to_server(FrameBuffer& buf) {
    ServerProblem problem;
    // The identity is taken before the upload starts, so the dialog's stored one is used up even
    // when the upload succeeds.
    if (!upload_current_save(take_identity_before_save(), &problem)) show_problem(buf, problem);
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
