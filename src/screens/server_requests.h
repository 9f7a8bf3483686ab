// The server requests as the screens make them: each blocks until answered and shows its failure in an
// error box over the frame buffer.
#pragma once
#include "gfx/frame_buffer.h"

struct ServerProblem;

// The error box of a failed request.
void show_problem(FrameBuffer& buf, const ServerProblem& problem);

// upload_current_save, its failure shown over buf; a failure puts back the identity from before the save
// dialog that led to it and opens that dialog again with the name typed. Success says "Shared as ID" with the
// address of the save's page in the web gallery.
void save_to_server(FrameBuffer& buf);
// delete_save_request, its failure shown over buf.
void delete_online_save(FrameBuffer& buf, const char* id);
// load_online_save behind a "Loading..." notice, its failure shown over buf. True when the save was loaded;
// an index that lists nothing does nothing.
bool open_online_save(FrameBuffer& buf, int index);
// Opens the save a "zubrik://HOST:PORT/save/ID" link names from that server, with the wait notice; a failure
// is shown in an error box. True when it was loaded.
bool open_linked_save(FrameBuffer& buf, const char* link);
