// Ctrl+S: the simulation on screen kept on this computer, in the local library, under a name asked for with
// our text field.
#pragma once
#include <string>
#include "gfx/frame_buffer.h"

// Runs the dialog over buf (darkened once), the current save's name offered and selected (typing replaces
// it). On confirming a name it writes the whole simulation area in the save format (the bytes an upload
// carries); a name that another kept simulation has is replaced only after a confirmation, unless it is the
// simulation's own name. A failed write is shown in an error box and the dialog comes back with the name
// typed. True when the file was written, with the name it was kept under in *saved_as.
bool local_save_dialog(FrameBuffer& buf, std::string* saved_as);
