// Uploading the simulation on screen to the Simulation Server under its CurrentSave identity, and deleting
// server saves. Both block until the server has answered; a failure is handed back as a ServerProblem.
#pragma once
#include "net/current_save.h"

struct ServerProblem;

// Sends the whole simulation area and its compressed thumbnail as "name", "data:save.bin", "thumb:thumb.bin"
// and, when save_id is not empty, "id", signed by the ServerSession user. On success the bytes sent replace
// current_save.last_save, save_id is the server's id, the save is the user's own and its thumbnail cache
// entry is dropped. On failure *problem says why and the CurrentSave is `previous` again (the identity it had
// before the save dialog changed it), its last_save untouched: nothing claims a save that was never made.
bool upload_current_save(const SaveIdentity& previous, ServerProblem* problem);

// Asks the server to delete the save `id` for the signed-in user. When that is the simulation on screen, it
// becomes a local simulation (no server identity; its bytes stay). False with *problem set when it failed.
bool delete_save_request(const char* id, ServerProblem* problem);
