// The update offer behind the new-version notice and the finaliser that reports the outcome in the first
// frame after the restart.
#include <cstdio>
#include <cstdlib>
#include "net/live_prefs.h"
#include "ui/message_box.h"
#include "update/update.h"

// One blocking chain runs from the confirmation to install_update, and the mark in the saved
// preferences links it to the finaliser in the restarted process. The mark is saved before
// installing because success never returns here; the lines after install_update therefore handle
// failure only.
void update_install_marked(FrameBuffer& buf, char* bytes, int length) {
    save_live_preferences(1);
    install_update(bytes, length);
    std::free(bytes);
    save_live_preferences(0);
    error_box(buf, 0, UPDATE_FAILED_TEXT);
}

void update_offer(FrameBuffer& buf, int new_major, int new_minor) {
    char text[64];
    std::snprintf(text, sizeof text, "Your version: %d.%d, new version: %d.%d.", update_running_major,
                  update_running_minor, new_major, new_minor);
    if (!confirm_box(buf, "Do you want to update Zubrik?", text, "Update")) return;
    int length = 0;
    char* exe = download_update(buf, update_url(), new_major, new_minor, &length);
    // download_update has already shown its own error box.
    if (!exe) return;
    update_install_marked(buf, exe, length);
}

void update_finaliser(FrameBuffer& buf, int stored_major, int stored_minor) {
    wait_notice(buf, "Finalizing update...");
    // With 3.4 stored, a running 3.5 reports success, while a running 3.4 means the old program is
    // still in place.
    bool unchanged = !version_after(update_running_major, update_running_minor, stored_major, stored_minor);
    if (unchanged) {
        error_box(buf, 0, UPDATE_FAILED_TEXT);
        return;
    }
    info_box(buf, "Update success", "You have successfully updated Zubrik!");
}
