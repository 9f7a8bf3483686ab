// The save dialog: the name under which the simulation on screen goes to the Simulation Server, with a
// preview of its thumbnail. It settles the CurrentSave identity; the upload itself is save_to_server.
#pragma once
#include "gfx/frame_buffer.h"
#include "net/current_save.h"

// Runs the dialog over buf (darkened once). Returns 0 when cancelled or confirmed with an empty name,
// 1 when the name is unchanged and the simulation is own (save in place), 2 for a new save (save_id and
// save_tags emptied). On 1 and 2 the simulation counts as online and own with the confirmed name.
int save_dialog(FrameBuffer& buf);

// The dialog again after a failed upload, holding the name typed in the last confirmed one.
int save_dialog_again(FrameBuffer& buf);
// The CurrentSave is as the last confirmed dialog left it, and no upload has taken it yet.
bool save_dialog_pending();

// The identity a failed upload puts back: the one from before the last confirmed dialog while the CurrentSave
// is still as that dialog left it, else the CurrentSave's own (a quick save). Taking it forgets the dialog's.
SaveIdentity take_identity_before_save();
