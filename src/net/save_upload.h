// Uploading the simulation on screen to the Simulation Server under its CurrentSave identity, and deleting
// server saves. Both block until the server has answered and show failures in an error box.
#pragma once
#include "gfx/frame_buffer.h"

// Sends the whole simulation area and its compressed thumbnail as "name", "data:save.bin", "thumb:thumb.bin"
// and, when save_id is not empty, "id", signed by the ServerSession user. The bytes sent replace
// current_save.last_save whatever the outcome; on success save_id is the server's id, is_own is set and the
// save's thumbnail cache entry is dropped. Failures are shown over buf.
void save_to_server(FrameBuffer& buf);

// Asks the server to delete the save `id` for the signed-in user. Failures are shown over buf; CurrentSave
// is not touched, even when it names that save.
void delete_online_save(FrameBuffer& buf, const char* id);

// How every changing request to the server is answered: a status other than 200 is shown with its text, a
// 200 body not beginning with "OK" is the server's refusal and shown as it stands. Accepted otherwise, with
// *rest the text behind "OK" and its separator, or null when the body ends at "OK" or there is no body.
bool server_answer_accepted(FrameBuffer& buf, int status, const char* body, int length, const char** rest);
