// Uploading the simulation on screen to the Simulation Server under its CurrentSave identity, and deleting
// server saves. Both block until the server has answered; a failure is handed back as a ServerProblem.
#pragma once

struct ServerProblem;

// Sends the whole simulation area and its compressed thumbnail as "name", "data:save.bin", "thumb:thumb.bin"
// and, when save_id is not empty, "id", signed by the ServerSession user. The bytes sent replace
// current_save.last_save whatever the outcome; on success save_id is the server's id, is_own is set and the
// save's thumbnail cache entry is dropped. False with *problem set when it failed.
bool upload_current_save(ServerProblem* problem);

// Asks the server to delete the save `id` for the signed-in user. CurrentSave is not touched, even when it
// names that save. False with *problem set when it failed.
bool delete_save_request(const char* id, ServerProblem* problem);
